/*
 * Plays an animated image by decoding ahead in the background and showing frames on display link
 * ticks. Setting an image resets the playback state, starting unpauses the link, and each tick
 * runs step(), which takes the next frame from buffer_ and queues a fetch when frames are still
 * wanted. The fetch decodes on a serial queue and puts its frames into buffer_, which both sides
 * touch only under lock_; the counters they share are atomic. Memory warnings and the move to the
 * background shrink the buffer to the next frame.
 */
#include "imagekit/codec/ZQAnimatedImagePlayer.h"

#include <unistd.h>

#include <random>

#include "imagekit/codec/UIImage+ZQImageCoder.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"

RT_REGISTER(ZQAnimatedImagePlayer);
RT_CLASS_DEFINED(ZQAnimatedImagePlayer)

// Decodes the next frames into the player's buffer; the player is held weakly.
class ZQAnimatedImagePlayer::FetchOperation : public NSOperation {
public:
    std::weak_ptr<ZQAnimatedImagePlayer> player;
    size_t nextIndex = 0;
    std::shared_ptr<ZQAnimatedImage> image;

    // Each fetch decodes one frame more than the one before, up to the maximum, so the buffer
    // grows gradually instead of stalling the start.
    void main() override {
        auto p = player.lock();
        if (!p || isCancelled()) return;
        int32_t incr = ++p->incrBufferCount_;
        // Only reached after a memory warning, which sets the count far below zero. When it has
        // climbed back to 0, the limit is worked out again from the memory free by then.
        if (incr == 0) p->calcMaxBufferCount(image->animatedImageBytesPerFrame());
        if (incr > int32_t(p->maxBufferCount_.load())) {
            incr = int32_t(p->maxBufferCount_.load());
            p->incrBufferCount_ = incr;
        }
        // While the count is negative, a fetch still decodes one frame so that playback can go on.
        size_t n = size_t(std::max(incr, 1));
        size_t idx = nextIndex;
        size_t total = p->totalFrameCount_.load();
        p.reset();  // no strong hold while decoding
        for (size_t i = 0; i < n; ++i, ++idx) {
            // Reading ahead wraps around: from index 4 of 5 the next frame to decode is 0.
            if (idx >= total) idx = 0;
            if (isCancelled()) break;
            // The player is looked up anew for each frame, so a fetch stops early once its player
            // is gone.
            auto owner = player.lock();
            if (!owner) break;
            bool buffered;
            {
                // The lock covers only the lookup. Decoding happens outside it, or a tick on the
                // main thread would have to wait for a whole frame.
                std::lock_guard lock(owner->lock_);
                buffered = owner->buffer_.count(idx) > 0;
            }
            if (buffered) continue;
            auto frame = image->animatedImageFrameAtIndex(idx);
            if (frame) frame = UIImage_ZQImageCoder::ZQ_imageByDecoded(frame);
            // Decoding takes time, and a cancel may have arrived meanwhile; the frame is then
            // dropped rather than put into a buffer that was emptied for another image or
            // position.
            if (isCancelled()) break;
            std::lock_guard lock(owner->lock_);
            // A frame that failed to decode is stored as null. The tick then finds an entry and
            // moves on instead of waiting for this index forever.
            owner->buffer_[idx] = frame;
        }
    }
};

std::shared_ptr<ZQAnimatedImagePlayer> ZQAnimatedImagePlayer::create() {
    auto player = make<ZQAnimatedImagePlayer>();
    // The blocks hold the player weakly, so being registered does not keep it alive.
    std::weak_ptr<ZQAnimatedImagePlayer> weak = player;
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserverSelectorNameObject(
        player,
        [weak](const NSNotification&) {
            if (auto p = weak.lock()) p->didReceiveMemoryWarning();
        },
        UIApplicationDidReceiveMemoryWarningNotification);
    center->addObserverSelectorNameObject(
        player,
        [weak](const NSNotification&) {
            if (auto p = weak.lock()) p->didEnterBackground();
        },
        UIApplicationDidEnterBackgroundNotification);
    // Tells the destructor that there are registrations to remove.
    player->observing_ = true;
    return player;
}

ZQAnimatedImagePlayer::~ZQAnimatedImagePlayer() {
    if (requestQueue_) requestQueue_->cancelAllOperations();
    if (observing_) NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (!link_) return;
    // A fetch may drop the last reference on the request queue; the link
    // belongs to the main run loop's thread.
    if (NSThread::isMainThread()) link_->invalidate();
    else dispatch_async(dispatch_get_main_queue(), [link = link_] { link->invalidate(); });
}

