// ZQSuUserVC: the user centre's home tab ("我的"), the scene "ZQSuUserVC" of
// the storyboard "ZQSuTabBarVC": the account summary of
// "sdkhomexiaov2/index" (nickname, account, coins, vouchers, star coins,
// wallet, unread messages, phone and real-name state, coupons), the chosen
// sub-account's name and the SDK version, and the automatic-login switch.
// Its back control leaves the centre and its logout control logs out, both
// through the blocks the tab bar gives it.
//
// The summary loads when the page is made and again each time it
// reappears. A refusal shows the server's "b", a failure "服务器错误"; both
// leave the fields as they were. A value of the wrong kind or a missing one
// shows empty (never "(null)"); the wallet balance is the decimal value with
// two places.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

class ZQSuUserVC : public UIViewController {
    RT_CLASS(ZQSuUserVC, UIViewController)
    RT_PROPERTY(Value, dic, setDic)
    RT_PROPERTY(bool, isFirst, setIsFirst)
    RT_PROPERTY_WEAK(UILabel, nickL, setNickL)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, ptbL, setPtbL)
    RT_PROPERTY_WEAK(UILabel, djqL, setDjqL)
    RT_PROPERTY_WEAK(UILabel, xinL, setXinL)
    RT_PROPERTY_WEAK(UILabel, walletL, setWalletL)
    RT_PROPERTY_WEAK(UILabel, couponMoneyL, setCouponMoneyL)
    RT_PROPERTY_WEAK(UILabel, couponNumL, setCouponNumL)
    RT_PROPERTY_WEAK(UILabel, msgNumL, setMsgNumL)
    RT_PROPERTY_WEAK(UILabel, mobileTitleL, setMobileTitleL)
    RT_PROPERTY_WEAK(UILabel, mobileL, setMobileL)
    RT_PROPERTY_WEAK(UILabel, rzL, setRzL)
    RT_PROPERTY_WEAK(UILabel, xiaohao_nickL, setXiaohao_nickL)
    RT_PROPERTY_WEAK(UILabel, versionL, setVersionL)
    RT_PROPERTY_WEAK(UIButton, autoLoginBtn, setAutoLoginBtn)

public:
    using Block = std::function<void()>;

    void setLogoutBlock(Block block) { logoutBlock_ = std::move(block); }
    void setBackBlock(Block block) { backBlock_ = std::move(block); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void loadData();
    void setUpUI();
    bool isBang() const { return isBang_; }
    void setIsBang(bool bound);
    bool isRz() const { return isRz_; }
    void setIsRz(bool passed);

    void goBack();
    void doLogout();
    void doCopy();
    void doAutoLoginBtnClick(const std::shared_ptr<UIButton>& sender);
    // The shortcuts by the sender's tag: 10 the box page in the browser, 11
    // the message centre (its reads lower the unread badge).
    void goToOtherVC(const std::shared_ptr<UIButton>& sender);

    // The balance as shown: the decimal value with two places ("12.3" ->
    // "12.30"); "0.00" when it is missing or no number.
    static std::string walletText(const Value& wallet);

private:
    Block logoutBlock_, backBlock_;
    bool isBang_ = false, isRz_ = false;
};
