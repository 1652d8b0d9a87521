// ZQSuUserVC: the user centre's home tab ("我的"), the scene "ZQSuUserVC" of
// the storyboard "ZQSuTabBarVC". Its back control leaves the centre and its
// logout control logs out, both through the blocks the tab bar gives it.
//
// Main thread only.
#pragma once

#include <functional>

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

class ZQSuUserVC : public UIViewController {
    RT_CLASS(ZQSuUserVC, UIViewController)
    RT_PROPERTY_WEAK(UILabel, versionL, setVersionL)

public:
    using Block = std::function<void()>;

    void setLogoutBlock(Block block) { logoutBlock_ = std::move(block); }
    void setBackBlock(Block block) { backBlock_ = std::move(block); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void goBack();
    void doLogout();

private:
    Block logoutBlock_, backBlock_;
};