// setCurrentIndex sends the notifications for this key by hand, so the automatic ones are switched
// off to avoid sending them twice.
bool ZQAnimatedImagePlayer::automaticallyNotifiesObserversForKey(std::string_view key) const {
    return key != "currentAnimatedImageIndex" && NSObject::automaticallyNotifiesObserversForKey(key);
}

void ZQAnimatedImagePlayer::setCurrentIndex(size_t index) {
    // Observers hear only of real changes; setting the same index again is silent.
    if (curIndex_.load() == index) return;
    willChangeValueForKey("currentAnimatedImageIndex");
    curIndex_ = index;
    didChangeValueForKey("currentAnimatedImageIndex");
}

size_t ZQAnimatedImagePlayer::bufferedFrameCount() const {
    std::lock_guard lock(lock_);
    return buffer_.size();
}

// An empty mode attaches the link to no run loop, so it does not tick. Before the link exists the
// mode is only remembered, and resetAnimated applies it. The old mode is needed for the removal,
// so it is overwritten last.
void ZQAnimatedImagePlayer::setRunloopMode(const std::string& mode) {
    if (mode == runloopMode_) return;
    if (link_) {
        if (!runloopMode_.empty()) link_->removeFromRunLoopForMode(NSRunLoop::mainRunLoop(), runloopMode_);
        if (!mode.empty()) link_->addToRunLoopForMode(NSRunLoop::mainRunLoop(), mode);
    }
    runloopMode_ = mode;
}

// The budget is the smaller of 20% of all memory and 60% of the free memory. With 2,000,000,000
// bytes in total and 100,000,000 free that is 60,000,000, or 15 frames of 4,000,000 bytes.
size_t ZQAnimatedImagePlayer::bufferCountFor(size_t bytesPerFrame, uint64_t maxBufferSize, int64_t total,
                                             int64_t free) {
    double bytes = bytesPerFrame ? double(bytesPerFrame) : 1024.0;
    int64_t max = int64_t(std::min(double(total) * 0.2, double(free) * 0.6));
    // An unknown amount arrives as -1 and makes the budget negative; it is raised to 10 MiB here,
    // enough for 2 such frames.
    max = std::max<int64_t>(max, 10 * 1024 * 1024);
    // The caller's limit is applied after the floor and may go below it. Zero means no limit.
    if (maxBufferSize && uint64_t(max) > maxBufferSize) max = int64_t(maxBufferSize);
    // At least one frame is allowed however large it is, and at most 512 however small.
    double count = std::clamp(double(max) / bytes, 1.0, 512.0);
    return size_t(count);
}

void ZQAnimatedImagePlayer::calcMaxBufferCount(size_t bytesPerFrame) {
    auto profile = DeviceProfile::shared();
    uint64_t physical = profile ? profile->physicalMemory() : 0;
    int64_t total = physical && physical <= uint64_t(INT64_MAX) ? int64_t(physical) : -1;
    long pages = ::sysconf(_SC_AVPHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    int64_t free = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : -1;
    maxBufferCount_ = bufferCountFor(bytesPerFrame, maxBufferSize_.load(), total, free);
}

// Brings playback back to frame 0 with no animation attached. Callers set the new animation
// afterwards, because this clears everything they would have set.
void ZQAnimatedImagePlayer::resetAnimated() {
    if (!link_) {
        // The queue and the link are made together, so a link implies a queue. One operation at a
        // time means that two fetches never decode the same frames side by side.
        requestQueue_ = NSOperationQueue::create();
        requestQueue_->setMaxConcurrentOperationCount(1);
        std::weak_ptr<ZQAnimatedImagePlayer> weak = std::static_pointer_cast<ZQAnimatedImagePlayer>(shared_from_this());
        // The link holds the player weakly; otherwise the two would keep each other alive.
        link_ = CADisplayLink::displayLinkWithBlock([weak](const std::shared_ptr<CADisplayLink>& link) {
            if (auto p = weak.lock()) p->step(link->duration());
        });
        if (!runloopMode_.empty()) link_->addToRunLoopForMode(NSRunLoop::mainRunLoop(), runloopMode_);
        link_->setPaused(true);
    }
    // Fetches are cancelled before the buffer is emptied, so that a running one notices before it
    // stores its next frame.
    requestQueue_->cancelAllOperations();
    {
        std::lock_guard lock(lock_);
        if (!buffer_.empty()) {
            // Many decoded frames are freed off the main thread.
            auto old = std::make_shared<std::map<size_t, std::shared_ptr<UIImage>>>(std::move(buffer_));
            buffer_.clear();
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), [old] { old->clear(); });
        }
    }
    link_->setPaused(true);
    time_ = 0;
    setCurrentIndex(0);
    animated_.reset();
    curFrame_.reset();
    curLoop_ = totalLoop_ = 0;
    // One rather than zero, because the count is used as a divisor when the next index is
    // computed.
    totalFrameCount_ = 1;
    loopEnd_ = bufferMiss_ = restartedAtEnd_ = false;
    incrBufferCount_ = 0;
}

