#include "shell/TQWebView.h"

#include <atomic>

#include "aggregator/ZEZIVeltoSDK.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITouch.h"
#include "platform/webkit/HeadlessWebEngine.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "sandbox/FakeServer.h"
#include "shell/BaseOnRedirectRequestURLProtocol.h"
#include "shell/NSString+WIT.h"
#include "shell/ShellTestSupport.h"
#include "shell/TQWKScript.h"

using sandbox::FakeServer;
using sandbox::Reply;

namespace {

// The app's overlay stands in here: it records that the page reported in.
class RecordingOverlay : public TQLoadingOverlay {
    RT_CLASS(RecordingOverlay, TQLoadingOverlay)
public:
    int removals = 0;
    void removeProgressView() override {
        ++removals;
        TQLoadingOverlay::removeProgressView();
    }
};

}  // namespace

RT_REGISTER(RecordingOverlay);

namespace {

bool routed(const std::string& scheme) { return WKBrowsingContextController::isSchemeRegistered(scheme); }

class GameWebViewTest : public ShellAPITest {
protected:
    void SetUp() override {
        ShellAPITest::SetUp();
        UIApplication::resetSharedApplicationForTesting();
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        ZEZIVeltoSDK::resetAggregatorForTesting();
        WKBrowsingContextController::resetRegisteredSchemes();
        engine = std::make_shared<HeadlessWebEngine>();
        WebEngine::setShared(engine);
        host.route("GET", "/game/indexapp.html", Reply::text(200, "<html><title>Game</title></html>", "text/html"));
        ASSERT_TRUE(host.start());
        TQWebView::setLoadingOverlayMaker([this] {
            overlay = make<RecordingOverlay>();
            return overlay;
        });
        TQDatasManager::manager()->setWebIsOn(true);
    }
    void TearDown() override {
        view.reset();
        TQWebView::setLoadingOverlayMaker(nullptr);
        NSURLProtocol::unregisterClass<BaseOnRedirectRequestURLProtocol>();
        WKBrowsingContextController::resetRegisteredSchemes();
        WebEngine::resetShared();
        ZEZIVeltoSDK::resetAggregatorForTesting();
        ShellAPITest::TearDown();
        UIApplication::resetSharedApplicationForTesting();
    }

    // The game page, loaded.
    void open() {
        view = TQWebView::webViewWithFrameURL(CGRectMake(0, 0, 390, 844), host.url("/game/indexapp.html"));
        ASSERT_TRUE(runUntil([&] { return view->estimatedProgress() >= 1.0 && !view->loading(); }, 15));
    }
    std::shared_ptr<HeadlessWebPage> page() { return engine->lastPage(); }
    // The page posts a message; the bridge handles it on main.
    void post(const std::string& name, const Value& body = Value()) {
        ASSERT_TRUE(page()->postMessage(name, body)) << name;
        drainMain();
    }
    void drainMain() {
        runUntil([] { return false; }, 0.05);
    }
    std::vector<std::string> pageCalls() {
        std::vector<std::string> out;
        for (auto& script : page()->scripts())
            if (script.rfind("receive", 0) == 0) out.push_back(script);
        return out;
    }
    bool logHas(const std::string& text) { return log().contains(text); }

