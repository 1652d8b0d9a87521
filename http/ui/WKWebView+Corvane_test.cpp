/*
 * Loads pages into a headless web view from a local fake server and checks what the view shows,
 * what its navigation delegate hears and what the blocks receive. The fixture sets the shared web
 * engine, registers the routes and gives the view a session manager of its own. A loading test
 * starts a load, waits until a title or an error shows the outcome, and then looks at the rest.
 * One route holds its reply until the fixture releases it, so a load can be caught while it is
 * still running.
 */
#include "http/ui/WKWebView+Corvane.h"

#include <gtest/gtest.h>

#include "platform/dispatch/Testing.h"
#include "platform/net/NSURLError.h"
#include "platform/ui/UITestSupport.h"
#include "platform/webkit/HeadlessWebEngine.h"
#include "sandbox/FakeServer.h"

namespace {

// Keeps the navigations in the order they were reported, so a test can compare them by pointer
// with the one it passed in.
class Navigation : public WKNavigationDelegate {
public:
    std::vector<std::shared_ptr<WKNavigation>> started, finished;
    void webViewDidStartProvisionalNavigation(WKWebView&, std::shared_ptr<WKNavigation> n) override {
        started.push_back(n);
    }
    void webViewDidFinishNavigation(WKWebView&, std::shared_ptr<WKNavigation> n) override { finished.push_back(n); }
};

class WebViewLoadingTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        WebEngine::setShared(std::make_shared<HeadlessWebEngine>());
        // The byte E9 is é in ISO-8859-1 but is not valid UTF-8 in this place, so a correct title
        // shows that the charset of the header was used.
        sandbox::Reply latin = sandbox::Reply::text(200, "<html><title>Caf\xe9</title></html>");
        latin.headers = {{"Content-Type", "text/html; charset=iso-8859-1"}};
        server.route("GET", "/latin", latin);
        // FF never occurs in UTF-8, so decoding must fail although the header names that encoding.
        sandbox::Reply broken = sandbox::Reply::text(200, "<html><title>Bad \xff bytes</title></html>");
        broken.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        server.route("GET", "/broken", broken);
        server.route("GET", "/plain", sandbox::Reply::text(200, "<title>Plain</title>", "text/html"));
        server.route("GET", "/start", sandbox::Reply::redirect(302, "/final"));
        server.route("GET", "/final", sandbox::Reply::text(200, "<title>Final</title>", "text/html"));
        server.route("GET", "/error", sandbox::Reply::text(500, "<title>Oops</title>", "text/html"));
        // Waiting gives up mutex_, so releaseHeld() can take it. Once release_ is set the handler
        // answers at once; without a release it gives up after 20 seconds, longer than the 15 the
        // tests wait.
        server.route("GET", "/held", [this](const sandbox::RecordedRequest&) {
            std::unique_lock<std::mutex> lock(mutex_);
            released_.wait_for(lock, std::chrono::seconds(20), [&] { return release_; });
            return sandbox::Reply::text(200, "<title>Held</title>", "text/html");
        });
        ASSERT_TRUE(server.start());
        auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
        // Without a URL cache, a route loaded twice, as /latin is in the table below, is not
        // answered from a stored reply.
        configuration->setURLCache(nullptr);
        manager = CRHTTPSessionManager::create(Value(), configuration);
        manager->setResponseSerializer(CRHTTPResponseSerializer::serializer());
        WKWebView_Corvane::setSessionManager(*view, manager);
        view->setNavigationDelegate(delegate);
    }
    void TearDown() override {
        // The held handler is let go first, so that it does not sit out its 20 seconds. The
        // session is then cancelled, and the run loop drained while the manager and the web engine
        // are still there for late callbacks.
        releaseHeld();
        manager->invalidateSessionCancelingTasksResetSession(true, false);
        drainMainRunLoop();
        WebEngine::resetShared();
        UITest::TearDown();
    }
    void releaseHeld() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the handler cannot miss the change between testing the flag and
        // going to sleep. The flag stays set, which makes a second call from TearDown harmless.
        release_ = true;
        released_.notify_all();
    }
    std::shared_ptr<NSURLRequest> get(const std::string& path) {
        return NSURLRequest::requestWithURL(Value::url(server.url(path)));
    }
    std::string title() { return std::string(view->title().str()); }

    // These three are declared before the server and so outlive it; its /held handler uses them
    // from outside the test's thread.
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    sandbox::FakeServer server;
    std::shared_ptr<CRHTTPSessionManager> manager;
    std::shared_ptr<WKWebView> view = makeView<WKWebView>(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<Navigation> delegate = std::make_shared<Navigation>();
    std::shared_ptr<WKNavigation> navigation = make<WKNavigation>();
};

