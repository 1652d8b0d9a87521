/*
 * Runs the home page of the user centre: it asks the server for the account's summary, fills the
 * labels and badges from it and answers the page's buttons. loadData() stores the reply and then
 * calls setUpUI(), which reads the stored copy. The phone and identity rows have setters of their
 * own, which the cards' success blocks call too, so a row changes without another request. The
 * cards are made on first use, kept, and laid on one shared dimmed cover; other pages are pushed
 * on the navigation controller. Blocks given to the network, the cards and pushed pages hold this
 * object weakly.
 */
#include "channel/usercenter/ZQSuUserVC.h"

#include <cctype>
#include <vector>

#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/screens/ZQLoginRzView.h"
#include "channel/screens/ZQLoginWebView.h"
#include "channel/screens/ZQOpenURL.h"
#include "channel/screens/ZQSuBangView.h"
#include "channel/screens/ZQSuForgetView.h"
#include "channel/screens/ZQSuJieView.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/usercenter/ZQSuSubNameVC.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/ZQUserMsgVC.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIButton+ZQImageTitleSpacing.h"
#include "channel/views/UIImageView+ZQExtension.h"
#include "channel/views/UIView+Extension.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PlistFile.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

// Accepts a missing label, so that setUpUI() can fill the page without checking each outlet first.
void show(const std::shared_ptr<UILabel>& label, const std::string& value) {
    if (label) label->setText(Value(value));
}

std::shared_ptr<UIColor> darkGrey() { return UIColor_XTExtention::colorWithHexString("#333333"); }
std::shared_ptr<UIColor> lightGrey() { return UIColor_XTExtention::colorWithHexString("#999999"); }

// Null when the nib's view is not of the type asked for; the card getters test for this before
// they set the card up, and showOnCover() ignores a null card.
template <class View>
std::shared_ptr<View> fromNib() {
    return std::dynamic_pointer_cast<View>(UIView_Extension::ViewFromXib(View::staticClass()));
}

// A setting of the deployment file, "" when unset.
std::string deploySetting(const char* key) {
    std::string why;
    return NSString_URLEncode::textString(
        PlistFile::readDictionary(NSString_URLEncode::getBundlePath() + "/ZQDeploy.plist", why)[key]);
}

// The scheme and host of an address ("https://h:1/a/b" -> "https://h:1").
std::string origin(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    // The search starts behind "://", so the two slashes of the scheme are not taken for the start
    // of the path.
    const size_t path = url.find('/', scheme + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

}  // namespace

// Works on whole and fraction as one run of digits and puts the point back at the end. "9.995"
// gives the digits "999" with a third decimal of 5, which carry to "1000" and come out as "10.00";
// "3" is padded to "300" and gives "3.00".
std::string ZQSuUserVC::walletText(const Value& wallet) {
    // Decimal digits rounded half up at the second place, in text: a binary
    // float would be wrong from 131072.01 on.
    const std::string t = NSString_URLEncode::textString(wallet);
    size_t i = 0;
    bool negative = false;
    // The sign is stepped over in either case but only a minus is remembered, so "+5" reads as
    // "5.00".
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    std::string whole, fraction;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) whole += t[i++];
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) fraction += t[i++];
    }
    // Text with anything left over, such as "12a" or "1,000", counts as no number, and so does
    // text without a digit: "", "-" or ".". A missing whole part alone is fine: ".5" becomes
    // "0.50".
    if (i != t.size() || (whole.empty() && fraction.empty())) return "0.00";
    if (whole.empty()) whole = "0";
    // Only the third decimal decides, and it must be looked at before the cut to two places:
    // "1.005" goes up to "1.01", "1.0049" stays at "1.00".
    const bool roundUp = fraction.size() > 2 && fraction[2] >= '5';
    fraction.resize(2, '0');
    std::string digits = whole + fraction;
    // Carries from the last digit to the left: a 9 turns to 0 and passes the carry on, any other
    // digit takes it and ends the loop. When the first digit was a 9 too, a new leading 1 is put
    // in front. Without rounding the loop does not run.
    for (size_t k = digits.size(); roundUp && k-- > 0;) {
        if (digits[k] == '9') {
            digits[k] = '0';
            if (k == 0) digits.insert(digits.begin(), '1');
        } else {
            ++digits[k];
            break;
        }
    }
    // There are at least three digits here, one whole and two decimals, so the cut is always
    // possible. Leading zeros go, except the last one: "007.5" gives "7.50".
    std::string integer = digits.substr(0, digits.size() - 2);
    while (integer.size() > 1 && integer[0] == '0') integer.erase(0, 1);
    const std::string result = integer + "." + digits.substr(digits.size() - 2);
    // A negative amount that rounds to nothing loses its sign: "-0.001" shows as "0.00", not
    // "-0.00".
    return negative && result != "0.00" ? "-" + result : result;
}