    std::shared_ptr<HeadlessWebEngine> engine;
    FakeServer host;
    std::shared_ptr<TQWebView> view;
    std::shared_ptr<RecordingOverlay> overlay;
};

TEST_F(GameWebViewTest, TheStartSequenceConfiguresLoadsRoutesAndLaysTheOverlay) {
    open();
    auto configuration = view->configuration();
    EXPECT_EQ(configuration->preferences()->minimumFontSize(), 1.0);
    EXPECT_TRUE(configuration->preferences()->javaScriptCanOpenWindowsAutomatically());
    EXPECT_TRUE(configuration->autoplaysMedia());
    EXPECT_TRUE(configuration->allowsInlineMediaPlayback());
    EXPECT_FALSE(view->scrollView()->scrollEnabled());
    EXPECT_EQ(configuration->userContentController()->handlerNames(),
              (std::vector<std::string>{"appLogin", "isSimulator", "uploadRoleInfo", "openPay", "loadingComplete"}));
    EXPECT_EQ(page()->settings().messageNames.size(), 5u);

    // The start request skips local caches and gives up after 5 s.
    auto request = page()->request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
    EXPECT_EQ(request->timeoutInterval(), 5);
    EXPECT_EQ(view->url().str(), host.url("/game/indexapp.html"));

    // Web mode on: the asset cache and both schemes are routed.
    EXPECT_TRUE(routed("http"));
    EXPECT_TRUE(routed("https"));
    EXPECT_TRUE(routed("myapp"));
    bool registered = false;
    for (auto& c : NSURLProtocol::registeredClasses()) registered |= c.name == "BaseOnRedirectRequestURLProtocol";
    EXPECT_TRUE(registered);

    // The overlay covers the screen over the page.
    ASSERT_TRUE(overlay);
    EXPECT_EQ(view->progressView(), overlay);
    EXPECT_EQ(overlay->superview().get(), view.get());
    EXPECT_TRUE(overlay->frame() == UIScreen::mainScreen()->bounds());
}

TEST_F(GameWebViewTest, WithWebModeOffNothingIsRoutedAtStartButTheSwitchStillRoutes) {
    TQDatasManager::manager()->setWebIsOn(false);
    open();
    EXPECT_FALSE(routed("http"));
    EXPECT_FALSE(routed("myapp"));
    auto state = TQDatasManager::manager();
    state->setHttpIsOn(false);
    EXPECT_FALSE(routed("http"));
    state->setHttpIsOn(true);
    EXPECT_TRUE(routed("http"));
    EXPECT_TRUE(routed("https"));
    state->setHttpIsOn(false);
    EXPECT_FALSE(routed("http"));
    EXPECT_FALSE(routed("https"));
}

TEST_F(GameWebViewTest, LoadProgressIsPostedAsWholePercents) {
    std::vector<std::string> seen;
    auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        TQWebView::kProgressNotification, Value(), nullptr,
        [&](const NSNotification& note) { seen.push_back(note.object.str()); });
    open();
    NSNotificationCenter::defaultCenter()->removeObserver(token.get());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "100") << ::testing::PrintToString(seen);
}

TEST_F(GameWebViewTest, IsSimulatorRemovesTheOverlayTellsTheSdkTypeTurnsInterceptionOffAndLogsIn) {
    open();
    ASSERT_TRUE(TQDatasManager::manager()->httpIsOn());
    post("isSimulator", Value("1"));
    EXPECT_EQ(overlay->removals, 1);
    EXPECT_FALSE(overlay->superview());
    EXPECT_EQ(pageCalls(), std::vector<std::string>{"receiveGameSdkType('GameSdk')"});
    EXPECT_FALSE(TQDatasManager::manager()->httpIsOn());
    EXPECT_FALSE(routed("http"));
    EXPECT_FALSE(routed("https"));
    EXPECT_TRUE(logHas("VTLog:call login"));

    // A second one (the reloaded page) acts on the overlay no longer shown.
    post("isSimulator");
    EXPECT_EQ(overlay->removals, 2);
    EXPECT_EQ(pageCalls().size(), 2u);
}

TEST_F(GameWebViewTest, AppLoginTurnsInterceptionOnAndAnswersWithTheUserId) {
    open();
    post("isSimulator");
    ASSERT_FALSE(routed("http"));

    TQUserInfo::sharedUser()->setUserId(Value("u-42"));
    post("appLogin");
    EXPECT_TRUE(TQDatasManager::manager()->httpIsOn());
    EXPECT_TRUE(routed("http"));
    EXPECT_TRUE(routed("https"));
    EXPECT_EQ(pageCalls().back(), "receiveUserInfo('u-42')");

    // A user id the page would otherwise read as script stays one text.
    TQUserInfo::sharedUser()->setUserId(Value("x');alert('1"));
    post("appLogin");
    EXPECT_EQ(pageCalls().back(), "receiveUserInfo('x\\');alert(\\'1')");
}

