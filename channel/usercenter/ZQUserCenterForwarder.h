// ZQUserCenterForwarder: the user centre's implementation of the screens'
// seam ZQUserCenter (channel/screens/ZQUserCenter.h): the helper button opens
// the tab bar ZQSuTabBarVC through it, the login card pushes the general web
// page ZQSuWebVC. The application installs it with the start-up step below.
//
// Main thread only.
#pragma once

#include "channel/screens/ZQUserCenter.h"
#include "platform/runtime/StartupSequence.h"

class ZQUserCenterForwarder : public ZQUserCenter {
public:
    void presentTabBarVC(const std::shared_ptr<UIViewController>& presenter, Block logoutBlock,
                         Block backBlock) override;
    void pushWebVC(const std::shared_ptr<UINavigationController>& navigation, const Value& name, const Value& url,
                   bool isShowSuperVc) override;

    // The start-up step "ZQUserCenter": installs a forwarder as the screens' user centre.
    static void addStartupStep(StartupSequence& sequence);
};