// Each part falls back on its own when the deployment leaves it out: the host to that of the API
// address, the two numbers to "1000" and "1". A host set there needs its scheme and no closing
// slash, because the path added here begins with one.
std::string ZQSuUserVC::serviceChatURL() {
    std::string base = deploySetting("serviceChatHost");
    if (base.empty()) base = origin(ZQRouteTable::apiBase());
    std::string sysNum = deploySetting("serviceChatSysNum"), sourceId = deploySetting("serviceChatSourceId");
    return base + "/webchatbot/h5chat.html?sysNum=" + (sysNum.empty() ? "1000" : sysNum) +
           "&sourceId=" + (sourceId.empty() ? "1" : sourceId) + "&lang=zh_CN";
}

void ZQSuUserVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (auto scroll = scrollView()) {
        // From iOS 11 on a scroll view may add the safe area to its content by itself. That is
        // turned off here, since viewDidLayoutSubviews() already counts the bottom inset into the
        // content's height.
        if (DeviceProfile::shared()->systemVersionFloat() >= 11.0)
            scroll->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
    }
    show(versionL(), ZQRouteTable::version());
    if (auto top = onePic())
        top->setImage(UIImage_ZQColor::imageWithColor(UIColor_XTExtention::colorWithHexString("#6036E7")));
    // The stored flag is the negative of what the button shows: selected means that automatic
    // login is on.
    if (auto button = autoLoginBtn()) button->setSelected(!ShareVale::sharedInstance()->isNotAutoLogin());
    if (auto badge = payPic()) {
        auto tap = make<UITapGestureRecognizer>();
        tap->initWithTargetAction(shared_from_this(), "goToWebVc");
        // An image view ignores touches by default, so without this the tap on the badge would not
        // arrive. The recognizer finds its method by the name registered at the end of the file.
        badge->setUserInteractionEnabled(true);
        badge->addGestureRecognizer(tap);
    }
    loadData();
}

void ZQSuUserVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    if (auto scroll = scrollView(); scroll && setView()) {
        // The content ends below the last card, above any bottom inset.
        const CGFloat bottom = CGRectGetMaxY(setView()->frame()) + 20 + view()->safeAreaInsets().bottom;
        scroll->setContentSize(CGSizeMake(scroll->bounds().size.width, bottom));
    }
    // Layout runs many times, while the rest is meant for the first pass only: repeated, it would
    // set up the shadows and the buttons' targets again and again.
    if (isLayout()) return;
    setIsLayout(true);
    if (auto card = userView())
        UIView_Extension::setShadowWithCornerRadiusShadowRadiusShadowOffset(*card, 10, 3, CGSizeMake(0, 2));
    for (const auto& card : {couponView(), btnsView(), infoView(), setView()})
        if (card) UIView_Extension::setShadowWithRadius(*card, 10);
    auto buttons = btnsView();
    if (!buttons) return;
    // The four buttons are found by their tags, and goToOtherVC() tells them apart by the same
    // numbers, so a tag changed in the nib has to change in both places.
    for (int64_t tag = 10; tag <= 13; ++tag) {
        auto button = std::dynamic_pointer_cast<UIButton>(buttons->viewWithTag(tag));
        if (!button) continue;
        button->addTargetActionForControlEvents(shared_from_this(), "goToOtherVC:", UIControlEventTouchUpInside);
        button->layoutIfNeeded();  // the insets are measured from the laid-out image and title
        UIButton_ZQImageTitleSpacing::layoutButtonWithEdgeInsetsStyleImageTitleSpace(*button, 0, 4);
    }
}

void ZQSuUserVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true);
    // On the first appearance isFirst() is still false and is only switched on, since
    // viewDidLoad() has just asked for the summary. Each later appearance, such as the return from
    // a pushed page, loads it afresh.
    if (isFirst()) loadData();
    else setIsFirst(true);
}

void ZQSuUserVC::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // The home page has no navigation bar, but the pages pushed from it share the same navigation
    // controller, so the bar is given back on the way out.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false);
}

// Sends the account, game and channel from the shared state and shows the reply. A refusal or a
// failed request shows a message and leaves the page's last values as they are.
void ZQSuUserVC::loadData() {
    auto share = ShareVale::sharedInstance();
    std::vector<std::pair<Value, Value>> entries = {{Value("username"), share->userName()},
                                                    {Value("appid"), share->appID()},
                                                    {Value("gid"), share->gameID()},
                                                    {Value("cpsId"), share->chanelid()}};
    // No sub-account chosen: the key is left out.
    if (share->xiaohao_id()) entries.emplace_back(Value("xiaohao_id"), share->xiaohao_id());
    const Value parameters = Value::dictionaryFromEntries(std::move(entries));
    // The reply can arrive after the centre has closed. The weak pointer lets the page go in the
    // meantime, and both blocks then do nothing.
    std::weak_ptr<ZQSuUserVC> weak = std::static_pointer_cast<ZQSuUserVC>(shared_from_this());
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "sdkhomexiaov2/index", parameters,
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            // The reply's "a" is the result, with 1 for success, and "c" holds the data. Success
            // without a dictionary in "c" is only logged, so the stored summary is not overwritten
            // with something setUpUI() cannot read.
            if (reply.isDictionary() && reply["a"].integerValue() == 1) {
                const Value c = reply["c"];
                if (!c.isDictionary()) {
                    NSLog("ZQSuUserVC: the summary has no data; nothing shown");
                    return;
                }
                // Stored first, because setUpUI() and setIsBang() read the summary from dic() and
                // not from an argument.
                self->setDic(c);
                self->setUpUI();
            } else {
                DUVMessage::showMessageWithSuperView(ZQSuPages::refusalMessage(reply), self->view());
            }
        },
        [weak](const Value&) {
            if (auto self = weak.lock()) DUVMessage::showMessageWithSuperView(Value("服务器错误"), self->view());
        });
}

void ZQSuUserVC::setUpUI() {
    const Value d = dic();
    // A missing or malformed section is replaced by an empty dictionary, so the lookups below find
    // nothing and the labels fall back to their empty or default texts.
    const Value uinfo = d["uinfo"].isDictionary() ? d["uinfo"] : Value::dictionary();
    const Value coupon = d["coupon"].isDictionary() ? d["coupon"] : Value::dictionary();
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(
        iconView(), Value(NSString_URLEncode::textString(uinfo["avatar"])), Value("zq_noPic.png"));
    const std::string vip = NSString_URLEncode::textString(uinfo["vippic"]);
    if (auto badge = vipPic()) {
        badge->setHidden(vip.empty());
        if (!vip.empty()) UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(badge, Value(vip), Value(""));
    }
    // The neighbouring badge follows the first one: 60 leaves room for it, 5 moves up into its
    // place when there is none.
    if (auto left = payPicLeft()) left->setConstant(vip.empty() ? 5 : 60);
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(
        payPic(), Value(NSString_URLEncode::textString(uinfo["paypic"])), Value(""));
    const std::string nick = NSString_URLEncode::textString(uinfo["nicename"]);
    show(nickL(), nick.empty() ? "昵称" : nick);
    show(nameL(), "账号：" + NSString_URLEncode::textString(uinfo["user_login"]));
    show(ptbL(), NSString_URLEncode::textString(uinfo["money"]));
    show(djqL(), NSString_URLEncode::textString(uinfo["djq"]));
    show(xinL(), NSString_URLEncode::textString(uinfo["starcoin"]));
    show(walletL(), walletText(uinfo["wallet"]));
    if (auto badge = msgNumL()) {
        const Value unread = NSString_URLEncode::textValue(uinfo["weidu"]);
        // The badge shows only for a count of 1 or more; otherwise it is hidden and its old text
        // is left alone.
        const bool shown = unread && unread.intValue() >= 1;
        badge->setHidden(!shown);
        if (shown) badge->setText(unread);
    }
    // Both go through the setters, which also write the rows' texts and colours. The phone's
    // setter needs the new summary to be in dic() already.
    setIsBang(uinfo["ismobile"].boolValue());
    setIsRz(uinfo["id_card"].boolValue());
    if (auto label = couponMoneyL())
        label->setAttributedText(
            NSString_URLEncode::getPriceAttributeFirstFont("￥" + NSString_URLEncode::textString(coupon["money"]),
                                                           UIFont::systemFontOfSizeWeight(14, UIFontWeightMedium)));
    show(couponNumL(), "共" + NSString_URLEncode::textString(coupon["count"]) + "张");
    show(xiaohao_nickL(), "小号名：" + NSString_URLEncode::textString(ShareVale::sharedInstance()->xiaohao_nickName()));
}

