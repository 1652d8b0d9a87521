// The forced-update view: the channel's start-up shows it from the
// assembled bundle's nib when the fake names an update URL, a login is then
// refused and shows it again, and its button opens only an http(s) address.
#include "channel/screens/ZQUpdateView.h"

#include <gtest/gtest.h>

#include "channel/core/QuorinSDK.h"
#include "channel/screens/ScreensTestSupport.h"
#include "platform/runtime/NSURL.h"

namespace {

using screens_test::ScreensTest;

constexpr const char* kUpdateURL = "https://update.channel.test/sdk?ver=9";

class ZQUpdateViewTest : public ScreensTest {
protected:
    void configureServer(sandbox::channel::ChannelServerOptions& options) override { options.updateUrl = kUpdateURL; }
    void SetUp() override {
        ScreensTest::SetUp();
        router = std::make_shared<UIRecordingURLRouter>();
        app()->setURLRouter(router);
    }
    std::vector<std::shared_ptr<ZQUpdateView>> updateViews() const {
        std::vector<std::shared_ptr<ZQUpdateView>> found;
        for (auto& view : gameWindow->subviews())
            if (auto update = std::dynamic_pointer_cast<ZQUpdateView>(view)) found.push_back(update);
        return found;
    }
    std::shared_ptr<UIRecordingURLRouter> router;
};

TEST_F(ZQUpdateViewTest, StartUpShowsItAndItsButtonOpensTheUpdateAddress) {
    QuorinSDK::didFinishLaunching();
    waitFor([&] { return !updateViews().empty(); }, "the update view");
    auto view = updateViews().front();
    EXPECT_EQ(view->center(), CGPointMake(844 / 2.0, 390 / 2.0));
    EXPECT_EQ(view->frame().size, CGSizeMake(280, 250));
    updateScreen();
    EXPECT_NE(driver().findTitle("发现新版本"), nullptr);
    ASSERT_TRUE(tapTitle("立即更新"));
    ASSERT_EQ(router->opened().size(), 1u);
    EXPECT_EQ(router->opened()[0].description(), kUpdateURL);
    // It has no way to close: it stays, and every tap opens the address again.
    ASSERT_TRUE(tapTitle("立即更新"));
    EXPECT_EQ(router->opened().size(), 2u);
    EXPECT_TRUE(view->superview());

    // A login while the update is pending is refused and shows the view again.
    int64_t refused = 0;
    QuorinSDK::loadLoginViewResultSuccessFailed(nullptr, [&](int64_t code, const Value&) { refused = code; });
    EXPECT_EQ(refused, -10);
    EXPECT_EQ(updateViews().size(), 2u);
}

TEST_F(ZQUpdateViewTest, OnlyAnHttpAddressWithAHostIsOpened) {
    QuorinSDK::didFinishLaunching();
    waitFor([&] { return !updateViews().empty(); }, "the update view");
    auto view = updateViews().front();
    const char* refused[] = {
        "", "javascript:alert(1)", "tavoBox://open", "ftp://update.channel.test/sdk", "https://", "not a url"};
    for (const char* url : refused) {
        ZQSdkInitUtil::sharedInstance()->setUpdateUrl(Value(url));
        view->goToUrl();
        EXPECT_TRUE(router->opened().empty()) << url;
    }
    ZQSdkInitUtil::sharedInstance()->setUpdateUrl(Value());
    view->goToUrl();
    EXPECT_TRUE(router->opened().empty());
    EXPECT_TRUE(log().contains("ZQUpdateView: no update address to open"));
    ZQSdkInitUtil::sharedInstance()->setUpdateUrl(Value("http://update.channel.test/"));
    view->goToUrl();
    EXPECT_EQ(router->opened().size(), 1u);
}

}  // namespace
