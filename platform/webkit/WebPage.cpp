/*
 * Sits between an engine session and the app. Calls such as loading and script evaluation go down
 * through session_; the engine's reports come back through the WebPageHost overrides, which update
 * the page's properties first and then tell the delegate. Both directions meet in navigations_,
 * where the engine's navigation id finds the one WKNavigation object for it. A page has to come
 * from pageWithConfiguration, because the loading and script calls use session_ without a check. A
 * second concern is the bounded reloading after the content ends, whose counters are shared by
 * navigationFinished and contentProcessTerminated.
 */
#include "platform/webkit/WebPage.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/webkit/WKBrowsingContextController.h"

// --- delegate defaults ------------------------------------------------------

void WebPageNavigationDelegate::pageDecidePolicyForNavigationAction(WebPage&, const WebNavigationAction&,
                                                                    std::function<void(bool)> decide) {
    // Answered inside the call, since the request stays paused until decide is called.
    decide(true);
}
void WebPageNavigationDelegate::pageDidStartNavigation(WebPage&, std::shared_ptr<WKNavigation>) {}
void WebPageNavigationDelegate::pageDidCommitNavigation(WebPage&, std::shared_ptr<WKNavigation>) {}
void WebPageNavigationDelegate::pageDidFinishNavigation(WebPage&, std::shared_ptr<WKNavigation>) {}
void WebPageNavigationDelegate::pageDidFailNavigationWithError(WebPage&, std::shared_ptr<WKNavigation>, const Value&) {}
void WebPageNavigationDelegate::pageRunAlertPanelWithMessage(WebPage&, const std::string&,
                                                             std::function<void()> completion) {
    completion();
}
// contentProcessTerminated checks this answer: "not implemented" is what makes the page reload by
// itself.
rt::Optional<void> WebPageNavigationDelegate::pageWebContentProcessDidTerminate(WebPage&) { return rt::notImplemented; }

// --- making -----------------------------------------------------------------

std::string WebPage::deviceUserAgent() {
    // The version's dots become underscores, so "17.0.1" is written "17_0_1". The text is put
    // together as model, then machine, system name and version in brackets, then "Mobile".
    auto profile = DeviceProfile::shared();
    std::string version = profile->systemVersion();
    for (char& c : version)
        if (c == '.') c = '_';
    return profile->model() + " (" + profile->machine() + "; " + profile->systemName() + " " + version + ") Mobile";
}

std::string WebPage::currentUserAgent() {
    Value configured = NSUserDefaults::standardUserDefaults()->objectForKey("UserAgent");
    // A default that is not a string, or is empty, counts as not set, and the device's text is
    // used.
    if (configured.isString() && !configured.str().empty()) return configured.str();
    return deviceUserAgent();
}

// The order matters: the controller must exist before its names are read into the settings, and
// the session must exist before the names listener is added, because the listener uses session_
// without a check.
std::shared_ptr<WebPage> WebPage::pageWithConfiguration(std::shared_ptr<WKWebViewConfiguration> configuration,
                                                        std::shared_ptr<WebEngine> engine, bool appURLLoading) {
    auto page = make<WebPage>();
    page->configuration_ = configuration ? configuration : make<WKWebViewConfiguration>();
    page->userAgent_ = currentUserAgent();
    auto controller = page->configuration_->userContentController();
    // The new controller is put into the caller's own configuration object, so the caller and
    // later pages made from that configuration share it.
    if (!controller) {
        controller = make<WKUserContentController>();
        page->configuration_->setUserContentController(controller);
    }
    WebPageSettings settings;
    settings.userAgent = page->userAgent_;
    settings.messageNames = controller->handlerNames();
    auto preferences = page->configuration_->preferences();
    // A configuration without preferences leaves script on.
    settings.javaScriptEnabled = !preferences || preferences->javaScriptEnabled();
    settings.appURLLoading = appURLLoading;
    if (!engine) engine = WebEngine::shared();
    // The page owns its session, so the session is handed a weak reference; a strong one, if kept,
    // would tie the two in a cycle.
    page->session_ = engine->openPage(std::weak_ptr<WebPageHost>(page), settings);
    // Weak again: the page holds the configuration and so the controller, which keeps this
    // listener. A strong capture would keep the page alive for ever.
    std::weak_ptr<WebPage> weak = page;
    page->namesToken_ = controller->addNamesListener([weak](const std::vector<std::string>& names) {
        if (auto p = weak.lock()) p->session_->setMessageNames(names);
    });
    return page;
}