// Keeps the state and the phone row together. The number comes from the last summary, so a caller
// that has just bound a phone must write the new number itself afterwards, as bangView() does.
void ZQSuUserVC::setIsBang(bool bound) {
    isBang_ = bound;
    show(mobileTitleL(), bound ? "更换手机号" : "手机绑定");
    if (auto label = mobileL()) {
        // showForgetView() compares the label with this very text to see that no phone is bound; a
        // change of wording has to be made in both places.
        label->setText(Value(bound ? NSString_URLEncode::textString(dic()["uinfo"]["mobile"]) : "去绑定"));
        label->setTextColor(bound ? darkGrey() : lightGrey());
    }
}

void ZQSuUserVC::setIsRz(bool passed) {
    isRz_ = passed;
    if (auto label = rzL()) {
        label->setText(Value(passed ? "已认证" : "未认证"));
        label->setTextColor(passed ? darkGrey() : lightGrey());
    }
}

void ZQSuUserVC::goBack() {
    if (backBlock_) {
        // Runs a copy: the block may close the centre, and the copy keeps the callable alive until
        // it returns even if the member is replaced or released meanwhile.
        auto block = backBlock_;
        block();
    }
}

void ZQSuUserVC::doLogout() {
    if (logoutBlock_) {
        // Copied for the same reason as in goBack(), since a logout also closes the centre from
        // inside the call.
        auto block = logoutBlock_;
        block();
    }
}

// Puts two lines on the pasteboard, the account with its label and the sub-account's name. The
// second line is empty when the name is.
void ZQSuUserVC::doCopy() {
    const std::string account = NSString_URLEncode::textString(dic()["uinfo"]["user_login"]);
    UIPasteboard::generalPasteboard()->setString(Value(
        "账号：" + account + "\n" + NSString_URLEncode::textString(ShareVale::sharedInstance()->xiaohao_nickName())));
    std::weak_ptr<ZQSuUserVC> weak = std::static_pointer_cast<ZQSuUserVC>(shared_from_this());
    // The message follows a tenth of a second later on the main queue, by which time the page may
    // be gone; hence the weak pointer.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(0.1 * NSEC_PER_SEC)),
                   dispatch_get_main_queue(), [weak] {
                       if (auto self = weak.lock())
                           DUVMessage::showMessageWithSuperView(Value("账号复制成功"), self->view());
                   });
}

void ZQSuUserVC::doAutoLoginBtnClick(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    // The button is switched first, and its new state is then stored reversed: a tap that selects
    // it stores false for "not automatic".
    sender->setSelected(!sender->isSelected());
    ShareVale::sharedInstance()->setIsNotAutoLogin(!sender->isSelected());
}

// Chooses by the tag of the button: 10 opens the box address outside the app, 11 the messages, 12
// the service chat, and any other tag, in practice 13, the orders.
void ZQSuUserVC::goToOtherVC(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    if (sender->tag() == 10) {
        ZQOpenURL::openInSystem(ShareVale::sharedInstance()->iosWapBoxUrl(), "ZQSuUserVC");
        return;
    }
    if (sender->tag() == 11) {
        auto messages = make<ZQUserMsgVC>();
        messages->init();
        std::weak_ptr<ZQSuUserVC> weak = std::static_pointer_cast<ZQSuUserVC>(shared_from_this());
        // Called by the messages page to take one off the badge without a new request: "3" becomes
        // "2", and at "1" the badge is hidden. The page behind may be gone, so both it and the
        // badge are checked.
        messages->setRefreshBlock([weak] {
            auto self = weak.lock();
            auto badge = self ? self->msgNumL() : nullptr;
            if (!badge) return;
            const int64_t unread = badge->text().integerValue();
            badge->setText(Value(std::to_string(unread - 1)));
            if (unread == 1) badge->setHidden(true);
        });
        push(messages);
        return;
    }
    if (sender->tag() == 12) {
        auto page = ZQSuWebVC::fromStoryboard();
        if (!page) return;
        page->setName(Value("智能客服"));
        page->setUrl(Value(serviceChatURL()));
        page->setIsShowSuperVc(true);
        push(page);
        return;
    }
    push(ZQSuPages::pageNamed("ZQSuOrderVC"));
}

