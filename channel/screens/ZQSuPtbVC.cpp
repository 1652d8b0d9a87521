/*
 * Lets the user choose an amount and a pay way, orders platform coins and keeps the shown balance
 * current. Taps and typing only change the chosen button, amount and way; doPay settles the
 * amount, raises paying_ and starts one of two order requests. Each order's reply lowers paying_
 * before the payment itself is shown, and a finished payment leads through paySuccess to a fresh
 * balance from the server. Replies hold the page weakly, so it can be left at any time.
 */
#include "channel/screens/ZQSuPtbVC.h"

#include <algorithm>
#include <cmath>

#include "channel/core/NSObject+ZQPayAPI.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQPayPlug.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/screens/ZQWebPayVC.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIScrollView+ZQKeyboard.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScrollView.h"
#include "uikit/hud/ZQProgressHUD.h"

// Needs the page to be owned by a shared_ptr already, so it can't be used from a constructor.
std::shared_ptr<ZQSuPtbVC> ZQSuPtbVC::self() { return std::static_pointer_cast<ZQSuPtbVC>(shared_from_this()); }

void ZQSuPtbVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(Value("平台币充值"));
    _initUI();
    // The panels lie directly in the scroll view, so it is reached as the superview of one of
    // them. layoutColumns finds it the same way.
    if (auto money = moneyView())
        UIScrollView_ZQKeyboard::avoidKeyboard(std::dynamic_pointer_cast<UIScrollView>(money->superview()));
}

void ZQSuPtbVC::_initUI() {
    auto first = ZQAmountPicker::preparePresets(priceView());
    const Value dic = dataDic();
    ZQAmountPicker::showHead(iconView(), dic.isDictionary() ? dic["avatar"] : Value(), nameL(),
                             ShareVale::sharedInstance()->userName());
    if (auto balance = ptbL()) {
        // Shows the balance the opener passed in until the server's own arrives; without one the
        // label is blank.
        const Value shown = dic.isDictionary() ? dic["money"] : Value();
        balance->setText(shown ? Value(shown.description()) : Value(""));
    }
    setNowBtn(ambrepayBtn());
    // The amount and the highlighted button must start as the same preset, the first.
    setMoney(Value(pricesArr()[0]));
    setPriceBtn(first);
    if (auto field = priceF()) {
        auto me = self();
        field->setDelegate(std::shared_ptr<UITextFieldDelegate>(me, static_cast<UITextFieldDelegate*>(me.get())));
    }
    // No payment has happened yet; this is the first balance request.
    paySuccess();
}

void ZQSuPtbVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    layoutColumns();
    // Layout passes repeat, for example on rotation. The columns are placed anew each time, the
    // shadows are added once, after the panels have their first frames.
    if (isLayout()) return;
    setIsLayout(true);
    ZQAmountPicker::shadePanels({moneyView(), ambView(), wxView()});
}

// The amount on the left, the pay ways on the right, in the room that the
// navigation bar and the screen's rounded corners leave. The page lies in a
// scroll view that makes room for the keyboard the free amount takes.
void ZQSuPtbVC::layoutColumns() {
    // At 844 points wide without insets, 844 - 20 - 20 - 20 = 784 is shared out: 380 for the
    // amount, 404 for the pay ways. At 667 the share would be 294, so the minimum of 320 applies
    // and the right column gets 287.
    constexpr CGFloat kSide = 20, kEnd = 12, kGap = 20, kAmountShare = 380.0 / 784, kAmountLeast = 320;
    auto money = moneyView(), prices = priceView(), amb = ambView(), wx = wxView();
    auto field = priceF();
    auto room = money ? std::dynamic_pointer_cast<UIScrollView>(money->superview()) : nullptr;
    if (!room || !prices || !amb || !wx || !field) return;
    std::shared_ptr<UIView> pay;
    // The pay button is found by type: the last button lying directly in the scroll view.
    for (auto& sub : room->subviews())
        if (std::dynamic_pointer_cast<UIButton>(sub)) pay = sub;
    const CGRect b = room->bounds();
    const UIEdgeInsets safe = view()->safeAreaInsets();
    CGFloat top = safe.top;
    if (auto nav = navigationController(); nav && !nav->isNavigationBarHidden()) {
        auto bar = nav->navigationBar();
        // The bar's lower edge is converted to this view's coordinates and compared with the
        // inset, not added to it, as the inset may already include the bar. A lower edge at 44
        // starts the rows at 56.
        top = std::max(top, CGRectGetMaxY(view()->convertRectFromView(bar->bounds(), bar.get())));
    }
    top += kEnd;
    const CGFloat left = std::max(kSide, safe.left), right = b.size.width - std::max(kSide, safe.right);
    const CGFloat width = std::round(std::max(kAmountLeast, (right - left - kGap) * kAmountShare));
    const CGFloat second = left + width + kGap, secondWidth = right - second;
    auto place = [](const std::shared_ptr<UIView>& v, CGFloat x, CGFloat y, CGFloat w) {
        if (v) v->setFrame(CGRectMake(x, y, w, v->frame().size.height));
    };
    // The rows keep their heights and the gaps between them from the design.
    place(money, left, top, width);
    place(prices, left, top + 100, width);
    place(field, left + 12, top + 220, width - 24);
    place(amb, second, top, secondWidth);
    place(wx, second, top + 66, secondWidth);
    place(pay, second, top + 220, secondWidth);
    // With top at 56 and a field 44 high this is 56 + 220 + 44 + 12 = 332. The content is never
    // made lower than the scroll view itself, so on a 390-point screen it stays 390.
    const CGFloat bottom = top + 220 + field->frame().size.height + std::max(kEnd, safe.bottom);
    room->setContentSize(CGSizeMake(b.size.width, std::max(b.size.height, bottom)));
}

