/*
 * Checks the application object by driving it through launch, background, foreground, orientation,
 * window, URL and exit paths and comparing what it reports with literal expectations. Delegate
 * methods and observed notifications append to one shared log, so a single comparison proves their
 * interleaved order. Some tests enter through UIApplicationMain with a delegate made from its
 * class name, others call the shared application directly or through the fixture's driver. Time
 * moves when a test advances the clock, which lets the expiry of background tasks be checked to
 * the second. Delegate settings that must exist before the delegate does are static, and the
 * fixture restores them after each test.
 */
#include "platform/ui/UIApplication.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/UIDevice.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/Testing.h"
#include "platform/ui/UIScene.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UIWindowScene.h"

namespace {

using Log = std::vector<std::string>;
// Points at the running fixture's log between SetUp and TearDown and is null otherwise. A global
// is needed because UIApplicationMain makes the delegate from its name, leaving a test no chance
// to hand it a log.
Log* gEvents = nullptr;

// Drops the entry when no log is attached, so a delegate called after TearDown has detached the
// log writes nothing.
void note(const std::string& what) {
    if (gEvents) gEvents->push_back(what);
}

// The application delegate made by name, as the game's is.
class TestAppDelegate : public UIResponder, public UIApplicationDelegate {
    RT_CLASS(TestAppDelegate, UIResponder)
    RT_PROPERTY(std::shared_ptr<UIWindow>, window, setWindow)

public:
    bool applicationWillFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>&, const Value&) override {
        note("willFinishLaunching");
        return true;
    }
    bool applicationDidFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>& app, const Value&) override {
        note("didFinishLaunching");
        // At this point the orientation has not been chosen, so the bounds are still those from
        // before launch. The window fills the screen, and therefore follows when launch turns the
        // interface afterwards.
        auto w = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
        w->setRootViewController(make<UIViewController>());
        w->makeKeyAndVisible();
        // The application lists windows weakly. Without this strong reference the window would go
        // away when the method returns, and the key window with it.
        setWindow(w);
        // A new application counts as active before launch, so seeing inactive here shows that
        // launch changed the state before calling the delegate.
        EXPECT_EQ(app->applicationState(), UIApplicationStateInactive);
        return true;
    }
    void applicationDidBecomeActive(const std::shared_ptr<UIApplication>& app) override {
        note("didBecomeActive");
        // Queued on the main run loop instead of called at once, because the did-become-active
        // notification follows this method. Terminating here directly would put willTerminate
        // ahead of that notification in the log.
        if (terminateWhenActive) NSRunLoop::mainRunLoop()->performBlock([app] { app->terminate(); });
    }
    void applicationWillResignActive(const std::shared_ptr<UIApplication>&) override { note("willResignActive"); }
    void applicationDidEnterBackground(const std::shared_ptr<UIApplication>&) override { note("didEnterBackground"); }
    void applicationWillEnterForeground(const std::shared_ptr<UIApplication>&) override { note("willEnterForeground"); }
    void applicationWillTerminate(const std::shared_ptr<UIApplication>&) override { note("willTerminate"); }
    // Gives the same mask for every window. Since this delegate does answer, the Info.plist is not
    // consulted in tests that use it.
    rt::Optional<uint64_t> applicationSupportedInterfaceOrientationsForWindow(
        const std::shared_ptr<UIApplication>&, const std::shared_ptr<UIWindow>&) override {
        return mask;
    }

    // Static so that a test can set it before UIApplicationMain has made the delegate; the same
    // holds for the mask below.
    static inline bool terminateWhenActive = false;
    static inline uint64_t mask = UIInterfaceOrientationMaskLandscape;
};