TEST_F(GameWebViewTest, AppLoginWithoutAUserIdSendsAnEmptyTextAndLogsIt) {
    open();
    post("appLogin");
    EXPECT_EQ(pageCalls().back(), "receiveUserInfo('')");
    EXPECT_TRUE(logHas("no user id"));
    EXPECT_FALSE(logHas("(null)')"));
}

TEST_F(GameWebViewTest, PageAlertsAreAnsweredAtOnceAndEveryNavigationIsAllowed) {
    open();
    bool answered = false;
    page()->runAlert("hello", [&] { answered = true; });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    page()->followLink(host.url("/game/indexapp.html?x=2"));
    EXPECT_TRUE(runUntil([&] { return host.requestCount() >= 2; }, 15));
}

TEST_F(GameWebViewTest, PlayTimeIsReported180sAfterLoadingCompleteAndEvery180sAfter) {
    open();
    post("loadingComplete");
    EXPECT_TRUE(view->isPlayTimeTimerRunning());
    advance(179);
    drainMain();
    EXPECT_TRUE(api.callsTo("gameTime").empty());
    advance(1);
    ASSERT_TRUE(runUntil([&] { return api.callsTo("gameTime").size() == 1; }, 15));
    EXPECT_EQ(api.callsTo("gameTime")[0].field("playTime"), "180");
    advance(180);
    ASSERT_TRUE(runUntil([&] { return api.callsTo("gameTime").size() == 2; }, 15));
}

TEST_F(GameWebViewTest, ASecondLoadingCompleteRestartsTheOneTimer) {
    open();
    post("loadingComplete");
    advance(100);
    post("loadingComplete");
    advance(100);  // 200 s after the first, 100 s after the second
    drainMain();
    EXPECT_TRUE(api.callsTo("gameTime").empty());
    advance(80);
    ASSERT_TRUE(runUntil([&] { return api.callsTo("gameTime").size() == 1; }, 15));
    advance(179);
    drainMain();
    EXPECT_EQ(api.callsTo("gameTime").size(), 1u);  // one timer, not two
}

TEST_F(GameWebViewTest, LogoutReloadsThePageAndStopsThePlayTimeReport) {
    open();
    post("loadingComplete");
    size_t loads = host.requestCount();
    view->reloadAfterLogout();
    EXPECT_FALSE(view->isPlayTimeTimerRunning());
    ASSERT_TRUE(runUntil([&] { return host.requestCount() > loads; }, 15));
    advance(400);
    drainMain();
    EXPECT_TRUE(api.callsTo("gameTime").empty());

    // The reloaded page starts a new report with its own "loadingComplete".
    post("loadingComplete");
    advance(180);
    ASSERT_TRUE(runUntil([&] { return api.callsTo("gameTime").size() == 1; }, 15));
}

// The game document over a slow mobile link: 600 kB that keeps coming loads
// whole however long past 5 s it takes (the clock moves half a second a step
// while the server sends a piece every tenth of a second).
TEST_F(GameWebViewTest, TheGameDocumentLoadsOverASlowLinkLongerThanItsQuietTime) {
    Reply slow = Reply::text(200, "<html><title>Game</title></html>" + std::string(600 << 10, ' '), "text/html");
    slow.chunkSizes = {20 << 10};
    slow.chunkDelay = std::chrono::milliseconds(100);
    host.route("GET", "/game/indexapp.html", slow);
    view = TQWebView::webViewWithFrameURL(CGRectMake(0, 0, 390, 844), host.url("/game/indexapp.html"));
    auto loaded = [&] { return view->estimatedProgress() >= 1.0 && !view->loading(); };
    double elapsed = 0;
    while (!loaded() && elapsed < TQWebView::kStartLoadDeadline - 1) {
        advance(0.5);
        elapsed += 0.5;
        runUntil(loaded, 0.1);
    }
    ASSERT_TRUE(loaded());
    EXPECT_GT(elapsed, TQWebView::kStartLoadTimeout);
    EXPECT_EQ(view->title().str(), "Game");
    EXPECT_FALSE(logHas("did not load"));
}

