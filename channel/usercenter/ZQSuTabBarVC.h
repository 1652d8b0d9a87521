// ZQSuTabBarVC: the root of the user centre, five tabs each in its own
// ZQNavigationController: "我的" (the home page), "福利", "任务" (the task
// web page), "攻略" and "客服" (the customer-service web page). The helper
// button presents it full screen in a window of its own and gives it the
// logout and back blocks.
//
// The task page's address is signed: MD5 of "username=…&appkey=…&logintime=…"
// with the deployment setting "taskSignKey" of "ZQDeploy.plist" (default
// "torbaxe@!ned") and the time the centre opened. The values go into both
// addresses percent-encoded; the sign is over them as they stand. "imel" is
// the platform's advertising identifier (all zeros while tracking is off).
//
// Held in landscape on a phone with a notch, the pages and the tab bar keep
// to the column between the notch's strips; the centre's white background
// fills the strips.
//
// The strategy tab's page lives in the community library above this one:
// that library installs its maker at start-up (setStrategyTabMaker); until
// then the tab holds a plain placeholder page.
//
// Dismissals: one asked of the tab bar while nothing is presented over it
// is ignored (a stray dismissal must not tear down the centre without its
// window) unless a logout let it through. Leaving from the home page or
// from a tab's root page runs leave(): the back block, then the dismissal.
//
// Main thread only; one per opening.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/UITabBarController.h"

class ZQSuTabBarVC : public UITabBarController {
    RT_CLASS_DECLARED(ZQSuTabBarVC, UITabBarController)
    RT_PROPERTY(bool, isShouldDismiss, setIsShouldDismiss)

public:
    using Block = std::function<void()>;
    static constexpr const char* kDefaultTaskSignKey = "torbaxe@!ned";

    void setLogoutBlock(Block block) { logoutBlock_ = std::move(block); }
    void setBackBlock(Block block) { backBlock_ = std::move(block); }

    void viewDidLoad() override;
    // Keeps the pages and the tab bar to the safe area's sides.
    void viewWillLayoutSubviews() override;
    void addChildVcs();
    void addChildViewControllerWithTitleImageSelectedImage(const std::shared_ptr<UIViewController>& page,
                                                           const std::string& title, const std::string& image,
                                                           const std::string& selectedImage);
    void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion) override;

    // The player logs out (the home page): lets the dismissal through.
    void logOut();
    // The player leaves (the home page, a tab root's back control).
    void leave();

    bool shouldAutorotate() const override { return false; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return UIInterfaceOrientationPortrait;
    }

    // The two pages' addresses for the current shared state; the task page
    // at the login time given (Unix seconds as text).
    static std::string taskPageURL(const std::string& loginTime);
    static std::string serviceURL();
    // The task page's sign key: the deployment's "taskSignKey" or the default.
    static std::string taskSignKey();

    // Makes the strategy tab's page (null: the placeholder). Start-up or tests only.
    using PageMaker = std::function<std::shared_ptr<UIViewController>()>;
    static void setStrategyTabMaker(PageMaker maker);
    // Percent-encodes everything but the unreserved characters (UTF-8).
    static std::string queryValue(const std::string& text);

private:
    Block logoutBlock_, backBlock_;
};