// Records delegate calls and notifications in one list for the length of a test. A test that
// compares the list after launching clears it first if the launch entries are not wanted.
class ApplicationTest : public UITest {
protected:
    Log events;
    // Kept so that TearDown can remove the observers, whose blocks capture the fixture.
    std::vector<std::shared_ptr<NSNotificationToken>> tokens;
    void SetUp() override {
        UITest::SetUp();
        gEvents = &events;
        // No queue is given, so each block runs synchronously while the notification is being
        // posted. That is what makes the position of a name in the log comparable with the
        // delegate calls around it.
        for (const char* name : {UIApplicationDidFinishLaunchingNotification, UIApplicationDidBecomeActiveNotification,
                                 UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                                 UIApplicationWillEnterForegroundNotification, UIApplicationWillTerminateNotification,
                                 UIApplicationDidChangeStatusBarOrientationNotification})
            tokens.push_back(NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
                name, Value(), nullptr, [this](const NSNotification& n) { events.push_back(n.name); }));
    }
    // Observers go first because their blocks point into this fixture, then the log is detached,
    // both before the base class tears down. The static settings outlive a test, so a portrait
    // mask left behind would change the launch orientation of the next one.
    void TearDown() override {
        for (auto& t : tokens) NSNotificationCenter::defaultCenter()->removeObserver(t.get());
        gEvents = nullptr;
        TestAppDelegate::terminateWhenActive = false;
        TestAppDelegate::mask = UIInterfaceOrientationMaskLandscape;
        UITest::TearDown();
    }
};

TEST_F(ApplicationTest, UIApplicationMainLaunchesTheDelegateByNameAndRunsUntilTerminated) {
    // Must be set before the call below, which does not return until the application terminates.
    TestAppDelegate::terminateWhenActive = true;
    char arg0[] = "app";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(UIApplicationMain(1, argv, Value(), "TestAppDelegate"), 0);
    // The orientation notification appears because the device starts in portrait while the
    // delegate's mask allows landscape alone. Launch has to turn the interface, and does so after
    // the did-finish-launching notification and before becoming active.
    EXPECT_EQ(events,
              (Log{"willFinishLaunching", "didFinishLaunching", UIApplicationDidFinishLaunchingNotification,
                   UIApplicationDidChangeStatusBarOrientationNotification, "didBecomeActive",
                   UIApplicationDidBecomeActiveNotification, "willTerminate", UIApplicationWillTerminateNotification}));
    auto app = UIApplication::sharedApplication();
    // setDelegate holds its argument weakly, so a delegate still found after the return shows that
    // UIApplicationMain keeps the one it made.
    auto delegate = std::dynamic_pointer_cast<TestAppDelegate>(app->delegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(app->keyWindow(), delegate->window());
    EXPECT_EQ(app->nextResponder(), delegate);  // the end of the responder chain
    // Found by name, as image code looks for it.
    Class cls = NSClassFromString("UIApplication");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->respondsToSelector("sharedApplication"));
    EXPECT_EQ(cls->performClassSelector("sharedApplication").as<UIApplication>(), app);

    // Both calls fail over a class name and return 1 instead of entering the run loop: the first
    // names no class, the second names one that is not an application class.
    EXPECT_EQ(UIApplicationMain(1, argv, Value(), "NoSuchDelegate"), 1);
    EXPECT_EQ(UIApplicationMain(1, argv, "NSObject", Value()), 1);
}

TEST_F(ApplicationTest, BackgroundAndForegroundRunInPlatformOrder) {
    auto delegate = make<TestAppDelegate>();
    app()->setDelegate(delegate);
    app()->launch();
    // Discards the launch entries, leaving just the round trip to compare.
    events.clear();
    driver().backgroundAndBack(5);
    EXPECT_EQ(events, (Log{"willResignActive", UIApplicationWillResignActiveNotification, "didEnterBackground",
                           UIApplicationDidEnterBackgroundNotification, "willEnterForeground",
                           UIApplicationWillEnterForegroundNotification, "didBecomeActive",
                           UIApplicationDidBecomeActiveNotification}));
    EXPECT_EQ(app()->applicationState(), UIApplicationStateActive);
    auto scene = std::dynamic_pointer_cast<UIWindowScene>(app()->connectedScenes().at(0));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->activationState(), UISceneActivationStateForegroundActive);
    EXPECT_EQ(scene->windows(), app()->windows());
    driver().enterBackground();
    EXPECT_EQ(app()->applicationState(), UIApplicationStateBackground);
    // The scene pointer was fetched while active, so this also shows that the same scene object
    // follows the application's state.
    EXPECT_EQ(scene->activationState(), UISceneActivationStateBackground);
    events.clear();
    driver().enterBackground();  // already there: nothing
    EXPECT_TRUE(events.empty());
}

