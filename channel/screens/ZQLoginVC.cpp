/*
 * Runs the login screen in a window of its own, from opening to the hand-over to the game. Its
 * panes feed login or doRegisterWithNamePwd, and busy_ lets one request run at a time. An accepted
 * login passes through the real-name form if asked for, the notice and the sub-account choice,
 * then reports success and fades the window out. Values move between these steps in loginData_ and
 * ShareVale. The screen and its window hold each other, so the screen lives until keyWindow_ is
 * reset.
 */
#include "channel/screens/ZQLoginVC.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "channel/core/NSObject+ZQLoginAPI.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ZQLoginRzView.h"
#include "channel/screens/ZQLoginWebView.h"
#include "channel/screens/ZQNoticeVC.h"
#include "channel/screens/ZQPhoneLoginView.h"
#include "channel/screens/ZQPwdLoginView.h"
#include "channel/screens/ZQQuickLoginView.h"
#include "channel/screens/ZQRandomLoginView.h"
#include "channel/screens/ZQUserCenter.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIScrollView+ZQKeyboard.h"
#include "channel/views/UIView+Extension.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIPhotoAlbum.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/ViewRendering.h"
#include "uikit/hud/ZQProgressHUD.h"
#include "uikit/widgets/DUVWindowManager.h"
#include "uikit/widgets/ZQNavigationController.h"

namespace {

// Held weakly, so this record does not prolong the screen's life. It returns a reference because
// opening a screen assigns to it.
std::weak_ptr<ZQLoginVC>& currentLogin() {
    static NeverDestroyed<std::weak_ptr<ZQLoginVC>> login;
    return *login;
}
// The function is empty until setSubAccountChoice fills it, so callers must test it before
// calling.
ZQLoginVC::SubAccountChoice& subAccountChoice() {
    static NeverDestroyed<ZQLoginVC::SubAccountChoice> choice;
    return *choice;
}
ZQLoginVC::HelperHandOver& helperHandOver() {
    static NeverDestroyed<ZQLoginVC::HelperHandOver> handOver;
    return *handOver;
}

std::shared_ptr<UIStoryboard> userShow() {
    return UIStoryboard::storyboardWithNameBundle("ZQUserShow",
                                                  NSBundle::bundleWithPath(NSString_URLEncode::getBundlePath()));
}

template <class View>
std::shared_ptr<View> fromNib() {
    // The result is null when the nib's view is missing or of another class; the pane getters then
    // stay null and try again on the next call.
    return std::dynamic_pointer_cast<View>(UIView_Extension::ViewFromXib(View::staticClass()));
}

// A refusing answer's "z" the entry's callers would take for a failed
// registration (-8) or a logout (-9, -10) reaches the failure block as -1.
Value failureCode(const Value& code) {
    // Nil passes through unchanged. A code of -9 becomes "-1", and a number such as 3 becomes the
    // string "3", so a code that is not nil reaches the block as a string.
    if (code.isNil()) return code;
    const int64_t z = code.integerValue();
    if (z == -8 || z == -9 || z == -10) return Value("-1");
    return code.isString() ? code : Value(code.description());
}

bool isOne(const Value& value) {
    return !value.isNil() && value.integerValue() == 1 && value.description() != "(null)";
}

}  // namespace

// --- opening ---------------------------------------------------------------------------