TEST_F(WebViewLoadingTest, ThePageIsLoadedAtTheTasksFinalURLAndTheDelegateHearsOfIt) {
    std::shared_ptr<NSProgress> progress;
    Value received;
    WKWebView_Corvane::loadRequestNavigationMIMETypeTextEncodingNameProgressSuccessFailure(
        *view, get("/start"), navigation, "", "", &progress,
        [&](const std::shared_ptr<NSHTTPURLResponse>& response, const Value& data) {
            EXPECT_EQ(response->statusCode(), 200);
            received = data;
            return data;
        },
        nullptr);
    // Checked before any waiting: the progress is filled in and the start is reported by the time
    // the call returns.
    ASSERT_NE(progress, nullptr);
    ASSERT_EQ(delegate->started.size(), 1u);
    EXPECT_EQ(delegate->started[0], navigation);
    ASSERT_TRUE(runUntil([&] { return title() == "Final"; }, 15));
    EXPECT_EQ(std::string(received.bytes().begin(), received.bytes().end()), "<title>Final</title>");
    EXPECT_EQ(view->URL().absoluteString(), server.url("/final"));
    // The body <title>Final</title> is 7 + 5 + 8 = 20 bytes, so the redirect's own reply adds
    // nothing to the count.
    EXPECT_EQ(progress->completedUnitCount(), 20);
    // Ours, then the view's own load of the page.
    ASSERT_GE(delegate->finished.size(), 1u);
    EXPECT_EQ(delegate->finished[0], navigation);
}