TEST_F(ApplicationTest, BackgroundTasksExpireOnTheClockAfterTheAllowance) {
    int expired = 0;
    auto kept = app()->beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    // Adds 100 instead of 1, so that a handler run by mistake after its task was ended would show
    // up as 101 in the count.
    auto ended = app()->beginBackgroundTaskWithNameExpirationHandler("upload", [&] { expired += 100; });
    EXPECT_NE(kept, UIBackgroundTaskInvalid);
    EXPECT_NE(kept, ended);
    EXPECT_GT(app()->backgroundTimeRemaining(), 1e6);
    advance(60);  // in the foreground nothing expires
    EXPECT_EQ(expired, 0);
    app()->moveToBackground();
    // The allowance is 30 seconds from entering the background, so 10 seconds later 20 remain. The
    // 60 seconds spent in the foreground do not count against it.
    advance(10);
    EXPECT_NEAR(app()->backgroundTimeRemaining(), 20, 1e-6);
    app()->endBackgroundTask(ended);
    // Brings the background time to 29 seconds, one short of the deadline; the next step of 2
    // seconds reaches 31 and passes it.
    advance(19);
    EXPECT_EQ(expired, 0);
    advance(2);
    // One handler ran, for the task still open. It did not end its task, which is why the log
    // holds the warning checked next.
    EXPECT_EQ(expired, 1);
    EXPECT_TRUE(log().contains("was not ended before its time expired"));
    app()->endBackgroundTask(kept);
    app()->endBackgroundTask(kept);  // again: ignored
    EXPECT_EQ(app()->openBackgroundTaskCount(), 0u);
    // Back to the foreground before the allowance: no expiry.
    app()->moveToForeground();
    app()->beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    app()->moveToBackground();
    // Returns after 5 of the 30 seconds. The 60 seconds that follow would pass the old deadline,
    // so an unchanged count shows that coming back cancelled the expiry.
    advance(5);
    app()->moveToForeground();
    advance(60);
    EXPECT_EQ(expired, 1);
}

TEST_F(ApplicationTest, BackgroundTasksBeginAndEndOnAnyThread) {
    auto application = app();  // made here, before the threads share it
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread appends to its own inner vector, so the test
    // needs no lock of its own.
    std::vector<std::vector<UIBackgroundTaskIdentifier>> ids(4);
    for (size_t t = 0; t < ids.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                ids[t].push_back(application->beginBackgroundTaskWithExpirationHandler([] {}));
            // Ends every second identifier, 100 of the 200 each thread began. Four threads
            // therefore leave 400 tasks open out of 800 distinct identifiers.
            for (size_t i = 0; i < ids[t].size(); i += 2) application->endBackgroundTask(ids[t][i]);
        });
    for (auto& th : threads) th.join();
    std::set<UIBackgroundTaskIdentifier> distinct;
    for (auto& v : ids) distinct.insert(v.begin(), v.end());
    EXPECT_EQ(distinct.size(), 800u);
    EXPECT_EQ(app()->openBackgroundTaskCount(), 400u);

    // An expiration handler ends its own task (no lock is held while it runs).
    UIBackgroundTaskIdentifier own = UIBackgroundTaskInvalid;
    // The handler is built before the call returns its identifier, so it captures the variable by
    // reference and reads the value when it runs.
    own = app()->beginBackgroundTaskWithExpirationHandler([&] { app()->endBackgroundTask(own); });
    app()->moveToBackground();
    advance(UIApplication::kBackgroundTimeAllowance + 1);
    // Running a handler does not close its task. The 400 tasks with empty handlers still count as
    // open, and the one that ended itself is gone.
    EXPECT_EQ(app()->openBackgroundTaskCount(), 400u);
}