void ZQLoginVC::loadAlterLoginVCResultSuccessFailed(ZQScreens::LoginSuccess success, ZQScreens::LoginFailed failed) {
    // This test comes before anything is changed, so a second request gets its own failure while
    // the open screen keeps its blocks and its window.
    if (current()) {
        NSLog("ZQLoginVC: the login screen is already open; this request opens nothing");
        if (failed) failed(Value("登录界面已打开"), Value(kNotOpenedCode));
        return;
    }
    DUVHelperBtn::hide();
    auto storyboard = userShow();
    auto login =
        storyboard
            ? std::dynamic_pointer_cast<ZQLoginVC>(storyboard->instantiateViewControllerWithIdentifier("ZQLoginVC"))
            : nullptr;
    if (!login) {
        NSLog("ZQLoginVC: the login scene could not be loaded");
        if (failed) failed(Value("登录界面无法打开"), Value(kNotOpenedCode));
        return;
    }
    // The blocks and the current record are set before the window is built, because loading the
    // view can start an automatic login at once, and a refusal of it needs failedBlock_.
    login->successBlock_ = std::move(success);
    login->failedBlock_ = std::move(failed);
    currentLogin() = login;

    auto window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
    auto navigation = make<ZQNavigationController>();
    navigation->initWithRootViewController(login);
    navigation->view()->setBackgroundColor(UIColor::clearColor());  // the game shows through
    window->setRootViewController(navigation);
    // This closes a ring: the window holds the navigation controller, that holds the screen, and
    // the screen holds the window. Nothing else here keeps the window once this function returns,
    // and resetting keyWindow_ is what releases it all.
    login->keyWindow_ = window;
    window->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0));
    window->setHidden(false);
    std::weak_ptr<UIWindow> weakWindow = window;
    UIView::animateWithDurationAnimations(0.5, [weakWindow] {
        if (auto shown = weakWindow.lock()) shown->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.5));
    });
}

std::shared_ptr<ZQLoginVC> ZQLoginVC::current() {
    auto login = currentLogin().lock();
    // A screen counts as open only while it has its window and is not closing. closing_ is set
    // before the final fade, so a new login may open while the old window is still fading.
    return login && login->keyWindow_ && !login->closing_ ? login : nullptr;
}

void ZQLoginVC::closeForTesting() {
    auto login = currentLogin().lock();
    // Dropping the window breaks the ownership ring without running the success or failure block.
    if (!login || !login->keyWindow_) return;
    login->keyWindow_->setHidden(true);
    login->keyWindow_.reset();
}

void ZQLoginVC::setSubAccountChoice(SubAccountChoice choice) { subAccountChoice() = std::move(choice); }

void ZQLoginVC::setHelperHandOver(HelperHandOver handOver) { helperHandOver() = std::move(handOver); }

// --- the card ----------------------------------------------------------------------------

void ZQLoginVC::viewDidLoad() {
    ZQBaseVC::viewDidLoad();
    initUI();
    initScrollView();
    auto vale = ShareVale::sharedInstance();
    // An accepted login stores style 1, so the next time the screen opens it logs in again with
    // the stored name and password unless that is switched off.
    if (vale->loginStyle() == 1 && !vale->isNotAutoLogin()) pwdLoginWithNamePwd(vale->userName(), vale->passWord());
}

void ZQLoginVC::initUI() {
    view()->setBackgroundColor(UIColor::clearColor());
    // The first tab must be recorded here: doTypeBtnClick compares a tap with nowBtn and deselects
    // it when another tab is chosen.
    setNowBtn(oneBtn());
    if (auto marker = indicator(); marker && oneBtn())
        marker->setCenter(CGPointMake(oneBtn()->center().x, marker->center().y));
    if (auto card = loginView()) {
        // The card waits 600 points above its place until viewDidAppear springs it back to the
        // identity transform.
        card->setTransform(CGAffineTransformMakeTranslation(0, -600));
        card->layer()->setCornerRadius(8);
        card->setClipsToBounds(true);
    }
    // The card is taller than the room a landscape keyboard leaves: it lies
    // in a scroll view that makes room for the keyboard.
    if (auto room = cardRoom()) UIScrollView_ZQKeyboard::avoidKeyboard(room);
}

std::shared_ptr<UIScrollView> ZQLoginVC::cardRoom() const {
    auto card = loginView();
    // The result is null when the card does not lie directly in a scroll view; the callers then
    // skip the keyboard and content-size work.
    return card ? std::dynamic_pointer_cast<UIScrollView>(card->superview()) : nullptr;
}

