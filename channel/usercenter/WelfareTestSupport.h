// What the welfare tab's tests share (test code only): the user centre's
// fixture on both device profiles (with and without a bottom safe-area
// inset), the welfare tab opened from the centre, its children, and a wait
// that lets the replies and the clock's short animations run.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuWelfareVC.h"
#include "platform/device/DeviceProfile.h"
#include "sandbox/channel/WelfareBoard.h"

namespace usercenter_test {

class WelfareTest : public UserCenterTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        server->addAccount("u100", "secret1");
        ShareVale::sharedInstance()->setXiaohao_id(Value(int64_t{5}));
        if (!GetParam())
            DeviceProfile::shared()->setValue(
                "safeAreaInsets", Value::dictionary({{"top", 20.0}, {"left", 0.0}, {"bottom", 0.0}, {"right", 0.0}}));
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        portrait();
    }
    // Opens the centre and its welfare tab (the rebate page shows first).
    std::shared_ptr<ZQSuWelfareVC> openTab() {
        tabBar = openCentre();
        if (!tabBar) return nullptr;
        tabBar->setSelectedIndex(1);
        updateScreen();
        auto tab = tabRoot<ZQSuWelfareVC>(tabBar, 1);
        if (!tab) return nullptr;
        settle();
        return tab;
    }
    template <class Page>
    static std::shared_ptr<Page> child(const std::shared_ptr<ZQSuWelfareVC>& tab, size_t index) {
        if (!tab || index >= tab->childViewControllers().size()) return nullptr;
        return std::dynamic_pointer_cast<Page>(tab->childViewControllers()[index]);
    }
    static std::shared_ptr<UIButton> segment(const std::shared_ptr<ZQSuWelfareVC>& tab, int64_t index) {
        return std::dynamic_pointer_cast<UIButton>(tab->topView()->viewWithTag(10 + index));
    }
    // Taps the segment and waits for the page's first request.
    template <class Page>
    std::shared_ptr<Page> showPage(const std::shared_ptr<ZQSuWelfareVC>& tab, int64_t index, const std::string& route) {
        if (!tab || !driver().tap(segment(tab, index))) return nullptr;
        advance(1);
        waitForRequests(route);
        settle();
        return child<Page>(tab, static_cast<size_t>(index));
    }
    static std::string textOf(const std::shared_ptr<UILabel>& label) {
        return label ? label->text().description() : "<no label>";
    }
    std::shared_ptr<ZQSuTabBarVC> tabBar;
};

inline std::string deviceName(const testing::TestParamInfo<bool>& info) {
    return info.param ? "WithBottomInset" : "WithoutBottomInset";
}

}  // namespace usercenter_test