void ZQSuPtbVC::doSelectedPriceBtn(const Value& sender) {
    auto button = sender.as<UIButton>();
    // Without an amount nothing changes, so the chosen button and the stored amount stay in step.
    if (auto amount = ZQAmountPicker::choosePreset(button, priceBtn(), priceF())) {
        setPriceBtn(button);
        setMoney(Value(*amount));
    }
}

void ZQSuPtbVC::textFieldDidBeginEditing(const std::shared_ptr<UITextField>&) {
    // The border has to go first: after the next line the old button can no longer be reached. The
    // stored amount stays until doPay settles it.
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
    // No amount means no order, and paying_ is still down, so the user can correct the entry and
    // tap again.
    const auto amount = ZQAmountPicker::amountToPay(priceBtn(), priceF(), money(), view());
    if (!amount) return;
    // Both order methods read the amount from money(), so it is stored before either is called.
    setMoney(*amount);
    paying_ = true;
    ZQProgressHUD::showHUDAddedToAnimated(view(), true);
    // nowBtn is weak; if it is empty, the order goes the other way.
    if (nowBtn() && nowBtn() == ambrepayBtn()) buyByAmbrepay();
    else buyByWx();
}

void ZQSuPtbVC::orderFailed(const Value& message) {
    // Both pay ways end here when no order was made. Leaving paying_ up would block every later
    // tap on pay.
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
            // The guard covers the order request only; from here on the payment plug-in is in
            // charge.
            me->paying_ = false;
            ZQProgressHUD::hideHUDForViewAnimated(me->view(), true);
            auto plug = ZQPayPlug::sharedInstance();
            // The plug-in is a shared instance, so the way and the order details are set before
            // each doPay.
            plug->setPayWay(0);
            plug->setAmbrepayInfo(info);
            plug->doPay([weak](uint64_t, const Value& message, const Value&) {
                auto page = weak.lock();
                if (!page) return;
                DUVMessage::showMessageWithSuperView(message, page->view());
                // Success is recognised by this exact text; any other message is shown but leaves
                // the balance as it is.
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
            // A reply without details gives the page a nil address.
            page->setUrl(notify ? notify->url() : Value());
            page->setIsGFWXH5(true);
            page->setTitle(Value("微信支付"));
            page->setWebViewCallBack([weak](const std::shared_ptr<ZQWebPayVC>& shown) {
                if (auto navigation = shown->navigationController()) {
                    // Pops only when the payment page is on top, so a page opened above it is not
                    // closed in its place.
                    if (navigation->topViewController() == shown) navigation->popViewControllerAnimated(true);
                } else {
                    return;  // already left: once per hand-over
                }
                // The callback carries no result, so the server is asked for the balance whether
                // or not the user paid.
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
    // Puts the request off to a later turn of the main queue, after the current callback or page
    // setup has finished.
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
            // A refusal or an unreadable reply keeps the old balance on screen without a message,
            // as does the empty failure handler.
            if (!me || !reply.isDictionary() || reply["z"].integerValue() != 1) return;
            const Value balance = reply["b"];
            if (auto label = me->ptbL()) label->setText(Value(balance.description()));
            // Called even when the label is gone, so the opener still learns the new balance.
            if (me->doRefreshBlock_) me->doRefreshBlock_(balance);
        },
        [](const Value&) {});
}

RT_REGISTER(ZQSuPtbVC, RT_OP("doSelectedPriceBtn:", &ZQSuPtbVC::doSelectedPriceBtn),
            RT_OP("payTypeBtnClick:", &ZQSuPtbVC::payTypeBtnClick), RT_OP("doPay", &ZQSuPtbVC::doPay));
RT_CLASS_DEFINED(ZQSuPtbVC)