void ZQLoginVC::viewDidLayoutSubviews() {
    ZQBaseVC::viewDidLayoutSubviews();
    auto room = cardRoom();
    auto card = loginView();
    if (!room || !card) return;
    // The card's place without its slide, and the margin above it below it too.
    const CGFloat bottom = card->center().y + card->bounds().size.height / 2;
    // A card 310 high centred at 195 has its bottom at 350 and a margin of 40, giving a content
    // height of 390. Centred at 120, its top would be at -35, so the margin is cut to 0 and the
    // content ends at 275 unless the room is higher.
    const CGFloat margin = std::max<CGFloat>(0, card->center().y - card->bounds().size.height / 2);
    const CGSize size = room->bounds().size;
    room->setContentSize(CGSizeMake(size.width, std::max(size.height, bottom + margin)));
}

void ZQLoginVC::initScrollView() {
    auto scroll = scrollView();
    if (!scroll) return;
    // The width is three panes of 300, side by side at 0, 300 and 600. The height of 0 leaves
    // nothing to scroll vertically.
    scroll->setContentSize(CGSizeMake(900, 0));
    scroll->setPagingEnabled(true);
    scroll->setBounces(false);
    // The delegate pointer shares the screen's ownership count. Through it
    // scrollViewDidEndDecelerating learns of swipes and moves the tab marker along.
    scroll->setDelegate(std::shared_ptr<UIScrollViewDelegate>(self(), this));
    if (auto pane = phoneView()) scroll->addSubview(pane);
    if (auto pane = pwdView()) scroll->addSubview(pane);
    if (auto pane = randomView()) scroll->addSubview(pane);
}

void ZQLoginVC::viewWillAppear(bool animated) {
    ZQBaseVC::viewWillAppear(animated);
    // This pairs with viewWillDisappear, which brings the bar back for the controller that
    // follows; change the two together.
    hiddenNavBar(true);
}

void ZQLoginVC::viewWillDisappear(bool animated) {
    ZQBaseVC::viewWillDisappear(animated);
    hiddenNavBar(false);
}

void ZQLoginVC::viewDidAppear(bool animated) {
    ZQBaseVC::viewDidAppear(animated);
    // The animation holds the card weakly. This runs on every appearance, but after the first one
    // the card is already in place and does not move.
    std::weak_ptr<UIView> card = loginView();
    UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
        0.5, 0, 0.6, 0.8, UIViewAnimationOptions{},
        [card] {
            if (auto shown = card.lock()) shown->setTransform(CGAffineTransformIdentity);
        },
        nullptr);
}

// --- panes -----------------------------------------------------------------------------

std::shared_ptr<ZQPhoneLoginView> ZQLoginVC::phoneView() {
    if (!phoneView_ && (phoneView_ = fromNib<ZQPhoneLoginView>())) {
        phoneView_->setFrame(CGRectMake(0, 0, 300, 270));
        // The pane stores these blocks and the screen owns the pane, so a strong reference here
        // would keep the screen alive for good.
        std::weak_ptr<ZQLoginVC> weakSelf = self();
        phoneView_->setLoginBlock([weakSelf](const Value& number, const Value& code) {
            if (auto login = weakSelf.lock()) login->phoneLoginWithNumberCode(number, code);
        });
        phoneView_->setProtocolBlock([weakSelf](const Value& url, const Value& title) {
            // The order of the arguments changes here: the pane's block gives address then title,
            // while the method takes title then address.
            if (auto login = weakSelf.lock()) login->goToProtocalVcWithNameUrl(title, url);
        });
    }
    return phoneView_;
}

std::shared_ptr<ZQPwdLoginView> ZQLoginVC::pwdView() {
    if (!pwdView_ && (pwdView_ = fromNib<ZQPwdLoginView>())) {
        // The x of 300 makes this the second page, which must agree with the tab tagged 11; the
        // third pane lies at 600 for tag 12.
        pwdView_->setFrame(CGRectMake(300, 0, 300, 270));
        pwdView_->setLoginView(loginView());
        std::weak_ptr<ZQLoginVC> weakSelf = self();
        pwdView_->setLoginBlock([weakSelf](const Value& name, const Value& pwd) {
            if (auto login = weakSelf.lock()) login->pwdLoginWithNamePwd(name, pwd);
        });
        pwdView_->setProtocolBlock([weakSelf](const Value& url, const Value& title) {
            if (auto login = weakSelf.lock()) login->goToProtocalVcWithNameUrl(title, url);
        });
    }
    return pwdView_;
}