// A start load that fails before the game's document is shown (the server
// drops it, then keeps quiet past 5 s) is logged and tried again, 2 s and
// then 4 s later, until the document comes; then nothing more is tried.
TEST_F(GameWebViewTest, AFailedStartLoadIsLoggedAndTriedAgainUntilTheGameComes) {
    std::atomic<int> asked{0};
    host.route("GET", "/game/indexapp.html", [&](const sandbox::RecordedRequest&) {
        const int n = ++asked;
        if (n == 1) return Reply::dropped();
        Reply page = Reply::text(200, "<html><title>Game</title></html>", "text/html");
        if (n == 2) page.delay = std::chrono::milliseconds(3000);
        return page;
    });
    view = TQWebView::webViewWithFrameURL(CGRectMake(0, 0, 390, 844), host.url("/game/indexapp.html?token=t1"));
    auto failures = [&] {
        size_t n = 0;
        for (const auto& line : log().lines()) n += line.find("the game page did not load") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(runUntil([&] { return failures() == 1; }, 15));
    EXPECT_TRUE(logHas("/game/indexapp.html); it is loaded again in 2 s"));
    EXPECT_FALSE(logHas("token=t1"));
    advance(1.9);
    EXPECT_FALSE(runUntil([&] { return asked == 2; }, 0.2));
    advance(0.2);
    ASSERT_TRUE(runUntil([&] { return asked == 2; }, 15));

    // Quiet past the 5 s: given up, and tried again 4 s later.
    advance(TQWebView::kStartLoadTimeout + 0.1);
    ASSERT_TRUE(runUntil([&] { return failures() == 2; }, 15));
    EXPECT_TRUE(logHas("-1001"));
    advance(4);
    ASSERT_TRUE(runUntil([&] { return view->estimatedProgress() >= 1.0 && !view->loading(); }, 15));
    EXPECT_EQ(view->title().str(), "Game");
    EXPECT_EQ(asked, 3);

    advance(600);
    drainMain();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(failures(), 2u);
}

TEST_F(GameWebViewTest, RoleReportsGoToTheShellApiAndTheAggregatorFirstOneMarkedAsLogin) {
    open();
    post("uploadRoleInfo", Value(R"({"ServerName":"S1","RoleName":"Ann","RoleId":"r1","RoleLevel":12,)"
                                 R"("newServerId":9,"ServerId":"ignored","isCreateRole":"1"})"));
    ASSERT_TRUE(runUntil([&] { return api.callsTo("gameRole").size() == 1; }, 15));
    auto first = api.callsTo("gameRole")[0];
    EXPECT_EQ(first.field("serverId"), "9");
    EXPECT_EQ(first.field("roleName"), "Ann");
    EXPECT_EQ(first.field("roleLevel"), "12");
    EXPECT_EQ(first.field("gameId"), "1001");

    auto state = TQDatasManager::manager();
    ASSERT_TRUE(state->roleRes());
    EXPECT_EQ(state->roleRes()->isLogin().str(), "1");
    EXPECT_EQ(state->roleRes()->sex().str(), "1");
    EXPECT_EQ(state->roleRes()->profession().str(), "");
    EXPECT_TRUE(state->isFrist());
    EXPECT_TRUE(logHas("VTLog:call updateRoleInfoWith:isCreate:"));

    post("uploadRoleInfo", Value(R"({"RoleName":"Ann","isLogin":"1"})"));
    ASSERT_TRUE(runUntil([&] { return api.callsTo("gameRole").size() == 2; }, 15));
    EXPECT_EQ(state->roleRes()->isLogin().str(), "0");
    EXPECT_EQ(api.callsTo("gameRole")[1].field("serverId"), "");

    // The play-time report carries the latest role.
    post("loadingComplete");
    advance(180);
    ASSERT_TRUE(runUntil([&] { return api.callsTo("gameTime").size() == 1; }, 15));
    EXPECT_EQ(api.callsTo("gameTime")[0].field("roleName"), "Ann");
}

TEST_F(GameWebViewTest, OpenPayTurnsInterceptionOffAndCreatesTheShellOrderBeforeTheAggregatorOne) {
    open();
    post("openPay");  // no body: nothing at all
    EXPECT_TRUE(TQDatasManager::manager()->httpIsOn());
    EXPECT_TRUE(routed("http"));

    post("openPay", Value(R"({"ProductName":"Gems","ProductId":"p6","ProductCount":"2","Money":6.5,)"
                          R"("RoleId":"r1","newServerId":"7","ExtInfo":"x"})"));
    EXPECT_FALSE(TQDatasManager::manager()->httpIsOn());
    EXPECT_FALSE(routed("http"));
    EXPECT_FALSE(routed("https"));
    ASSERT_TRUE(runUntil([&] { return api.callsTo("gameOrder").size() == 1; }, 15));
    auto order = api.callsTo("gameOrder")[0];
    EXPECT_EQ(order.field("money"), "6.5");
    EXPECT_EQ(order.field("serverId"), "7");
    EXPECT_EQ(order.field("productId"), "p6");
    // The shell's order number goes on to the aggregator's payment.
    EXPECT_TRUE(runUntil([&] { return logHas("VTLog:开始充值") && logHas("order-0001"); }, 15));
}

TEST_F(GameWebViewTest, OnlyFramesOfTheGamesOriginSpeakToTheBridge) {
    open();
    post("isSimulator");
    TQUserInfo::sharedUser()->setUserId(Value("u-42"));
    FakeServer other;
    other.route("GET", "/away.html", Reply::text(200, "<html><title>Away</title></html>", "text/html"));
    ASSERT_TRUE(other.start());
    const Value role(R"({"ServerName":"S1","RoleName":"Mallory","RoleId":"r9","newServerId":9})");
    const Value order(R"({"ProductName":"Gems","ProductId":"p6","Money":648,"RoleId":"r9","newServerId":"7"})");
    const size_t callsBefore = pageCalls().size();
    struct Case {
        const char* what;
        WebMessageFrame frame;
    };
    const Case cases[] = {
        {"a frame of the same site on another port", WebMessageFrame::originOfURL(other.url("/frame.html"), false)},
        {"a frame of another site", WebMessageFrame::originOfURL("https://pay.example.net/frame", false)},
        {"an opaque data: or sandboxed frame", WebMessageFrame::originOfURL("data:text/html,x", false)},
        {"another host as the page", WebMessageFrame::originOfURL("http://evil.example/game", true)},
        {"a blob made elsewhere", WebMessageFrame::originOfURL("blob:http://evil.example/1-2-3", true)},
    };
    for (const auto& c : cases) {
        for (const char* name : {"uploadRoleInfo", "openPay"})
            ASSERT_TRUE(page()->postMessage(name, name == std::string("openPay") ? order : role, c.frame)) << c.what;
        ASSERT_TRUE(page()->postMessage("appLogin", Value(), c.frame)) << c.what;
        drainMain();
        EXPECT_EQ(pageCalls().size(), callsBefore) << c.what;
    }
    runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(api.callsTo("gameRole").empty());
    EXPECT_TRUE(api.callsTo("gameOrder").empty());
    EXPECT_FALSE(TQDatasManager::manager()->roleRes());
    EXPECT_TRUE(logHas("\"openPay\" from a frame of another origin (" +
                       WKSecurityOrigin::originFrom(cases[0].frame)->text() + ") is dropped"));
    EXPECT_TRUE(logHas("\"appLogin\" from a page of another origin (http://evil.example) is dropped"));
    EXPECT_FALSE(logHas("Mallory"));  // dropped without their content

    // The game's own frames still speak, and are answered.
    ASSERT_TRUE(
        page()->postMessage("appLogin", Value(), WebMessageFrame::originOfURL(host.url("/game/frame.html"), false)));
    drainMain();
    ASSERT_EQ(pageCalls().size(), callsBefore + 1);
    EXPECT_EQ(pageCalls().back(), "receiveUserInfo('u-42')");
}

TEST_F(GameWebViewTest, ThePageIsCalledOnlyWhileItShowsTheGamesOrigin) {
    open();
    TQUserInfo::sharedUser()->setUserId(Value("u-42"));
    FakeServer other;
    other.route("GET", "/away.html", Reply::text(200, "<html><title>Away</title></html>", "text/html"));
    ASSERT_TRUE(other.start());
    // The page goes elsewhere (navigation stays free); a frame of the game's
    // origin left in it asks for the user.
    page()->followLink(other.url("/away.html"));
    ASSERT_TRUE(runUntil([&] { return NSURL::path(view->URL()) == "/away.html" && !view->loading(); }, 15));
    ASSERT_TRUE(
        page()->postMessage("appLogin", Value(), WebMessageFrame::originOfURL(host.url("/game/frame.html"), false)));
    drainMain();
    EXPECT_TRUE(pageCalls().empty());
    EXPECT_TRUE(logHas("receiveUserInfo is not called"));

    // Back at the game, it is answered again.
    page()->followLink(host.url("/game/indexapp.html"));
    ASSERT_TRUE(runUntil([&] { return NSURL::path(view->URL()) == "/game/indexapp.html" && !view->loading(); }, 15));
    post("appLogin");
    EXPECT_EQ(pageCalls(), std::vector<std::string>{"receiveUserInfo('u-42')"});
}

TEST_F(GameWebViewTest, AHitTestInsideTheViewTurnsInterceptionOn) {
    open();
    auto state = TQDatasManager::manager();
    state->setHttpIsOn(false);
    EXPECT_FALSE(view->hitTestWithEvent(CGPointMake(-5, -5), nullptr));
    EXPECT_FALSE(state->httpIsOn());
    EXPECT_TRUE(view->hitTestWithEvent(CGPointMake(20, 20), nullptr));
    EXPECT_TRUE(state->httpIsOn());
    EXPECT_TRUE(routed("http"));
}

TEST_F(GameWebViewTest, AHandlerThatHasGoneDropsItsMessages) {
    open();
    auto controller = view->configuration()->userContentController();
    std::weak_ptr<TQWebView> weak = view;
    // The configuration does not keep the view alive.
    auto keepController = controller;
    view.reset();
    EXPECT_TRUE(weak.expired());
    keepController->deliverMessage("isSimulator", Value(), {}, {});  // dropped, no crash
}

TEST(ScriptBridgeNames, TypeZeroRegistersNothing) {
    auto none = TQUserContentController::controllerWithDelegateType(nullptr, "0");
    EXPECT_TRUE(none->handlerNames().empty());
}

// --- the touch rule ------------------------------------------------------------------

class TouchRuleTest : public ShellAPITest {};

TEST_F(TouchRuleTest, ATouchBeginningOnNativeViewsTurnsInterceptionOff) {
    Class compositing = NSClassFromString("WKCompositingView");
    ASSERT_TRUE(compositing);
    auto ordinary = [] { return make<UIView>(); };
    auto content = [&] { return std::static_pointer_cast<UIView>(compositing->createInstance()); };
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<UIView>> subviews;
        UITouchPhase phase;
        bool stillOn;
    };
    std::vector<Case> cases = {
        {"web content: compositing view first", {content(), ordinary()}, UITouchPhaseBegan, true},
        {"native screen: ordinary views first", {ordinary(), content()}, UITouchPhaseBegan, false},
        {"native screen without content", {ordinary()}, UITouchPhaseBegan, false},
        {"a view without subviews", {}, UITouchPhaseBegan, true},
        {"not the beginning of a touch", {ordinary()}, UITouchPhaseEnded, true},
    };
    for (auto& c : cases) {
        TQDatasManager::manager()->setHttpIsOn(true);
        auto touched = make<UIView>();
        for (auto& s : c.subviews) touched->addSubview(s);
        auto touch = make<UITouch>();
        touch->setView(touched);
        touch->setPhase(c.phase);
        auto event = make<UIEvent>();
        event->setTouches(UITouchSet({touch}));
        TQWebView::dealTouch(*event);
        EXPECT_EQ(TQDatasManager::manager()->httpIsOn(), c.stillOn) << c.what;
    }
}