TEST_F(ApplicationTest, StatusBarOrientationIsTheProfilesWhenAllowedElseTheMasksFirst) {
    struct Case {
        const char* name;
        // A bit set with one bit per interface orientation, at the position of its value: portrait
        // 2, upside down 4, landscape right 8, landscape left 16. So 26 is 2 + 8 + 16, all but
        // upside down, and 24 is both landscapes. With 24 and a portrait device the first
        // orientation is the lowest bit, 8, landscape right.
        uint64_t mask;
        UIDeviceOrientation device;
        // Landscape names cross over between device and interface: a device turned to landscape
        // right shows the interface in landscape left, because the content turns against the
        // device.
        UIInterfaceOrientation expect;
    } cases[] = {
        {"portrait allowed", 26, UIDeviceOrientationPortrait, UIInterfaceOrientationPortrait},
        {"landscape only, device portrait", 24, UIDeviceOrientationPortrait, UIInterfaceOrientationLandscapeRight},
        {"landscape only, device landscape left", 24, UIDeviceOrientationLandscapeRight,
         UIInterfaceOrientationLandscapeLeft},
        {"portrait only, device landscape", 2, UIDeviceOrientationLandscapeLeft, UIInterfaceOrientationPortrait},
        {"all but upside down, device landscape", 26, UIDeviceOrientationLandscapeLeft,
         UIInterfaceOrientationLandscapeRight},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs an application that has not launched, since the previous one has
        // already chosen an orientation and may have turned the screen.
        UIApplication::resetSharedApplicationForTesting();
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        // The device orientation and the mask must both be in place before launch, which is when
        // the rule is applied.
        UIDevice::currentDevice()->setOrientation(c.device);
        TestAppDelegate::mask = c.mask;
        auto delegate = make<TestAppDelegate>();
        app()->setDelegate(delegate);
        app()->launch();
        EXPECT_EQ(app()->statusBarOrientation(), c.expect);
        const CGRect bounds = UIScreen::mainScreen()->bounds();
        EXPECT_EQ(bounds.size.width > bounds.size.height, UIInterfaceOrientationIsLandscape(c.expect));
    }
    // The device object is shared, so the last case's landscape would otherwise carry over to
    // whatever runs next.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
}

TEST_F(ApplicationTest, TurningTheInterfaceSwapsTheScreenResizesFullScreenWindowsAndNotifies) {
    auto full = makeShownWindow();
    // Does not fill the screen, so turning the interface must leave its frame alone.
    auto small = makeView<UIWindow>(CGRectMake(0, 0, 100, 100));
    Value previous;
    auto token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        UIApplicationDidChangeStatusBarOrientationNotification, Value(), nullptr,
        [&](const NSNotification& n) { previous = n.userInfo[UIApplicationStatusBarOrientationUserInfoKey]; });
    EXPECT_EQ(app()->statusBarOrientation(), UIInterfaceOrientationPortrait);
    EXPECT_EQ(app()->statusBarFrame(), CGRectMake(0, 0, 390, 47));
    app()->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    EXPECT_EQ(previous.integerValue(), UIInterfaceOrientationPortrait);
    EXPECT_EQ(UIScreen::mainScreen()->bounds(), CGRectMake(0, 0, 844, 390));
    EXPECT_EQ(full->frame(), CGRectMake(0, 0, 844, 390));
    EXPECT_EQ(small->frame(), CGRectMake(0, 0, 100, 100));
    // The portrait top inset of 47 points moves to the left edge when the interface turns to
    // landscape right.
    EXPECT_EQ(full->safeAreaInsets().left, 47);
    EXPECT_EQ(full->safeAreaInsets().bottom, 21);
    EXPECT_EQ(app()->statusBarFrame(), CGRectZero);  // a phone hides it in landscape
    events.clear();
    app()->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    EXPECT_TRUE(events.empty());
    app()->setStatusBarHidden(true);
    EXPECT_EQ(app()->statusBarFrame(), CGRectZero);
    // The block captures a local variable by reference, so the observer has to go before the test
    // returns.
    NSNotificationCenter::defaultCenter()->removeObserver(token.get());
}

TEST_F(ApplicationTest, InfoPlistOrientationsApplyWithoutADelegateAnswer) {
    writeBundlePlist("Info.plist",
                     D({{"CFBundleIdentifier", "com.test.app"},
                        {"UISupportedInterfaceOrientations", A({"UIInterfaceOrientationLandscapeLeft"})}}));
    // With no delegate set, the mask comes from the plist written above. It holds landscape left
    // alone, so the launch below cannot keep the device's portrait and takes that orientation.
    EXPECT_EQ(app()->supportedInterfaceOrientationsForWindow(nullptr),
              uint64_t(UIInterfaceOrientationMaskLandscapeLeft));
    app()->launch();
    EXPECT_EQ(app()->statusBarOrientation(), UIInterfaceOrientationLandscapeLeft);
}