// The configuration may outlive the page, so the listener is taken off its controller here.
// session_ is still null if the page ends before pageWithConfiguration has set it.
WebPage::~WebPage() {
    if (session_) session_->close();
    if (configuration_)
        if (auto controller = configuration_->userContentController()) controller->removeNamesListener(namesToken_);
}

std::shared_ptr<WebPage> WebPage::self() { return std::static_pointer_cast<WebPage>(shared_from_this()); }

std::weak_ptr<NSObject> WebPage::webViewObject() {
    // Tests that the owner is still alive, not just that one was set: when a view has gone,
    // messages name the page again.
    if (owner_.lock()) return owner_;
    return shared_from_this();
}

// Finds or makes the object for an engine id, so the one loadRequest returned is the same one the
// delegate later gets. With id 7, loadRequest makes the entry and navigationStarted(7) finds it.
// Entries go when the navigation finishes or fails.
std::shared_ptr<WKNavigation> WebPage::navigationFor(uint64_t id, std::shared_ptr<NSURLRequest> request) {
    // Id 0 means the session began no navigation; callers hand on the null.
    if (id == 0) return nullptr;
    auto& navigation = navigations_[id];
    if (!navigation) {
        navigation = make<WKNavigation>();
        navigation->setIdentifier(id);
    }
    // A null request keeps the one already stored, which finish and fail rely on, as they pass
    // none.
    if (request) navigation->setRequest(std::move(request));
    return navigation;
}

// --- loading ----------------------------------------------------------------

std::shared_ptr<WKNavigation> WebPage::loadRequest(std::shared_ptr<NSURLRequest> request) {
    if (!request || !request->URL().isURL()) return nullptr;
    return navigationFor(session_->loadRequest(request), request);
}

std::shared_ptr<WKNavigation> WebPage::loadDataMIMETypeCharacterEncodingNameBaseURL(const Value& data,
                                                                                    const std::string& MIMEType,
                                                                                    const std::string& encoding,
                                                                                    const Value& baseURL) {
    // The object has no request yet; a later start or commit report can bring one.
    return navigationFor(session_->loadData(data, MIMEType, encoding, baseURL));
}

std::shared_ptr<WKNavigation> WebPage::reload() { return navigationFor(session_->reload()); }
std::shared_ptr<WKNavigation> WebPage::goBack() { return navigationFor(session_->goBack()); }
bool WebPage::canGoBack() const { return session_->canGoBack(); }
void WebPage::stopLoading() { session_->stopLoading(); }
Value WebPage::URL() const { return session_->URL(); }
std::shared_ptr<NSURLRequest> WebPage::request() const { return session_->request(); }

// --- script -----------------------------------------------------------------

void WebPage::evaluateJavaScriptCompletionHandler(const std::string& script,
                                                  std::function<void(const Value&, const Value&)> completion) {
    session_->evaluate(script, [completion](WebScriptResult result) {
        // A null completion is allowed; the script still runs and its result is dropped.
        if (!completion) return;
        switch (result.kind) {
            case WebScriptResult::Value: completion(result.value, Value()); break;
            case WebScriptResult::Undefined: completion(Value(), Value()); break;
            case WebScriptResult::Exception:
                // The script's own message goes under the exception key and the description is a
                // fixed text. The Failed case below puts its message into the description instead.
                completion(
                    Value(),
                    Value::error(WKErrorDomain, WKErrorJavaScriptExceptionOccurred,
                                 Value::dictionary({{WKJavaScriptExceptionMessageErrorKey, Value(result.message)},
                                                    {"NSLocalizedDescription", "A JavaScript exception occurred"}})));
                break;
            case WebScriptResult::Failed:
                completion(Value(),
                           Value::error(WKErrorDomain, WKErrorUnknown,
                                        Value::dictionary({{"NSLocalizedDescription", Value(result.message)}})));
                break;
        }
    });
}