// --- page calls ------------------------------------------------------------------------

TEST(PageCallScript, TheArgumentIsAlwaysOneScriptString) {
    struct Case {
        std::string argument, literal;
    };
    std::vector<Case> cases = {
        {"GameSdk", "'GameSdk'"},
        {"", "''"},
        {"it's", "'it\\'s'"},
        {"a\\b", "'a\\\\b'"},
        {"say \"hi\"", "'say \\\"hi\\\"'"},
        {"line\nbreak\r", "'line\\nbreak\\r'"},
        {"tab\tend", "'tab\\tend'"},
        {"sep\xE2\x80\xA8par\xE2\x80\xA9", "'sep\\u2028par\\u2029'"},
        {std::string("nul\0x", 5), "'nul\\u0000x'"},
        {"</script>", "'\\u003c/script>'"},
        {"用户", "'用户'"},
        {"\xE2\x80\xA6", "'\xE2\x80\xA6'"},  // other three-byte characters stay
    };
    for (auto& c : cases) EXPECT_EQ(TQWKScript::scriptStringLiteral(c.argument), c.literal) << c.argument;
    EXPECT_EQ(TQWKScript::pageCallScript("receiveUserInfo", "1'2"), "receiveUserInfo('1\\'2')");
}

// --- records handed to the aggregator -------------------------------------------------------

