// The animated image view on the real view tree: what its layer shows, when
// it plays (its place in a window), highlighted kinds and image arrays.
#include "imagekit/codec/ZQAnimatedImageView.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "imagekit/codec/CodecTestSupport.h"
#include "imagekit/codec/ZQImage.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/ui/UITestSupport.h"

using namespace codectest;
namespace images = sandbox::images;

namespace {

// Opaque frames of one grey level each (10 × index + 1), so the layer's picture tells the frame.
class GreyAnimation : public UIImage, public ZQAnimatedImage {
public:
    // The base image is frame 0's bitmap, so a view that is not playing shows frame 0. At least
    // one frame is needed, since frames_[0] is read without a check. Levels go 1, 11, 21 for
    // frames 0, 1, 2; index 25 gives 251, the last that fits a byte, and index 26 would wrap 261
    // to 5 and no longer be recognised.
    GreyAnimation(size_t frames, size_t loops) : loops_(loops) {
        for (size_t i = 0; i < frames; ++i) {
            sandbox::Pixels p(2, 2);
            // Every fourth byte is alpha and stays 255; with opaque pixels the grey level reads
            // back from the layer just as it was written.
            for (size_t k = 0; k < p.rgba.size(); ++k) p.rgba[k] = k % 4 == 3 ? 255 : uint8_t(10 * i + 1);
            frames_.push_back(UIImage::imageWithData(dataOf(images::encodePNG(p)), 1));
        }
        initWithCGImage(frames_[0]->CGImage(), 1, UIImageOrientationUp);
    }
    size_t animatedImageFrameCount() override { return frames_.size(); }
    size_t animatedImageLoopCount() override { return loops_; }
    // 2 × 2 pixels of 4 bytes each.
    size_t animatedImageBytesPerFrame() override { return 16; }
    std::shared_ptr<UIImage> animatedImageFrameAtIndex(size_t index) override {
        // A test sets failing to make one frame come back null. The default SIZE_MAX matches no
        // real index, so by default each frame is made. The index is not range-checked: callers
        // stay below the frame count.
        return index == failing ? nullptr : frames_[index];
    }
    // Three ticks of 1/60 s, which the tick counts in the tests below are worked out from.
    double animatedImageDurationAtIndex(size_t) override { return 0.05; }
    size_t failing = SIZE_MAX;

private:
    std::vector<std::shared_ptr<UIImage>> frames_;
    size_t loops_;
};

// Fixture for the view tests: it reads the frame number back from the layer's pixels and moves the
// display clock by hand, so playing can be checked tick by tick.
class ZQAnimatedImageViewTest : public UITest {
protected:
    // The frame index the layer shows (-1 for no picture or another one).
    int shownFrame(const std::shared_ptr<ZQAnimatedImageView>& view) {
        // Reverses the grey coding from the first colour byte: 21 leaves remainder 1 and gives
        // frame 2, while 255 leaves 5 and gives -1. Reading the layer, and not the player's index,
        // tests what is really on screen.
        auto contents = view->layer()->contents();
        if (!contents) return -1;
        auto p = pixelsOf(contents);
        if (p.rgba.empty() || p.rgba[0] % 10 != 1) return -1;
        return p.rgba[0] / 10;
    }
    // Ticks of 1/60 s, each letting the view's fetch finish first.
    void play(const std::shared_ptr<ZQAnimatedImageView>& view, int ticks) {
        // Frames are decoded on another queue. Waiting before each tick makes the next frame ready
        // when the clock moves; otherwise the picture seen would depend on how fast that queue
        // ran.
        for (int i = 0; i < ticks; ++i) {
            runUntil([&] { return !view->player()->isFetching(); });
            advance(1.0 / 60);
        }
        // The last tick may have started a fetch of its own; it is waited for too, so checks after
        // play() do not race with it.
        runUntil([&] { return !view->player()->isFetching(); });
    }
    // The view comes back with no superview and no window, so auto-play does not start until the
    // test adds it to one.
    std::shared_ptr<ZQAnimatedImageView> makeAnimatedView(std::shared_ptr<UIImage> image) {
        auto view = make<ZQAnimatedImageView>();
        view->initWithFrame(CGRectMake(0, 0, 20, 20));
        view->setImage(std::move(image));
        return view;
    }
};

}  // namespace

