// The web-image extensions on the real views: what each view shows, the
// button's per-state loads, the fade on the layer, and a released view.
#include "imagekit/web/UIImageView+ZQWebImage.h"

#include <gtest/gtest.h>

#include "imagekit/web/WebImageTestSupport.h"
#include "imagekit/web/ZQWebImageSetter.h"
#include "platform/ui/CAAnimation.h"

using namespace webtest;
namespace images = sandbox::images;

namespace {

// Adds what the view tests share: one placeholder image, and a URL whose response is held back so
// that a test decides when its load can finish. The images are checked by pointer, so a view
// passes only if it shows the very object that was handed in or reported.
class ViewWebImageTest : public WebImageTest {
protected:
    std::shared_ptr<UIImage> placeholder = UIImage::imageWithData(
        Value::data(images::named("single.gif").bytes.data(), images::named("single.gif").bytes.size()), 1);

    // A slow image: its pieces wait until the test releases them.
    std::string slowURL(const std::string& path) {
        sandbox::StreamServer::Plan slow;
        slow.contentType = "image/png";
        slow.body = images::named("rgba.png").bytes;
        slow.pieceSizes = {100};
        // The plan is registered before the URL is handed out, so the server knows the answer
        // before a view can ask for it. Each test uses a path of its own and calls releaseAll once
        // the held state has been checked.
        server.stream().plan(path, slow);
        return server.stream().url(path);
    }
};

// Returns -1 when the layer has no animation under the key, when it is not a transition, or when
// its type is not fade. One comparison with 0.2 therefore checks the presence, the kind and the
// length of the fade together.
double fadeDuration(CALayer& layer) {
    auto fade = std::dynamic_pointer_cast<CATransition>(layer.animationForKey("ZQWebImageFade"));
    return fade && fade->type() == kCATransitionFade ? fade->duration() : -1;
}

}  // namespace

TEST_F(ViewWebImageTest, AnImageViewShowsThePlaceholderThenTheLatestURLsImage) {
    auto view = make<UIImageView>();
    auto a = std::make_shared<Reports>(), b = std::make_shared<Reports>();
    // The first load is held by the server, so it is certain to be unfinished when the second
    // request for the same view replaces it.
    UIImageView_ZQWebImage::ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        view, Value(slowURL("/a")), placeholder, 0, manager, nullptr, nullptr, a->completion());
    EXPECT_EQ(view->image(), placeholder) << "the placeholder at once";
    Value urlB = Value::url(server.imageURL("opaque.png"));
    UIImageView_ZQWebImage::ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        view, urlB, placeholder, ZQWebImageOptionRefreshCache, manager, nullptr, nullptr, b->completion());
    // The pieces of /a are still held here, so its final report can only come from being replaced,
    // not from its data arriving. Releasing them before this wait would let the two outcomes race.
    ASSERT_TRUE(runUntil([&] { return a->finals() == 1 && b->finals() == 1; }));
    server.stream().releaseAll();
    EXPECT_EQ(a->last().stage, ZQWebImageStageCancelled);
    EXPECT_EQ(a->last().source, ZQWebImageSourceNone);
    // The report and the change of the view are awaited separately, so the test does not depend on
    // which of them comes first.
    ASSERT_TRUE(runUntil([&] { return view->image() == b->last().image; }));
    EXPECT_TRUE(UIImageView_ZQWebImage::ZQ_imageURL(view).isEqual(urlB));
    EXPECT_FALSE(view->highlightedImage()) << "the highlighted image has its own load";

    // The highlighted twin loads into the highlighted image only.
    auto h = std::make_shared<Reports>();
    UIImageView_ZQWebImage::ZQ_setHighlightedImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        view, Value(server.imageURL("rgba.png")), nullptr, ZQWebImageOptionRefreshCache, manager, nullptr, nullptr,
        h->completion());
    ASSERT_TRUE(runUntil([&] { return h->finals() == 1 && view->highlightedImage() != nullptr; }));
    EXPECT_EQ(view->highlightedImage(), h->last().image);
    EXPECT_EQ(view->image(), b->last().image);
    // This URL went in as a text, where the earlier one was a URL value, so the check compares
    // descriptions and leaves open which kind is recorded.
    EXPECT_EQ(UIImageView_ZQWebImage::ZQ_highlightedImageURL(view).description(), server.imageURL("rgba.png"));

    // No URL: the placeholder, unless option 512; no callback either way.
    UIImageView_ZQWebImage::ZQ_setImageWithURLOptions(view, Value(), ZQWebImageOptionNoPlaceholder);
    // This case has to come before the one with a placeholder: it shows that the old image stays,
    // which needs the image of the second load to be still in the view.
    EXPECT_EQ(view->image(), b->last().image);
    UIImageView_ZQWebImage::ZQ_setImageWithURLPlaceholder(view, Value(), placeholder);
    EXPECT_EQ(view->image(), placeholder);
    // A call without a URL also clears the recorded one, so the view no longer names the image it
    // showed before.
    EXPECT_TRUE(UIImageView_ZQWebImage::ZQ_imageURL(view).isNil());
}

