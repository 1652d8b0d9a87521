/*
 * Builds the game's web view, keeps trying its start load, and ties it to the script bridge and
 * the interception switch. Setup runs in a fixed order: the configuration with its message
 * handlers, the delegates, the load, the overlay, and last the observers. After that callbacks
 * drive it: navigation results steer the retries, and script messages must pass an origin test
 * before they are acted on. Messages, hit tests and window touches change one shared flag,
 * httpIsOn in TQDatasManager, and the observer here turns its changes into registering or
 * unregistering http and https.
 */
#include "shell/TQWebView.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/Format.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"
#include "platform/webkit/WKPreferences.h"
#include "shell/BaseOnRedirectRequestURLProtocol.h"
#include "shell/TQDatasManager.h"
#include "shell/TQUserInfo.h"
#include "shell/TQWKScript.h"

RT_REGISTER(TQLoadingOverlay);
RT_CLASS_DEFINED(TQLoadingOverlay)
RT_REGISTER(TQWebView);
RT_CLASS_DEFINED(TQWebView)

// --- NSURLProtocol(WebKitSupport) ----------------------------------------------

namespace {

// The routing class, found by name once for the process.
Class browsingContextClass() {
    static Class cls = NSClassFromString("WKBrowsingContextController");
    return cls;
}

// The class and the selector are looked up by name at run time, so either may be missing; the call
// is then skipped and the routing stays as it was.
void callRouting(const char* selector, const std::string& scheme) {
    Class cls = browsingContextClass();
    if (cls && cls->respondsToSelector(selector)) cls->performClassSelector(selector, {Value(scheme)});
}

}  // namespace

namespace NSURLProtocol_WebKitSupport {
void wk_registerScheme(const std::string& scheme) { callRouting("registerSchemeForCustomProtocol:", scheme); }
void wk_unregisterScheme(const std::string& scheme) { callRouting("unregisterSchemeForCustomProtocol:", scheme); }
}  // namespace NSURLProtocol_WebKitSupport

// --- TQWebView -----------------------------------------------------------------

namespace {

std::mutex& makerMutex() {
    static NeverDestroyed<std::mutex> m;
    return *m;
}

TQWebView::OverlayMaker& overlayMaker() {
    static NeverDestroyed<TQWebView::OverlayMaker> maker;
    return *maker;
}

// Passed to the shell state's observation; not checked by the handler.
char kHttpContext[] = "123";

}  // namespace

// Affects web views started afterwards; one that already has its overlay keeps it.
void TQWebView::setLoadingOverlayMaker(OverlayMaker maker) {
    std::lock_guard lock(makerMutex());
    overlayMaker() = std::move(maker);
}

// Removing an observer that was never added is an error in key-value observing, so a view that
// never reached startObserving skips this. observedState_ holds the very object that was observed,
// so the removal matches the registration.
TQWebView::~TQWebView() {
    if (!observing_) return;
    removeObserverForKeyPath(this, "estimatedProgress");
    if (observedState_) observedState_->removeObserverForKeyPath(this, "httpIsOn");
}

// shared_from_this needs a shared_ptr that already owns the view, so this cannot be used in the
// constructor or the destructor. That is why setup happens in initWithFrameWithURL, after make has
// returned.
std::shared_ptr<TQWebView> TQWebView::self() { return std::static_pointer_cast<TQWebView>(shared_from_this()); }

std::shared_ptr<TQWebView> TQWebView::webViewWithFrameURL(CGRect frame, const std::string& url) {
    auto view = make<TQWebView>();
    view->initWithFrameWithURL(frame, url);
    return view;
}

void TQWebView::initWithFrameWithURL(CGRect frame, const std::string& url) {
    auto preferences = make<WKPreferences>();
    preferences->setMinimumFontSize(1.0);
    preferences->setJavaScriptEnabled(true);
    preferences->setJavaScriptCanOpenWindowsAutomatically(true);

    auto configuration = make<WKWebViewConfiguration>();
    configuration->setPreferences(preferences);
    configuration->setMediaTypesRequiringUserActionForPlayback(WKAudiovisualMediaTypeNone);
    configuration->setRequiresUserActionForMediaPlayback(false);
    configuration->setAllowsAirPlayForMediaPlayback(true);
    configuration->setAllowsPictureInPictureMediaPlayback(true);
    configuration->setAllowsInlineMediaPlayback(true);

    // The controller holds its handlers strongly: the trampoline keeps the
    // configuration from owning this view.
    messageDelegate_ = WeakScriptMessageDelegate::delegateWith(
        std::weak_ptr<WKScriptMessageHandler>(std::static_pointer_cast<WKScriptMessageHandler>(self())));
    // The type must have a non-zero integer value, or addJSWithType registers nothing. The
    // handlers are in place before the view is initialised and loads, so the page's first messages
    // find them.
    configuration->setUserContentController(TQUserContentController::controllerWithDelegateType(messageDelegate_, "1"));

    initWithFrameConfiguration(frame, configuration);
    initWeb(url);
}