// Switching the selected button off asks first. The button keeps its state while the question is
// open; only the confirming action deselects it and records that the helper is to be hidden, and
// cancelling changes nothing.
void ZQSuUserVC::doShowOrHideSuspenBtn(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    if (!sender->isSelected()) {
        sender->setSelected(true);
        return;
    }
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
        Value("温馨提示"), Value("确定关闭悬浮窗？关闭后需要重新启动游戏才能显示悬浮窗"), UIAlertControllerStyleAlert);
    // The alert's action holds the button weakly, so the question does not keep it alive. The
    // setting is still recorded if the button has gone.
    std::weak_ptr<UIButton> weakButton = sender;
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Value("确定"), UIAlertActionStyleDefault,
                                                                [weakButton](std::shared_ptr<UIAlertAction>) {
                                                                    if (auto button = weakButton.lock())
                                                                        button->setSelected(false);
                                                                    ShareVale::sharedInstance()->setIsHideSuspend(true);
                                                                }));
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Value("取消"), UIAlertActionStyleCancel, nullptr));
    presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

// The one way to the next page: a null page or a missing navigation controller makes it do
// nothing, so callers can pass on what a page maker returned.
void ZQSuUserVC::push(const std::shared_ptr<UIViewController>& page) {
    if (!page) return;
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(page, true);
}

void ZQSuUserVC::doShowWalletVC() {
    auto page = ZQSuPages::storyboardPage("ZQSuWalletVC");
    // The wallet page gets the account section of the summary before it is pushed. A placeholder
    // standing in for the page is pushed without it.
    if (!ZQSuPages::isPlaceholder(page)) page->performSelector("setDataDic:", {dic()["uinfo"]});
    push(page);
}

void ZQSuUserVC::goToCouponVc() { push(ZQSuPages::storyboardPage("ZQSuCouponVC")); }

namespace {
// The bills page; `flag` ("isPtb", "isStars") picks its records, none the bills.
std::shared_ptr<UIViewController> billPage(const char* flag) {
    auto page = ZQSuPages::storyboardPage("ZQSuBillVC");
    // The flag is set by name and before the push, so the page knows which records to show when it
    // loads. A placeholder is left untouched.
    if (flag && !ZQSuPages::isPlaceholder(page)) page->setValueForKey(Value(true), flag);
    return page;
}
}  // namespace

void ZQSuUserVC::goToPtbVc() { push(billPage("isPtb")); }
void ZQSuUserVC::goToBillVc() { push(billPage(nullptr)); }
void ZQSuUserVC::goToStarsVc() { push(billPage("isStars")); }

void ZQSuUserVC::goToSubNameVC() {
    // The cast gives null for a placeholder as well, so without the real page the tap does
    // nothing, unlike the wallet and the bills, which push the placeholder.
    auto page = std::dynamic_pointer_cast<ZQSuSubNameVC>(ZQSuPages::storyboardPage("ZQSuSubNameVC"));
    if (!page) return;
    page->setIconUrl(Value(NSString_URLEncode::textString(dic()["uinfo"]["avatar"])));
    std::weak_ptr<ZQSuUserVC> weak = self();
    // A logout asked for on the sub-account page takes the same path as one from the home page.
    // The block is weak, because the page is owned by the navigation controller and could
    // otherwise keep this object alive.
    page->setLogoutBlock([weak] {
        if (auto me = weak.lock()) me->doLogout();
    });
    push(page);
}