TEST_F(ViewWebImageTest, AMemoryHitIsSetBeforeTheCallReturnsUnlessOption8192) {
    std::string url = server.imageURL("opaque.png");
    // Fills the memory cache first; the request count is taken after this load, so the equality at
    // the end covers just the two view calls.
    load(url);
    ASSERT_TRUE(cachedInMemory(url));
    size_t requests = server.primary().requestCount();
    struct Case {
        const char* name;
        ZQWebImageOptions options;
        bool set;
    } cases[] = {{"plain", 0, true}, {"no auto set", ZQWebImageOptionNoAutoSet, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = make<UIImageView>();
        // The view starts with an image of its own while the call passes a null placeholder. In
        // the second case the image must still be there afterwards, which shows that the call left
        // the view alone.
        view->setImage(placeholder);
        auto reports = std::make_shared<Reports>();
        UIImageView_ZQWebImage::ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
            view, Value(url), nullptr, c.options, manager, nullptr, nullptr, reports->completion());
        // There is no waiting before this check: the report must have arrived inside the call
        // itself. It also guards the reads of the last report below.
        ASSERT_EQ(reports->all().size(), 1u) << "reported before the call returns";
        EXPECT_EQ(reports->last().source, ZQWebImageSourceMemoryImmediate);
        // Without this, a missing image would pass the second case unnoticed, since the view's
        // placeholder differs from null as well.
        ASSERT_TRUE(reports->last().image);
        EXPECT_EQ(view->image() == reports->last().image, c.set);
        EXPECT_EQ(view->image() == placeholder, !c.set);
    }
    EXPECT_EQ(server.primary().requestCount(), requests) << "no load started";
}

TEST_F(ViewWebImageTest, TheFadeGoesOnTheViewsLayerOnlyWhenNotHighlighted) {
    auto view = make<UIImageView>();
    auto reports = std::make_shared<Reports>();
    UIImageView_ZQWebImage::ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        view, Value(server.imageURL("rgba.png")), nullptr, ZQWebImageOptionFadeIn | ZQWebImageOptionRefreshCache,
        manager, nullptr, nullptr, reports->completion());
    ASSERT_TRUE(runUntil([&] { return view->image() != nullptr; }));
    EXPECT_DOUBLE_EQ(fadeDuration(*view->layer()), 0.2) << "finished images fade in 0.2 s";

    // A new fading load removes the old fade at once.
    UIImageView_ZQWebImage::ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        view, Value(slowURL("/fade")), nullptr, ZQWebImageOptionFadeIn, manager, nullptr, nullptr, nullptr);
    // Checked without waiting, while the new image is still held by the server, so the old fade
    // was removed by the start of the load and not by its end.
    EXPECT_FALSE(view->layer()->animationForKey("ZQWebImageFade"));
    UIImageView_ZQWebImage::ZQ_cancelCurrentImageRequest(view);
    server.stream().releaseAll();

    // A fresh view, highlighted before the load starts. Waiting for its image proves that the load
    // did set it, so the absent fade is not just an absent image.
    auto highlighted = make<UIImageView>();
    highlighted->setHighlighted(true);
    auto second = std::make_shared<Reports>();
    UIImageView_ZQWebImage::ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        highlighted, Value(server.imageURL("opaque.png")), nullptr,
        ZQWebImageOptionFadeIn | ZQWebImageOptionRefreshCache, manager, nullptr, nullptr, second->completion());
    ASSERT_TRUE(runUntil([&] { return highlighted->image() != nullptr; }));
    EXPECT_FALSE(highlighted->layer()->animationForKey("ZQWebImageFade")) << "no fade while highlighted";
}