TEST(BridgeRecords, RoleInfoTakesTheServerIdOnlyFromNewServerId) {
    auto record = TQRoleResult::withDictionary(Value::mutableDictionary({{"ServerName", "S"},
                                                                         {"RoleName", "R"},
                                                                         {"RoleId", "1"},
                                                                         {"Balance", "5"},
                                                                         {"RoleVip", "2"},
                                                                         {"RoleLevel", "3"},
                                                                         {"PartyName", "P"},
                                                                         {"FightingCapacity", "99"},
                                                                         {"ServerId", "old"}}));
    record->setSex(Value("1"));
    record->setProfession(Value(""));
    auto info = TQWKScript::roleInfoFor(*record);
    EXPECT_EQ(info->serverName().str(), "S");
    EXPECT_EQ(info->gameRoleName().str(), "R");
    EXPECT_EQ(info->gameRoleID().str(), "1");
    EXPECT_EQ(info->gameUserBalance().str(), "5");
    EXPECT_EQ(info->vipLevel().str(), "2");
    EXPECT_EQ(info->gameUserLevel().str(), "3");
    EXPECT_EQ(info->partyName().str(), "P");
    EXPECT_EQ(info->fightPower().str(), "99");
    EXPECT_EQ(info->roleGender().str(), "1");
    EXPECT_TRUE(info->serverId().isNil()) << info->serverId().description();  // "ServerId" is not it
    EXPECT_EQ(info->creatTime().str(), "0");  // left out: the aggregator's default, not "(null)"
    record->setXinServerId(Value("9"));
    EXPECT_EQ(TQWKScript::roleInfoFor(*record)->serverId().str(), "9");
}

TEST(BridgeRecords, OrderInfoKeepsTheMoneyAndNamesTheGoods) {
    struct Case {
        const char* json;
        const char* goods;
        double amount;
        uint64_t count;
    };
    std::vector<Case> cases = {
        {R"({"ProductName":"Gems","ProductId":"p6","ProductCount":"2","Money":6.5})", "Gems_p6", 6.5, 2},
        {R"({"ProductName":"Gems","Money":"19.99","ProductCount":1})", "Gems_", 19.99, 1},
        {R"({"ProductName":"Gems","ProductId":7,"Money":648})", "Gems_7", 648, 0},
    };
    for (auto& c : cases) {
        auto record = TQPayResult::withDictionary(NSString_WIT::dictionaryWithJsonString(Value(c.json)));
        auto order = TQWKScript::payOrderInfoFor(Value("SO-1"), *record);
        EXPECT_EQ(order->goodsID().str(), c.goods) << c.json;
        EXPECT_DOUBLE_EQ(order->amount(), c.amount) << c.json;
        EXPECT_EQ(order->count(), c.count) << c.json;
        EXPECT_EQ(order->cpOrderID().str(), "SO-1");
        EXPECT_EQ(order->productName().str(), "Gems");
    }
}

}  // namespace
