// The animated image view's core, ticked by its display link on the virtual clock.
#include "imagekit/codec/ZQAnimatedImagePlayer.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "imagekit/codec/CodecTestSupport.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/testing/PlatformTest.h"

using namespace codectest;
namespace images = sandbox::images;

namespace {

// An animation of tiny frames whose decoding the test controls: a gate holds
// frame decoding back, and one frame may fail.
class GatedAnimation : public UIImage, public ZQAnimatedImage {
public:
    // Builds each frame as a 2x2 PNG whose bytes are all 10 * i + 1, so frame 0 holds 1, frame 1
    // holds 11 and frame 7 holds 71, which keeps the frames apart. At least one frame is needed,
    // because the object takes its own picture from frame 0.
    GatedAnimation(size_t frames, double duration, size_t loops) : frames_(frames), duration_(duration), loops_(loops) {
        frameImages_.resize(frames);
        for (size_t i = 0; i < frames; ++i) {
            sandbox::Pixels p(2, 2);
            for (auto& b : p.rgba) b = uint8_t(10 * i + 1);
            frameImages_[i] = UIImage::imageWithData(dataOf(images::encodePNG(p)), 1);
        }
        // The animation is itself an image, and the player shows that image until the first tick,
        // so it carries the first frame's picture.
        initWithCGImage(frameImages_[0]->CGImage(), 1, UIImageOrientationUp);
    }
    size_t animatedImageFrameCount() override { return frames_; }
    size_t animatedImageLoopCount() override { return loops_; }
    size_t animatedImageBytesPerFrame() override { return 16; }
    // Blocks the calling thread while the gate is closed. The player's fetches run on its own
    // queue, so a closed gate stalls decoding while the main thread keeps ticking.
    std::shared_ptr<UIImage> animatedImageFrameAtIndex(size_t index) override {
        std::unique_lock lock(mutex_);
        // The wait gives up mutex_ while it sleeps, which lets open() take it, and the predicate
        // lets a call pass at once when the gate is already open.
        cv_.wait(lock, [&] { return open_; });
        ++decoded_;
        return index == failing_ ? nullptr : frameImages_[index];
    }
    double animatedImageDurationAtIndex(size_t) override { return duration_; }

    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    // The lock is released before the notify, so a woken decoder does not run straight into a held
    // mutex.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // Set this before the player gets the animation, since a fetch reads the index from another
    // thread. The default, SIZE_MAX, matches no frame.
    void failAt(size_t index) { failing_ = index; }
    std::shared_ptr<UIImage> frame(size_t i) const { return frameImages_[i]; }

private:
    size_t frames_;
    double duration_;
    size_t loops_;
    size_t failing_ = SIZE_MAX;
    std::vector<std::shared_ptr<UIImage>> frameImages_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = true;
    int decoded_ = 0;
};

// Fixture that owns a player and logs the current index at each redraw, so a test can compare the
// order of frames shown with the one it expects.
class ZQAnimatedImagePlayerTest : public PlatformTest {
protected:
    // Advances frame by frame (1/60 s), letting each tick's fetch finish
    // before the next tick, so every frame is decoded in time.
    void play(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            advance(1.0 / 60);
            runUntil([&] { return !player->isFetching(); });
        }
    }
    // The distinct indices shown, in order.
    std::vector<size_t> shownFrames() const {
        // Neighbouring repeats are merged because one frame may be redrawn more than once: 0, 0,
        // 1, 1, 0 becomes 0, 1, 0. A later return to a frame still counts.
        std::vector<size_t> frames;
        for (size_t i : shown)
            if (frames.empty() || frames.back() != i) frames.push_back(i);
        return frames;
    }
    // Declared before the player, so it is destroyed after it and the redraw callback does not
    // outlive the list it appends to.
    std::vector<size_t> shown;  // the index at each redraw
    std::shared_ptr<ZQAnimatedImagePlayer> player = [this] {
        auto p = ZQAnimatedImagePlayer::create();
        // The callback reaches the player through the fixture. Capturing p would make the player
        // own a callback that owns the player, and it would never be freed.
        p->setRedraw([this] { shown.push_back(player ? player->currentAnimatedImageIndex() : 0); });
        return p;
    }();
};

}  // namespace

TEST_F(ZQAnimatedImagePlayerTest, StillImagesDoNotPlay) {
    auto still = ZQImage::imageWithData(dataOf(images::named("opaque.png").bytes));
    player->setImage(still);
    EXPECT_FALSE(player->isAnimated());
    EXPECT_EQ(player->currentFrame(), still);
    player->startAnimating();
    EXPECT_FALSE(player->isAnimating());
    player->setImage(UIImage::imageWithData(dataOf(images::named("anim.gif").bytes), 1));
    EXPECT_FALSE(player->isAnimated()) << "a platform image is not a ZQAnimatedImage";
}

TEST_F(ZQAnimatedImagePlayerTest, LoopsTwiceAndStopsOnTheLastFrame) {
    auto animation = std::make_shared<GatedAnimation>(3, 0.05, 2);
    player->setImage(animation);
    ASSERT_TRUE(player->isAnimated());
    player->startAnimating();
    // Two loops of three 0.05 s frames last 0.3 s, and 60 ticks cover a full second, so the
    // animation has ended well before the checks.
    play(60);
    EXPECT_FALSE(player->isAnimating());
    EXPECT_EQ(player->currentAnimatedImageIndex(), 2u);
    EXPECT_EQ(shownFrames(), (std::vector<size_t>{0, 1, 2, 0, 1, 2})) << "two loops, frames in order";
    // With the first run cleared, the list must begin with 0, which also shows that the last frame
    // is not drawn again on restart.
    shown.clear();
    player->startAnimating();
    EXPECT_TRUE(player->isAnimating()) << "starting again plays the loops again";
    play(60);
    EXPECT_FALSE(player->isAnimating());
    EXPECT_EQ(player->currentAnimatedImageIndex(), 2u);
    EXPECT_EQ(shownFrames(), (std::vector<size_t>{0, 1, 2, 0, 1, 2})) << "both loops again, from the first frame";
}