std::shared_ptr<ZQRandomLoginView> ZQLoginVC::randomView() {
    if (!randomView_ && (randomView_ = fromNib<ZQRandomLoginView>())) {
        randomView_->setFrame(CGRectMake(600, 0, 300, 270));
        std::weak_ptr<ZQLoginVC> weakSelf = self();
        randomView_->setLoginBlock([weakSelf](const Value& name, const Value& pwd) {
            // Unlike the other two panes, this one registers the name first; the login follows
            // once the picture has been dealt with.
            if (auto login = weakSelf.lock()) login->doRegisterWithNamePwd(name, pwd);
        });
        randomView_->setProtocolBlock([weakSelf](const Value& url, const Value& title) {
            if (auto login = weakSelf.lock()) login->goToProtocalVcWithNameUrl(title, url);
        });
    }
    return randomView_;
}

std::shared_ptr<ZQQuickLoginView> ZQLoginVC::quickView() {
    if (!quickView_ && (quickView_ = fromNib<ZQQuickLoginView>())) quickView_->setFrame(CGRectMake(0, 0, 300, 270));
    return quickView_;
}

std::shared_ptr<ZQLoginRzView> ZQLoginVC::rzView() {
    if (!rzView_ && (rzView_ = fromNib<ZQLoginRzView>())) {
        rzView_->setFrame(CGRectMake(0, 0, 300, 310));
        std::weak_ptr<ZQLoginVC> weakSelf = self();
        rzView_->setRzBlock([weakSelf] {
            auto login = weakSelf.lock();
            if (!login) return;
            // The form runs this after a passed check and also when it is closed during login, so
            // both ways lead on to the notice. Removing the form is its own job; only the card is
            // hidden here.
            if (auto card = login->loginView()) card->setHidden(true);
            login->ShowOrHideNotice();
        });
        rzView_->setGoToDetail([weakSelf] {
            if (auto login = weakSelf.lock()) login->goToDetailWebVc();
        });
        rzView_->setGoToReceive([weakSelf](const Value& url) {
            if (auto login = weakSelf.lock()) login->goToReceiveWebVcWithUrl(url);
        });
    }
    return rzView_;
}

std::shared_ptr<ZQLoginWebView> ZQLoginVC::webView() {
    if (!webView_) webView_ = fromNib<ZQLoginWebView>();
    return webView_;
}

// --- tabs --------------------------------------------------------------------------------

void ZQLoginVC::doTypeBtnClick(const std::shared_ptr<UIButton>& sender) {
    // A tap on the current tab ends here. Past this point the new tab and nowBtn differ, so
    // deselecting the previous one cannot undo the selection just made.
    if (!sender || sender == nowBtn()) return;
    if (auto marker = indicator()) marker->setCenter(CGPointMake(sender->center().x, marker->center().y));
    sender->setSelected(true);
    if (auto previous = nowBtn()) previous->setSelected(false);
    setNowBtn(sender);
    if (auto scroll = scrollView()) {
        // Tab tags start at 10: tag 12 with a width of 300 gives (12 - 10) * 300 = 600, the third
        // pane.
        const CGFloat x = static_cast<CGFloat>(sender->tag() - 10) * scroll->frame().size.width;
        scroll->setContentOffset(CGPointMake(x, scroll->contentOffset().y));
    }
}

void ZQLoginVC::scrollViewDidEndDecelerating(UIScrollView& scroll) {
    const CGFloat width = scroll.frame().size.width;
    // Leaving on a zero width keeps the division below defined before layout has given the view a
    // size.
    if (width <= 0) return;
    // A finger that stops the panes between two ends their glide there; they
    // settle on the nearest one when it lifts, and that end picks the tab.
    const CGFloat x = scroll.contentOffset().x;
    const auto page = static_cast<int64_t>(std::llround(x / width));
    // With a width of 300, x = 600 gives page 2 and the tab tagged 12. At x = 450 the page also
    // rounds to 2, but the offset is 150 away from it, so no tab is picked yet.
    if (std::abs(x - static_cast<CGFloat>(page) * width) > 0.5) return;
    auto tabs = btnsView();
    if (!tabs) return;
    if (auto button = std::dynamic_pointer_cast<UIButton>(tabs->viewWithTag(page + 10))) doTypeBtnClick(button);
}