// With fewer than 2 frames there is nothing for the player to play, whether the image is a
// platform image, a kit image or a type that conforms to ZQAnimatedImage but has a single frame.
TEST_F(ZQAnimatedImageViewTest, StillImagesAreShownAsThePlatformsView) {
    struct Case {
        const char* name;
        std::shared_ptr<UIImage> image;
    } cases[] = {
        {"platform image", UIImage::imageWithData(dataOf(images::named("rgba.png").bytes), 1)},
        {"kit image of one frame", ZQImage::imageWithData(dataOf(images::named("opaque.png").bytes))},
        {"animation of one frame", std::make_shared<GreyAnimation>(1, 0)},
    };
    auto window = makeShownWindow();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.image);
        auto view = makeAnimatedView(c.image);
        window->addSubview(view);
        // Adding the view has already given auto-play its chance; the explicit call shows that
        // asking for it does not make a still image play either.
        view->startAnimating();
        EXPECT_FALSE(view->isAnimating());
        // Compares the bitmap reference itself, so a copy with equal pixels would not pass.
        EXPECT_EQ(view->layer()->contents(), c.image->CGImage());
        view->removeFromSuperview();
    }
}

TEST_F(ZQAnimatedImageViewTest, AutoPlayFollowsThePlaceInAWindow) {
    auto animation = std::make_shared<GreyAnimation>(3, 0);
    auto view = makeAnimatedView(animation);
    EXPECT_TRUE(view->autoPlayAnimatedImage());
    EXPECT_FALSE(view->isAnimating()) << "no window, no playing";
    EXPECT_EQ(shownFrame(view), 0);

    auto window = makeShownWindow();
    window->addSubview(view);
    EXPECT_TRUE(view->isAnimating());
    std::vector<int> seen;
    // Twelve rounds of 3 ticks are 0.6 s, four loops of 0.15 s, so both later frames have ample
    // time to appear. Which round shows which frame is left open.
    for (int i = 0; i < 12; ++i) {
        play(view, 3);  // 0.05 s a frame
        seen.push_back(shownFrame(view));
    }
    // Frame 0 was already on screen before playing, so only frames 1 and 2 prove that the picture
    // moved.
    EXPECT_NE(std::find(seen.begin(), seen.end(), 1), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 2), seen.end());
    EXPECT_EQ(int(view->currentAnimatedImageIndex()), shownFrame(view));

    view->removeFromSuperview();
    EXPECT_FALSE(view->isAnimating());
    const int stopped = shownFrame(view);
    // Twelve ticks are 0.2 s, or four frame times. On a loop of three that would end one frame
    // further on, so an equal picture means that playing really stopped.
    play(view, 12);
    EXPECT_EQ(shownFrame(view), stopped);

    // Switched off while the view is out of the window, so the next addSubview is the first
    // decision made with the new value.
    view->setAutoPlayAnimatedImage(false);
    window->addSubview(view);
    EXPECT_FALSE(view->isAnimating()) << "auto-play off";
    // The flag governs only the automatic start; an explicit start still plays.
    view->startAnimating();
    EXPECT_TRUE(view->isAnimating());
}

// A finite animation stops by itself and stays on its last picture instead of going back to frame
// 0.
TEST_F(ZQAnimatedImageViewTest, TwoLoopsEndOnTheLastFrameAndStartAgain) {
    auto view = makeAnimatedView(std::make_shared<GreyAnimation>(3, 2));
    auto window = makeShownWindow();
    window->addSubview(view);
    play(view, 60);  // 1 s: far more than 2 loops of 0.15 s
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(shownFrame(view), 2);
    // Starting after the end must begin a fresh count of loops: the view plays again, then stops
    // again on frame 2 within the next second.
    view->startAnimating();
    EXPECT_TRUE(view->isAnimating());
    play(view, 60);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(shownFrame(view), 2);
}

