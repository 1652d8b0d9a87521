// The user centre's seam: without a user centre nothing opens; with one the
// tab bar and the web page go to it, and its blocks come back.
#include "channel/screens/ZQUserCenter.h"

#include <gtest/gtest.h>

#include "channel/screens/ScreensTestSupport.h"
#include "uikit/widgets/ZQNavigationController.h"

namespace {

using screens_test::ScreensTest;

// The base fixture already installs the recording user centre, reached as userCenter; a test that
// wants none has to remove it.
class ZQUserCenterTest : public ScreensTest {
protected:
    // The controller must be the window's root before it can present anything. It holds one page,
    // so a pushed page would show as a count of 2.
    std::shared_ptr<ZQNavigationController> shownNavigation() {
        auto root = make<UIViewController>();
        root->init();
        auto navigation = make<ZQNavigationController>();
        navigation->initWithRootViewController(root);
        gameWindow->setRootViewController(navigation);
        updateScreen();
        return navigation;
    }
};

TEST_F(ZQUserCenterTest, WithoutAUserCentreNothingOpens) {
    // Takes out the double that the base fixture installed.
    ZQUserCenter::install(nullptr);
    auto navigation = shownNavigation();
    EXPECT_FALSE(ZQUserCenter::openTabBar(
        navigation, [] {}, [] {}));
    // The made-up sign in the address is there to be searched for in the log below.
    EXPECT_FALSE(ZQUserCenter::openWebPage(navigation, Value("用户协议"),
                                           Value("https://api.channel.test/agreement?username=u1&sign=abc"), true));
    // Allows the time a presentation or push would need, so finding none afterwards is meaningful.
    advance(1);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_TRUE(log().contains("no user centre in this build"));
    EXPECT_FALSE(log().contains("sign=abc")) << "the page's address is not logged";
}

TEST_F(ZQUserCenterTest, TheInstalledUserCentreOpensAndReportsBack) {
    auto navigation = shownNavigation();
    int logouts = 0, backs = 0;
    ASSERT_TRUE(ZQUserCenter::openTabBar(
        navigation, [&] { ++logouts; }, [&] { ++backs; }));
    advance(1);
    EXPECT_EQ(userCenter->tabBarsOpened, 1);
    EXPECT_EQ(navigation->presentedViewController(), userCenter->tabBar);
    // Plays the player leaving: the double runs the back block and dismisses its tab bar.
    userCenter->leave();
    advance(1);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    // The blocks are handed over anew on each opening; nothing is kept from the first one.
    ASSERT_TRUE(ZQUserCenter::openTabBar(
        navigation, [&] { ++logouts; }, [&] { ++backs; }));
    advance(1);
    userCenter->logOut();
    advance(1);
    EXPECT_EQ(logouts, 1);
    // Still 1 from the first visit: logging out runs the logout block alone, not the back block as
    // well.
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);

    ASSERT_TRUE(
        ZQUserCenter::openWebPage(navigation, Value("隐私政策"), Value("https://api.channel.test/privacy"), true));
    advance(1);
    ASSERT_EQ(userCenter->webPages.size(), 1u);
    EXPECT_EQ(userCenter->webPages[0].name.str(), "隐私政策");
    EXPECT_EQ(userCenter->webPages[0].url.str(), "https://api.channel.test/privacy");
    EXPECT_TRUE(userCenter->webPages[0].isShowSuperVc);
    // The page pushed must be the one the double recorded, on the very navigation controller
    // passed in.
    EXPECT_EQ(navigation->topViewController(), userCenter->webPages[0].page);
}

}  // namespace