void TQWebView::initWeb(const std::string& url) {
    auto me = self();
    // Both delegates are set before the load starts, so its commit or failure is reported to this
    // view. They are weak, as the view would otherwise own itself.
    setUIDelegate(std::weak_ptr<WKUIDelegate>(std::static_pointer_cast<WKUIDelegate>(me)));
    setNavigationDelegate(std::weak_ptr<WKNavigationDelegate>(std::static_pointer_cast<WKNavigationDelegate>(me)));
    scrollView()->setScrollEnabled(false);
    setAllowsBackForwardNavigationGestures(true);

    // Set before loadStart, which reads the address back from this property; gameOrigin derives
    // the game's origin from it too. With an unusable address nothing is loaded, but the rest of
    // the setup still runs.
    setUrl(Value(url));
    if (Value::url(url).isNil()) LogWrite("TQWebView: the start URL is not a URL: " + url);
    else loadStart();

    auto state = TQDatasManager::manager();
    if (state->webIsOn()) {
        NSURLProtocol::registerClass<BaseOnRedirectRequestURLProtocol>();
        callRouting("registerSchemeForCustomProtocol:", "myapp");
        // Called directly because the observer is not registered yet and httpIsOn is not changed
        // here.
        setHttpProtocol(true);
    }

    OverlayMaker maker;
    {
        // The maker is copied under the lock and called outside it, so a maker that itself calls
        // setLoadingOverlayMaker does not deadlock.
        std::lock_guard lock(makerMutex());
        maker = overlayMaker();
    }
    // Calling an empty std::function throws, hence the test first; a maker may also return null,
    // and the view then has no overlay.
    if (auto overlay = maker ? maker() : nullptr) {
        overlay->setFrame(UIScreen::mainScreen()->bounds());
        setProgressView(overlay);
        addSubview(overlay);
    }
    startObserving();
}

void TQWebView::loadStart() {
    auto request = NSMutableURLRequest::requestWithURL(Value::url(url().isString() ? std::string(url().str()) : ""));
    request->setCachePolicy(NSURLRequestReloadIgnoringLocalCacheData);
    request->setTimeoutInterval(kStartLoadTimeout);
    request->setTotalTimeoutInterval(kStartLoadDeadline);
    // Kept so that the commit and failure callbacks can tell this load from others, such as the
    // page's own navigations.
    startNavigation_ = loadRequest(request);
}

void TQWebView::webViewDidCommitNavigation(WKWebView&, std::shared_ptr<WKNavigation> navigation) {
    ++retryGeneration_;  // a document is shown: no retry waiting replaces it
    // Any commit cancels a waiting retry, but only the start load's own commit ends the series and
    // resets the delay.
    if (!startNavigation_ || navigation != startNavigation_) return;
    startNavigation_ = nullptr;
    retryDelay_ = kFirstRetryDelay;
}