TEST_F(ZQAnimatedImageViewTest, AFrameThatCannotBeMadeKeepsThePreviousPicture) {
    auto animation = std::make_shared<GreyAnimation>(3, 1);
    // Set before the view gets the image, so no fetch can have stored a good frame 1 beforehand.
    animation->failing = 1;
    auto view = makeAnimatedView(animation);
    auto window = makeShownWindow();
    window->addSubview(view);
    std::vector<int> seen;
    // Sampling after each single tick catches even a layer that is empty for one refresh. Twenty
    // ticks are 0.33 s, more than the one loop of 0.15 s, so the animation has ended by the last
    // sample.
    for (int i = 0; i < 20; ++i) {
        play(view, 1);
        seen.push_back(shownFrame(view));
    }
    EXPECT_EQ(std::find(seen.begin(), seen.end(), -1), seen.end()) << "never an empty layer";
    EXPECT_EQ(std::find(seen.begin(), seen.end(), 1), seen.end());
    // Playing goes past the frame that failed and reaches the last one, rather than waiting for
    // frame 1.
    EXPECT_EQ(seen.back(), 2);
}

TEST_F(ZQAnimatedImageViewTest, HighlightedKindsAndImageArrays) {
    auto animation = std::make_shared<GreyAnimation>(3, 0);
    auto still = UIImage::imageWithData(dataOf(images::named("rgba.png").bytes), 1);
    auto view = makeAnimatedView(animation);
    view->setHighlightedImage(still);
    auto window = makeShownWindow();
    window->addSubview(view);
    EXPECT_EQ(view->currentImageType(), ZQAnimatedImageTypeImage);
    // Four ticks are about 0.067 s, past the first frame's 0.05 s and short of 0.1 s, when frame 2
    // would be due.
    play(view, 4);
    EXPECT_EQ(shownFrame(view), 1);

    // The still highlighted image takes the normal one's place, so the player has to stop although
    // the animated image is still set.
    view->setHighlighted(true);
    EXPECT_EQ(view->currentImageType(), ZQAnimatedImageTypeHighlightedImage);
    EXPECT_FALSE(view->isAnimating()) << "the highlighted image is still";
    EXPECT_EQ(view->layer()->contents(), still->CGImage());

    // Removing the highlight decides again what to play. Auto-play starts the animation anew, from
    // frame 0 and not from frame 1 where it was interrupted.
    view->setHighlighted(false);
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(shownFrame(view), 0) << "from the first frame again";

    // Image arrays are the platform view's to play.
    view->setAnimationImages({animation, still});
    EXPECT_EQ(view->currentImageType(), ZQAnimatedImageTypeImages);
    // The first array element is itself an animated image, yet the kit's player must leave it
    // alone: the kind on screen is now an array.
    EXPECT_FALSE(view->player()->isAnimating());
    view->startAnimating();
    EXPECT_TRUE(view->isAnimating());
    // The view reports playing while the player does not, which shows that the platform's own
    // array animation is the one running.
    EXPECT_FALSE(view->player()->isAnimating());

    view->setCurrentAnimatedImageIndex(5);  // no animated image now: nothing
    EXPECT_EQ(view->currentAnimatedImageIndex(), 0u);
}

// --- keyed archiving -------------------------------------------------------------------------