TEST_F(ApplicationTest, WindowsAreListedByLevelThenOrderShownAndTheKeyWindowStaysKeyWhileHidden) {
    auto normal1 = makeView<UIWindow>(CGRectMake(0, 0, 10, 10));
    auto alert = makeView<UIWindow>(CGRectMake(0, 0, 10, 10));
    alert->setWindowLevel(UIWindowLevelAlert);
    auto statusPlusOne = makeView<UIWindow>(CGRectMake(0, 0, 10, 10));
    statusPlusOne->setWindowLevel(UIWindowLevelStatusBar + 1);
    auto normal2 = makeView<UIWindow>(CGRectMake(0, 0, 10, 10));
    normal2->makeKeyAndVisible();
    normal1->setHidden(false);  // unhide only: shown after normal2, not key
    alert->setHidden(false);
    statusPlusOne->setHidden(false);
    // Level decides first, then the order shown: both normal windows come before level 1001, and
    // the alert window is last. normal2 precedes normal1 because it was shown earlier, although it
    // was created later.
    EXPECT_EQ(app()->windows(), (std::vector<std::shared_ptr<UIWindow>>{normal2, normal1, statusPlusOne, alert}));
    EXPECT_EQ(app()->keyWindow(), normal2);
    EXPECT_TRUE(normal2->isKeyWindow());
    EXPECT_FALSE(normal1->isKeyWindow());
    normal2->setHidden(true);
    EXPECT_EQ(app()->keyWindow(), normal2);  // still key while hidden
    normal2->setHidden(false);               // shown again: in front of its level
    // Showing it again gives it a newer place in the order, so it moves from index 0 to 1, behind
    // normal1 and still ahead of the higher levels.
    EXPECT_EQ(app()->windows().at(1), normal2);
    normal1->makeKeyWindow();
    EXPECT_EQ(app()->keyWindow(), normal1);
    EXPECT_EQ(statusPlusOne->windowLevel(), 1001);
    // A window nobody keeps goes away.
    normal1.reset();
    // The key window is held weakly too, and no other window is promoted when it goes away.
    EXPECT_EQ(app()->keyWindow(), nullptr);
    EXPECT_EQ(app()->windows().size(), 3u);
    EXPECT_EQ(app()->windowScene()->windows().size(), 3u);
}

// Imitates delegates of different ages by answering notImplemented for the URL methods above its
// chosen count.
class URLDelegate : public UIResponder, public UIApplicationDelegate {
public:
    int forms = 3;  // how many of the URL methods it answers, newest first
    Log calls;
    rt::Optional<bool> applicationOpenURLOptions(const std::shared_ptr<UIApplication>&, const Value& url,
                                                 const Value& options) override {
        if (forms < 3) return rt::notImplemented;
        calls.push_back("options " + url.absoluteString() + " " +
                        options.stringForKey(UIApplicationOpenURLOptionsSourceApplicationKey));
        return true;
    }
    rt::Optional<bool> applicationOpenURLSourceApplicationAnnotation(const std::shared_ptr<UIApplication>&,
                                                                     const Value& url, const Value& source,
                                                                     const Value&) override {
        if (forms < 2) return rt::notImplemented;
        calls.push_back("source " + url.absoluteString() + " " + source.str());
        // An answer of false differs from notImplemented: it is the final result, and the older
        // form must not be tried after it.
        return false;
    }
    rt::Optional<bool> applicationHandleOpenURL(const std::shared_ptr<UIApplication>&, const Value& url) override {
        if (forms < 1) return rt::notImplemented;
        calls.push_back("handle " + url.absoluteString());
        return true;
    }
};

