// ZQSuWalletVC: the user centre's wallet top-up ("钱包充值"), the scene
// "ZQSuWalletVC" of the storyboard "ZQSuTabBarVC": the player's avatar and
// name, six preset amounts and a free amount, and two pay ways. Paying asks
// "Wallet/pay" for an order; Ambrepay hands it to ZQPayPlug (the result is
// a toast: "充值成功", "取消充值", "充值失败"), WeChat pushes the H5 pay page
// (ZQWebPayVC), which the page pops when the player comes back. A refusal
// toasts the server's text, a failed call "服务器错误". The page shows no
// balance and reports nothing to its opener.
//
// The amounts, pay ways and head are ZQAmountPicker's (the platform-coin
// page's); a free amount is sent as that decimal with one place, in text
// ("25" as "25.0", "12.5" as "12.5"). The pay button ignores taps while an
// order call is in flight.
//
// The cards and the pay button scroll under the navigation bar, in the room
// between the bars, so that all of them can be reached on a landscape screen,
// the keyboard up as well (the scroll view's bottom inset follows it).
//
// The opener sets dataDic (the home's "uinfo"; only "avatar" is read) and
// pushes it on a navigation controller. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channel/screens/ZQAmountPicker.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

class ZQSuWalletVC : public UIViewController, public UITextFieldDelegate {
    RT_CLASS_DECLARED(ZQSuWalletVC, UIViewController)
    RT_PROPERTY(bool, isLayout, setIsLayout)
    RT_PROPERTY(Value, dataDic, setDataDic, rt::objectTypeCode("NSDictionary"))
    RT_PROPERTY_WEAK(UIImageView, iconView, setIconView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, ptbL, setPtbL)
    RT_PROPERTY_WEAK(UIButton, nowBtn, setNowBtn)
    RT_PROPERTY_WEAK(UIButton, ambrepayBtn, setAmbrepayBtn)
    RT_PROPERTY_WEAK(UIImageView, ambrepayIcon, setAmbrepayIcon)
    RT_PROPERTY_WEAK(UIImageView, wxIcon, setWxIcon)
    RT_PROPERTY_WEAK(UIView, ambView, setAmbView)
    RT_PROPERTY_WEAK(UIView, wxView, setWxView)
    RT_PROPERTY_WEAK(UIScrollView, scrollView, setScrollView)
    RT_PROPERTY_WEAK(UIView, moneyView, setMoneyView)
    RT_PROPERTY_WEAK(UIView, priceView, setPriceView)
    RT_PROPERTY_COPY(money, setMoney, rt::objectTypeCode("NSString"))
    RT_PROPERTY_WEAK(UIButton, priceBtn, setPriceBtn)
    RT_PROPERTY_WEAK(UITextField, priceF, setPriceF)

public:
    static const std::vector<std::string>& pricesArr() { return ZQAmountPicker::prices(); }
    // The free amount as sent ("25" -> "25.0"); "" when it is no valid amount.
    static std::string amountText(const Value& typed);

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void _initUI();
    void doSelectedPriceBtn(const Value& sender);
    void payTypeBtnClick(const Value& sender);
    void doPay();
    bool isPaying() const { return paying_; }

    void textFieldDidBeginEditing(const std::shared_ptr<UITextField>& field) override;
    bool textFieldShouldReturn(const std::shared_ptr<UITextField>& field) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

private:
    std::shared_ptr<ZQSuWalletVC> self();
    void payAmbrepay(const Value& signStr);
    void payWechat(const Value& url);

    bool paying_ = false;
};