// --- logging in ----------------------------------------------------------------------------

void ZQLoginVC::phoneLoginWithNumberCode(const Value& number, const Value& code) { login(true, number, code); }

void ZQLoginVC::pwdLoginWithNamePwd(const Value& name, const Value& pwd) { login(false, name, pwd); }

void ZQLoginVC::quickLogin() {
    // The box app's answer, when there is one; they reach the stored values
    // only when the login succeeds.
    if (quickName_ && quickPwd_) {
        // Both values are taken out as they are read, so the box app's answer is used for one
        // login and a later call falls back to the stored name and password.
        Value name = std::exchange(quickName_, Value()), pwd = std::exchange(quickPwd_, Value());
        pwdLoginWithNamePwd(name, pwd);
        return;
    }
    auto vale = ShareVale::sharedInstance();
    pwdLoginWithNamePwd(vale->userName(), vale->passWord());
}

bool ZQLoginVC::quickLoginReturned(const Value& userName, const Value& password) {
    // False tells the caller that no hand-over was waiting and nothing was taken. The flag is
    // cleared next, so a second answer to the same hand-over is turned away.
    if (!quickView_ || !quickView_->handOverPending()) return false;
    quickView_->setHandOverPending(false);
    quickName_ = userName;
    quickPwd_ = password;
    if (busy_) NSLog("ZQLoginVC: the box app answered while a login is in flight; it waits for that login");
    else quickLogin();
    return true;
}

void ZQLoginVC::login(bool byPhone, const Value& first, const Value& second) {
    // The flag is shared with registration, so neither can start while the other waits for its
    // answer. Each answer handler clears it before anything that may start a new login.
    if (busy_) return;
    busy_ = true;
    if (auto card = loginView()) ZQProgressHUD::showHUDAddedToAnimated(card, true);
    std::weak_ptr<ZQLoginVC> weakSelf = self();
    auto accepted = [weakSelf](const std::shared_ptr<LoginResult>& result) {
        // An answer that arrives after the screen is gone stores nothing and runs no block.
        auto login = weakSelf.lock();
        if (!login) return;
        login->busy_ = false;
        login->name_ = Value();
        login->pwd_ = Value();
        // The player is already logged in, so a waiting box-app answer must not start another
        // login later.
        if (login->quickName_) {
            NSLog("ZQLoginVC: a login succeeded; the box app's waiting answer is dropped");
            login->quickName_ = Value();
            login->quickPwd_ = Value();
        }
        // These are the server's values, not what was typed, so the next automatic login uses the
        // name and password from the answer.
        auto vale = ShareVale::sharedInstance();
        vale->setUserName(result->userName());
        vale->setPassWord(result->urserPwd());
        vale->setSid(result->sid());
        vale->setIsRz(result->isck());
        vale->setLoginStyle(1);
        login->loginData_ = result;
        // This block holds the screen strongly, so it still exists when the next step runs a
        // second later.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC), dispatch_get_main_queue(),
                       [login] { login->initGameView(); });
    };
    auto refused = [weakSelf](const Value& message, const Value& code) {
        auto login = weakSelf.lock();
        if (!login) return;
        // This must come before quickLogin at the end of the block, since login returns at once
        // while busy_ is set.
        login->busy_ = false;
        login->name_ = Value();
        login->pwd_ = Value();
        login->hideHUD();
        login->toastOnCard(message);
        // The caller is told of this refusal before a waiting box-app answer is tried, so one
        // opening can report a failure and still end in success.
        login->loginFailedMessageCode(message, failureCode(code));
        if (login->quickName_ && login->quickPwd_) login->quickLogin();  // the box app's answer waited
    };
    if (byPhone) NSObject_ZQLoginAPI::doPhoneYzmLoginWithNumberCodeSuccessFailed(first, second, accepted, refused);
    else NSObject_ZQLoginAPI::LonginWithUsernamePassWorldSuccessFailed(first, second, accepted, refused);
}

