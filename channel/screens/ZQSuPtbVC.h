// ZQSuPtbVC: the platform-coin top-up page (storyboard "ZQPayVC", scene
// "ZQSuPtbVC"): the account's head image, name and coin balance, six preset
// amounts and a free amount, and two pay ways: Ambrepay through ZQPayPlug
// and WeChat through the H5 pay page, pushed on the page's navigation
// controller. After a payment it asks "Ttbpay/getTTB" for the new balance
// and hands it to doRefreshBlock. It reports nothing to a game.
//
// A free amount is a decimal above 0 with at most one decimal digit, sent
// as typed ("12.5"); anything else toasts "请输入有效金额" and sends nothing.
// The pay button ignores taps while an order call is in flight.
//
// The opener sets dataDic ("avatar", "money") and doRefreshBlock before the
// page loads, inside a navigation controller. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

class ZQSuPtbVC : public UIViewController, public UITextFieldDelegate {
    RT_CLASS(ZQSuPtbVC, UIViewController)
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
    static constexpr int64_t kFirstPriceTag = 10;

    void setDoRefreshBlock(RefreshBlock block) { doRefreshBlock_ = std::move(block); }
    static const std::vector<std::string>& pricesArr();
    // The free amount's check: a decimal above 0 with at most one decimal digit.
    static bool isValidAmount(const Value& text);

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
    void setBorder(const std::shared_ptr<UIButton>& button, bool selected);
    void buyByAmbrepay();
    void buyByWx();
    void orderFailed(const Value& message);

    RefreshBlock doRefreshBlock_;
    bool paying_ = false;
};
