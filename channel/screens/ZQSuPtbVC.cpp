#include "channel/screens/ZQSuPtbVC.h"

#include <regex>

#include "channel/core/NSObject+ZQPayAPI.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQPayPlug.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/screens/ZQWebPayVC.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIImageView+ZQExtension.h"
#include "channel/views/UIView+Extension.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UINavigationController.h"
#include "uikit/hud/ZQProgressHUD.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

constexpr const char* kSelectedMark = "quo_pay_btnSelectedBg.png";
constexpr const char* kNormalMark = "quo_pay_btnNormalBg.png";

}  // namespace

const std::vector<std::string>& ZQSuPtbVC::pricesArr() {
    static const std::vector<std::string> prices = {"10", "30", "50", "100", "500", "1000"};
    return prices;
}

bool ZQSuPtbVC::isValidAmount(const Value& text) {
    if (!text.isString()) return false;
    static const std::regex amount("(0|[1-9][0-9]{0,7})(\\.[0-9])?");
    const std::string typed = text.str().str();
    if (!std::regex_match(typed, amount)) return false;
    return typed.find_first_of("123456789") != std::string::npos;  // above 0
}

std::shared_ptr<ZQSuPtbVC> ZQSuPtbVC::self() { return std::static_pointer_cast<ZQSuPtbVC>(shared_from_this()); }

void ZQSuPtbVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(Value("平台币充值"));
    _initUI();
}

void ZQSuPtbVC::setBorder(const std::shared_ptr<UIButton>& button, bool selected) {
    if (!button) return;
    auto colour = selected ? UIColor_XTExtention::colorWithHexString("#6137E7")
                           : UIColor::colorWithRedGreenBlueAlpha(220 / 255.0, 220 / 255.0, 220 / 255.0, 1);
    button->layer()->setBorderColor(colour->CGColor());
    button->layer()->setBorderWidth(1);
}

void ZQSuPtbVC::_initUI() {
    auto prices = priceView();
    for (int64_t tag = kFirstPriceTag; prices && tag < kFirstPriceTag + 6; ++tag)
        setBorder(std::dynamic_pointer_cast<UIButton>(prices->viewWithTag(tag)), tag == kFirstPriceTag);
    const Value dic = dataDic();
    if (auto icon = iconView())
        UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(icon, dic.isDictionary() ? dic["avatar"] : Value(),
                                                                Value("zq_noPic.png"));
    if (auto name = nameL()) name->setText(ShareVale::sharedInstance()->userName());
    if (auto balance = ptbL()) {
        const Value shown = dic.isDictionary() ? dic["money"] : Value();
        balance->setText(shown ? Value(shown.description()) : Value(""));
    }
    setNowBtn(ambrepayBtn());
    setMoney(Value(pricesArr()[0]));
    setPriceBtn(prices ? std::dynamic_pointer_cast<UIButton>(prices->viewWithTag(kFirstPriceTag))
                       : std::shared_ptr<UIButton>());
    if (auto field = priceF()) {
        auto me = self();
        field->setDelegate(std::shared_ptr<UITextFieldDelegate>(me, static_cast<UITextFieldDelegate*>(me.get())));
    }
    paySuccess();
}

void ZQSuPtbVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    if (isLayout()) return;
    setIsLayout(true);
    for (auto& panel : {moneyView(), ambView(), wxView()})
        if (panel) UIView_Extension::setShadowWithCornerRadiusShadowRadiusShadowOffset(*panel, 5, 5, CGSizeMake(0, 0));
}

void ZQSuPtbVC::doSelectedPriceBtn(const Value& sender) {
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

void ZQSuPtbVC::textFieldDidBeginEditing(const std::shared_ptr<UITextField>&) {
    setBorder(priceBtn(), false);
    setPriceBtn(std::weak_ptr<UIButton>());
}

bool ZQSuPtbVC::textFieldShouldReturn(const std::shared_ptr<UITextField>& field) {
    if (field) field->resignFirstResponder();
    return true;
}

void ZQSuPtbVC::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIViewController::touchesBegan(touches, event);
    view()->endEditing(true);
}

void ZQSuPtbVC::payTypeBtnClick(const Value& sender) {
    auto button = sender.as<UIButton>();
    if (!button || button == nowBtn()) return;
    button->setSelected(true);
    if (auto previous = nowBtn()) previous->setSelected(false);
    const bool ambrepay = button == ambrepayBtn();
    if (auto icon = ambrepayIcon())
        icon->setImage(UIImage_ZQColor::sdkImageNamed(ambrepay ? kSelectedMark : kNormalMark));
    if (auto icon = wxIcon()) icon->setImage(UIImage_ZQColor::sdkImageNamed(ambrepay ? kNormalMark : kSelectedMark));
    setNowBtn(button);
}