// Table: how the text form reads the page and what it loads.
TEST_F(WebViewLoadingTest, TheTextFormDecodesInTheResponsesEncodingAndLoadsWhatTheBlockGives) {
    // The Ü literals are split before "ber" because a hex escape takes in all hex digits that
    // follow, and b and e are such digits.
    struct Case {
        const char* path;
        Value expectedText;       // what the block is given
        const char* replacement;  // nullptr: keep the text
        const char* title;        // of the loaded page
    } cases[] = {
        {"/latin", Value("<html><title>Caf\xc3\xa9</title></html>"), nullptr, "Caf\xc3\xa9"},
        {"/latin", Value("<html><title>Caf\xc3\xa9</title></html>"),
         "<title>\xc3\x9c"
         "ber</title>",
         "\xc3\x9c"
         "ber"},
        {"/plain", Value("<title>Plain</title>"), nullptr, "Plain"},
        // Not UTF-8 as it claims: the block gets nil and the bytes go as they came.
        {"/broken", Value(), nullptr, "Bad \xff bytes"},
        {"/broken", Value(), "<title>Mended</title>", "Mended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.replacement ? " replaced" : ""));
        // A new view for each case, so that no title or task is carried over from the case before.
        auto v = makeView<WKWebView>(CGRectMake(0, 0, 320, 480));
        WKWebView_Corvane::setSessionManager(*v, manager);
        // Starts as something other than nil, so that a nil in the /broken cases proves the block
        // was called with it.
        Value given = Value("unset");
        WKWebView_Corvane::loadRequestNavigationProgressSuccessFailure(
            *v, get(c.path), navigation, nullptr,
            [&](const std::shared_ptr<NSHTTPURLResponse>&, const Value& text) {
                given = text;
                // With no replacement, /broken returns the nil it was given, and the page's own
                // bytes are loaded.
                return c.replacement ? Value(c.replacement) : text;
            },
            nullptr);
        ASSERT_TRUE(runUntil([&] { return std::string(v->title().str()) == c.title; }, 15))
            << std::string(v->title().str());
        EXPECT_TRUE(given.isEqual(c.expectedText)) << given.description();
    }
}

TEST_F(WebViewLoadingTest, AFailureGoesToTheFailureBlockAndLoadsNothing) {
    Value error;
    bool succeeded = false;
    WKWebView_Corvane::loadRequestNavigationProgressSuccessFailure(
        *view, get("/error"), navigation, nullptr,
        [&](const std::shared_ptr<NSHTTPURLResponse>&, const Value& text) {
            succeeded = true;
            return text;
        },
        [&](const Value& e) { error = e; });
    ASSERT_TRUE(runUntil([&] { return !error.isNil(); }, 15));
    // Gives a success or finish callback that was wrongly queued the chance to run before the
    // checks below.
    drainMainRunLoop();
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(view->URL().isNil());
    // The start is reported before the status is known, so a failed load has one start and no
    // finish.
    EXPECT_EQ(delegate->started.size(), 1u);
    EXPECT_TRUE(delegate->finished.empty());
}

TEST_F(WebViewLoadingTest, ANewLoadCancelsTheRunningOne) {
    Value firstError;
    // The server keeps this reply back, so the second load is sure to meet a running task.
    WKWebView_Corvane::loadRequestNavigationProgressSuccessFailure(*view, get("/held"), navigation, nullptr, nullptr,
                                                                   [&](const Value& e) { firstError = e; });
    auto first = WKWebView_Corvane::URLSessionTask(*view);
    ASSERT_NE(first, nullptr);
    WKWebView_Corvane::loadRequestNavigationProgressSuccessFailure(*view, get("/plain"), navigation, nullptr, nullptr,
                                                                   nullptr);
    EXPECT_NE(WKWebView_Corvane::URLSessionTask(*view), first);
    // Waits for both, as the cancellation error and the new page may come in either order.
    ASSERT_TRUE(runUntil([&] { return !firstError.isNil() && title() == "Plain"; }, 15));
    EXPECT_EQ(firstError.code(), NSURLErrorCancelled);
    // Lets the first reply go only now, to show that it cannot replace the newer page.
    releaseHeld();
    drainMainRunLoop();
    EXPECT_EQ(title(), "Plain");
}

TEST_F(WebViewLoadingTest, TheSharedSessionManagerAndSerializerAreTheDefaults) {
    auto plain = makeView<WKWebView>(CGRectMake(0, 0, 10, 10));
    auto shared = WKWebView_Corvane::sessionManager(*plain);
    ASSERT_NE(shared, nullptr);
    // Two views that were given no manager get the same object.
    EXPECT_EQ(WKWebView_Corvane::sessionManager(*makeView<WKWebView>(CGRectMake(0, 0, 10, 10))), shared);
    EXPECT_NE(std::dynamic_pointer_cast<CRHTTPRequestSerializer>(shared->requestSerializer()), nullptr);
    auto serializer = WKWebView_Corvane::responseSerializer(*plain);
    ASSERT_NE(serializer, nullptr);
    auto mine = CRHTTPResponseSerializer::serializer();
    WKWebView_Corvane::setResponseSerializer(*plain, mine);
    EXPECT_EQ(WKWebView_Corvane::responseSerializer(*plain), mine);
    // The manager set in SetUp still belongs to this view; asking other views for theirs has not
    // changed it.
    EXPECT_EQ(WKWebView_Corvane::sessionManager(*view), manager);
}

}  // namespace