// Turns the frame's rectangle into fractions of the image size: (50, 0, 50, 50) in an image of 100
// x 50 becomes (0.5, 0, 0.5, 1). Parts outside the image are cut off. A missing rectangle, an
// image of almost no size or an empty intersection selects the whole image.
void ZQAnimatedImagePlayer::applyContentsRect(size_t index) {
    CGRect unit = CGRectMake(0, 0, 1, 1);
    CGRect rect = unit;
    if (auto given =
            animated_ ? animated_->animatedImageContentsRectAtIndex(index) : rt::Optional<CGRect>(rt::notImplemented);
        given.isImplemented() && image_) {
        CGSize size = image_->size();
        if (size.width > 0.01 && size.height > 0.01) {
            CGRect r = given.value();
            r = CGRectMake(r.origin.x / size.width, r.origin.y / size.height, r.size.width / size.width,
                           r.size.height / size.height);
            r = CGRectIntersection(r, unit);
            if (!CGRectIsNull(r) && !CGRectIsEmpty(r)) rect = r;
        }
    }
    curContentsRect_ = rect;
}

void ZQAnimatedImagePlayer::setImage(std::shared_ptr<UIImage> image) {
    if (image == image_) return;
    stopAnimating();
    // Needed when a still image replaces an animation: the branch for stills below returns without
    // a reset of its own.
    if (link_) resetAnimated();
    curFrame_.reset();
    image_ = std::move(image);
    auto animated = std::dynamic_pointer_cast<ZQAnimatedImage>(image_);
    size_t frames = animated ? animated->animatedImageFrameCount() : 0;
    if (frames >= 2 && animated->animatedImageContentsRectAtIndex(0).isImplemented()) {
        hasContentsRect_ = true;
    } else {
        hasContentsRect_ = false;
        curContentsRect_ = CGRectMake(0, 0, 1, 1);
    }
    // Nothing to animate: the image is its own current frame, and no link or queue is created for
    // it.
    if (frames < 2) {
        curFrame_ = image_;
        redraw();
        return;
    }
    // Must come before the assignments below, since it clears the animation, the loop count and
    // the frame total.
    resetAnimated();
    animated_ = animated;
    // The image itself serves as frame 0 until the first tick that advances. Playback waits for
    // startAnimating.
    curFrame_ = image_;
    if (hasContentsRect_) applyContentsRect(0);
    totalLoop_ = animated->animatedImageLoopCount();
    totalFrameCount_ = frames;
    calcMaxBufferCount(animated->animatedImageBytesPerFrame());
    redraw();
}

void ZQAnimatedImagePlayer::startAnimating() {
    if (!animated_ || !link_ || !link_->isPaused()) return;
    curLoop_ = 0;
    // Ended on the last frame: the wrap to the first frame begins the loops
    // anew rather than counting as the first one done.
    restartedAtEnd_ = loopEnd_;
    loopEnd_ = false;
    link_->setPaused(false);
    playing_ = true;
}

// Index and buffered frames are kept, so a later start continues from the frame on show.
void ZQAnimatedImagePlayer::stopAnimating() {
    if (requestQueue_) requestQueue_->cancelAllOperations();
    if (link_) link_->setPaused(true);
    playing_ = false;
}

