// The general web page pushed through the user-centre seam: its title and
// buttons, the address it loads (http(s) only, never logged with its
// query), back through its history then off the stack, and the browser
// control.
#include "channel/usercenter/ZQSuWebVC.h"

#include <gtest/gtest.h>

#include "channel/usercenter/UserCenterTestSupport.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIApplicationURLRouter.h"
#include "platform/ui/UINavigationItem.h"
#include "uikit/widgets/ZQNavigationController.h"

namespace {

using usercenter_test::UserCenterTest;

// Places a plain root under the page so that a pop has somewhere to land. There is no tab bar
// here, so goBack is tried only through its history and pop branches.
class ZQSuWebVCTest : public UserCenterTest {
protected:
    void SetUp() override {
        UserCenterTest::SetUp();
        root = make<UIViewController>();
        root->init();
        navigation = make<ZQNavigationController>();
        navigation->initWithRootViewController(root);
        gameWindow->setRootViewController(navigation);
        updateScreen();
    }
    // Pushed through the seam as the login card pushes it; with the browser
    // control, made and pushed by hand (the seam has no such flag).
    std::shared_ptr<ZQSuWebVC> push(const std::string& url, bool showMore = false) {
        std::shared_ptr<ZQSuWebVC> page;
        if (showMore) {
            page = ZQSuWebVC::fromStoryboard();
            if (!page) return nullptr;
            page->setName(Value("帮助"));
            page->setUrl(Value(url));
            page->setIsShowSuperVc(true);
            page->setIsShowMore(true);
            navigation->pushViewControllerAnimated(page, true);
        } else {
            // A null result means that either the seam refused or the top of the stack is another
            // class.
            if (!ZQUserCenter::openWebPage(navigation, Value("帮助"), Value(url), true)) return nullptr;
            page = std::dynamic_pointer_cast<ZQSuWebVC>(navigation->topViewController());
        }
        // Lets the animated push finish and the layout settle before a test taps or measures.
        advance(1);
        updateScreen();
        return page;
    }
    // Lists the addresses handed to the system so far. The cast is not checked, so the application
    // must be running with the recording router.
    std::vector<Value> opened() const {
        return std::dynamic_pointer_cast<UIRecordingURLRouter>(app()->urlRouter())->opened();
    }
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<ZQNavigationController> navigation;
};

TEST_F(ZQSuWebVCTest, APushedPageLoadsItsAddressAndBackPopsIt) {
    auto page = push(server->pageURL("Agreement/tx"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title().str(), "帮助");
    EXPECT_TRUE(page->isShowSuperVc());
    waitForRequests("Agreement/tx");
    EXPECT_EQ(page->navigationItem()->rightBarButtonItem(), nullptr) << "no browser control";
    // After a single load the web view has no history, so the tap goes straight to the pop.
    ASSERT_TRUE(driver().tap(page->backBtn())) << driver().lastFailure();
    advance(1);
    EXPECT_EQ(navigation->topViewController(), root);
}

TEST_F(ZQSuWebVCTest, APushedPageShowsItsWebViewFromUnderTheBarToTheBottom) {
    auto page = push(server->pageURL("Agreement/tx"));
    ASSERT_TRUE(page);
    waitForRequests("Agreement/tx");
    updateScreen();
    auto bar = navigation->navigationBar();
    // The bar's lower edge is converted to the page view's coordinates, because the web view's
    // frame is expressed in those.
    const CGFloat barBottom = CGRectGetMaxY(bar->convertRectToView(bar->bounds(), page->view().get()));
    EXPECT_GT(barBottom, 0);
    // The bottom is the home indicator's band's top.
    const CGFloat band = page->view()->window()->safeAreaInsets().bottom;
    // With a view 812 high, a band of 34 and a bar ending at 88, the web view would start at 88
    // and be 812 - 34 - 88 = 690 high.
    EXPECT_EQ(page->webView()->frame(), CGRectMake(0, barBottom, page->view()->bounds().size.width,
                                                   page->view()->bounds().size.height - band - barBottom));
}

TEST_F(ZQSuWebVCTest, BackWalksThePagesHistoryFirst) {
    auto page = push(server->pageURL("Agreement/rw2"));
    ASSERT_TRUE(page);
    waitForRequests("Agreement/rw2");
    // The first page must finish before the second load starts; otherwise it might not be in the
    // history to go back to.
    waitFor([&] { return !page->webView()->isLoading(); }, "the first page");
    page->webView()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server->pageURL("Agreement/tx"))));
    waitForRequests("Agreement/tx");
    // Waits for both conditions, since goBack pops the page instead when canGoBack is still false.
    waitFor([&] { return page->webView()->canGoBack() && !page->webView()->isLoading(); }, "the second page");
    page->goBack();
    advance(1);
    EXPECT_EQ(navigation->topViewController(), page) << "still on the page, one step back";
}

TEST_F(ZQSuWebVCTest, OnlyWebAddressesLoadOrOpenAndNoneIsLoggedWithItsQuery) {
    // A refused address still gives a pushed page; only the load is left out. The query is there
    // to show that the log drops it.
    auto page = push("file:///etc/passwd?user=u100");
    ASSERT_TRUE(page);
    EXPECT_TRUE(log().contains("ZQSuWebVC: not loading file:///etc/passwd"));
    EXPECT_FALSE(log().contains("user=u100"));
    // Called directly because this page was pushed without the browser control.
    page->goToSafari();
    EXPECT_TRUE(opened().empty());

    // Pushed on top of the refused page. Nothing had been opened up to here, so the count of one
    // below belongs to this tap alone.
    auto web = push(server->pageURL("Agreement/tx") + "?sign=abc", true);
    ASSERT_TRUE(web);
    ASSERT_TRUE(web->navigationItem()->rightBarButtonItem());
    ASSERT_TRUE(driver().tap(web->moreBtn())) << driver().lastFailure();
    ASSERT_EQ(opened().size(), 1u);
    // The browser receives the full address, query included; only the log goes without it.
    EXPECT_EQ(NSURL::absoluteString(opened()[0]), server->pageURL("Agreement/tx") + "?sign=abc");
    EXPECT_FALSE(log().contains("sign=abc"));
}

// The page stays on the web: in-page links of any other scheme are not
// followed, and the http(s) check does not care about the scheme's case.
TEST_F(ZQSuWebVCTest, InPageLinksAreFollowedOnlyToWebAddresses) {
    const std::string upper = "HTTPS://" + server->pageURL("Agreement/tx").substr(std::string("https://").size());
    auto page = push(upper);
    ASSERT_TRUE(page);
    EXPECT_FALSE(log().contains("ZQSuWebVC: not loading")) << "an upper-case scheme loads";
    struct Case {
        const char* url;
        bool followed;
    } cases[] = {
        {"https://pages.channel.test/a", true}, {"Http://pages.channel.test/b", true}, {"about:blank", true},
        {"javascript:alert(1)", false},         {"file:///etc/passwd", false},         {"tel:10086", false},
        {"tavoBox://quickLogin&77", false},     {"data:text/html,<b>x</b>", false},
    };
    for (const auto& c : cases) {
        auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(c.url));
        EXPECT_EQ(page->webViewShouldStartLoadWithRequestNavigationType(*page->webView(), request,
                                                                        UIWebViewNavigationTypeLinkClicked),
                  c.followed)
            << c.url;
    }
    EXPECT_TRUE(opened().empty()) << "nothing leaves for another app";
}

}  // namespace
