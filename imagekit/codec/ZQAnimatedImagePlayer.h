// ZQAnimatedImagePlayer: the view-free core of the animated image view. It
// plays an image that conforms to ZQAnimatedImage frame by frame on a display
// link, with frames decoded ahead on a background queue into a buffer whose
// size follows the device's memory; the view only shows currentFrame() (and
// its contents rectangle) when the player asks it to redraw.
//
// Frames are never skipped (a late tick still shows each frame once); when a
// frame is not decoded in time the current one stays and no time is lost; a
// frame that cannot be made is buffered as a null marker (currentFrame() is
// then null for its turn and the view keeps what it shows). A memory warning
// trims the buffer to the next frame and grows it again one frame per fetch;
// entering the background trims it too. Starting again after the last loop
// plays all the loops again from the first frame.
//
// Threads: every public operation and the ticks run on the main thread;
// fetches run one at a time on the player's own operation queue. The display
// link holds the player weakly; teardown invalidates the link.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "imagekit/codec/ZQImage.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/graphics/CADisplayLink.h"

class ZQAnimatedImagePlayer : public NSObject {
    RT_CLASS_DECLARED(ZQAnimatedImagePlayer, NSObject)
public:
    // A player observing the memory-warning and did-enter-background notifications.
    static std::shared_ptr<ZQAnimatedImagePlayer> create();
    ZQAnimatedImagePlayer() = default;
    ~ZQAnimatedImagePlayer() override;

    // Plays `image` when it conforms to ZQAnimatedImage with 2 or more frames;
    // anything else is shown still. Resets the playback.
    void setImage(std::shared_ptr<UIImage> image);
    std::shared_ptr<UIImage> image() const { return image_; }
    bool isAnimated() const { return animated_ != nullptr; }

    // A running animation is not restarted; one that played its loops to the
    // end plays them all again.
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return playing_; }

    // Observable ("currentAnimatedImageIndex", announced by hand).
    size_t currentAnimatedImageIndex() const { return curIndex_.load(); }
    // Jumps when the index is valid and differs from the current one.
    void setCurrentAnimatedImageIndex(size_t index);
    // The frame to show: the image itself until the first tick; null for a frame that could not be made.
    std::shared_ptr<UIImage> currentFrame() const { return curFrame_; }
    // The frame's unit-square contents rectangle, for images that give one.
    CGRect currentContentsRect() const { return curContentsRect_; }
    bool hasContentsRect() const { return hasContentsRect_; }

    // Called when the view should show currentFrame() (main thread).
    void setRedraw(std::function<void()> redraw) { redraw_ = std::move(redraw); }
    std::string runloopMode() const { return runloopMode_; }
    void setRunloopMode(const std::string& mode);
    // An upper bound of the buffer in bytes; 0 is none. Read at the next sizing.
    uint64_t maxBufferSize() const { return maxBufferSize_.load(); }
    void setMaxBufferSize(uint64_t bytes) { maxBufferSize_ = bytes; }
    size_t maxBufferCount() const { return maxBufferCount_.load(); }
    size_t bufferedFrameCount() const;
    // A fetch is queued or decoding.
    bool isFetching() const { return requestQueue_ && requestQueue_->operationCount() > 0; }

    // Frames that fit: the smaller of 20 % of the memory and 60 % of the free
    // memory (at least 10 MB, at most maxBufferSize when set), per frame of
    // `bytesPerFrame` (1024 when 0), within 1..512. total and free are -1 when unknown.
    static size_t bufferCountFor(size_t bytesPerFrame, uint64_t maxBufferSize, int64_t totalMemory, int64_t freeMemory);

    void didReceiveMemoryWarning();
    void didEnterBackground();

    bool automaticallyNotifiesObserversForKey(std::string_view key) const override;

private:
    class FetchOperation;
    void resetAnimated();
    void step(double frameDuration);
    // Also called on the request queue, hence the image's frame size as an argument.
    void calcMaxBufferCount(size_t bytesPerFrame);
    void setCurrentIndex(size_t index);
    void applyContentsRect(size_t index);
    void keepOnlyNextFrame();
    void redraw() {
        if (redraw_) redraw_();
    }

    std::shared_ptr<UIImage> image_;
    std::shared_ptr<ZQAnimatedImage> animated_;
    mutable std::mutex lock_;
    std::map<size_t, std::shared_ptr<UIImage>> buffer_;  // nullptr: a frame that could not be made
    std::shared_ptr<NSOperationQueue> requestQueue_;
    std::shared_ptr<CADisplayLink> link_;
    double time_ = 0;
    std::shared_ptr<UIImage> curFrame_;
    std::atomic<size_t> curIndex_{0};
    std::atomic<size_t> totalFrameCount_{1};
    bool loopEnd_ = false;
    size_t curLoop_ = 0, totalLoop_ = 0;
    bool restartedAtEnd_ = false;  // the next wrap to frame 0 starts the first loop
    bool bufferMiss_ = false;
    std::atomic<size_t> maxBufferCount_{1};
    std::atomic<int32_t> incrBufferCount_{0};
    CGRect curContentsRect_{{0, 0}, {1, 1}};
    bool hasContentsRect_ = false;
    bool playing_ = false;
    std::string runloopMode_ = "kCFRunLoopCommonModes";
    std::atomic<uint64_t> maxBufferSize_{0};
    std::function<void()> redraw_;
    bool observing_ = false;
};
