/*
 * Keeps the state of a top-up page and turns it into one order request at a time. viewDidLoad sets
 * a first preset and the Ambrepay button as the starting choice; taps and typing then move
 * priceBtn, money and nowBtn, which doPay reads. priceBtn tells where the amount comes from: set,
 * it is a preset; empty, the text field counts. The order's answer goes to payAmbrepay or
 * payWechat by the pay way that held when doPay ran. paying_ is true from just before the call
 * until one of its two callbacks runs.
 */
#include "channel/usercenter/ZQSuWalletVC.h"

#include <algorithm>

#include "channel/core/NSObject+ZQPayAPI.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQPayPlug.h"
#include "channel/screens/ZQOpenURL.h"
#include "channel/screens/ZQWebPayVC.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/views/DUVMessage.h"
#include "platform/foundation/Format.h"
#include "platform/ui/UINavigationController.h"
#include "uikit/hud/ZQProgressHUD.h"

namespace {

// Below the pay button at the end of the scrolled cards.
constexpr CGFloat kScrollEndMargin = 20;

bool isWalletPayAddress(const std::string& url) {
    std::string scheme = url.substr(0, url.find(':'));
    // The address comes from outside and may hold bytes above 127; std::tolower is undefined for a
    // negative char, hence the step through unsigned char.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (scheme == "http" || scheme == "https") && url.find("://") == scheme.size();
}

}  // namespace

std::string ZQSuWalletVC::amountText(const Value& typed) {
    // Validity is settled first, so the step below only has to look for a dot: "25" has none and
    // becomes "25.0", "12.5" goes through as it is.
    if (!ZQAmountPicker::isValidAmount(typed)) return "";
    const std::string text = typed.str().str();
    // In text, not through a binary float: what was typed is what is paid.
    return text.find('.') == std::string::npos ? text + ".0" : text;
}

// Needs the page to be owned by a shared_ptr already, so it can't be used in a constructor.
std::shared_ptr<ZQSuWalletVC> ZQSuWalletVC::self() {
    return std::static_pointer_cast<ZQSuWalletVC>(shared_from_this());
}

void ZQSuWalletVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(Value("钱包充值"));
    _initUI();
}

void ZQSuWalletVC::_initUI() {
    auto first = ZQAmountPicker::preparePresets(priceView());
    // The opener may have left dataDic unset or of another type; the avatar is then a nil Value
    // and the head is still filled.
    const Value dic = dataDic();
    ZQAmountPicker::showHead(iconView(),
                             Value(NSString_URLEncode::textString(dic.isDictionary() ? dic["avatar"] : Value())),
                             nameL(), Value(NSString_URLEncode::textString(ShareVale::sharedInstance()->userName())));
    setNowBtn(ambrepayBtn());
    // money and priceBtn have to name the same preset, as doPay hands both to amountToPay; here
    // they are the first price and the button that preparePresets returned.
    setMoney(Value(pricesArr()[0]));
    setPriceBtn(first);
    if (auto field = priceF()) {
        auto me = self();
        field->setDelegate(std::shared_ptr<UITextFieldDelegate>(me, static_cast<UITextFieldDelegate*>(me.get())));
    }
    // The amount field brings the keyboard up: the pay ways and the pay
    // button stay within a drag's reach above it.
    std::weak_ptr<UIScrollView> scroll = scrollView();
    // The block holds the scroll view weakly, so keeping the block doesn't keep the view alive;
    // once the view is gone, lock() yields an empty pointer.
    ZQSuPages::scrollAboveKeyboard(self(), scrollView(),
                                   [scroll] { return ZQSuPages::firstResponderIn(scroll.lock()); });
}

void ZQSuWalletVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    if (auto scroll = scrollView()) {
        scroll->setFrame(ZQSuPages::roomUnderBars(*this));
        CGFloat bottom = 0;
        // The content ends at the lowest edge of the subviews, whatever their order: edges at 180
        // and 640 give a height of 640 + 20 = 660.
        for (const auto& sub : scroll->subviews()) bottom = std::max(bottom, CGRectGetMaxY(sub->frame()));
        scroll->setContentSize(CGSizeMake(scroll->bounds().size.width, bottom + kScrollEndMargin));
    }
    // The frame and content size above are worked out on each layout pass, since the room may
    // change; the panels are shaded on the first pass only, and isLayout remembers that.
    if (isLayout()) return;
    ZQAmountPicker::shadePanels({moneyView(), ambView(), wxView()});
    setIsLayout(true);
}