namespace {

// Class names the unarchiver may create in the tests that decode a view by hand.
const std::vector<std::string> kArchiveClasses{"ZQAnimatedImageView", "ZQImage"};

// Records what a view writes, whatever the archiver would make of it.
class RecordingCoder : public NSCoder {
public:
    // Keyed by archive key, so a test can tell a key that was never written from one written with
    // an empty value. Use count() for that: operator[] adds a missing key.
    std::map<std::string, Value> objects;
    void encodeObjectForKey(const Value& object, std::string_view key) override { objects[std::string(key)] = object; }
    void encodeBoolForKey(bool value, std::string_view key) override {
        objects[std::string(key)] = Value::boolean(value);
    }
};

}  // namespace

// Each image is tried in the normal and in the highlighted place. Only the kit's key for that
// place may appear, and only for an image of 2 or more frames.
TEST_F(ZQAnimatedImageViewTest, EncodesAnimatedImagesOnlyUnderItsOwnKeys) {
    auto gif = ZQImage::imageWithData(dataOf(images::named("anim.gif").bytes));
    ASSERT_TRUE(gif);
    // Guards the test itself: if the sample had a single frame, the first case would expect a key
    // that is rightly absent.
    ASSERT_GE(gif->animatedImageFrameCount(), 2u);
    struct Case {
        const char* name;
        std::shared_ptr<UIImage> image;
        bool underOwnKey;
    } cases[] = {
        {"animated kit image", gif, true},
        {"kit image of one frame", ZQImage::imageWithData(dataOf(images::named("opaque.png").bytes)), false},
        {"platform image", UIImage::imageWithData(dataOf(images::named("rgba.png").bytes), 1), false},
        {"none", nullptr, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool highlighted : {false, true}) {
            // One place is filled and the other left null, so a key written for the wrong place
            // shows up in the check of otherKey.
            auto view = makeAnimatedView(highlighted ? nullptr : c.image);
            if (highlighted) view->setHighlightedImage(c.image);
            // Both settings differ from their defaults, so the checks below cannot pass on default
            // values.
            view->setRunloopMode("ZQTrackingMode");
            view->setAutoPlayAnimatedImage(false);
            RecordingCoder coder;
            view->encodeWithCoder(coder);
            const char* key = highlighted ? "ZQHighlightedAnimatedImage" : "ZQAnimatedImage";
            const char* otherKey = highlighted ? "ZQAnimatedImage" : "ZQHighlightedAnimatedImage";
            EXPECT_EQ(coder.objects.count(key), c.underOwnKey ? 1u : 0u) << key;
            if (c.underOwnKey) {
                // Looked up only after the count above, because operator[] would create the key.
                // The same image object is expected, not a copy.
                EXPECT_EQ(coder.objects[key].as<UIImage>(), c.image);
            }
            EXPECT_EQ(coder.objects.count(otherKey), 0u);
            EXPECT_EQ(coder.objects["runloopMode"].str(), "ZQTrackingMode");
            EXPECT_FALSE(coder.objects["autoPlayAnimatedImage"].boolValue());
            EXPECT_TRUE(coder.objects.count("frame")) << "the platform view's own keys too";
        }
    }
}