// Runs three masks for both the image and the background image, six loads of buttons in all, and
// then looks at all four single states after each.
TEST_F(ViewWebImageTest, AButtonLoadsIntoEachSingleStateOfTheMask) {
    struct Case {
        const char* name;
        UIControlState mask;
        std::vector<UIControlState> loaded;
    } cases[] = {
        {"normal", UIControlStateNormal, {UIControlStateNormal}},
        {"highlighted|selected",
         UIControlState(UIControlStateHighlighted | UIControlStateSelected),
         {UIControlStateHighlighted, UIControlStateSelected}},
        {"disabled", UIControlStateDisabled, {UIControlStateDisabled}},
    };
    const UIControlState all[] = {UIControlStateNormal, UIControlStateHighlighted, UIControlStateDisabled,
                                  UIControlStateSelected};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool background : {false, true}) {
            SCOPED_TRACE(background ? "background" : "image");
            auto button = make<UIButton>();
            auto reports = std::make_shared<Reports>();
            Value url = Value::url(server.imageURL("opaque.png"));
            if (background)
                UIButton_ZQWebImage::
                    ZQ_setBackgroundImageWithURLForStatePlaceholderOptionsManagerProgressTransformCompletion(
                        button, url, c.mask, nullptr, ZQWebImageOptionRefreshCache, manager, nullptr, nullptr,
                        reports->completion());
            else
                UIButton_ZQWebImage::ZQ_setImageWithURLForStatePlaceholderOptionsManagerProgressTransformCompletion(
                    button, url, c.mask, nullptr, ZQWebImageOptionRefreshCache, manager, nullptr, nullptr,
                    reports->completion());
            // One call reports one final result per single state: highlighted|selected is 1 | 4 =
            // 5, which gives two finals through the same completion.
            ASSERT_TRUE(runUntil([&] { return reports->finals() == c.loaded.size(); }));
            // The checks below look once and do not wait, so the images must have reached the
            // button by then.
            advance(0.1);
            for (UIControlState s : all) {
                bool expected = std::find(c.loaded.begin(), c.loaded.end(), s) != c.loaded.end();
                // Look at the state's own slot: the button falls back to normal for unset states.
                auto shown = background ? button->backgroundImageForState(s) : button->imageForState(s);
                auto normal = background ? button->backgroundImageForState(UIControlStateNormal)
                                         : button->imageForState(UIControlStateNormal);
                // With the normal mask, the highlighted state shows the normal image by fallback.
                // With highlighted|selected, normal has no image, so disabled must show none
                // either.
                if (expected) EXPECT_TRUE(shown) << s;
                else if (s != UIControlStateNormal) EXPECT_EQ(shown, normal) << s;
                else EXPECT_FALSE(shown);
                Value recorded = background ? UIButton_ZQWebImage::ZQ_backgroundImageURLForState(button, s)
                                            : UIButton_ZQWebImage::ZQ_imageURLForState(button, s);
                // The recorded URL has no such fallback. After a load for normal only, the
                // highlighted state shows the same image but must not report the URL, which tells
                // a loaded state from a borrowed image.
                EXPECT_EQ(recorded.isEqual(url), expected) << s;
            }
        }
    }
}