// Handles only the start load; failures of other navigations are ignored. Each failure schedules
// one retry through loadStart, which records a new navigation, so the next failure comes back
// here. The waits are 2, 4, 8, 16 and 32 s, then 60 s each time, because 64 is cut to the longest
// delay.
void TQWebView::webViewDidFailNavigationWithError(WKWebView&, std::shared_ptr<WKNavigation> navigation,
                                                  const Value& error) {
    if (!startNavigation_ || navigation != startNavigation_) return;
    startNavigation_ = nullptr;
    // Replaced by another load (the page's own, a logout's reload): that one goes on.
    if (error.domain() == NSURLErrorDomain && error.code() == NSURLErrorCancelled) return;
    // Taken before the doubling, so the first failure waits 2 s and leaves 4 s for the next.
    const double delay = retryDelay_;
    retryDelay_ = std::min(retryDelay_ * 2, kLongestRetryDelay);
    LogWrite("TQWebView: the game page did not load (" + error.domain() + " " + std::to_string(error.code()) + ", " +
             WebEngine::loggableURL(url().isString() ? std::string(url().str()) : "") + "); it is loaded again in " +
             std::to_string(static_cast<int>(delay)) + " s");
    // A weak reference, so a waiting retry does not keep a closed view alive for up to a minute.
    std::weak_ptr<TQWebView> weak = self();
    // The retry runs only if this number is still current. If a failure makes it 1 and a commit
    // then makes it 2, the retry holding 1 does nothing when its time comes.
    const uint64_t generation = ++retryGeneration_;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(delay * 1e9)), dispatch_get_main_queue(),
                   [weak, generation] {
                       auto view = weak.lock();
                       // A document shown or a load under way meanwhile stands.
                       if (view && view->retryGeneration_ == generation && !view->loading()) view->loadStart();
                   });
}

void TQWebView::startObserving() {
    // Registers once however often it is called, to match the single removal in the destructor.
    if (observing_) return;
    observing_ = true;
    addObserverForKeyPathOptionsContext(this, "estimatedProgress", NSKeyValueObservingOptionNew, nullptr);
    observedState_ = TQDatasManager::manager();
    // The options do not ask for the initial value, so the observer hears only of later changes;
    // initWeb sets the routing at the start itself.
    observedState_->addObserverForKeyPathOptionsContext(
        this, "httpIsOn", NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld, kHttpContext);
}

void TQWebView::setHttpProtocol(bool on) {
    for (const char* scheme : {"http", "https"}) {
        if (on) NSURLProtocol_WebKitSupport::wk_registerScheme(scheme);
        else NSURLProtocol_WebKitSupport::wk_unregisterScheme(scheme);
    }
}

void TQWebView::observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object,
                                                            const Value& change, void* context) {
    // The base class gets every change first. What follows acts only on the two pairs of object
    // and key that startObserving registered.
    WKWebView::observeValueForKeyPathOfObjectChangeContext(keyPath, object, change, context);
    bool mine = object == this && keyPath == "estimatedProgress";
    bool state = observedState_ && object == observedState_.get() && keyPath == "httpIsOn";
    if (!mine && !state) return;
    NSLog("监听到了%@的属性值%@ 改变了 -  %@  自定义参数 - %@", Value(object ? object->description() : ""),
          Value(keyPath), change, Value(context ? static_cast<const char*>(context) : ""));
    if (state) {
        // The new value alone decides: 1 registers both schemes, anything else unregisters them.
        // Code that sets httpIsOn therefore need not touch the routing itself.
        setHttpProtocol(change[Value(NSKeyValueChangeNewKey)].integerValue() == 1);
        return;
    }
    // Rounded down, so 100 is posted only when loading is complete: a progress of 0.999 gives 99.
    int percent = static_cast<int>(std::floor(estimatedProgress() * 100));
    NSNotificationCenter::defaultCenter()->postNotificationName(kProgressNotification, Value(std::to_string(percent)));
}

std::shared_ptr<UIView> TQWebView::hitTestWithEvent(CGPoint point, UIEvent* event) {
    auto view = WKWebView::hitTestWithEvent(point, event);
    auto state = TQDatasManager::manager();
    // Written only when the flag is off, so repeated hit tests during one touch do not notify the
    // observer again. A hit outside the view returns null and changes nothing.
    if (view && !state->httpIsOn()) state->setHttpIsOn(true);
    return view;
}

// Based on the start address, not on the page shown now, so navigating elsewhere does not change
// which origin counts as the game's.
WebMessageFrame TQWebView::gameOrigin() const {
    return WebMessageFrame::originOfURL(url().isString() ? std::string(url().str()) : "");
}

// A message without a frame or without an origin counts as foreign.
bool TQWebView::isGameFrame(const WKFrameInfo* frame) const {
    auto origin = frame ? frame->securityOrigin() : nullptr;
    return origin && origin->isSameOriginAs(gameOrigin());
}

// Compares origins only, so another path on the game's host still counts as the game.
bool TQWebView::showsGame() const {
    const std::string shown = NSURL::absoluteString(URL());
    // A blob: document carries its maker's origin but not the game's page.
    if (shown.rfind("blob:", 0) == 0) return false;
    return WKSecurityOrigin::originFrom(WebMessageFrame::originOfURL(shown))->isSameOriginAs(gameOrigin());
}

