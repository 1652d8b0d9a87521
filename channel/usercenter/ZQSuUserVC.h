// ZQSuUserVC: the user centre's home tab ("我的"), the scene "ZQSuUserVC" of
// the storyboard "ZQSuTabBarVC": the account summary of
// "sdkhomexiaov2/index" (nickname, account, coins, vouchers, star coins,
// wallet, unread messages, phone and real-name state, coupons, avatar, VIP
// and title badges), the chosen sub-account's name and the SDK version, the
// floating-button and automatic-login switches. Its back control leaves the
// centre and its logout control logs out, both through the blocks the tab
// bar gives it; the back control sits in the header beside the title and
// scrolls away with it, so that the rows never pass under it. From it the player opens the wallet, coupons, bills,
// sub-accounts, messages, reservations and the help pages, and the account
// cards of the login screens (bind, unbind, forgotten password, real name)
// on a dimming cover; the cards post by themselves and update the rows
// through their hooks, without a reload. The cover scrolls: with the
// keyboard up its card rises above the keyboard (its top kept in sight) and
// the rest of a card taller than the room left is a drag away.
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

#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIViewController.h"

class ZQLoginRzView;
class ZQLoginWebView;
class ZQSuBangView;
class ZQSuForgetView;
class ZQSuJieView;

class ZQSuUserVC : public UIViewController {
    RT_CLASS_DECLARED(ZQSuUserVC, UIViewController)
    RT_PROPERTY(Value, dic, setDic)
    RT_PROPERTY(bool, isFirst, setIsFirst)
    RT_PROPERTY(bool, isLayout, setIsLayout)
    RT_PROPERTY_WEAK(UIScrollView, scrollView, setScrollView)
    RT_PROPERTY_WEAK(UIImageView, onePic, setOnePic)
    RT_PROPERTY_WEAK(UIImageView, twoPic, setTwoPic)
    RT_PROPERTY_WEAK(UIView, userView, setUserView)
    RT_PROPERTY_WEAK(UIImageView, iconView, setIconView)
    RT_PROPERTY_WEAK(UIView, couponView, setCouponView)
    RT_PROPERTY_WEAK(UIView, btnsView, setBtnsView)
    RT_PROPERTY_WEAK(UIView, infoView, setInfoView)
    RT_PROPERTY_WEAK(UIView, setView, setSetView)
    RT_PROPERTY_WEAK(UIImageView, vipPic, setVipPic)
    RT_PROPERTY_WEAK(UIImageView, payPic, setPayPic)
    RT_PROPERTY_WEAK(NSLayoutConstraint, payPicLeft, setPayPicLeft)
    RT_PROPERTY_WEAK(UIButton, suspendStatusBtn, setSuspendStatusBtn)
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
    void viewDidLayoutSubviews() override;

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
    // Turning the floating button on only flips the switch; turning it off
    // asks first ("确定" hides the helper button until the game restarts).
    void doShowOrHideSuspenBtn(const std::shared_ptr<UIButton>& sender);
    // The shortcuts by the sender's tag: 10 the box page in the browser, 11
    // the message centre (its reads lower the unread badge), 12 the
    // customer-service chat page, any other the reservations.
    void goToOtherVC(const std::shared_ptr<UIButton>& sender);

    // Pushes on the tab's navigation controller. A page of a later part of
    // the centre that this build lacks is a plain placeholder page.
    void doShowWalletVC();
    void goToCouponVc();
    void goToPtbVc();
    void goToBillVc();
    void goToStarsVc();
    void goToSubNameVC();
    void goToWebVc();

    // The account cards on the cover.
    void showBangView();
    void goToRz();
    void showForgetView();
    void goToDetailWebVc();
    void goToReceiveWebVcWithUrl(const Value& url);

    std::shared_ptr<UIView> coverView();
    std::shared_ptr<ZQLoginRzView> rzView();
    std::shared_ptr<ZQSuForgetView> forgetView();
    std::shared_ptr<ZQSuBangView> bangView();
    std::shared_ptr<ZQSuJieView> jieView();
    std::shared_ptr<ZQLoginWebView> webView();

    // The outside chat page of shortcut 12 (deployment "serviceChatURL",
    // else the built-in address) with its query.
    static std::string serviceChatURL();

    // The balance as shown: the decimal value with two places ("12.3" ->
    // "12.30"); "0.00" when it is missing or no number.
    static std::string walletText(const Value& wallet);

private:
    std::shared_ptr<ZQSuUserVC> self() { return std::static_pointer_cast<ZQSuUserVC>(shared_from_this()); }
    void push(const std::shared_ptr<UIViewController>& page);
    void showOnCover(const std::shared_ptr<UIView>& card);

    Block logoutBlock_, backBlock_;
    bool isBang_ = false, isRz_ = false;
    std::shared_ptr<UIView> coverView_;
    std::shared_ptr<ZQLoginRzView> rzView_;
    std::shared_ptr<ZQSuForgetView> forgetView_;
    std::shared_ptr<ZQSuBangView> bangView_;
    std::shared_ptr<ZQSuJieView> jieView_;
    std::shared_ptr<ZQLoginWebView> webView_;
};