void ZQLoginVC::doRegisterWithNamePwd(const Value& name, const Value& pwd) {
    if (busy_) return;
    busy_ = true;
    if (auto card = loginView()) ZQProgressHUD::showHUDAddedToAnimated(card, true);
    std::weak_ptr<ZQLoginVC> weakSelf = self();
    NSObject_ZQLoginAPI::registerNewWithUsernamePassWorldSuccessFailed(
        name, pwd,
        [weakSelf, name, pwd](const std::shared_ptr<RegisterResult>&) {
            auto login = weakSelf.lock();
            if (!login) return;
            login->busy_ = false;
            login->hideHUD();
            // The new name and password are kept in the screen because the picture is saved
            // asynchronously, and the callback that then logs in does not carry them.
            login->name_ = name.copy();
            login->pwd_ = pwd.copy();
            login->loadImageFinished(login->captureImageFromView(DUVWindowManager::topWindow()));
        },
        [weakSelf](const Value& message) {
            auto login = weakSelf.lock();
            if (!login) return;
            login->busy_ = false;
            login->hideHUD();
            login->toastOnCard(message);
            // This code bypasses failureCode, which turns a server's -8 into "-1"; a caller that
            // sees -8 can therefore take it for a failed registration.
            login->loginFailedMessageCode(message, Value("-8"));
        });
}

void ZQLoginVC::loginFailedMessageCode(const Value& message, const Value& code) {
    if (failedBlock_) failedBlock_(message, code);
}

void ZQLoginVC::goToProtocalVcWithNameUrl(const Value& name, const Value& url) {
    ZQUserCenter::openWebPage(navigationController(), name, url, true);
}

// --- the registration picture ----------------------------------------------------------------

std::shared_ptr<UIImage> ZQLoginVC::captureImageFromView(const std::shared_ptr<UIView>&) {
    // The screen as the player sees it: every shown window, the card on top.
    return renderScreenImage();
}

void ZQLoginVC::loadImageFinished(const std::shared_ptr<UIImage>& image) {
    if (!image) {
        // A missing picture takes the same path as a failed save, so the login still goes ahead.
        imageDidFinishSavingWithErrorContextInfo(Value(), Value("no picture"), Value());
        return;
    }
    // The callback is found by this string, which must match the name registered at the end of the
    // file, colons included.
    UIImageWriteToSavedPhotosAlbum(image, shared_from_this(), "image:didFinishSavingWithError:contextInfo:", Value());
}

void ZQLoginVC::imageDidFinishSavingWithErrorContextInfo(const Value&, const Value& error, const Value&) {
    // When saving fails the login starts at once and without a message; the picture is not a
    // condition for logging in.
    if (!error.isNil()) {
        pwdLoginWithNamePwd(name_, pwd_);
        return;
    }
    DUVMessage::showMessageWithSuperView(Value("注册成功，已截图"), view());
    std::weak_ptr<ZQLoginVC> weakSelf = self();
    // The one-second wait leaves the message on screen before the login puts its progress display
    // over the card.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC), dispatch_get_main_queue(), [weakSelf] {
        if (auto login = weakSelf.lock()) login->pwdLoginWithNamePwd(login->name_, login->pwd_);
    });
}

// --- after the login -----------------------------------------------------------------------------

void ZQLoginVC::initGameView() {
    // If the form's nib cannot be loaded, the flow goes on to the notice as though no form had
    // been asked for.
    if (loginData_ && isOne(loginData_->rz())) {
        if (auto form = rzView()) {
            // The form gets the same object, not a copy, so a status it updates is seen later
            // through loginData_.
            form->setLoginData(loginData_);
            placeOnCard(form);
            return;
        }
    }
    ShowOrHideNotice();
}

