#include "channel/screens/ZQSuPtbVC.h"

#include "channel/core/NSObject+ZQPayAPI.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQPayPlug.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/screens/ZQWebPayVC.h"
#include "channel/views/DUVMessage.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UINavigationController.h"
#include "uikit/hud/ZQProgressHUD.h"

std::shared_ptr<ZQSuPtbVC> ZQSuPtbVC::self() { return std::static_pointer_cast<ZQSuPtbVC>(shared_from_this()); }

void ZQSuPtbVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(Value("平台币充值"));
    _initUI();
}

void ZQSuPtbVC::_initUI() {
    auto first = ZQAmountPicker::preparePresets(priceView());
    const Value dic = dataDic();
    ZQAmountPicker::showHead(iconView(), dic.isDictionary() ? dic["avatar"] : Value(), nameL(),
                             ShareVale::sharedInstance()->userName());
    if (auto balance = ptbL()) {
        const Value shown = dic.isDictionary() ? dic["money"] : Value();
        balance->setText(shown ? Value(shown.description()) : Value(""));
    }
    setNowBtn(ambrepayBtn());
    setMoney(Value(pricesArr()[0]));
    setPriceBtn(first);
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
    ZQAmountPicker::shadePanels({moneyView(), ambView(), wxView()});
}

void ZQSuPtbVC::doSelectedPriceBtn(const Value& sender) {
    auto button = sender.as<UIButton>();
    if (auto amount = ZQAmountPicker::choosePreset(button, priceBtn(), priceF())) {
        setPriceBtn(button);
        setMoney(Value(*amount));
    }
}

void ZQSuPtbVC::textFieldDidBeginEditing(const std::shared_ptr<UITextField>&) {
    ZQAmountPicker::setBorder(priceBtn(), false);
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
    if (ZQAmountPicker::choosePayWay(button, nowBtn(), ambrepayBtn(), ambrepayIcon(), wxIcon())) setNowBtn(button);
}

void ZQSuPtbVC::doPay() {
    view()->endEditing(true);
    if (paying_) return;
    const auto amount = ZQAmountPicker::amountToPay(priceBtn(), priceF(), money(), view());
    if (!amount) return;
    setMoney(*amount);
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
