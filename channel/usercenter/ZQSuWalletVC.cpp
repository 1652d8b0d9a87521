#include "channel/usercenter/ZQSuWalletVC.h"

#include "channel/core/NSObject+ZQPayAPI.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQPayPlug.h"
#include "channel/screens/ZQOpenURL.h"
#include "channel/screens/ZQSuPtbVC.h"
#include "channel/screens/ZQWebPayVC.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIImageView+ZQExtension.h"
#include "channel/views/UIView+Extension.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UINavigationController.h"
#include "uikit/hud/ZQProgressHUD.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

constexpr const char* kWalletMarkOn = "quo_pay_btnSelectedBg.png";
constexpr const char* kWalletMarkOff = "quo_pay_btnNormalBg.png";

bool isWalletPayAddress(const std::string& url) {
    std::string scheme = url.substr(0, url.find(':'));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (scheme == "http" || scheme == "https") && url.find("://") == scheme.size();
}

}  // namespace

const std::vector<std::string>& ZQSuWalletVC::pricesArr() {
    static const std::vector<std::string> prices = {"10", "30", "50", "100", "500", "1000"};
    return prices;
}

std::string ZQSuWalletVC::amountText(const Value& typed) {
    if (!ZQSuPtbVC::isValidAmount(typed)) return "";
    const std::string text = typed.str().str();
    // In text, not through a binary float: what was typed is what is paid.
    return text.find('.') == std::string::npos ? text + ".0" : text;
}

std::shared_ptr<ZQSuWalletVC> ZQSuWalletVC::self() {
    return std::static_pointer_cast<ZQSuWalletVC>(shared_from_this());
}

void ZQSuWalletVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(Value("钱包充值"));
    _initUI();
}

void ZQSuWalletVC::setBorder(const std::shared_ptr<UIButton>& button, bool selected) {
    if (!button) return;
    auto colour = selected ? UIColor_XTExtention::colorWithHexString("#6137E7")
                           : UIColor::colorWithRedGreenBlueAlpha(220 / 255.0, 220 / 255.0, 220 / 255.0, 1);
    button->layer()->setBorderColor(colour->CGColor());
    button->layer()->setBorderWidth(1);
}

void ZQSuWalletVC::_initUI() {
    auto prices = priceView();
    for (int64_t tag = kFirstPriceTag; prices && tag < kFirstPriceTag + 6; ++tag)
        setBorder(std::dynamic_pointer_cast<UIButton>(prices->viewWithTag(tag)), tag == kFirstPriceTag);
    const Value dic = dataDic();
    if (auto icon = iconView())
        UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(
            icon, Value(NSString_URLEncode::textString(dic.isDictionary() ? dic["avatar"] : Value())),
            Value("zq_noPic.png"));
    if (auto name = nameL())
        name->setText(Value(NSString_URLEncode::textString(ShareVale::sharedInstance()->userName())));
    setNowBtn(ambrepayBtn());
    setMoney(Value(pricesArr()[0]));
    setPriceBtn(prices ? std::dynamic_pointer_cast<UIButton>(prices->viewWithTag(kFirstPriceTag))
                       : std::shared_ptr<UIButton>());
    if (auto field = priceF()) {
        auto me = self();
        field->setDelegate(std::shared_ptr<UITextFieldDelegate>(me, static_cast<UITextFieldDelegate*>(me.get())));
    }
}

void ZQSuWalletVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    if (isLayout()) return;
    for (auto& panel : {moneyView(), ambView(), wxView()})
        if (panel) UIView_Extension::setShadowWithCornerRadiusShadowRadiusShadowOffset(*panel, 5, 5, CGSizeMake(0, 0));
    setIsLayout(true);
}

void ZQSuWalletVC::doSelectedPriceBtn(const Value& sender) {
    auto button = sender.as<UIButton>();
    if (auto field = priceF()) {
        if (field->isEditing()) field->resignFirstResponder();
        if (field->text().isString() && !field->text().str().empty()) field->setText(Value(""));
    }
    if (!button || button == priceBtn()) return;
    const int64_t index = button->tag() - kFirstPriceTag;
    if (index < 0 || index >= static_cast<int64_t>(pricesArr().size())) return;
    setBorder(button, true);
    setBorder(priceBtn(), false);
    setPriceBtn(button);
    setMoney(Value(pricesArr()[static_cast<size_t>(index)]));
}

void ZQSuWalletVC::textFieldDidBeginEditing(const std::shared_ptr<UITextField>&) {
    setBorder(priceBtn(), false);
    setPriceBtn(std::weak_ptr<UIButton>());
}