// Finds the shortest decimal digits that read back as the same double, then places the point by
// script's rules. 123.45 gives buf "1.2345e+02", digits "12345", k = 5 and n = 3, hence "123.45".
std::string WebScriptNumberText(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    // Catches negative zero too, which script also prints as "0".
    if (x == 0) return "0";
    std::string sign = x < 0 ? "-" : "";
    double a = std::fabs(x);
    char buf[64];
    // 17 significant digits are enough to tell every double apart, so the loop ends with a text
    // that reads back exactly. 0.1 already stops at precision 1.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, a);
        if (std::strtod(buf, nullptr) == a) break;
    }
    // buf: d[.ddd]e[+-]xx -> digits and the decimal point's position
    std::string text(buf);
    size_t e = text.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // n counts the digits before the decimal point, one more than the exponent; it is zero or
    // negative for values below 0.1.
    int n = std::atoi(text.c_str() + e + 1) + 1;
    int k = static_cast<int>(digits.size());
    std::string out;
    // Whole numbers up to 21 digits are filled with zeros: 1e20 has n = 21 and gets 20 zeros,
    // while 1e21 has n = 22 and falls through to "1e+21".
    if (k <= n && n <= 21) {
        out = digits + std::string(n - k, '0');
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        // 0.000001 has n = -5 and becomes "0." plus five zeros plus "1". 1.5e-7 has n = -6 and
        // takes the exponent form.
        out = "0." + std::string(-n, '0') + digits;
    } else {
        int exponent = n - 1;
        // The point is written just when more than one digit exists: "1e+21" but "1.5e-7".
        out = digits.substr(0, 1) + (k > 1 ? "." + digits.substr(1) : "") + "e" + (exponent >= 0 ? "+" : "-") +
              std::to_string(std::abs(exponent));
    }
    return sign + out;
}

std::string WebPage::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    WebScriptResult result = session_->evaluateSync(script);
    if (result.kind != WebScriptResult::Value) return "";
    const Value& v = result.value;
    if (v.isString()) return v.str();
    // Tested before isNumber, so a boolean gives its word whatever isNumber says of it. Null,
    // arrays and dictionaries fall through to the empty text.
    if (v.kind() == Value::Kind::Bool) return v.boolValue() ? "true" : "false";
    if (v.isNumber()) return WebScriptNumberText(v.doubleValue());
    return "";
}

// Each call makes a new controller, so two results are not the same object.
Value WebPage::browsingContextController() const { return Value(make<WKBrowsingContextController>()); }

// --- the engine's reports ---------------------------------------------------

void WebPage::decidePolicy(const WebNavigationAction& action, std::function<void(bool)> decide) {
    // The local shared_ptr keeps the delegate alive during the call, as the page itself holds it
    // weakly.
    auto delegate = navigationDelegate();
    // The answer may come from any thread; the engine hears it on main.
    auto onMain = [decide](bool allow) {
        // On the main thread the decision is handed on within the delegate's call; from elsewhere
        // it is queued, with decide and allow copied because the block runs after this call.
        if (NSThread::isMainThread()) {
            decide(allow);
        } else {
            dispatch_async(dispatch_get_main_queue(), [decide, allow] { decide(allow); });
        }
    };
    if (delegate) {
        delegate->pageDecidePolicyForNavigationAction(*this, action, onMain);
    } else {
        // The base class's body gives the default, so allowing is written in one place. The
        // temporary may die at once because that body answers before it returns.
        WebPageNavigationDelegate().pageDecidePolicyForNavigationAction(*this, action, onMain);
    }
}

void WebPage::navigationStarted(uint64_t id, std::shared_ptr<NSURLRequest> request) {
    auto navigation = navigationFor(id, request);
    // Set before the delegate is told, so loading() is already true inside its start callback.
    setLoading(true);
    if (auto delegate = navigationDelegate()) delegate->pageDidStartNavigation(*this, navigation);
}

void WebPage::navigationCommitted(uint64_t id, std::shared_ptr<NSURLRequest> request,
                                  std::shared_ptr<NSURLResponse> response) {
    // Stored first, so the delegate can read response() in its commit callback.
    response_ = std::move(response);
    auto navigation = navigationFor(id, request);
    if (auto delegate = navigationDelegate()) delegate->pageDidCommitNavigation(*this, navigation);
}