void ZQSuWalletVC::doSelectedPriceBtn(const Value& sender) {
    auto button = sender.as<UIButton>();
    // An empty result leaves both the button and the amount alone, so the two change together or
    // not at all. The old priceBtn goes in as the one to be replaced and is overwritten only
    // afterwards.
    if (auto amount = ZQAmountPicker::choosePreset(button, priceBtn(), priceF())) {
        setPriceBtn(button);
        setMoney(Value(*amount));
    }
}

void ZQSuWalletVC::textFieldDidBeginEditing(const std::shared_ptr<UITextField>&) {
    // The border has to go before the reference does, or the button to reset would no longer be
    // known. Entering the field is enough to drop the preset, even with nothing typed; money keeps
    // its old value until doPay sets it.
    ZQAmountPicker::setBorder(priceBtn(), false);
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
    // nowBtn is passed as the previous choice, so it is updated only after the call, and only if
    // the choice changed.
    if (ZQAmountPicker::choosePayWay(button, nowBtn(), ambrepayBtn(), ambrepayIcon(), wxIcon())) setNowBtn(button);
}

void ZQSuWalletVC::doPay() {
    view()->endEditing(true);
    if (paying_) return;
    // Without an amount the method ends before the flag and the HUD are set, so there is nothing
    // to undo.
    const auto amount = ZQAmountPicker::amountToPay(priceBtn(), priceF(), money(), view());
    if (!amount) return;
    // A preset is sent as listed ("10"), a typed amount in its decimal form ("25" as "25.0"). The
    // request below reads money(), so this has to come first.
    setMoney(priceBtn() ? *amount : Value(amountText(*amount)));
    // Set before the call, so that an answer arriving at once clears it instead of being
    // overwritten.
    paying_ = true;
    ZQProgressHUD::showHUDAddedToAnimated(view(), true);
    // Noted now because the player can switch the pay way while the call runs, and the answer has
    // to be handled as the kind that was asked for. The first test keeps two empty pointers from
    // counting as equal and choosing Ambrepay.
    const bool ambrepay = nowBtn() && nowBtn() == ambrepayBtn();
    // The pending call keeps the page until it answers.
    auto me = self();
    NSObject_ZQPayAPI::doBuyWalletWithMoneyTypeSuccessFailed(
        money(), Value(ambrepay ? "amb" : "wx"),
        [me, ambrepay](const std::shared_ptr<AmbrepayInfo>& info) {
            // Both callbacks clear the flag and hide the HUD; a path that left the flag set would
            // make the pay button ignore later taps.
            me->paying_ = false;
            ZQProgressHUD::hideHUDForViewAnimated(me->view(), true);
            // One field serves both ways: Ambrepay's order string or the address of WeChat's pay
            // page.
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
    // Unlike the order call, the payment holds the page only weakly: its result may come long
    // after the player has left, and then no toast is shown.
    std::weak_ptr<ZQSuWalletVC> weak = self();
    plug->doPay([weak](uint64_t, const Value& message, const Value&) {
        if (auto page = weak.lock()) DUVMessage::showMessageWithSuperView(message, page->view());
    });
}

void ZQSuWalletVC::payWechat(const Value& url) {
    const std::string address = NSString_URLEncode::textString(url);
    // The address comes from the server's answer, so anything but http or https is turned away
    // before a web page gets it.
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
    // The callback is given the page as an argument; capturing it would make the page own itself
    // through its own callback.
    page->setWebViewCallBack([](const std::shared_ptr<ZQWebPayVC>& shown) {
        // Once per hand-over: a page already left stays left.
        if (auto navigation = shown->navigationController())
            if (navigation->topViewController() == shown) navigation->popViewControllerAnimated(true);
    });
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(page, true);
}

// These strings are the names the methods are looked up by, so they have to follow a rename. A
// trailing colon marks a method that takes the sender.
RT_REGISTER(ZQSuWalletVC, RT_OP("doSelectedPriceBtn:", &ZQSuWalletVC::doSelectedPriceBtn),
            RT_OP("payTypeBtnClick:", &ZQSuWalletVC::payTypeBtnClick), RT_OP("doPay", &ZQSuWalletVC::doPay),
            RT_OP("_initUI", &ZQSuWalletVC::_initUI));
RT_CLASS_DEFINED(ZQSuWalletVC)