TEST_F(ApplicationTest, URLsOpenedIntoTheAppGoToTheNewestFormTheDelegateAnswers) {
    auto delegate = std::make_shared<URLDelegate>();
    app()->setDelegate(delegate);
    const Value url = Value::url("zqpay://return?ok=1");
    const Value options = D({{UIApplicationOpenURLOptionsSourceApplicationKey, "com.wallet"}});
    // In the case with two forms the oldest method would also answer, with true. Expecting false
    // and a single call shows that the search stops at the first form that answers.
    struct Case {
        int forms;
        bool answer;
        std::string call;
    } cases[] = {
        {3, true, "options zqpay://return?ok=1 com.wallet"},
        {2, false, "source zqpay://return?ok=1 com.wallet"},
        {1, true, "handle zqpay://return?ok=1"},
        {0, false, ""},
    };
    for (auto& c : cases) {
        delegate->forms = c.forms;
        delegate->calls.clear();
        EXPECT_EQ(app()->openURLIntoApplication(url, options), c.answer) << c.forms;
        EXPECT_EQ(delegate->calls, c.call.empty() ? Log{} : Log{c.call});
    }
}

TEST_F(ApplicationTest, URLsForOtherAppsGoToTheRouterWhichByDefaultRecordsAndRefuses) {
    auto recorder = std::dynamic_pointer_cast<UIRecordingURLRouter>(app()->urlRouter());
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(app()->canOpenURL(Value::url("weixin://")));
    EXPECT_FALSE(app()->openURL(Value::url("https://example.com/")));
    // Starts at -1 so that a completion that has not run can be told apart from one that reported
    // false, stored as 0.
    int answered = -1;
    app()->openURLOptionsCompletionHandler(Value::url(UIApplicationOpenSettingsURLString), Value(),
                                           [&](bool ok) { answered = ok; });
    EXPECT_EQ(answered, -1);  // on the main loop
    drainMainRunLoop();
    EXPECT_EQ(answered, 0);
    ASSERT_EQ(recorder->asked().size(), 1u);
    EXPECT_EQ(recorder->asked()[0].absoluteString(), "weixin://");
    // The synchronous call and the completion form both reach the router's openURL, giving two
    // entries, while the canOpenURL question is recorded separately.
    ASSERT_EQ(recorder->opened().size(), 2u);
    EXPECT_EQ(recorder->opened()[1].absoluteString(), "app-settings:");

    class Browser : public UIApplicationURLRouter {
    public:
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // prefix test.
        bool canOpenURL(const Value& url) override { return url.absoluteString().rfind("https:", 0) == 0; }
        bool openURL(const Value& url, const Value&) override { return canOpenURL(url); }
    };
    app()->setURLRouter(std::make_shared<Browser>());
    EXPECT_TRUE(app()->openURL(Value::url("https://example.com/")));
    EXPECT_FALSE(app()->canOpenURL(Value::url("weixin://")));
    EXPECT_FALSE(app()->openURL(Value()));  // not a URL
}

TEST_F(ApplicationTest, FlagsAndTheExitHook) {
    // The hook is static and would outlast the test, so its restorer is taken before a replacement
    // is installed.
    auto restoreHook = UIApplication::exitHook().restorer();
    EXPECT_FALSE(app()->isIdleTimerDisabled());
    app()->setIdleTimerDisabled(true);
    app()->setNetworkActivityIndicatorVisible(true);
    // Reads the flag by key name, showing that the value set through the typed setter is visible
    // to key lookup as well.
    EXPECT_TRUE(app()->valueForKey("idleTimerDisabled").boolValue());
    EXPECT_TRUE(app()->isNetworkActivityIndicatorVisible());
    app()->setStatusBarStyleAnimated(UIStatusBarStyleLightContent, true);
    EXPECT_EQ(app()->statusBarStyle(), UIStatusBarStyleLightContent);

    std::vector<int> exits;
    // Records the status and returns without ending the process, so the test can go on to check
    // it.
    UIApplication::exitHook().install([&](int status, const auto&) { exits.push_back(status); });
    UIApplication::exitWithStatus(0);
    EXPECT_EQ(exits, (std::vector<int>{0}));
}

}  // namespace

// Makes the class findable by the name passed to UIApplicationMain. URLDelegate is constructed
// directly by its test and needs no such entry.
RT_REGISTER(TestAppDelegate);