bool ZQSuWalletVC::textFieldShouldReturn(const std::shared_ptr<UITextField>& field) {
    if (field) field->resignFirstResponder();
    return true;
}

void ZQSuWalletVC::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIViewController::touchesBegan(touches, event);
    view()->endEditing(true);
}

void ZQSuWalletVC::payTypeBtnClick(const Value& sender) {
    auto button = sender.as<UIButton>();
    if (!button || button == nowBtn()) return;
    button->setSelected(true);
    if (auto previous = nowBtn()) previous->setSelected(false);
    const bool ambrepay = button == ambrepayBtn();
    if (auto icon = ambrepayIcon())
        icon->setImage(UIImage_ZQColor::sdkImageNamed(ambrepay ? kWalletMarkOn : kWalletMarkOff));
    if (auto icon = wxIcon()) icon->setImage(UIImage_ZQColor::sdkImageNamed(ambrepay ? kWalletMarkOff : kWalletMarkOn));
    setNowBtn(button);
}

void ZQSuWalletVC::doPay() {
    view()->endEditing(true);
    if (paying_) return;
    if (auto preset = priceBtn()) {
        const int64_t index = preset->tag() - kFirstPriceTag;
        if (index >= 0 && index < static_cast<int64_t>(pricesArr().size()))
            setMoney(Value(pricesArr()[static_cast<size_t>(index)]));
    } else {
        const std::string amount = amountText(priceF() ? priceF()->text() : Value());
        if (amount.empty()) {
            DUVMessage::showMessageWithSuperView(Value("请输入有效金额"), view());
            return;
        }
        setMoney(Value(amount));
    }
    paying_ = true;
    ZQProgressHUD::showHUDAddedToAnimated(view(), true);
    const bool ambrepay = nowBtn() && nowBtn() == ambrepayBtn();
    // The pending call keeps the page until it answers.
    auto me = self();
    NSObject_ZQPayAPI::doBuyWalletWithMoneyTypeSuccessFailed(
        money(), Value(ambrepay ? "amb" : "wx"),
        [me, ambrepay](const std::shared_ptr<AmbrepayInfo>& info) {
            me->paying_ = false;
            ZQProgressHUD::hideHUDForViewAnimated(me->view(), true);
            const Value signStr = info ? info->signStr() : Value();
            if (ambrepay) me->payAmbrepay(signStr);
            else me->payWechat(signStr);
        },
        [me](const Value& message) {
            me->paying_ = false;
            ZQProgressHUD::hideHUDForViewAnimated(me->view(), true);
            const std::string text = NSString_URLEncode::textString(message);
            DUVMessage::showMessageWithSuperView(Value(text.empty() ? "服务器错误" : text), me->view());
        });
}

void ZQSuWalletVC::payAmbrepay(const Value& signStr) {
    auto info = make<AmbrepayInfo>();
    info->setSignStr(signStr);
    auto plug = ZQPayPlug::sharedInstance();
    plug->setPayWay(0);
    plug->setAmbrepayInfo(info);
    std::weak_ptr<ZQSuWalletVC> weak = self();
    plug->doPay([weak](uint64_t, const Value& message, const Value&) {
        if (auto page = weak.lock()) DUVMessage::showMessageWithSuperView(message, page->view());
    });
}

void ZQSuWalletVC::payWechat(const Value& url) {
    const std::string address = NSString_URLEncode::textString(url);
    if (!isWalletPayAddress(address)) {
        NSLog("ZQSuWalletVC: the pay page's address %s is no web address; not opened",
              ZQOpenURL::withoutQuery(address).c_str());
        DUVMessage::showMessageWithSuperView(Value("服务器错误"), view());
        return;
    }
    auto page = make<ZQWebPayVC>();
    page->init();
    page->setUrl(Value(address));
    page->setIsGFWXH5(true);
    // The page's own title label exists only once it appears; the
    // navigation item's title shows until then.
    page->UIViewController::setTitle(Value("微信支付"));
    page->setTitle(Value("微信支付"));
    page->setWebViewCallBack([](const std::shared_ptr<ZQWebPayVC>& shown) {
        // Once per hand-over: a page already left stays left.
        if (auto navigation = shown->navigationController())
            if (navigation->topViewController() == shown) navigation->popViewControllerAnimated(true);
    });
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(page, true);
}

RT_REGISTER(ZQSuWalletVC, RT_OP("doSelectedPriceBtn:", &ZQSuWalletVC::doSelectedPriceBtn),
            RT_OP("payTypeBtnClick:", &ZQSuWalletVC::payTypeBtnClick), RT_OP("doPay", &ZQSuWalletVC::doPay),
            RT_OP("_initUI", &ZQSuWalletVC::_initUI));