void ZQLoginVC::ShowOrHideNotice() {
    std::weak_ptr<ZQLoginVC> weakSelf = self();
    NSObject_ZQLoginAPI::GetNoticeWithSuccessFailed(
        [weakSelf](const std::shared_ptr<GetNotice>& notice) {
            auto login = weakSelf.lock();
            if (!login) return;
            // The card makes way for the notice here; goToSuNameVC shows it again on each path
            // that reaches the sub-account choice.
            if (auto card = login->loginView()) card->setHidden(true);
            login->hideHUD();
            auto vale = ShareVale::sharedInstance();
            const bool seen = vale->noticeId().description() == notice->noticeId().description();
            const bool everyTime = notice->status().integerValue() == 1;
            const Value content = notice->content();
            // With status 1 a notice appears at every login. With another status it is skipped
            // once its id matches the stored one. Without content nothing is shown, whatever the
            // status.
            if ((!everyTime && seen) || content.isNil() || content.isNull() || content.description() == "<null>") {
                login->goToSuNameVC();
                return;
            }
            auto storyboard = userShow();
            auto page = storyboard ? std::dynamic_pointer_cast<ZQNoticeVC>(
                                         storyboard->instantiateViewControllerWithIdentifier("ZQNoticeVC"))
                                   : nullptr;
            if (!page) {
                login->goToSuNameVC();
                return;
            }
            // The id is stored only once the page exists, so a notice whose scene failed to load
            // is not marked as seen.
            vale->setNoticeId(notice->noticeId());
            page->setNoticeHiddenBlock([weakSelf](const std::shared_ptr<ZQNoticeVC>& shown) {
                shown->view()->removeFromSuperview();
                shown->removeFromParentViewController();
                if (auto login = weakSelf.lock()) login->goToSuNameVC();
            });
            page->view()->setFrame(login->view()->bounds());
            login->view()->addSubview(page->view());
            // The text view is an outlet, filled when the page's view loads, so this has to follow
            // the calls to page->view() above.
            if (auto text = page->textView()) text->setText(content);
            // The parent keeps the page alive after this block returns; the page's hidden block
            // undoes this and removes the view.
            login->addChildViewController(page);
        },
        [weakSelf](const Value&, const Value&) {
            auto login = weakSelf.lock();
            if (!login) return;
            // A failed notice request does not hold up the login: the flow goes straight on to the
            // sub-account choice.
            login->hideHUD();
            login->goToSuNameVC();
        });
}

void ZQLoginVC::goToSuNameVC() {
    auto& choice = subAccountChoice();
    if (!choice) {
        NSLog("ZQLoginVC: no sub-account choice in this build; the login stops here");
        return;
    }
    std::weak_ptr<ZQLoginVC> weakSelf = self();
    // The view is remembered so that backToLoginPanes can take it off again. The choice may also
    // return null, in which case the card is shown without it.
    subNameView_ = choice(self(), [weakSelf](const std::shared_ptr<ZQSubViewModel>& model) {
        if (auto login = weakSelf.lock()) login->callBackLoginWithModel(model);
    });
    if (subNameView_) placeOnCard(subNameView_);
    if (auto card = loginView()) card->setHidden(false);
}

void ZQLoginVC::backToLoginPanes() {
    hideHUD();
    // The choice lies over the panes on the same card, so removing it uncovers them. Dropping
    // loginData_ and busy_ as well lets the player start a fresh login.
    if (subNameView_) subNameView_->removeFromSuperview();
    subNameView_.reset();
    loginData_.reset();
    busy_ = false;
    if (auto card = loginView()) card->setHidden(false);
}

void ZQLoginVC::callBackLoginWithModel(const std::shared_ptr<ZQSubViewModel>& model) {
    // Without a model nothing is stored and the choice stays on the card.
    if (!model) return;
    auto vale = ShareVale::sharedInstance();
    vale->setSubUserName(model->username());
    vale->setXiaohao_id(model->xiaohao_id());
    std::weak_ptr<ZQLoginVC> weakSelf = self();
    std::weak_ptr<UIView> card = loginView();
    UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
        0.3, 0, 0.75, 0, UIViewAnimationOptionCurveEaseIn,
        [card] {
            // The card leaves 600 points downwards, and success is reported only in the
            // completion, after it has gone.
            if (auto shown = card.lock()) shown->setTransform(CGAffineTransformMakeTranslation(0, 600));
        },
        [weakSelf, model](bool) {
            auto login = weakSelf.lock();
            if (!login) return;
            login->loginSuccessLogintimeUserNameSignLoginData(model->login_time(), model->username(), model->sign(),
                                                              login->loginData_);
        });
}

