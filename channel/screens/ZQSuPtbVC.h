// ZQSuPtbVC: the platform-coin top-up page (storyboard "ZQPayVC", scene
// "ZQSuPtbVC"): the account's head image, name and coin balance, six preset
// amounts and a free amount, and two pay ways: Ambrepay through ZQPayPlug
// and WeChat through the H5 pay page, pushed on the page's navigation
// controller. After a payment it asks "Ttbpay/getTTB" for the new balance
// and hands it to doRefreshBlock. It reports nothing to a game.
//
// The amounts, pay ways and head are ZQAmountPicker's; a free amount is
// sent as typed ("12.5"). The pay button ignores taps while an order call
// is in flight.
//
// The opener sets dataDic ("avatar", "money") and doRefreshBlock before the
// page loads, inside a navigation controller. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channel/screens/ZQAmountPicker.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

class ZQSuPtbVC : public UIViewController, public UITextFieldDelegate {
    RT_CLASS_DECLARED(ZQSuPtbVC, UIViewController)
    RT_PROPERTY(Value, dataDic, setDataDic, rt::objectTypeCode("NSDictionary"))
    RT_PROPERTY_WEAK(UIImageView, iconView, setIconView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, ptbL, setPtbL)
    RT_PROPERTY_WEAK(UIButton, ambrepayBtn, setAmbrepayBtn)
    RT_PROPERTY_WEAK(UIButton, nowBtn, setNowBtn)
    RT_PROPERTY_WEAK(UIImageView, ambrepayIcon, setAmbrepayIcon)
    RT_PROPERTY_WEAK(UIImageView, wxIcon, setWxIcon)
    RT_PROPERTY_WEAK(UIView, moneyView, setMoneyView)
    RT_PROPERTY_WEAK(UIView, ambView, setAmbView)
    RT_PROPERTY_WEAK(UIView, wxView, setWxView)
    RT_PROPERTY_WEAK(UIView, priceView, setPriceView)
    RT_PROPERTY_COPY(money, setMoney, rt::objectTypeCode("NSString"))
    RT_PROPERTY_WEAK(UIButton, priceBtn, setPriceBtn)
    RT_PROPERTY_WEAK(UITextField, priceF, setPriceF)
    RT_PROPERTY(bool, isLayout, setIsLayout)

public:
    using RefreshBlock = std::function<void(const Value& balance)>;

    void setDoRefreshBlock(RefreshBlock block) { doRefreshBlock_ = std::move(block); }
    static const std::vector<std::string>& pricesArr() { return ZQAmountPicker::prices(); }
    static bool isValidAmount(const Value& text) { return ZQAmountPicker::isValidAmount(text); }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void _initUI();
    void doSelectedPriceBtn(const Value& sender);
    void payTypeBtnClick(const Value& sender);
    void doPay();
    void paySuccess();
    void doCheckPtb();
    bool isPaying() const { return paying_; }

    void textFieldDidBeginEditing(const std::shared_ptr<UITextField>& field) override;
    bool textFieldShouldReturn(const std::shared_ptr<UITextField>& field) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

private:
    std::shared_ptr<ZQSuPtbVC> self();
    void buyByAmbrepay();
    void buyByWx();
    void orderFailed(const Value& message);
    void layoutColumns();

    RefreshBlock doRefreshBlock_;
    bool paying_ = false;
};
