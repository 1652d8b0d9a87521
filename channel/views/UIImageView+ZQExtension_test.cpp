// The game icon: a URL is loaded over the image kit (with or without the
// named placeholder), a name alone shows the SDK image at once, neither
// leaves the view alone.
#include "channel/views/UIImageView+ZQExtension.h"

#include <gtest/gtest.h>

#include "channel/views/ViewTestSupport.h"
#include "imagekit/web/UIImageView+ZQWebImage.h"
#include "platform/net/SecTrust.h"
#include "platform/ui/UIImageView.h"
#include "sandbox/imageserver/ImageFixtures.h"
#include "sandbox/imageserver/ImageServer.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

// Gives each test a running image server, an SDK bundle image to serve as placeholder, and an
// empty image view of 60 × 60.
class GameIconTest : public ChannelViewTest {
protected:
    sandbox::ImageServer server;
    std::shared_ptr<UIImageView> view = makeView<UIImageView>(CGRectMake(0, 0, 60, 60));

    void SetUp() override {
        ChannelViewTest::SetUp();
        ASSERT_TRUE(server.start());
        // Adds the image server's CA certificate to the trust anchors, so that TLS connections to
        // it can pass the trust check.
        ASSERT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(sandbox::ImageServer::caCertFile()));
        // The file behind the name the tests pass as placeholder; bundleImage() looks up the same
        // name.
        writeSdkFile("zq_noPic.png", sandbox::images::named("rgba.png").bytes);
    }
    void TearDown() override {
        // Empties the extra anchors again, so the server's CA is not accepted in tests that run
        // later.
        SecTrustSetExtraAnchors({});
        ChannelViewTest::TearDown();
    }
    std::shared_ptr<UIImage> bundleImage() { return UIImage_ZQColor::sdkImageNamed("zq_noPic.png"); }
    // Points times scale gives pixels; the added 0.5 rounds instead of cutting off, so 33.333
    // points at scale 3 give 100 and not 99.
    static size_t pixelWidth(const std::shared_ptr<UIImage>& image) {
        return static_cast<size_t>(image->size().width * image->scale() + 0.5);
    }
};

}  // namespace

TEST_F(GameIconTest, AURLWithoutAPlaceholderNameShowsNothingUntilTheImageArrives) {
    // The view starts with a picture, so finding null after the call proves that the call removed
    // it.
    auto old = UIImage::imageWithColorSize(UIColor::redColor(), CGSize{2, 2}, 1);
    view->setImage(old);
    std::string url = server.imageURL("opaque.png");
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(view, Value(url), Value(""));
    EXPECT_EQ(view->image(), nullptr);  // no placeholder replaces the old image
    EXPECT_EQ(UIImageView_ZQWebImage::ZQ_imageURL(view).absoluteString(), url);
    ASSERT_TRUE(runUntil([&] { return view->image() != nullptr; }, 15));
    EXPECT_EQ(pixelWidth(view->image()), sandbox::images::named("opaque.png").frames[0].width);
}

TEST_F(GameIconTest, AURLWithAPlaceholderNameShowsTheSdkImageFirst) {
    ASSERT_TRUE(bundleImage());
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(view, Value(server.imageURL("opaque.png")),
                                                            Value("zq_noPic.png"));
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size().width, bundleImage()->size().width);
    // Kept to compare by identity: the wait ends when the view holds a different image object,
    // which is the loaded one.
    auto placeholder = view->image();
    ASSERT_TRUE(runUntil([&] { return view->image() != placeholder; }, 15));
    EXPECT_EQ(pixelWidth(view->image()), sandbox::images::named("opaque.png").frames[0].width);
}

// Covers a text that is no URL and an absent one, each with and without a name to fall back on.
TEST_F(GameIconTest, TextsThatAreNotURLsShowTheNamedImageOrNothing) {
    struct Case {
        Value url, name;
        bool bundle;  // the SDK image, else the old image stays
    } cases[] = {
        {Value("not a url"), Value("zq_noPic.png"), true},
        {Value(), Value("zq_noPic.png"), true},
        {Value("ftp:/broken"), Value(""), false},
        {Value(), Value(), false},
    };
    auto old = UIImage::imageWithColorSize(UIColor::redColor(), CGSize{2, 2}, 1);
    for (const Case& c : cases) {
        // Put back for each case, so a picture left by the previous case cannot pass for the
        // result of this one.
        view->setImage(old);
        UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(view, c.url, c.name);
        ASSERT_TRUE(view->image());
        if (c.bundle) {
            EXPECT_EQ(view->image()->size().width, bundleImage()->size().width) << c.url.description();
        } else {
            // Compares the object itself, since the view must keep the very image it had.
            EXPECT_EQ(view->image(), old) << c.url.description();
        }
        EXPECT_TRUE(UIImageView_ZQWebImage::ZQ_imageURL(view).isNil());  // nothing was loaded
    }
}

TEST_F(GameIconTest, ANamedImageShownLaterIsNotOverwrittenByTheEarlierLoad) {
    // A response sent in pieces of 100 bytes and held until releaseAll, which keeps the load in
    // flight while the second call is made.
    sandbox::StreamServer::Plan slow;
    slow.body = sandbox::images::named("opaque.png").bytes;
    slow.pieceSizes = {100};
    server.stream().plan("/slow", slow);
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(view, Value(server.stream().url("/slow")), Value(""));
    // Makes sure a load was really under way; otherwise the check for its cancellation below would
    // pass without proving anything.
    EXPECT_FALSE(UIImageView_ZQWebImage::ZQ_imageURL(view).isNil());
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(view, Value("本地"), Value("zq_noPic.png"));
    EXPECT_TRUE(UIImageView_ZQWebImage::ZQ_imageURL(view).isNil()) << "the load in flight is cancelled";
    auto shown = view->image();
    ASSERT_TRUE(shown);
    // Lets the held response go only after the named image is up, giving a load that was not
    // cancelled its chance to overwrite it.
    server.stream().releaseAll();
    // The condition is never true, so this runs for its full time and leaves room for a late
    // result.
    runUntil([] { return false; }, 0.5);
    advance(1);
    EXPECT_EQ(view->image(), shown);

    // And a URL after a name: the loaded image replaces the named one.
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(view, Value(server.imageURL("opaque.png")), Value(""));
    // The empty name makes the call above clear the view, so the next image to appear can only be
    // the loaded one.
    ASSERT_TRUE(runUntil([&] { return view->image() != nullptr; }, 15));
    EXPECT_EQ(pixelWidth(view->image()), sandbox::images::named("opaque.png").frames[0].width);
}