void ZQSuUserVC::goToWebVc() {
    auto page = ZQSuWebVC::fromStoryboard();
    if (!page) return;
    page->setName(Value("用户头衔等级说明"));
    page->setUrl(Value(ZQRouteTable::urlFor("Agreement/tx")));
    page->setIsShowSuperVc(true);
    push(page);
}

// --- the account cards --------------------------------------------------------------------

std::shared_ptr<UIView> ZQSuUserVC::coverView() {
    // Made once and used again by every card; showOnCover() fits it to the view each time, so the
    // frame given here is only a start.
    if (!coverView_) {
        // A scroll view: with the keyboard up, the card rises above it, and
        // what the keyboard still covers of a tall card is a drag away.
        auto cover = makeView<UIScrollView>(view()->frame());
        cover->setBackgroundColor(UIColor::blackColor()->colorWithAlphaComponent(0.2));
        cover->setShowsVerticalScrollIndicator(false);
        std::weak_ptr<UIView> weak = cover;
        // The cover's last subview is the card added most recently, and that is the one to be kept
        // above the keyboard. The weak pointer avoids a cycle, since the block is handed over
        // together with the cover itself.
        ZQSuPages::scrollAboveKeyboard(self(), cover, [weak]() -> std::shared_ptr<UIView> {
            auto shown = weak.lock();
            return shown && !shown->subviews().empty() ? shown->subviews().back() : nullptr;
        });
        coverView_ = cover;
    }
    return coverView_;
}

// Puts a card in the middle of the cover and the cover over the page. A null card leaves the page
// without a cover that nothing could close.
void ZQSuUserVC::showOnCover(const std::shared_ptr<UIView>& card) {
    if (!card) return;
    auto cover = coverView();
    cover->setFrame(view()->bounds());
    if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(cover)) {
        // Content as large as the cover itself leaves nothing to scroll at rest, and the zero
        // offset undoes any drag left from the previous card.
        scroll->setContentSize(cover->bounds().size);
        scroll->setContentOffset(CGPointZero);
    }
    card->setCenter(CGPointMake(cover->bounds().size.width / 2, cover->bounds().size.height / 2));
    cover->addSubview(card);
    view()->addSubview(cover);
}

std::shared_ptr<ZQLoginRzView> ZQSuUserVC::rzView() {
    // Made and wired on first use. If the nib yields nothing the member stays null, and the next
    // call tries again.
    if (!rzView_ && (rzView_ = fromNib<ZQLoginRzView>())) {
        rzView_->setIsShowCover(true);
        std::weak_ptr<ZQSuUserVC> weak = self();
        // The row is marked as passed at once, without waiting for the next summary; from then on
        // goToRz() no longer opens the card.
        rzView_->setRzBlock([weak] {
            auto me = weak.lock();
            if (!me) return;
            DUVMessage::showMessageWithSuperView(Value("认证成功"), me->view());
            me->setIsRz(true);
        });
        rzView_->setGoToDetail([weak] {
            if (auto me = weak.lock()) me->goToDetailWebVc();
        });
        rzView_->setGoToReceive([weak](const Value& url) {
            if (auto me = weak.lock()) me->goToReceiveWebVcWithUrl(url);
        });
    }
    return rzView_;
}

std::shared_ptr<ZQSuForgetView> ZQSuUserVC::forgetView() {
    if (!forgetView_ && (forgetView_ = fromNib<ZQSuForgetView>())) forgetView_->setIsShowCover(true);
    return forgetView_;
}

std::shared_ptr<ZQSuBangView> ZQSuUserVC::bangView() {
    if (!bangView_ && (bangView_ = fromNib<ZQSuBangView>())) {
        std::weak_ptr<ZQSuUserVC> weak = self();
        bangView_->setBackBlock([weak](const Value& maskedPhone) {
            auto me = weak.lock();
            if (!me) return;
            DUVMessage::showMessageWithSuperView(Value("绑定成功"), me->view());
            me->setIsBang(true);
            // Must come after setIsBang(true), which fills the label from the old summary, where
            // the new number is not yet known. The masked number from the card then replaces it.
            show(me->mobileL(), NSString_URLEncode::textString(maskedPhone));
        });
    }
    return bangView_;
}