TEST_F(ViewWebImageTest, CancellingOneButtonStateLeavesTheOthers) {
    auto button = make<UIButton>();
    auto reports = std::make_shared<Reports>();
    // One call starts two held loads that share a completion, so the order of the reports tells
    // them apart.
    UIButton_ZQWebImage::ZQ_setImageWithURLForStatePlaceholderOptionsManagerProgressTransformCompletion(
        button, Value(slowURL("/states")), UIControlState(UIControlStateHighlighted | UIControlStateSelected),
        placeholder, 0, manager, nullptr, nullptr, reports->completion());
    EXPECT_EQ(button->imageForState(UIControlStateHighlighted), placeholder);
    EXPECT_EQ(button->imageForState(UIControlStateSelected), placeholder);
    UIButton_ZQWebImage::ZQ_cancelImageRequestForState(button, UIControlStateSelected);
    ASSERT_TRUE(runUntil([&] { return reports->finals() >= 1; }));
    // The highlighted load cannot finish while its pieces are held, so the first report must be
    // the cancelled selected one. The pieces are released only after this.
    EXPECT_EQ(reports->all()[0].stage, ZQWebImageStageCancelled);
    server.stream().releaseAll();
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 2; }));
    EXPECT_EQ(reports->last().stage, ZQWebImageStageFinished);
    ASSERT_TRUE(runUntil([&] { return button->imageForState(UIControlStateHighlighted) != placeholder; }));
    // Cancelling does not restore or clear anything: the selected state keeps the placeholder it
    // was given at the start.
    EXPECT_EQ(button->imageForState(UIControlStateSelected), placeholder);
}

TEST_F(ViewWebImageTest, ALayerTakesTheBitmapAndAnAnnotationViewTheImage) {
    auto layer = make<CALayer>();
    auto reports = std::make_shared<Reports>();
    CALayer_ZQWebImage::ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        layer, Value(server.imageURL("rgba.png")), nullptr, ZQWebImageOptionFadeIn | ZQWebImageOptionRefreshCache,
        manager, nullptr, nullptr, reports->completion());
    ASSERT_TRUE(runUntil([&] { return layer->contents() != nullptr; }));
    // Stops the test here if there is no image, because the next line dereferences it.
    ASSERT_TRUE(reports->last().image);
    EXPECT_EQ(layer->contents(), reports->last().image->CGImage());
    EXPECT_DOUBLE_EQ(fadeDuration(*layer), 0.2);

    auto pin = make<MKAnnotationView>();
    auto pinReports = std::make_shared<Reports>();
    // This form takes no manager, so it runs through the shared one instead of the fixture's.
    MKAnnotationView_ZQWebImage::ZQ_setImageWithURLPlaceholderOptionsCompletion(
        pin, Value(server.imageURL("opaque.png")), placeholder, ZQWebImageOptionRefreshCache, pinReports->completion());
    EXPECT_EQ(pin->image(), placeholder);
    // Cancelled before the test waits for anything, so no callback on the main queue gets a turn
    // to replace the placeholder first.
    MKAnnotationView_ZQWebImage::ZQ_cancelCurrentImageRequest(pin);
    EXPECT_TRUE(runUntil([&] { return pinReports->finals() == 1; }));
    EXPECT_EQ(pinReports->last().stage, ZQWebImageStageCancelled);
    EXPECT_EQ(pin->image(), placeholder);
}

TEST_F(ViewWebImageTest, ReleasingTheViewCancelsItsLoad) {
    auto reports = std::make_shared<Reports>();
    std::weak_ptr<UIImageView> weak;
    {
        auto view = make<UIImageView>();
        weak = view;
        UIImageView_ZQWebImage::ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
            view, Value(slowURL("/gone")), nullptr, 0, manager, nullptr, nullptr, reports->completion());
        // Waits until the server has seen the request, so that leaving the block cancels a load
        // already under way and not one that never started.
        ASSERT_TRUE(runUntil([&] { return !server.stream().requestHeads().empty(); }));
    }
    // The block held the only strong reference of the test, so this fails if the pending load
    // keeps the view alive.
    EXPECT_TRUE(weak.expired());
    // The completion still runs after the view is gone, and the pieces are held until it has, so
    // the load cannot end by finishing.
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
    EXPECT_EQ(reports->last().stage, ZQWebImageStageCancelled);
    server.stream().releaseAll();
}