void ZQSuPtbVC::doPay() {
    view()->endEditing(true);
    if (paying_) return;
    if (auto preset = priceBtn()) {
        const int64_t index = preset->tag() - kFirstPriceTag;
        if (index >= 0 && index < static_cast<int64_t>(pricesArr().size()))
            setMoney(Value(pricesArr()[static_cast<size_t>(index)]));
    } else {
        const Value typed = priceF() ? priceF()->text() : Value();
        if (!isValidAmount(typed)) {
            DUVMessage::showMessageWithSuperView(Value("请输入有效金额"), view());
            return;
        }
        setMoney(typed);
    }
    paying_ = true;
    ZQProgressHUD::showHUDAddedToAnimated(view(), true);
    if (nowBtn() && nowBtn() == ambrepayBtn()) buyByAmbrepay();
    else buyByWx();
}

void ZQSuPtbVC::orderFailed(const Value& message) {
    paying_ = false;
    ZQProgressHUD::hideHUDForViewAnimated(view(), true);
    DUVMessage::showMessageWithSuperView(message, view());
}

void ZQSuPtbVC::buyByAmbrepay() {
    std::weak_ptr<ZQSuPtbVC> weak = self();
    NSObject_ZQPayAPI::doBuyPtbByAmbrepayWithMoneySuccessFailed(
        money(),
        [weak](const std::shared_ptr<AmbrepayInfo>& info) {
            auto me = weak.lock();
            if (!me) return;
            me->paying_ = false;
            ZQProgressHUD::hideHUDForViewAnimated(me->view(), true);
            auto plug = ZQPayPlug::sharedInstance();
            plug->setPayWay(0);
            plug->setAmbrepayInfo(info);
            plug->doPay([weak](uint64_t, const Value& message, const Value&) {
                auto page = weak.lock();
                if (!page) return;
                DUVMessage::showMessageWithSuperView(message, page->view());
                if (message.description() == "充值成功") page->paySuccess();
            });
        },
        [weak](const Value& message) {
            if (auto me = weak.lock()) me->orderFailed(message);
        });
}

void ZQSuPtbVC::buyByWx() {
    std::weak_ptr<ZQSuPtbVC> weak = self();
    NSObject_ZQPayAPI::doBuyPtbByWxWithMoneySuccessFailed(
        money(),
        [weak](const std::shared_ptr<NotifyServer>& notify) {
            auto me = weak.lock();
            if (!me) return;
            me->paying_ = false;
            ZQProgressHUD::hideHUDForViewAnimated(me->view(), true);
            auto page = make<ZQWebPayVC>();
            page->init();
            page->setUrl(notify ? notify->url() : Value());
            page->setIsGFWXH5(true);
            page->setTitle(Value("微信支付"));
            page->setWebViewCallBack([weak](const std::shared_ptr<ZQWebPayVC>& shown) {
                if (auto navigation = shown->navigationController()) {
                    if (navigation->topViewController() == shown) navigation->popViewControllerAnimated(true);
                } else {
                    return;  // already left: once per hand-over
                }
                if (auto owner = weak.lock()) owner->paySuccess();
            });
            if (auto navigation = me->navigationController()) navigation->pushViewControllerAnimated(page, true);
        },
        [weak](const Value& message) {
            if (auto me = weak.lock()) me->orderFailed(message);
        });
}

void ZQSuPtbVC::paySuccess() {
    std::weak_ptr<ZQSuPtbVC> weak = self();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto me = weak.lock()) me->doCheckPtb();
    });
}

void ZQSuPtbVC::doCheckPtb() {
    auto vale = ShareVale::sharedInstance();
    std::weak_ptr<ZQSuPtbVC> weak = self();
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        ZQRouteTable::entry(ZQRouteTable::kGetTTB), Value::dictionary({{"z", vale->appID()}, {"b", vale->userName()}}),
        [weak](const Value& reply) {
            auto me = weak.lock();
            if (!me || !reply.isDictionary() || reply["z"].integerValue() != 1) return;
            const Value balance = reply["b"];
            if (auto label = me->ptbL()) label->setText(Value(balance.description()));
            if (me->doRefreshBlock_) me->doRefreshBlock_(balance);
        },
        [](const Value&) {});
}

RT_REGISTER(ZQSuPtbVC, RT_OP("doSelectedPriceBtn:", &ZQSuPtbVC::doSelectedPriceBtn),
            RT_OP("payTypeBtnClick:", &ZQSuPtbVC::payTypeBtnClick), RT_OP("doPay", &ZQSuPtbVC::doPay));