void ZQLoginVC::loginSuccessLogintimeUserNameSignLoginData(const Value& loginTime, const Value& userName,
                                                           const Value& sign,
                                                           const std::shared_ptr<LoginResult>& loginData) {
    // This reads the status the form may have written and replaces the value stored when the login
    // was accepted. Without login data the stored status becomes nil.
    const Value rzStatus = loginData ? loginData->rzStatus() : Value();
    ShareVale::sharedInstance()->setIsRz(rzStatus);
    // Set before the success block, so that code in it that opens the login again is not refused
    // because this screen is still fading.
    closing_ = true;
    if (successBlock_) successBlock_(loginTime, userName, sign, rzStatus);
    // Before the fade: a logout in it must find the report's timer to stop.
    if (auto& handOver = helperHandOver()) handOver(failedBlock_, loginData_);
    else NSLog("ZQLoginVC: no helper button in this build");
    goBackToPreviousWindow();
}

void ZQLoginVC::goBackToPreviousWindow() {
    // The animation needs no strong references: the ring through keyWindow_ keeps both screen and
    // window until the completion breaks it.
    std::weak_ptr<ZQLoginVC> weakSelf = self();
    std::weak_ptr<UIWindow> window = keyWindow_;
    UIView::animateWithDurationAnimationsCompletion(
        0.3,
        [window] {
            if (auto shown = window.lock()) shown->setBackgroundColor(UIColor::clearColor());
        },
        [weakSelf](bool) {
            auto login = weakSelf.lock();
            if (!login) return;
            if (login->keyWindow_) login->keyWindow_->setHidden(true);
            // This breaks the ownership ring; the local login pointer keeps the screen valid for
            // the rest of the block.
            login->keyWindow_.reset();
            // Not after a logout during the fade (login style 2): nobody is logged in.
            auto vale = ShareVale::sharedInstance();
            if (!vale->isHideSuspend() && vale->loginStyle() == 1) DUVHelperBtn::show();
        });
}

void ZQLoginVC::goToDetailWebVc() {
    auto page = webView();
    // The member is read directly, not through rzView(), so a form is never built just to carry a
    // page. With no form yet, nothing opens.
    auto form = rzView_;
    if (!page || !form) return;
    page->setName(Value("防沉迷系统详情"));
    page->setUrl(Value(ZQRouteTable::urlFor("Agreement/Information2")));
    page->setIsShowMore(false);
    page->setFrame(form->bounds());
    form->addSubview(page);
}

void ZQLoginVC::goToReceiveWebVcWithUrl(const Value& url) {
    auto page = webView();
    auto form = rzView_;
    if (!page || !form) return;
    // Both pages share one web view, so the name, address and flag are all set on each use; a
    // setting left out would carry over from the other page.
    page->setName(Value("实名奖励领取"));
    page->setUrl(url);
    page->setIsShowMore(true);
    page->setFrame(form->bounds());
    form->addSubview(page);
}

// --- helpers ----------------------------------------------------------------------------------

void ZQLoginVC::toastOnCard(const Value& message) {
    if (auto card = loginView()) DUVMessage::showMessageWithSuperView(message, card);
}

void ZQLoginVC::hideHUD() {
    if (auto card = loginView()) ZQProgressHUD::hideHUDForViewAnimated(card, true);
}

void ZQLoginVC::placeOnCard(const std::shared_ptr<UIView>& view) {
    // The view goes on top of what the card already holds and keeps its own frame. Without a card
    // it is not shown.
    if (auto card = loginView()) card->addSubview(view);
}

// These methods are looked up by string at run time, so renaming one in C++ leaves its registered
// name to be kept in step by hand.
RT_REGISTER(ZQLoginVC, RT_OP("doTypeBtnClick:", &ZQLoginVC::doTypeBtnClick),
            RT_OP("quickLogin", &ZQLoginVC::quickLogin),
            RT_OP("image:didFinishSavingWithError:contextInfo:", &ZQLoginVC::imageDidFinishSavingWithErrorContextInfo));
RT_CLASS_DEFINED(ZQLoginVC)
