// The image view's web loading: the view's own load state decides which
// request may set the image; placeholder, memory hit and fade on a real view.
#include "imagekit/views/UIImageView+ZQWebImage.h"

#include <gtest/gtest.h>

#include "imagekit/web/WebImageTestSupport.h"
#include "platform/ui/CAAnimation.h"

using namespace webtest;
namespace images = sandbox::images;

namespace {

// Runs the image view functions against the test server with real views. The placeholder is made
// anew for each test and compared by pointer, so a match means this very object was set and not an
// equal picture.
class ImageViewWebTest : public WebImageTest {
protected:
    std::shared_ptr<UIImage> placeholder = UIImage::imageWithData(
        Value::data(images::named("single.gif").bytes.data(), images::named("single.gif").bytes.size()), 1);
    // Each call gives a fresh view with an empty associated slot, so loads into two views do not
    // replace one another.
    std::shared_ptr<UIImageView> makeImageView() { return makeView<UIImageView>(CGRectMake(0, 0, 40, 40)); }
};

}  // namespace

// Starts a held-back load and then a second one on the same view, so the second must displace the
// first while it is still under way.
TEST_F(ImageViewWebTest, TheLaterRequestForAViewWinsAndTheEarlierIsReportedCancelled) {
    using namespace UIImageView_ZQWebImage;
    auto view = makeImageView();
    auto a = std::make_shared<Reports>(), b = std::make_shared<Reports>();
    sandbox::StreamServer::Plan slow;
    slow.body = images::named("rgba.png").bytes;
    // The body goes out in pieces that wait for a release, and nothing is released until both
    // final reports are in. The first load therefore cannot win by finishing early.
    slow.pieceSizes = {100};
    server.stream().plan("/a", slow);
    ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        view, Value(server.stream().url("/a")), placeholder, 0, manager, nullptr, nullptr, a->completion());
    // Checked with no run of the loop in between, so the placeholder must have been set inside the
    // call.
    EXPECT_EQ(view->image(), placeholder) << "the placeholder at once";
    EXPECT_EQ(ZQ_imageURL(view).absoluteString(), server.stream().url("/a"));
    ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        view, Value::url(server.imageURL("opaque.png")), placeholder, 0, manager, nullptr, nullptr, b->completion());
    ASSERT_TRUE(runUntil([&] { return b->finals() == 1 && a->finals() == 1; }, 15));
    // The held bytes are let go only now, and the second that passes below gives a late result its
    // chance to reach the view.
    server.stream().releaseAll();
    EXPECT_EQ(a->last().stage, ZQWebImageStageCancelled);
    EXPECT_EQ(b->last().stage, ZQWebImageStageFinished);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image(), b->last().image);
    advance(1);
    EXPECT_EQ(view->image(), b->last().image) << "the cancelled load never sets the view";
}

// The first load only fills the memory cache; the second, on another view, must then be answered
// from it.
TEST_F(ImageViewWebTest, AMemoryHitIsSetBeforeTheCallReturnsAndFadesOnlyWhileNotHighlighted) {
    using namespace UIImageView_ZQWebImage;
    std::string url = server.imageURL("opaque.png");
    auto first = std::make_shared<Reports>();
    auto view = makeImageView();
    ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(view, Value(url), nullptr, 0, manager,
                                                                           nullptr, nullptr, first->completion());
    ASSERT_TRUE(runUntil([&] { return first->finals() == 1; }, 15));
    ASSERT_TRUE(cachedInMemory(url));

    auto hit = std::make_shared<Reports>();
    auto other = makeImageView();
    ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        other, Value(url), placeholder, ZQWebImageOptionFadeIn, manager, nullptr, nullptr, hit->completion());
    // There is no wait between the call and this check, so the one report must have come before
    // the call returned.
    ASSERT_EQ(hit->all().size(), 1u);
    EXPECT_EQ(hit->last().source, ZQWebImageSourceMemoryImmediate);
    EXPECT_EQ(other->image(), hit->last().image);

    // A network load with the fade: a fade transition on the layer while not highlighted.
    for (bool highlighted : {false, true}) {
        auto faded = makeImageView();
        faded->setHighlighted(highlighted);
        auto reports = std::make_shared<Reports>();
        // Both rounds ask for the same URL. The refresh option keeps the second on the network
        // path instead of letting the first round's cached image answer it.
        ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
            faded, Value(server.imageURL("rgba.png")), nullptr, ZQWebImageOptionFadeIn | ZQWebImageOptionRefreshCache,
            manager, nullptr, nullptr, reports->completion());
        ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }, 15));
        // The cast gives null both when no animation is there and when it is of another type, so
        // the highlighted round passes only if no transition sits under this key.
        auto fade = std::dynamic_pointer_cast<CATransition>(faded->layer()->animationForKey("ZQWebImageFade"));
        if (highlighted) {
            EXPECT_FALSE(fade);
        } else {
            ASSERT_TRUE(fade);
            EXPECT_EQ(fade->type(), kCATransitionFade);
            // The view code only forwards the seconds it is given, so this pins the length chosen
            // by the code that calls addFade.
            EXPECT_DOUBLE_EQ(fade->duration(), 0.2);
        }
    }
}

TEST_F(ImageViewWebTest, NoURLShowsThePlaceholderAndCancelReportsCancelled) {
    using namespace UIImageView_ZQWebImage;
    auto view = makeImageView();
    ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(view, Value(), placeholder, 0, manager,
                                                                           nullptr, nullptr, nullptr);
    EXPECT_EQ(view->image(), placeholder);
    // The view has a setter by now, since the full form makes one even for a nil URL; the nil read
    // here is the URL that setter holds.
    EXPECT_TRUE(ZQ_imageURL(view).isNil());

    sandbox::StreamServer::Plan slow;
    slow.body = images::named("rgba.png").bytes;
    slow.pieceSizes = {100};
    server.stream().plan("/slow", slow);
    auto reports = std::make_shared<Reports>();
    ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        view, Value(server.stream().url("/slow")), nullptr, 0, manager, nullptr, nullptr, reports->completion());
    // Cancelled right after the start with the body still held, so the load cannot have finished
    // first.
    ZQ_cancelCurrentImageRequest(view);
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }, 15));
    server.stream().releaseAll();
    EXPECT_EQ(reports->last().stage, ZQWebImageStageCancelled);
    // The first half left the placeholder in the view. The second request's null placeholder
    // replaced it, and the cancelled load put nothing in its place.
    EXPECT_FALSE(view->image()) << "no placeholder was given for the cancelled load";
}
