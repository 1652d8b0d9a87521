// ZQUserCenter: the seam through which the screens reach the user centre,
// which lives above them (channel/usercenter/). The helper button opens the
// user centre's tab bar; the login card pushes the user centre's general web
// page for its agreement links.
//
// The user centre's library installs its implementation at start-up (a
// StartupSequence step calling ZQUserCenter::install); tests install a
// recording double (ScreensTestSupport.h). Until one is installed, the
// callers' entries log and open nothing.
//
// Main thread only; the blocks are called on the main thread, each time the
// player logs out of or leaves the user centre.
#pragma once

#include <functional>
#include <memory>

#include "platform/runtime/Value.h"

class UIViewController;
class UINavigationController;

class ZQUserCenter {
public:
    using Block = std::function<void()>;

    virtual ~ZQUserCenter() = default;

    // Presents a new ZQSuTabBarVC from `presenter`, full screen and without
    // animation. `logoutBlock` runs when the player logs out inside it,
    // `backBlock` when the player leaves it; after either it dismisses
    // itself, animated.
    virtual void presentTabBarVC(const std::shared_ptr<UIViewController>& presenter, Block logoutBlock,
                                 Block backBlock) = 0;
    // Pushes the general web page (scene "ZQSuWebVC" of the storyboard
    // "ZQSuTabBarVC") with its `name` (title), `url` and `isShowSuperVc` on
    // `navigation`, animated.
    virtual void pushWebVC(const std::shared_ptr<UINavigationController>& navigation, const Value& name,
                           const Value& url, bool isShowSuperVc) = 0;

    // The installed user centre; null until installed.
    static std::shared_ptr<ZQUserCenter> installed();
    // Installs (or, with null, removes) it. Start-up or tests only.
    static void install(std::shared_ptr<ZQUserCenter> userCenter);

    // The callers' entries: hand the request to the installed user centre
    // and answer true, or log and answer false (nothing opened) without one.
    static bool openTabBar(const std::shared_ptr<UIViewController>& presenter, Block logoutBlock, Block backBlock);
    static bool openWebPage(const std::shared_ptr<UINavigationController>& navigation, const Value& name,
                            const Value& url, bool isShowSuperVc);
};