TEST_F(ZQAnimatedImagePlayerTest, ShortFramesAreNeverSkipped) {
    // A tick of 1/60 s spans about sixteen of these 1 ms frames, so a player that caught up with
    // the clock would jump over some.
    auto animation = std::make_shared<GatedAnimation>(5, 0.001, 1);
    player->setImage(animation);
    player->startAnimating();
    play(20);
    EXPECT_EQ(shownFrames(), (std::vector<size_t>{0, 1, 2, 3, 4})) << "one tick each";
}

TEST_F(ZQAnimatedImagePlayerTest, AFrameNotDecodedInTimeHoldsTheAnimation) {
    auto animation = std::make_shared<GatedAnimation>(4, 0.05, 0);
    animation->failAt(2);
    player->setImage(animation);
    player->startAnimating();
    play(8);
    // The target must differ from the current index, or the jump would be ignored, and must not be
    // 2, the frame that fails. From index 1 it goes to 3, from anywhere else to 1.
    size_t target = player->currentAnimatedImageIndex() == 1 ? 3 : 1;
    player->setCurrentAnimatedImageIndex(target);  // empties the buffer
    animation->close();
    // Ticks are advanced directly here, because play() waits for the fetch to finish and that
    // cannot happen while the gate is closed. Thirty ticks are 0.5 s, ten times a frame's
    // duration.
    for (int i = 0; i < 30; ++i) advance(1.0 / 60);
    EXPECT_EQ(player->currentAnimatedImageIndex(), target) << "the frame stays while the next is not decoded";
    animation->open();
    play(30);
    EXPECT_NE(player->currentAnimatedImageIndex(), target) << "and goes on once it is";
    // The frame that could not be made: no picture for its turn.
    bool sawMissing = false;
    // Steps one tick at a time, since the missing frame's turn lasts only a few ticks. A loop
    // takes 0.2 s, about 12 ticks, so 40 ticks pass index 2 more than once.
    for (int i = 0; i < 40 && !sawMissing; ++i) {
        play(1);
        sawMissing = player->currentAnimatedImageIndex() == 2 && !player->currentFrame();
    }
    EXPECT_TRUE(sawMissing);
}

TEST_F(ZQAnimatedImagePlayerTest, MemoryWarningsTrimTheBuffer) {
    auto animation = std::make_shared<GatedAnimation>(8, 0.05, 0);
    player->setImage(animation);
    player->startAnimating();
    play(40);
    // Without more than one buffered frame here, the checks after the warning would pass even if
    // nothing had been trimmed.
    ASSERT_GT(player->bufferedFrameCount(), 1u);
    // Stopped first, so that no further tick asks for frames while the trimmed buffer is being
    // checked.
    player->stopAnimating();
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidReceiveMemoryWarningNotification);
    EXPECT_TRUE(runUntil([&] { return player->bufferedFrameCount() <= 1; }));
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidEnterBackgroundNotification);
    EXPECT_LE(player->bufferedFrameCount(), 1u);
}

TEST_F(ZQAnimatedImagePlayerTest, JumpsOnlyToAnotherValidIndex) {
    auto animation = std::make_shared<GatedAnimation>(4, 0.05, 0);
    player->setImage(animation);
    // Counted after setImage(), so a redraw caused by setting the image is not mistaken for one
    // caused by the ignored jumps.
    size_t redraws = shown.size();
    player->setCurrentAnimatedImageIndex(0);
    player->setCurrentAnimatedImageIndex(9);
    EXPECT_EQ(shown.size(), redraws) << "the current index or one beyond the frames: nothing";
    player->setCurrentAnimatedImageIndex(3);
    EXPECT_EQ(player->currentAnimatedImageIndex(), 3u);
    // No tick has run, so the jump itself must have supplied the picture.
    EXPECT_EQ(player->currentFrame(), animation->frame(3));
}

// Results round down: 60 % of 1 GB is about 614 MB, which holds 9.6 frames of 64 MB and gives 9.
// The 4 MB limit gives 4 frames, not 10, so the caller's limit also overrides the 10 MB minimum.
TEST(ZQAnimatedImagePlayerSizing, BufferCountsFollowTheMemory) {
    const int64_t gb = 1ll << 30;
    struct Case {
        size_t bytesPerFrame;
        uint64_t maxBufferSize;
        int64_t total, free;
        size_t count;
    } cases[] = {
        {1 << 20, 0, 4 * gb, gb, 512},      // 0.6 GB of 1 MB frames: capped at 512
        {8 << 20, 0, 4 * gb, gb, 76},       // 614 MB / 8 MB
        {8 << 20, 0, 100 << 20, gb, 2},     // 20 % of 100 MB
        {8 << 20, 0, -1, -1, 1},            // unknown: 10 MB
        {0, 0, -1, -1, 512},                // 1024 bytes a frame
        {1 << 20, 4 << 20, 4 * gb, gb, 4},  // the view's own limit
        {64 << 20, 0, 4 * gb, gb, 9},
        {1u << 31, 0, 4 * gb, gb, 1},  // never below one
    };
    for (auto& c : cases)
        EXPECT_EQ(ZQAnimatedImagePlayer::bufferCountFor(c.bytesPerFrame, c.maxBufferSize, c.total, c.free), c.count)
            << c.bytesPerFrame << " " << c.total;
}
