/*
 * Checks that the payment SDK's opens reach the installed-apps router, first with the opener's own
 * start-up step alone, then with the application's whole list of steps. The fixture adds a wallet
 * app with its own scheme to the default router. Once the steps have run, opens are made from a
 * second thread while the test's thread waits, and the router's record tells which app, if any,
 * took the URL.
 */
#include "app/ApplicationURLOpener.h"

#include <future>

#include "app/ApplicationStartup.h"
#include "platform/dispatch/Testing.h"
#include "platform/ui/UIInstalledAppsRouter.h"
#include "platform/ui/UITestSupport.h"

namespace {

class ApplicationURLOpenerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        router = UIInstalledAppsRouter::installDefault();
        router->installApp("wallet", {"ambrepaymatrixbwf0cml3"});
    }
    void TearDown() override {
        // The opener seam is shared by the whole process, so it is cleared here; an opener left
        // behind would break the next test's check that nothing opens before the step.
        AMPayServices::setURLOpener(nullptr);
        UITest::TearDown();
    }
    std::shared_ptr<UIInstalledAppsRouter> router;
};

TEST_F(ApplicationURLOpenerTest, ThePaymentSDKOpensThroughTheApplicationsRouterOnceTheStepRan) {
    const std::string launch = "ambrepaymatrixbwf0cml3://ambrepayclient/?%7B%7D";
    // Before the step the seam's default opens nothing.
    EXPECT_FALSE(AMPayServices::openURL(launch));

    StartupSequence startup;
    ApplicationURLOpener::addStartupStep(startup);
    EXPECT_EQ(startup.stepNames(), std::vector<std::string>{"Ambrepay URL opener"});
    startup.run();

    struct Case {
        std::string url;
        bool opens;
        const char* app;
    } cases[] = {
        {launch, true, "wallet"},
        {"https://apps.store.test/cn/app/id333206289?mt=8", true, "browser"},
        {"store://apps/333206289", true, "store"},
        {"ambrepayhk://ambrepayclient/?x", false, ""},
        {"not a url", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        router->clearOpens();
        // The wallet switch asks from a global queue while the main thread waits.
        auto opened = std::async(std::launch::async, [&] { return AMPayServices::openURL(c.url); });
        // The test's thread does not drain the main queue during this wait, so an open that
        // depended on that queue would not be ready in time.
        ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(opened.get(), c.opens);
        auto opens = router->opens();
        if (c.opens) {
            ASSERT_EQ(opens.size(), 1u);
            EXPECT_EQ(opens[0].app, c.app);
        } else {
            EXPECT_TRUE(opens.empty());
        }
    }
    drainMainRunLoop();
}

// As the application wires itself: its start-up steps install the opener,
// and the SDK's wallet launch reaches the wallet app through the router.
TEST_F(ApplicationURLOpenerTest, TheApplicationsStartUpInstallsIt) {
    StartupSequence startup;
    ApplicationStartup::addSteps(startup);
    startup.run();
    // The cast tells this application's opener from whatever else the seam might hold.
    EXPECT_TRUE(std::dynamic_pointer_cast<ApplicationURLOpener>(AMPayServices::urlOpener()));
    auto opened = std::async(std::launch::async,
                             [] { return AMPayServices::openURL("ambrepaymatrixbwf0cml3://ambrepayclient/?%7B%7D"); });
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(opened.get());
    auto opens = router->opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].app, "wallet");
    drainMainRunLoop();
}

}  // namespace