// The archive is written by hand with three keys and nothing of the platform view's, so decoding
// has to cope with a partial archive as well as restore both animated images.
TEST_F(ZQAnimatedImageViewTest, DecodedAnimatedImagesPlay) {
    auto gif = ZQImage::imageWithData(dataOf(images::named("anim.gif").bytes));
    auto apng = ZQImage::imageWithData(dataOf(images::named("apng.png").bytes));
    ASSERT_TRUE(gif && apng);
    NSKeyedArchiver archiver;
    archiver.encodeObjectForKey(Value::object(gif), "ZQAnimatedImage");
    archiver.encodeObjectForKey(Value::object(apng), "ZQHighlightedAnimatedImage");
    archiver.encodeObjectForKey(Value::string("ZQTrackingMode"), "runloopMode");
    archiver.finishEncoding();
    Value error;
    auto coder = NSKeyedUnarchiver::initForReadingFromDataError(archiver.encodedData(), kArchiveClasses, &error);
    ASSERT_TRUE(coder) << error.description();
    auto view = make<ZQAnimatedImageView>();
    ASSERT_TRUE(view->initWithCoder(*coder)) << coder->error().description();
    // No frame was archived, so the view gets its size here.
    view->setFrame(CGRectMake(0, 0, 20, 20));
    EXPECT_EQ(view->runloopMode(), "ZQTrackingMode");
    EXPECT_TRUE(view->autoPlayAnimatedImage());
    // The cast fails for a plain UIImage, so it checks that the kit's class came back and not just
    // a still picture.
    auto image = std::dynamic_pointer_cast<ZQImage>(view->image());
    auto highlighted = std::dynamic_pointer_cast<ZQImage>(view->highlightedImage());
    ASSERT_TRUE(image && highlighted);
    EXPECT_EQ(image->animatedImageFrameCount(), gif->animatedImageFrameCount());
    EXPECT_EQ(highlighted->animatedImageFrameCount(), apng->animatedImageFrameCount());

    auto window = makeShownWindow();
    window->addSubview(view);
    EXPECT_TRUE(view->isAnimating()) << "auto-play is on when the key is absent";
    // The highlighted animation must take over and play too. Only the playing state is checked;
    // the clock is not moved here.
    view->setHighlighted(true);
    EXPECT_EQ(view->currentImageType(), ZQAnimatedImageTypeHighlightedImage);
    EXPECT_TRUE(view->isAnimating());
}