void TQWebView::userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                             std::shared_ptr<WKScriptMessage> message) {
    if (!message) return;
    // The test comes before any use of the message, so a dropped one changes no state and starts
    // neither a login nor an order.
    if (!isGameFrame(message->frameInfo().get())) {
        auto frame = message->frameInfo();
        auto origin = frame ? frame->securityOrigin() : nullptr;
        NSLog("bridge: \"%@\" from a %@ of another origin (%@) is dropped", message->name(),
              Value(frame && frame->mainFrame() ? "page" : "frame"), Value(origin ? origin->text() : "null"));
        return;
    }
    // Holds the view until the method returns, since the calls below reach other code that may
    // release it.
    auto keep = self();
    auto state = TQDatasManager::manager();
    Value name = message->name();
    if (name == Value("isSimulator")) {
        if (auto overlay = progressView()) overlay->removeProgressView();
        TQWKScript::AppToJSWithSelecterWith(*this, "receiveGameSdkType", TQWKScript::kSdkType);
        // Interception is switched off before the login starts, so the routing has already changed
        // when the aggregator is called. The "appLogin" branch switches it on again before handing
        // over the user id.
        if (state->httpIsOn()) state->setHttpIsOn(false);
        TQWKScript::gameJsToLogin();
    } else if (name == Value("appLogin")) {
        if (!state->httpIsOn()) state->setHttpIsOn(true);
        TQWKScript::AppToJSWithSelecterWith(*this, "receiveUserInfo", TQWKScript::userIdArgument());
    } else if (name == Value("loadingComplete")) {
        startPlayTimeTimer();
    }
    // Reached by every accepted message; gameJsToApp acts only on "uploadRoleInfo" and "openPay",
    // which have no branch above.
    TQWKScript::gameJsToApp(*message);
}

void TQWebView::startPlayTimeTimer() { playTime_.start(); }

void TQWebView::updateTimer() { TQDatasManager::manager()->uploadTimer(); }

void TQWebView::clearTimer() { playTime_.clear(); }

// The key-value observations are not touched here; they last until the destructor.
void TQWebView::stopTimer() {
    clearTimer();
    if (auto controller = configuration()->userContentController())
        for (const char* name : {"appLogin", "uploadRoleInfo", "openPay"})
            controller->removeScriptMessageHandlerForName(name);
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

// The play-time report starts again only when the reloaded page sends "loadingComplete".
void TQWebView::reloadAfterLogout() {
    reload();
    clearTimer();
}

void TQWebView::webViewRunJavaScriptAlertPanelWithMessageCompletionHandler(WKWebView&, const std::string&,
                                                                           std::function<void()> completionHandler) {
    // The alert is not displayed, but the handler must still be called, because the page's script
    // waits in alert() until it is.
    if (completionHandler) completionHandler();
}

void TQWebView::webViewDecidePolicyForNavigationActionDecisionHandler(
    WKWebView&, std::shared_ptr<WKNavigationAction>, std::function<void(WKNavigationActionPolicy)> decisionHandler) {
    // The handler has to be called for each navigation, or that navigation never goes on. Where a
    // page may lead is not limited here; the origin tests guard the bridge instead.
    decisionHandler(WKNavigationActionPolicyAllow);
}

// --- UIWindow(Touch) -------------------------------------------------------------

void TQWebView::dealTouch(UIEvent& event) {
    auto touch = event.allTouches().anyObject();
    if (!touch || touch->phase() != UITouchPhaseBegan || !touch->view()) return;
    Class compositing = NSClassFromString("WKCompositingView");
    auto state = TQDatasManager::manager();
    for (const auto& subview : touch->view()->subviews()) {
        if (compositing && subview->isKindOfClass(compositing)) break;
        if (state->httpIsOn()) state->setHttpIsOn(false);
    }
}

void TQWebView::addStartupSteps(StartupSequence& sequence) {
    sequence.addStep("UIWindow(Touch)", [] {
        static std::once_flag once;
        // The hook is installed once even if the step runs again; a second one would apply the
        // touch rule twice to each event.
        std::call_once(once, [] {
            UIWindow::sendEventHook().install([](UIWindow& window, UIEvent& event, const auto& original) {
                // The window handles the event first, so the touch rule has the last word on the
                // flag for that event.
                original(window, event);
                dealTouch(event);
            });
        });
    });
}