void WebPage::navigationFinished(uint64_t id) {
    // Taken before the erase below: this reference keeps the object alive for the comparison and
    // for the delegate.
    auto navigation = navigationFor(id);
    // A reload after an end does not start the count anew: a document whose
    // content ends each time it is shown would be loaded for ever.
    if (navigation != reloadAfterEnd_.lock()) reloadsAfterEnd_ = 0;
    // These two record that a document is up and since when; contentProcessTerminated uses them to
    // tell whether it stayed up long enough.
    finishedAt_ = PlatformClock::monotonic();
    finishedSinceEnd_ = true;
    navigations_.erase(id);
    // The session is asked because another navigation may already be under way when this one ends.
    setLoading(session_->isLoading());
    if (auto delegate = navigationDelegate()) delegate->pageDidFinishNavigation(*this, navigation);
}

// Leaves the reload count and the finish time alone, so a reload that fails still counts towards
// the bound.
void WebPage::navigationFailed(uint64_t id, const Value& error) {
    auto navigation = navigationFor(id);
    navigations_.erase(id);
    setLoading(session_->isLoading());
    if (auto delegate = navigationDelegate()) delegate->pageDidFailNavigationWithError(*this, navigation, error);
}

void WebPage::progressChanged(double progress) {
    // An equal value is skipped, so observers are not told of a change that is none.
    if (progress != estimatedProgress()) setEstimatedProgress(progress);
}

void WebPage::titleChanged(const std::string& title) {
    // While the title is not yet a string, even an empty title is set.
    if (!title_.isString() || title_.str() != title) setTitle(Value(title));
}

void WebPage::contentSizeChanged(double width, double height) {
    CGSize size = CGSizeMake(width, height);
    CGSize old = contentSize();
    if (old.width != size.width || old.height != size.height) setContentSize(size);
}

void WebPage::scriptMessage(const std::string& name, const Value& body, const WebMessageFrame& frame) {
    auto controller = configuration_->userContentController();
    // The sender is worked out at delivery, so a view that adopts the page later is named from
    // then on.
    if (controller) controller->deliverMessage(name, body, webViewObject(), frame);
}

void WebPage::alert(const std::string& message, std::function<void()> done) {
    if (auto delegate = navigationDelegate()) {
        // The duty to call done passes to the delegate; without one it is called below at once.
        delegate->pageRunAlertPanelWithMessage(*this, message, done);
    } else {
        done();
    }
}

namespace {

// One value for the whole process: a change also applies to pages that are already open. Atomic,
// so it can be read and set from different threads.
std::atomic<double> contentSteady{WebPage::kContentSteadySeconds};

}  // namespace

double WebPage::contentSteadySeconds() { return contentSteady; }

void WebPage::setContentSteadySeconds(double seconds) { contentSteady = seconds; }

// Reloads until the count reaches the bound: ends one to three raise it to 3 and load again, and
// the fourth stops. A delegate that takes the end returns early and leaves the counters as they
// are.
void WebPage::contentProcessTerminated() {
    if (auto delegate = navigationDelegate())
        if (delegate->pageWebContentProcessDidTerminate(*this).isImplemented()) return;
    // A document that ends its content each time it is shown is not loaded
    // for ever: the page then stays empty until the app loads again.
    // Up a while means loaded and up: reloads that an end failed in turn
    // count on, however long they took.
    if (finishedSinceEnd_ && PlatformClock::monotonic() - finishedAt_ >= contentSteadySeconds()) reloadsAfterEnd_ = 0;
    // Cleared after the test above, so the next end cannot use an old finish time unless another
    // load has finished in between.
    finishedSinceEnd_ = false;
    if (reloadsAfterEnd_ >= kReloadsAfterEnd) {
        LogWrite("web page: its content ended again; it is not loaded again after " + std::to_string(kReloadsAfterEnd) +
                 " reloads");
        return;
    }
    LogWrite("web page: its content ended; it is loaded again");
    // Counted before the outcome is known, so a reload that is refused or fails counts as well.
    ++reloadsAfterEnd_;
    // Kept weakly so navigationFinished can recognise this reload; navigations_ holds the object
    // until then. If reload() gives null, the next finish resets the count.
    reloadAfterEnd_ = reload();
}

RT_REGISTER(WKNavigation);
RT_CLASS_DEFINED(WKNavigation)
RT_REGISTER(WebPage);
RT_CLASS_DEFINED(WebPage)
