// The H5 pay page: its escaping, the WeChat page's request (GET, Referer,
// 60 s) against the fake's pay page, the plain page's as it stands, and the
// owner's callback on each activation and on the back item.
#include "channel/screens/ZQWebPayVC.h"

#include <gtest/gtest.h>

#include "channel/screens/ScreensTestSupport.h"
#include "uikit/widgets/ZQNavigationController.h"

namespace {

using screens_test::ScreensTest;

TEST(ZQWebPayVCEscapingTest, KeepsValidEscapesAndEscapesTheRestInUtf8) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h5.test/pay?order=7&name=张三", "https://h5.test/pay?order=7&name=%E5%BC%A0%E4%B8%89"},
        {"https://h5.test/pay?note=a%20b&x=%e4%b8%89", "https://h5.test/pay?note=a%20b&x=%e4%b8%89"},
        {"https://h5.test/pay?rate=100%", "https://h5.test/pay?rate=100%25"},
        {"https://h5.test/pay?x=%zz&y=%4", "https://h5.test/pay?x=%25zz&y=%254"},
        {"https://h5.test/a b|c\"d", "https://h5.test/a%20b%7Cc%22d"},
        {"https://h5.test/pay?redirect=https://x.test/#top", "https://h5.test/pay?redirect=https://x.test/#top"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(ZQWebPayVC::escapedURL(text), escaped) << text;
}

class ZQWebPayVCTest : public ScreensTest {
protected:
    // A slow page stays unanswered however long a loaded machine takes to
    // reach the virtual 60 s (the server's stop ends it).
    void configureServer(sandbox::channel::ChannelServerOptions& options) override {
        options.slowReply = std::chrono::minutes(5);
    }
    // The page pushed on a navigation controller on the game window, as owners push it.
    std::shared_ptr<ZQWebPayVC> pushPage(const std::string& url, bool wechat) {
        auto root = make<UIViewController>();
        root->init();
        navigation = make<ZQNavigationController>();
        navigation->initWithRootViewController(root);
        gameWindow->setRootViewController(navigation);
        auto page = make<ZQWebPayVC>();
        page->init();
        page->setUrl(Value(url));
        page->setIsGFWXH5(wechat);
        page->setWebViewCallBack([this](const std::shared_ptr<ZQWebPayVC>& p) {
            ++callbacks;
            lastCaller = p;
        });
        navigation->pushViewControllerAnimated(page, false);
        advance(0.5);
        return page;
    }
    std::shared_ptr<ZQNavigationController> navigation;
    int callbacks = 0;
    std::shared_ptr<ZQWebPayVC> lastCaller;
};

TEST_F(ZQWebPayVCTest, AWechatPageIsEscapedAndRequestedWithTheRefererAndSixtySeconds) {
    const std::string address = server->baseURL() + "/wxpay?order=88&subject=钻石";
    auto page = pushPage(address, true);
    auto request = page->pageRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->HTTPMethod(), "GET");
    EXPECT_DOUBLE_EQ(request->timeoutInterval(), 60);
    EXPECT_EQ(request->valueForHTTPHeaderField("Referer").str(), "pay.channel.test://");
    // The spinner is on the page (a slow machine may already have finished the load).
    EXPECT_EQ(page->avi()->superview(), page->view());
    waitForRequests("wxpay");
    auto seen = server->requestsTo("wxpay")[0];
    EXPECT_EQ(seen.params.at("order"), "88");
    EXPECT_EQ(seen.params.at("subject"), "钻石");
    EXPECT_EQ(seen.raw.header("Referer"), "pay.channel.test://");
    waitFor([&] { return !page->avi()->isAnimating(); }, "the spinner to stop at the end of the load");
    EXPECT_TRUE(log().contains("开始加载"));
    EXPECT_FALSE(log().contains("钻石")) << "no page address in the log";
}

TEST_F(ZQWebPayVCTest, AWechatPageThatNeverAnswersFailsAfterSixtySeconds) {
    server->setFault("wxpay", sandbox::channel::Fault::Slow);
    auto page = pushPage(server->baseURL() + "/wxpay?order=12", true);
    waitForRequests("wxpay");
    advance(59);
    drainMainRunLoop();
    EXPECT_TRUE(page->webView()->isLoading()) << "given up before its 60 s";
    EXPECT_FALSE(log().contains("加载失败"));
    advance(2);
    waitFor([&] { return !page->webView()->isLoading(); }, "the page's time-out");
    waitFor([&] { return log().contains("加载失败"); }, "the failure");
    // The held reply ends with the server; nothing of it reaches the page.
    server->stop();
}

TEST_F(ZQWebPayVCTest, APlainPageLoadsItsAddressAsItStands) {
    auto page = pushPage(server->baseURL() + "/wxpay?order=9", false);
    auto request = page->pageRequest();
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->valueForHTTPHeaderField("Referer").isNil());
    waitForRequests("wxpay");

    auto broken = pushPage(server->baseURL() + "/wxpay?order=10&subject=钻 石", false);
    EXPECT_TRUE(broken->pageRequest()->URL().isNil()) << "not a URL as it stands";
    advance(2);
    EXPECT_EQ(server->requestsTo("wxpay").size(), 1u);
    EXPECT_TRUE(broken->avi()->isAnimating()) << "a failed load leaves the spinner";
}

TEST_F(ZQWebPayVCTest, TheOwnerHearsOfEachReturnAndThePageDoesNotPopItself) {
    auto page = pushPage(server->baseURL() + "/wxpay?order=11", true);
    waitForRequests("wxpay");
    driver().backgroundAndBack();
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(lastCaller, page);
    driver().backgroundAndBack();
    EXPECT_EQ(callbacks, 2);
    page->popAction();  // the back item
    advance(1);
    EXPECT_EQ(callbacks, 3);
    EXPECT_EQ(navigation->topViewController(), page) << "the owner pops it";

    // Popped and released, it hears no more and says so.
    lastCaller.reset();
    navigation->popViewControllerAnimated(false);
    advance(1);
    std::weak_ptr<ZQWebPayVC> gone = page;
    page.reset();
    drainMainRunLoop();
    ASSERT_TRUE(gone.expired()) << "nothing holds the popped page";
    EXPECT_TRUE(log().contains("web销毁了"));
    driver().backgroundAndBack();
    EXPECT_EQ(callbacks, 3);
}

TEST_F(ZQWebPayVCTest, ItKeepsPortraitAndDoesNotTurn) {
    auto page = make<ZQWebPayVC>();
    page->init();
    EXPECT_FALSE(page->shouldAutorotate());
    EXPECT_EQ(page->preferredInterfaceOrientationForPresentation(), UIInterfaceOrientationPortrait);
}

}  // namespace