void ZQAnimatedImagePlayer::step(double frameDuration) {
    auto image = animated_;
    if (!image) return;
    if (loopEnd_) {
        stopAnimating();
        return;
    }
    size_t total = totalFrameCount_.load();
    size_t next = (curIndex_.load() + 1) % total;
    // After a miss the delay of the current frame has already been served and the loop already
    // counted, so this tick only looks again for the missing frame.
    if (!bufferMiss_) {
        time_ += frameDuration;
        double delay = image->animatedImageDurationAtIndex(curIndex_.load());
        if (time_ < delay) return;
        // The remainder is carried over to keep the average pace: with ticks of 0.016 s and a
        // delay of 0.1 s the seventh tick reaches 0.112, and 0.012 s count towards the next frame.
        time_ -= delay;
        if (next == 0 && restartedAtEnd_) {
            restartedAtEnd_ = false;
        } else if (next == 0) {
            ++curLoop_;
            // A total of 0 loops forever. Otherwise playback stops here before the index changes,
            // so the last frame stays on show.
            if (totalLoop_ != 0 && curLoop_ >= totalLoop_) {
                loopEnd_ = true;
                stopAnimating();
                redraw();
                return;
            }
        }
        // A late tick never skips a frame.
        time_ = std::min(time_, image->animatedImageDurationAtIndex(next));
    }
    bool full = false, found = false;
    std::shared_ptr<UIImage> frame;
    {
        std::lock_guard lock(lock_);
        auto it = buffer_.find(next);
        if (it != buffer_.end()) {
            found = true;
            frame = it->second;
            // A sliding window while the whole animation does not fit.
            if (uint32_t(incrBufferCount_.load()) < total) buffer_.erase(it);
            // Once all frames are in the buffer no more fetches are queued, and the animation runs
            // from memory.
            full = buffer_.size() >= total;
        }
    }
    bufferMiss_ = !found;
    if (found) {
        setCurrentIndex(next);  // observers hear of it outside the lock
        curFrame_ = frame;
        if (hasContentsRect_) applyContentsRect(next);
        // After a hit the fetch begins behind the frame now shown; after a miss next is unchanged,
        // so the missing frame is decoded first.
        next = (next + 1) % total;
    }
    if (!bufferMiss_) redraw();
    // Only an idle queue gets a new fetch, so ticks faster than the decoder do not pile up work.
    if (!full && requestQueue_->operationCount() == 0) {
        auto fetch = make<FetchOperation>();
        fetch->player = std::static_pointer_cast<ZQAnimatedImagePlayer>(shared_from_this());
        fetch->nextIndex = next;
        fetch->image = image;
        requestQueue_->addOperation(fetch);
    }
}

// An index out of range, the current index or an image without animation is ignored. The jump
// changes state that ticks use, so it runs on the main thread: at once if already there, otherwise
// posted, with the player held until it has run.
void ZQAnimatedImagePlayer::setCurrentAnimatedImageIndex(size_t index) {
    if (!animated_ || index >= totalFrameCount_.load() || index == curIndex_.load()) return;
    auto jump = [self = std::static_pointer_cast<ZQAnimatedImagePlayer>(shared_from_this()), index] {
        self->requestQueue_->cancelAllOperations();
        {
            std::lock_guard lock(self->lock_);
            self->buffer_.clear();
        }
        self->setCurrentIndex(index);
        // The frame is taken straight from the image, since the buffer has just been emptied.
        self->curFrame_ = self->animated_ ? self->animated_->animatedImageFrameAtIndex(index) : nullptr;
        if (self->hasContentsRect_) self->applyContentsRect(index);
        // The frame jumped to gets its full delay, without time left over from the previous one.
        self->time_ = 0;
        self->loopEnd_ = self->bufferMiss_ = self->restartedAtEnd_ = false;
        self->redraw();
    };
    if (NSThread::isMainThread()) jump();
    else dispatch_async(dispatch_get_main_queue(), jump);
}

void ZQAnimatedImagePlayer::keepOnlyNextFrame() {
    std::lock_guard lock(lock_);
    // With index 4 of 5 the frame to keep is 0. The lower bound of 1 avoids a division by zero.
    size_t next = (curIndex_.load() + 1) % std::max<size_t>(1, totalFrameCount_.load());
    auto keep = buffer_.find(next);
    std::shared_ptr<UIImage> frame;
    // Presence is tracked apart from the pointer, because a frame that failed to decode is stored
    // as null and must stay in the buffer too.
    bool had = keep != buffer_.end();
    if (had) frame = keep->second;
    buffer_.clear();
    if (had) buffer_[next] = frame;
}

void ZQAnimatedImagePlayer::didReceiveMemoryWarning() {
    // Without a queue nothing was ever animated, so there is nothing to free.
    if (!requestQueue_) return;
    requestQueue_->cancelAllOperations();
    std::weak_ptr<ZQAnimatedImagePlayer> weak = std::static_pointer_cast<ZQAnimatedImagePlayer>(shared_from_this());
    // The queue is serial, so this block runs after a fetch in progress has ended; that fetch can
    // neither change the count nor refill the buffer afterwards.
    requestQueue_->addOperationWithBlock([weak] {
        auto p = weak.lock();
        if (!p) return;
        // One generator per thread needs no lock. The random part lets players warned together
        // reach zero at different times: from -60 it takes 60 fetches, from -179 it takes 179.
        static thread_local std::mt19937 random{std::random_device{}()};
        // The next 60 to 179 fetches decode one frame each before the buffer is sized again.
        p->incrBufferCount_ = -60 - int32_t(random() % 120);
        p->keepOnlyNextFrame();
    });
}

// Frees the frames on the calling thread straight away and leaves the fetch count alone, so
// reading ahead continues at its former size after the return.
void ZQAnimatedImagePlayer::didEnterBackground() {
    if (!requestQueue_) return;
    requestQueue_->cancelAllOperations();
    keepOnlyNextFrame();
}