std::shared_ptr<ZQSuJieView> ZQSuUserVC::jieView() {
    if (!jieView_ && (jieView_ = fromNib<ZQSuJieView>())) {
        std::weak_ptr<ZQSuUserVC> weak = self();
        jieView_->setBackBlock([weak] {
            auto me = weak.lock();
            if (!me) return;
            DUVMessage::showMessageWithSuperView(Value("解绑成功"), me->view());
            // Puts the row back to unbound, so the next tap on it opens the binding card instead
            // of this one.
            me->setIsBang(false);
        });
    }
    return jieView_;
}

// One web view serves both the details and the reward page, so each caller sets the name, the
// address and the extra control anew; otherwise those of the last use would remain.
std::shared_ptr<ZQLoginWebView> ZQSuUserVC::webView() {
    if (!webView_) webView_ = fromNib<ZQLoginWebView>();
    return webView_;
}

// The bound state chooses the card: the unbinding one for a bound phone, the binding one
// otherwise.
void ZQSuUserVC::showBangView() {
    if (isBang()) showOnCover(jieView());
    else showOnCover(bangView());
}

void ZQSuUserVC::goToRz() {
    // Once the identity has been confirmed there is nothing more to do, so the tap is ignored.
    if (!isRz()) showOnCover(rzView());
}

void ZQSuUserVC::showForgetView() {
    // Goes by the text shown in the phone row, so a number just bound on the card counts at once.
    // Without a bound phone the card is not opened and a message asks for the binding first.
    if (auto label = mobileL(); label && NSString_URLEncode::textString(label->text()) == "去绑定") {
        DUVMessage::showMessageWithSuperView(Value("请先绑定手机号"), view());
        return;
    }
    showOnCover(forgetView());
}

void ZQSuUserVC::goToDetailWebVc() {
    auto page = webView();
    // Tests the member and not the getter, so that no identity card is made here: the page is laid
    // over an existing card and has no place without one.
    if (!page || !rzView_) return;
    page->setName(Value("防沉迷系统详情"));
    page->setUrl(Value(ZQRouteTable::urlFor("Agreement/Information2")));
    page->setIsShowMore(false);
    page->setFrame(rzView_->bounds());
    rzView_->addSubview(page);
}

void ZQSuUserVC::goToReceiveWebVcWithUrl(const Value& url) {
    auto page = webView();
    if (!page || !rzView_) return;
    page->setName(Value("实名奖励领取"));
    page->setUrl(url);
    page->setIsShowMore(true);
    // Fitted to the card's bounds and added to it, so the page covers exactly the card and goes
    // away together with it.
    page->setFrame(rzView_->bounds());
    rzView_->addSubview(page);
}

// Ties the names used in nibs, targets and recognizers to the methods. "goToWebVc" and
// "goToOtherVC:" are also written as text above, so a renamed entry must be changed there too. The
// names ending in a colon belong to the methods that take the sender.
RT_REGISTER(ZQSuUserVC, RT_OP("goToOtherVC:", &ZQSuUserVC::goToOtherVC), RT_OP("goBack", &ZQSuUserVC::goBack),
            RT_OP("doLogout", &ZQSuUserVC::doLogout), RT_OP("doCopy", &ZQSuUserVC::doCopy),
            RT_OP("doAutoLoginBtnClick:", &ZQSuUserVC::doAutoLoginBtnClick), RT_OP("loadData", &ZQSuUserVC::loadData),
            RT_OP("setUpUI", &ZQSuUserVC::setUpUI), RT_OP("doShowOrHideSuspenBtn:", &ZQSuUserVC::doShowOrHideSuspenBtn),
            RT_OP("doShowWalletVC", &ZQSuUserVC::doShowWalletVC), RT_OP("goToCouponVc", &ZQSuUserVC::goToCouponVc),
            RT_OP("goToPtbVc", &ZQSuUserVC::goToPtbVc), RT_OP("goToBillVc", &ZQSuUserVC::goToBillVc),
            RT_OP("goToStarsVc", &ZQSuUserVC::goToStarsVc), RT_OP("goToSubNameVC", &ZQSuUserVC::goToSubNameVC),
            RT_OP("goToWebVc", &ZQSuUserVC::goToWebVc), RT_OP("showBangView", &ZQSuUserVC::showBangView),
            RT_OP("goToRz", &ZQSuUserVC::goToRz), RT_OP("showForgetView", &ZQSuUserVC::showForgetView));
RT_CLASS_DEFINED(ZQSuUserVC)