// Absent and empty settings must be replaced by the defaults, and present ones must be taken over.
TEST_F(ZQAnimatedImageViewTest, DecodingFillsAbsentSettings) {
    struct Case {
        const char* name;
        std::function<void(NSKeyedArchiver&)> write;
        std::string mode;
        bool autoPlay;
    } cases[] = {
        {"nothing", [](NSKeyedArchiver&) {}, NSRunLoopCommonModes, true},
        {"empty mode", [](NSKeyedArchiver& a) { a.encodeObjectForKey(Value::string(""), "runloopMode"); },
         NSRunLoopCommonModes, true},
        {"both set",
         [](NSKeyedArchiver& a) {
             a.encodeObjectForKey(Value::string("m"), "runloopMode");
             a.encodeObjectForKey(Value::boolean(false), "autoPlayAnimatedImage");
         },
         "m", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSKeyedArchiver archiver;
        c.write(archiver);
        archiver.finishEncoding();
        auto coder = NSKeyedUnarchiver::initForReadingFromDataError(archiver.encodedData(), kArchiveClasses);
        ASSERT_TRUE(coder);
        auto view = make<ZQAnimatedImageView>();
        // The view starts with settings that differ from the expected ones: for the empty archive,
        // mode "before" and auto-play false. A decoder that merely left absent settings alone
        // would fail.
        view->setRunloopMode("before");
        view->setAutoPlayAnimatedImage(!c.autoPlay);
        EXPECT_TRUE(view->initWithCoder(*coder)) << coder->error().description();
        EXPECT_EQ(view->runloopMode(), c.mode);
        EXPECT_EQ(view->autoPlayAnimatedImage(), c.autoPlay);
    }
}

// The whole view through an archive and back, as a nib or a state restore
// would: the platform view's own keys (colours among them) must archive too.
TEST_F(ZQAnimatedImageViewTest, AWholeViewRoundTripsThroughAnArchiveAndPlays) {
    auto gif = ZQImage::imageWithData(dataOf(images::named("anim.gif").bytes));
    auto apng = ZQImage::imageWithData(dataOf(images::named("apng.png").bytes));
    ASSERT_TRUE(gif && apng);
    struct Case {
        const char* name;
        std::string mode;
        bool autoPlay;
    } cases[] = {{"tracking mode, no auto-play", "ZQTrackingMode", false}, {"defaults", NSRunLoopCommonModes, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = makeView(CGRectMake(0, 0, 40, 40));
        parent->setTintColor(UIColor::redColor());  // inherited, so not written
        auto view = makeAnimatedView(gif);
        // Two different animations, so swapping the normal and the highlighted image on decoding
        // would be noticed where their frame counts differ.
        view->setHighlightedImage(apng);
        view->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.5, 1));
        view->setRunloopMode(c.mode);
        view->setAutoPlayAnimatedImage(c.autoPlay);
        // The parent is there only to pass down a tint; the archive's root is the child view.
        parent->addSubview(view);

        Value error;
        Value data = NSKeyedArchiver::archivedDataWithRootObject(Value::object(view), &error);
        ASSERT_TRUE(data.isData()) << error.description();
        // The background colour and both images are objects inside the archive, so their classes
        // are listed next to the view's own.
        auto copy = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError(
                        {"ZQAnimatedImageView", "ZQImage", "UIImage", "UIColor", "UIView"}, data, &error)
                        .as<ZQAnimatedImageView>();
        ASSERT_TRUE(copy) << error.description();

        EXPECT_EQ(copy->runloopMode(), c.mode);
        EXPECT_EQ(copy->autoPlayAnimatedImage(), c.autoPlay);
        EXPECT_TRUE(CGRectEqualToRect(copy->frame(), view->frame()));
        // Compared by value, because the decoded colour is another object.
        EXPECT_TRUE(copy->backgroundColor()->isEqual(view->backgroundColor().get()));
        auto image = std::dynamic_pointer_cast<ZQImage>(copy->image());
        auto highlighted = std::dynamic_pointer_cast<ZQImage>(copy->highlightedImage());
        ASSERT_TRUE(image && highlighted);
        EXPECT_EQ(image->animatedImageFrameCount(), gif->animatedImageFrameCount());
        EXPECT_EQ(image->animatedImageLoopCount(), gif->animatedImageLoopCount());
        EXPECT_EQ(highlighted->animatedImageFrameCount(), apng->animatedImageFrameCount());
        // Durations and pixels are compared frame by frame; equal frame counts alone would not
        // show a wrong order or damaged frames.
        for (size_t i = 0; i < gif->animatedImageFrameCount(); ++i) {
            EXPECT_EQ(image->animatedImageDurationAtIndex(i), gif->animatedImageDurationAtIndex(i)) << i;
            EXPECT_EQ(pixelsOf(image->animatedImageFrameAtIndex(i)->CGImage()).rgba,
                      pixelsOf(gif->animatedImageFrameAtIndex(i)->CGImage()).rgba)
                << i;
        }

        auto window = makeShownWindow();
        window->addSubview(copy);
        // Entering the window makes the auto-play decision, so the restored flag can be read from
        // the result.
        EXPECT_EQ(copy->isAnimating(), c.autoPlay);
        if (!c.autoPlay) copy->startAnimating();
        EXPECT_TRUE(copy->isAnimating());
        const size_t first = copy->currentAnimatedImageIndex();
        // Ticks until the index moves or the count runs out. Stopping at the first change keeps a
        // loop from coming back to the starting index unseen, and the sample's frame durations
        // need not be known.
        auto tick = [&](int ticks) {
            for (int i = 0; i < ticks && copy->currentAnimatedImageIndex() == first; ++i) {
                runUntil([&] { return !copy->player()->isFetching(); });
                advance(1.0 / 60);
            }
        };
        // The clock does not turn in the tracking mode, so one second passes without a change.
        // Moving the link to the common modes then lets the same view play.
        if (c.mode != NSRunLoopCommonModes) {
            tick(60);
            EXPECT_EQ(copy->currentAnimatedImageIndex(), first) << "its link runs only in the restored mode";
            copy->setRunloopMode(NSRunLoopCommonModes);
        }
        // At most two seconds; the loop ends early as soon as another frame is current.
        tick(120);
        EXPECT_NE(copy->currentAnimatedImageIndex(), first) << "the decoded view plays on the clock";
    }
}
