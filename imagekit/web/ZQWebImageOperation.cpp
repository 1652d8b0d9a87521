/*
 * Loads one image: looks in the memory cache, then on disk, then opens a connection, and reports
 * the outcome through the completion block. The network thread drives the steps and receives the
 * connection's calls, while disk reads, the final decode, the transform and cache writes run on a
 * small set of serial queues. One recursive lock guards the state, and steps that come back from
 * another thread check the cancelled flag again. A started load ends through finish(), through
 * cancel() followed by cancelOperation(), or in the destructor. A counted connection leaves the
 * activity count at the place where it is dropped.
 */
#include "imagekit/web/ZQWebImageOperation.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "imagekit/cache/ZQInitError.h"
#include "imagekit/codec/UIImage+ZQImageCoder.h"
#include "imagekit/codec/UIImage+ZQWebImage.h"
#include "imagekit/codec/ZQImage.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/CADisplayLink.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/net/NSURLError.h"
#include "platform/net/SecTrust.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(ZQWebImageOperation);
RT_CLASS_DEFINED(ZQWebImageOperation)

namespace {

// Holds the operation weakly for the connection, which keeps its delegate:
// the connection never keeps the operation alive. A call for an operation
// that is gone answers as nothing would (no credential storage, no caching).
class ZQWebImageWeakProxy : public NSURLConnectionDataDelegate {
public:
    explicit ZQWebImageWeakProxy(std::weak_ptr<ZQWebImageOperation> target) : target_(std::move(target)) {}

    bool connectionShouldUseCredentialStorage(NSURLConnection&) override {
        auto t = target_.lock();
        return t && t->connectionShouldUseCredentialStorage();
    }
    void connectionWillSendRequestForAuthenticationChallenge(
        NSURLConnection&, std::shared_ptr<NSURLAuthenticationChallenge> challenge) override {
        // With the operation gone, the challenge is cancelled rather than left open, since the
        // connection waits for an answer.
        if (auto t = target_.lock()) t->connectionWillSendRequestForAuthenticationChallenge(challenge);
        else if (challenge && challenge->sender()) challenge->sender()->cancelAuthenticationChallenge(*challenge);
    }
    std::shared_ptr<NSCachedURLResponse> connectionWillCacheResponse(
        NSURLConnection&, std::shared_ptr<NSCachedURLResponse> proposed) override {
        auto t = target_.lock();
        return t ? t->connectionWillCacheResponse(proposed) : nullptr;
    }
    void connectionDidReceiveResponse(NSURLConnection&, std::shared_ptr<NSURLResponse> response) override {
        if (auto t = target_.lock()) t->connectionDidReceiveResponse(response);
    }
    void connectionDidReceiveData(NSURLConnection&, const Value& data) override {
        if (auto t = target_.lock()) t->connectionDidReceiveData(data);
    }
    void connectionDidFinishLoading(NSURLConnection&) override {
        if (auto t = target_.lock()) t->connectionDidFinishLoading();
    }
    void connectionDidFailWithError(NSURLConnection&, const Value& error) override {
        if (auto t = target_.lock()) t->connectionDidFailWithError(error);
    }

private:
    std::weak_ptr<ZQWebImageOperation> target_;
};

// Holds the operation's lock for a scope. The lock has to be recursive: setters, finish() and the
// caller's blocks run while an outer method already holds it.
struct Locked {
    explicit Locked(NSRecursiveLock& l) : lock(l) { lock.lock(); }
    ~Locked() { lock.unlock(); }
    NSRecursiveLock& lock;
};

std::vector<dispatch_queue_t>& decodeQueues() {
    // Never destroyed: a decode may still be queued while the process exits.
    static NeverDestroyed<std::vector<dispatch_queue_t>> queues([] {
        long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
        // The clamp covers a failed sysconf as well as large machines: -1 gives 1 queue, 6 gives
        // 6, 64 gives 16. There is at least one, which the modulo in imageQueue needs.
        size_t n = size_t(std::clamp<long>(processors, 1, 16));
        auto attr = dispatch_queue_attr_make_with_qos_class(DISPATCH_QUEUE_SERIAL, QOS_CLASS_UTILITY, 0);
        std::vector<dispatch_queue_t> made;
        // Each queue is serial, so n is also the most decodes that run at the same time.
        for (size_t i = 0; i < n; ++i) made.push_back(dispatch_queue_create("com.velquin.image.decode", attr));
        return made;
    }());
    return *queues;
}

// URLs that failed, by their text, for the life of the process.
struct FailedURLs {
    std::mutex mutex;
    std::unordered_set<std::string> urls;
};
FailedURLs& failedURLs() {
    static NeverDestroyed<FailedURLs> list;  // lives as long as the process
    return *list;
}

// A value that is not a URL is ignored here, and isFailedURL answers false for it.
void addFailedURL(const Value& url) {
    if (!url.isURL()) return;
    std::lock_guard lock(failedURLs().mutex);
    failedURLs().urls.insert(url.absoluteString());
}

Value errorWithDescription(const char* domain, int64_t code, const char* description) {
    return Value::error(domain, code, D({{NSLocalizedDescriptionKey, description}}));
}

// Blocks sent here run one at a time on a single thread, so the loading steps and the connection's
// calls do not overlap each other.
void onNetworkThread(std::function<void()> block) {
    performOnThread(ZQWebImageOperation::networkThread(), std::move(block), false, {NSDefaultRunLoopMode});
}

bool isFileURL(const Value& url) { return url.isURL() && NSURL::isFileURL(url); }

}  // namespace

// --- process-wide resources ------------------------------------------------------------------

std::shared_ptr<NSThread> ZQWebImageOperation::networkThread() {
    // The pointer is allocated and never freed, so the thread object outlives the destruction of
    // statics at exit.
    static const std::shared_ptr<NSThread>& thread =
        *new std::shared_ptr<NSThread>(NSThread::startRunLoopThread("com.velquin.webimage.request"));
    return thread;
}

dispatch_queue_t ZQWebImageOperation::imageQueue() {
    static std::atomic<uint32_t> counter{0};
    auto& queues = decodeQueues();
    // Round robin: with 4 queues, successive calls get queue 1, 2, 3, 0, 1. When the counter
    // passes its 32-bit range it starts again at 0, which the modulo takes without trouble.
    uint32_t next = ++counter;
    return queues[next % queues.size()];
}

size_t ZQWebImageOperation::decodeQueueCount() { return decodeQueues().size(); }

bool ZQWebImageOperation::isFailedURL(const Value& url) {
    if (!url.isURL()) return false;
    std::lock_guard lock(failedURLs().mutex);
    return failedURLs().urls.count(url.absoluteString()) > 0;
}

// --- creation and state ----------------------------------------------------------------------

std::shared_ptr<ZQWebImageOperation> ZQWebImageOperation::init() {
    throw ZQInitError(
        "ZQWebImageOperation init error",
        "ZQWebImageOperation must be initialized with a request. Use the designated initializer to init.");
}

std::shared_ptr<ZQWebImageOperation> ZQWebImageOperation::initWithRequest(
    std::shared_ptr<NSURLRequest> request, ZQWebImageOptions options, std::shared_ptr<ZQImageCache> cache,
    std::string cacheKey, ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform,
    ZQWebImageCompletionBlock completion) {
    if (!request) return nullptr;
    auto op = make<ZQWebImageOperation>();
    // Reads request before the next line moves it into request_; in the other order the pointer
    // would be null here.
    op->cacheKey_ = cacheKey.empty() ? request->URL().absoluteString() : std::move(cacheKey);
    op->request_ = std::move(request);
    op->options_ = options;
    op->cache_ = std::move(cache);
    op->progress_ = std::move(progress);
    op->transform_ = std::move(transform);
    op->completion_ = std::move(completion);
    return op;
}

// Reached while still executing if the last owner lets go in mid-load, for example while a decode
// queue's block holds the operation only weakly. No shared pointer can be made from here, so
// nothing hops to the network thread: the connection is dropped, the count lowered and the
// cancelled report sent in place.
ZQWebImageOperation::~ZQWebImageOperation() {
    Locked hold(lock_);
    endBackgroundTask();
    if (executing_) {
        cancelled_ = true;
        finished_ = true;
        if (connection_) {
            connection_->cancel();
            if (countsActivity()) ZQWebImageManager::decrementNetworkActivityCount();
            connection_.reset();
        }
        if (completion_) completion_(nullptr, url(), ZQWebImageSourceNone, ZQWebImageStageCancelled, Value());
    }
}

bool ZQWebImageOperation::automaticallyNotifiesObserversForKey(std::string_view key) const {
    // The setters below send their own will/did pairs, and cancel() leaves the isCancelled notice
    // to the base class; automatic notices would repeat them.
    if (key == "isExecuting" || key == "isFinished" || key == "isCancelled") return false;
    return NSOperation::automaticallyNotifiesObserversForKey(key);
}

// A call that changes nothing sends no notice, so whoever watches the key sees each change once.
// The same holds for setFinished.
void ZQWebImageOperation::setExecuting(bool b) {
    Locked hold(lock_);
    if (executing_ == b) return;
    willChangeValueForKey("isExecuting");
    executing_ = b;
    didChangeValueForKey("isExecuting");
}

void ZQWebImageOperation::setFinished(bool b) {
    Locked hold(lock_);
    if (finished_ == b) return;
    willChangeValueForKey("isFinished");
    finished_ = b;
    didChangeValueForKey("isFinished");
}

bool ZQWebImageOperation::isExecuting() const {
    Locked hold(lock_);
    return executing_;
}

bool ZQWebImageOperation::isFinished() const {
    Locked hold(lock_);
    return finished_;
}

bool ZQWebImageOperation::isCancelled() const {
    Locked hold(lock_);
    return cancelled_;
}

std::shared_ptr<NSURLResponse> ZQWebImageOperation::response() const {
    Locked hold(lock_);
    return response_;
}

std::shared_ptr<NSURLCredential> ZQWebImageOperation::credential() const {
    Locked hold(lock_);
    return credential_;
}

// Read when a challenge arrives, so it belongs before the start, as the manager does it.
void ZQWebImageOperation::setCredential(std::shared_ptr<NSURLCredential> credential) {
    Locked hold(lock_);
    credential_ = std::move(credential);
}

std::string ZQWebImageOperation::description() const {
    Locked hold(lock_);
    return NSStringWithFormat("<%@: %p  executing:%@ finished:%@ cancelled:%@>", className(),
                              static_cast<const void*>(this), executing_ ? "YES" : "NO", finished_ ? "YES" : "NO",
                              cancelled_ ? "YES" : "NO");
}

// The same test guards the increment and the decrements, which keeps them paired. File URLs are
// left out.
bool ZQWebImageOperation::countsActivity() const {
    return !isFileURL(url()) && (options_ & ZQWebImageOptionNetworkIndicator);
}

// The callers hold the lock, so the completion block runs under it. Being recursive, the lock
// still lets the block call back into this operation on the same thread.
void ZQWebImageOperation::report(const std::shared_ptr<UIImage>& image, ZQWebImageSource source, ZQWebImageStage stage,
                                 const Value& error) {
    if (completion_) completion_(image, url(), source, stage, error);
}

// Executing goes down before finished goes up, so no observer sees an operation that is both.
// Callers report first, so the completion has already run when isFinished changes.
void ZQWebImageOperation::finish() {
    setExecuting(false);
    setFinished(true);
    endBackgroundTask();
}

void ZQWebImageOperation::endBackgroundTask() {
    Locked hold(lock_);
    // Resetting the id makes later calls do nothing: finish(), cancelOperation() and the
    // destructor may all come here for one task.
    if (taskID_ == ZQSharedApplication::kInvalidTask) return;
    ZQSharedApplication::endBackgroundTask(taskID_);
    taskID_ = ZQSharedApplication::kInvalidTask;
}

void ZQWebImageOperation::start() {
    Locked hold(lock_);
    started_ = true;
    // Cancelled before it was started. A queue waits for isFinished even then, so it is set here,
    // and the cancelled report follows from the network thread.
    if (cancelled_) {
        auto me = self();
        onNetworkThread([me] { me->cancelOperation(); });
        setFinished(true);
        return;
    }
    // A second start, or one that comes before the operation is ready, does nothing.
    if (!isReady() || finished_ || executing_) return;
    if (!request_) {
        setFinished(true);
        report(nullptr, ZQWebImageSourceNone, ZQWebImageStageFinished,
               errorWithDescription(NSURLErrorDomain, NSURLErrorFileDoesNotExist, "request in nil"));
        return;
    }
    setExecuting(true);
    // The strong reference in the block keeps the operation alive until startOperation has run.
    auto me = self();
    onNetworkThread([me] { me->startOperation(); });
    if ((options_ & ZQWebImageOptionBackgroundTask) && ZQSharedApplication::isAvailable() &&
        taskID_ == ZQSharedApplication::kInvalidTask) {
        // Weak, so that the expiry handler does not prolong the operation's life. When the time
        // runs out the load is cancelled, and cancelOperation ends the task.
        std::weak_ptr<ZQWebImageOperation> weak = me;
        taskID_ = ZQSharedApplication::beginBackgroundTask([weak] {
            if (auto op = weak.lock()) {
                op->cancel();
                op->setFinished(true);
            }
        });
    }
}

// Flips the state at once on the calling thread, while closing the connection and sending the
// cancelled report are left to cancelOperation on the network thread. Further calls return early
// and send nothing.
void ZQWebImageOperation::cancel() {
    Locked hold(lock_);
    if (cancelled_) return;
    // Set before the base class sends its notices, since isCancelled() answers from this field.
    cancelled_ = true;
    NSOperation::cancel();  // the isCancelled (and isReady) notices
    if (executing_) {
        setExecuting(false);
        auto me = self();
        onNetworkThread([me] { me->cancelOperation(); });
    }
    // An operation that has not started stays unfinished; start() finishes it when its turn comes.
    if (started_) setFinished(true);
}

void ZQWebImageOperation::cancelOperation() {
    Locked hold(lock_);
    // There is no connection when the cancel came during a cache look-up or after the download;
    // the report below still goes out.
    if (connection_) {
        if (countsActivity()) ZQWebImageManager::decrementNetworkActivityCount();
        connection_->cancel();
        connection_.reset();
    }
    report(nullptr, ZQWebImageSourceNone, ZQWebImageStageCancelled, Value());
    endBackgroundTask();
}

// --- loading ---------------------------------------------------------------------------------

void ZQWebImageOperation::startOperation() {
    // No report here: the cancel that set the flag has queued its own.
    if (isCancelled()) return;
    // Either option skips both look-ups, in memory and on disk.
    if (cache_ && !(options_ & (ZQWebImageOptionSystemURLCache | ZQWebImageOptionRefreshCache))) {
        if (auto image = cache_->getImageForKeyWithType(cacheKey_, ZQImageCacheTypeMemory)) {
            // The look-up ran without the lock, so a cancel may have come in between. The image is
            // then dropped and cancelOperation does the reporting.
            Locked hold(lock_);
            if (!cancelled_) {
                report(image, ZQWebImageSourceMemory, ZQWebImageStageFinished, Value());
                finish();
            }
            return;
        }
        if (!(options_ & ZQWebImageOptionSkipDiskCache)) {
            // Weak while waiting for a decode queue, strong once the block runs: nothing is read
            // from disk for an operation that has been let go of.
            std::weak_ptr<ZQWebImageOperation> weak = self();
            dispatch_async(imageQueue(), [weak] {
                auto op = weak.lock();
                if (!op || op->isCancelled()) return;
                auto image = op->cache_->getImageForKeyWithType(op->cacheKey_, ZQImageCacheTypeDisk);
                if (image) {
                    // Puts the disk image into memory too, without its bytes, so that the next
                    // load of this key can end at the memory look-up.
                    op->cache_->setImageImageDataForKeyWithType(image, Value(), op->cacheKey_, ZQImageCacheTypeMemory);
                    onNetworkThread([op, image] { op->didReceiveImageFromDiskCache(image); });
                } else {
                    onNetworkThread([op] { op->startRequest(); });
                }
            });
            return;
        }
    }
    auto me = self();
    onNetworkThread([me] { me->startRequest(); });
}

void ZQWebImageOperation::didReceiveImageFromDiskCache(const std::shared_ptr<UIImage>& image) {
    Locked hold(lock_);
    if (cancelled_) return;
    if (image) {
        report(image, ZQWebImageSourceDisk, ZQWebImageStageFinished, Value());
        finish();
    } else {
        startRequest();
    }
}

void ZQWebImageOperation::startRequest() {
    if (isCancelled()) return;
    // Comes after the cache look-ups, so a listed URL still gets an image that the cache holds.
    // The refusal opens no connection.
    if ((options_ & ZQWebImageOptionBlacklistFailures) && isFailedURL(url())) {
        Locked hold(lock_);
        if (!cancelled_) {
            report(
                nullptr, ZQWebImageSourceNone, ZQWebImageStageFinished,
                errorWithDescription(NSURLErrorDomain, NSURLErrorFileDoesNotExist, "Failed to load URL, blacklisted."));
            finish();
        }
        return;
    }
    if (isFileURL(url())) {
        std::error_code ec;
        auto size = std::filesystem::file_size(NSURL::path(url()), ec);
        // A file's size is known up front and is kept when the response announces a length of 0;
        // -1 means that it could not be read.
        expectedSize_ = ec ? -1 : int64_t(size);
    }
    Locked hold(lock_);
    if (cancelled_) return;
    // The connection keeps its delegate, so it gets the weak proxy; with the operation itself the
    // two would hold each other.
    connection_ =
        NSURLConnection::connectionWithRequestDelegate(request_, std::make_shared<ZQWebImageWeakProxy>(self()));
    // Counted only once the connection exists, because each decrement is tied to dropping
    // connection_.
    if (connection_ && countsActivity()) ZQWebImageManager::incrementNetworkActivityCount();
}

// --- connection callbacks (network thread) ----------------------------------------------------

bool ZQWebImageOperation::connectionShouldUseCredentialStorage() { return shouldUseCredentialStorage(); }

void ZQWebImageOperation::connectionWillSendRequestForAuthenticationChallenge(
    std::shared_ptr<NSURLAuthenticationChallenge> challenge) {
    // The order of the answers matters: server trust first, then a challenge that already failed
    // once, then the stored credential. Without a sender there is nobody to answer.
    auto sender = challenge ? challenge->sender() : nullptr;
    if (!sender) return;
    auto space = challenge->protectionSpace();
    if (space->authenticationMethod() == NSURLAuthenticationMethodServerTrust) {
        // Whatever the options, an invalid certificate (chain or host) is refused: -1202.
        SecTrustRef trust = space->serverTrust();
        // A null trust stops the chain at its first test and counts as not trusted. The SSL policy
        // carries the protection space's host, so the evaluation covers the name along with the
        // chain.
        bool trusted = trust &&
                       SecTrustSetPolicies(trust, {SecPolicyCreateSSL(true, space->host())}) == errSecSuccess &&
                       SecTrustEvaluateWithError(trust, nullptr);
        if (!trusted) sender->rejectProtectionSpaceAndContinueWithChallenge(*challenge);
        else if (options_ & ZQWebImageOptionTrustAnyCertificate)
            sender->useCredentialForAuthenticationChallenge(NSURLCredential::credentialForTrust(trust), *challenge);
        else sender->performDefaultHandlingForAuthenticationChallenge(*challenge);
        return;
    }
    // An earlier answer was turned down, and offering the same credential again would only repeat
    // that.
    if (challenge->previousFailureCount() > 0) {
        sender->continueWithoutCredentialForAuthenticationChallenge(*challenge);
        return;
    }
    // The credential belongs to the request's own host and port, never to one it was sent on to.
    std::string scheme = NSURL::scheme(url()).value_or("");
    // A URL that names no port gets the default of its scheme, 443 for https and 80 otherwise,
    // because the protection space is compared by number.
    int port = NSURL::port(url()).value_or(scheme == "https" ? 443 : 80);
    auto credential = this->credential();
    if (credential && space->host() == NSURL::host(url()).value_or("") && space->port() == port)
        sender->useCredentialForAuthenticationChallenge(credential, *challenge);
    else sender->continueWithoutCredentialForAuthenticationChallenge(*challenge);
}

std::shared_ptr<NSCachedURLResponse> ZQWebImageOperation::connectionWillCacheResponse(
    std::shared_ptr<NSCachedURLResponse> proposed) {
    // Null keeps the response out of the system's URL cache unless the load asked for that cache.
    return options_ & ZQWebImageOptionSystemURLCache ? proposed : nullptr;
}

void ZQWebImageOperation::failOverLimit() {
    {
        Locked hold(lock_);
        // Cancelled but not reset: connectionDidFailWithError must still find the connection, or
        // the activity count would not go down.
        if (connection_) connection_->cancel();
    }
    connectionDidFailWithError(NSURLErrorMake(NSURLErrorDataLengthExceedsMaximum, url()));
}

void ZQWebImageOperation::connectionDidReceiveResponse(std::shared_ptr<NSURLResponse> response) {
    Locked hold(lock_);
    response_ = response;
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    // These end the load with the HTTP status as the error code, for example 404. A 304 is among
    // them because it brings no body to decode.
    if (http && (http->statusCode() > 399 || http->statusCode() == 304)) {
        Value error = Value::error(NSURLErrorDomain, http->statusCode());
        if (connection_) connection_->cancel();
        connectionDidFailWithError(error);
        return;
    }
    int64_t length = response ? response->expectedContentLength() : -1;
    // A length of 0 keeps the earlier value, such as the file size from startRequest; a negative
    // one becomes -1, unknown.
    if (length != 0) expectedSize_ = length < 0 ? -1 : length;
    if (expectedSize_ > maxBodyBytes_) return failOverLimit();
    Bytes buffer;
    // An unknown length (-1) reserves nothing, and 5,000 reserves 5,000. An announced length above
    // the limit has already ended the load, so it cannot cause a large allocation.
    buffer.reserve(size_t(std::clamp<int64_t>(expectedSize_, 0, maxBodyBytes_)));
    // A further response starts with an empty buffer, so the bytes of an earlier one are dropped.
    data_ = Value::data(std::move(buffer), true);
    if (progress_ && !cancelled_) progress_(0, expectedSize_);
}

void ZQWebImageOperation::connectionDidReceiveData(const Value& chunk) {
    Locked hold(lock_);
    if (cancelled_) return;
    if (!data_.isData()) data_ = Value::data(Bytes(), true);
    if (chunk.isData()) {
        Bytes* bytes = data_.mutableBytes();
        // Tested before appending, so the buffer does not grow past the limit even if no length,
        // or a smaller one, was announced. With a limit of 100 and 90 bytes held, a chunk of 10 is
        // taken and one of 11 fails the load.
        if (int64_t(bytes->size() + chunk.bytes().size()) > maxBodyBytes_) return failOverLimit();
        bytes->insert(bytes->end(), chunk.bytes().begin(), chunk.bytes().end());
    }
    // The block may cancel the operation from inside; progressiveDecode looks at the flag again
    // before it reports.
    if (progress_ && !cancelled_) progress_(int64_t(data_.bytes().size()), expectedSize_);
    if (!completion_ || !(options_ & (ZQWebImageOptionProgressive | ZQWebImageOptionProgressiveBlur))) return;
    progressiveDecode(chunk.bytes().size());
}

// Partial images while the bytes arrive, paced on the media clock; in blurred
// mode only for progressive JPEG and interlaced PNG, once a new scan arrived.
void ZQWebImageOperation::progressiveDecode(size_t chunkLength) {
    // A chunk of 16 bytes or fewer starts no decode; its bytes stay in data_ and count the next
    // time.
    if (chunkLength <= 16) return;
    // A chunk that carries nearly the whole body needs no partial image, as the final one is close
    // behind: with 10,000 bytes expected, a chunk of 9,950 is passed over.
    if (expectedSize_ > 0 && double(chunkLength) >= double(expectedSize_) * 0.99) return;
    if (progressiveIgnored_) return;
    bool blur = options_ & ZQWebImageOptionProgressiveBlur;
    double now = CACurrentMediaTime();
    // The timestamp moves only when a partial image is reported, so an attempt that gave none can
    // be repeated with the next chunk.
    if (now - lastProgressiveDecodeTimestamp_ < (blur ? 0.4 : 0.2)) return;
    if (!progressiveDecoder_) progressiveDecoder_ = std::make_shared<ZQImageDecoder>(GraphicsMainScreenScale());
    // A copy, since data_ goes on growing while the decoder works from what it was given.
    progressiveDecoder_->updateData(data_.copy(), false);
    if (cancelled_) return;
    ZQImageType type = progressiveDecoder_->type();
    bool unusable = type == ZQImageTypeUnknown || type == ZQImageTypeWebP ||
                    (blur && type != ZQImageTypeJPEG && type != ZQImageTypePNG);
    if (unusable) {
        progressiveDecoder_.reset();
        // Holds for the rest of the load: later chunks leave at the check above and no decoder is
        // made again.
        progressiveIgnored_ = true;
        return;
    }
    if (progressiveDecoder_->frameCount() == 0) return;
    // Plain mode reports the first frame as far as it has come. With both options set, the blurred
    // mode wins.
    if (!blur) {
        auto frame = progressiveDecoder_->frameAtIndex(0, true);
        if (frame && frame->image && !cancelled_) {
            report(frame->image, ZQWebImageSourceNetwork, ZQWebImageStagePartial, Value());
            lastProgressiveDecodeTimestamp_ = now;
        }
        return;
    }
    if (type == ZQImageTypeJPEG) {
        if (!progressiveDetected_) {
            Value jfif = progressiveDecoder_->framePropertiesAtIndex(0)[kCGImagePropertyJFIFDictionary];
            // A baseline JPEG fills in from top to bottom and has no coarse whole picture to blur,
            // so it gets no partial images in this mode.
            if (!jfif[kCGImagePropertyJFIFIsProgressive].boolValue()) {
                progressiveIgnored_ = true;
                progressiveDecoder_.reset();
                return;
            }
            progressiveDetected_ = true;
        }
        // Only after a new start-of-scan marker: a whole further scan may have come.
        const Bytes& bytes = data_.bytes();
        size_t length = bytes.size(), scanned = progressiveScannedLength_;
        if (length < scanned + 7) return;
        bool found = false;
        for (size_t i = scanned; i < length - 4; ++i)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
                found = true;
                break;
            }
        progressiveScannedLength_ = length;
        if (!found || cancelled_) return;
    } else if (!progressiveDetected_) {
        // Interlacing is checked once. After that, each chunk that passes the pacing goes straight
        // on to the frame, as a PNG has no scan marker to wait for.
        Value png = progressiveDecoder_->framePropertiesAtIndex(0)[kCGImagePropertyPNGDictionary];
        if (!png[kCGImagePropertyPNGInterlaceType].boolValue()) {
            progressiveIgnored_ = true;
            progressiveDecoder_.reset();
            return;
        }
        progressiveDetected_ = true;
    }
    auto frame = progressiveDecoder_->frameAtIndex(0, true);
    if (!frame || !frame->image || cancelled_) return;
    CGImageRef cg = frame->image->CGImage();
    if (!cg || cg->width() == 0 || cg->height() == 0) return;
    // The bottom-right pixel into a 1 x 1 bitmap: not there yet while transparent.
    auto probe = CGBitmapContextCreate(nullptr, 1, 1, 8, 0, ZQImageDeviceRGB(), kCGImageAlphaPremultipliedFirst);
    if (!probe) return;
    // Shifts the picture left until its last column covers the bitmap: a width of 200 starts at x
    // = -199. The origin is at the bottom, so y = 0 picks the last row. Alpha comes first in the
    // pixel, hence byte 0 in the test below.
    CGContextDrawImage(probe, CGRectMake(1 - double(cg->width()), 0, double(cg->width()), double(cg->height())), cg);
    if (auto* pixel = static_cast<const uint8_t*>(CGBitmapContextGetData(probe)); pixel && pixel[0] == 0) return;
    ++progressiveDisplayCount_;
    double length = double(data_.bytes().size());
    // The blur fades as bytes arrive. With the size known, the radius is about 45 near the start
    // (32 * (1 / 0.6 - 0.25)), about 7.2 at half and about 0.9 at the end. With the size unknown,
    // it is 32, then 16, then about 10.7 for successive partial images.
    double radius = expectedSize_ > 0 ? 32 * (1 / (3 * length / double(expectedSize_) + 0.6) - 0.25)
                                      : 32.0 / double(progressiveDisplayCount_);
    auto blurred = UIImage_ZQWebImage::ZQ_imageByBlurRadiusTintColorTintModeSaturationMaskImage(
        frame->image, radius, nullptr, kCGBlendModeNormal, 1.0, nullptr);
    if (blurred && !cancelled_) {
        report(blurred, ZQWebImageSourceNetwork, ZQWebImageStagePartial, Value());
        lastProgressiveDecodeTimestamp_ = now;
    }
}

void ZQWebImageOperation::connectionDidFinishLoading() {
    Locked hold(lock_);
    // Whoever drops a counted connection takes it out of the activity count.
    bool hadConnection = connection_ != nullptr;
    connection_.reset();
    if (hadConnection && countsActivity()) ZQWebImageManager::decrementNetworkActivityCount();
    if (cancelled_) return;
    // Weak again: if the last owner lets go before the decode begins, the destructor sends the
    // cancelled report and nothing is decoded.
    std::weak_ptr<ZQWebImageOperation> weak = self();
    dispatch_async(imageQueue(), [weak] {
        if (auto op = weak.lock()) op->decodeDownloaded();
    });
}

// Runs on a decode queue and takes the lock just to copy the bytes and to read the cancelled flag,
// so cancel() and the state getters do not wait for a decode or for the caller's transform.
void ZQWebImageOperation::decodeDownloaded() {
    Value data;
    {
        Locked hold(lock_);
        data = data_.isData() ? data_.copy() : Value::data(Bytes());
    }
    double scale = GraphicsMainScreenScale();
    bool decode = !(options_ & ZQWebImageOptionNoDecode);
    std::shared_ptr<UIImage> image;
    bool animated = false;
    // The usual path may give an animated image. FirstFrameOnly decodes frame 0 alone and leaves
    // animated false.
    if (!(options_ & ZQWebImageOptionFirstFrameOnly)) {
        auto kit = ZQImage::imageWithDataScale(data, scale);
        image = kit;
        if (image && decode) image = UIImage_ZQImageCoder::ZQ_imageByDecoded(image);
        animated = kit && kit->animatedImageFrameCount() > 1;
    } else if (auto decoder = ZQImageDecoder::decoderWithData(data, scale)) {
        auto frame = decoder->frameAtIndex(0, decode);
        if (frame) image = frame->image;
    }
    // The downloaded bytes go to the cache only when they stand for the image as it is.
    ZQImageType type = ZQImageDetectType(data);
    // A JPEG or PNG, or a GIF or WebP with several frames, keeps its bytes. A one-frame GIF, or an
    // animated one loaded with FirstFrameOnly, goes to the cache as an image alone.
    bool keep = (type == ZQImageTypeJPEG || type == ZQImageTypePNG) ||
                (animated && (type == ZQImageTypeGIF || type == ZQImageTypeWebP));
    Value bytes = keep ? data : Value();
    if (isCancelled()) return;
    if (image && transform_) {
        auto transformed = transform_(image, url());
        // If the transform gives another image, or none, the downloaded bytes no longer match it.
        // They are dropped, so that the cache does not keep them next to a picture they do not
        // show.
        if (transformed != image) bytes = Value();
        image = transformed;
        if (isCancelled()) return;
    }
    // Strong from here on, so that the result is not lost on its way to the network thread.
    auto me = self();
    onNetworkThread([me, image, bytes] { me->didReceiveImageFromWeb(image, bytes); });
}

void ZQWebImageOperation::didReceiveImageFromWeb(const std::shared_ptr<UIImage>& image, const Value& bytes) {
    Locked hold(lock_);
    if (cancelled_) return;
    if (cache_ && (image || (options_ & ZQWebImageOptionRefreshCache))) {
        // The block captures the cache, key and image, not the operation, so the write goes
        // through even when the operation is gone. It is only queued here: the report below does
        // not wait for it.
        auto cache = cache_;
        std::string key = cacheKey_;
        unsigned type = options_ & ZQWebImageOptionSkipDiskCache ? ZQImageCacheTypeMemory : ZQImageCacheTypeAll;
        dispatch_async(imageQueue(), [cache, image, bytes, key, type] {
            cache->setImageImageDataForKeyWithType(image, bytes, key, type);
        });
    }
    data_ = Value();
    Value error;
    if (!image) {
        error = errorWithDescription("com.velquin.image", -1, "Web image decode fail.");
        if (options_ & ZQWebImageOptionBlacklistFailures) {
            // The first failed decode reports -1 and lists the URL. Another load of the same URL
            // that was already under way then fails as a listed one.
            if (isFailedURL(url()))
                error = errorWithDescription(NSURLErrorDomain, NSURLErrorFileDoesNotExist,
                                             "Failed to load URL, blacklisted.");
            else addFailedURL(url());
        }
    }
    report(image, ZQWebImageSourceNetwork, ZQWebImageStageFinished, error);
    finish();
}

void ZQWebImageOperation::connectionDidFailWithError(const Value& error) {
    Locked hold(lock_);
    // After a cancel the report and the connection belong to cancelOperation, so a late failure
    // changes nothing.
    if (cancelled_) return;
    // Listed before the report: a caller that tries again from its completion finds it listed.
    if (options_ & ZQWebImageOptionBlacklistFailures) {
        int64_t code = error.code();
        // No network, a timeout, a lost connection or a cancelled log-in says nothing about the
        // URL itself, so it is not listed and a later try may go ahead.
        if (code != NSURLErrorNotConnectedToInternet && code != NSURLErrorCancelled && code != NSURLErrorTimedOut &&
            code != NSURLErrorUserCancelledAuthentication && code != NSURLErrorNetworkConnectionLost)
            addFailedURL(url());
    }
    report(nullptr, ZQWebImageSourceNone, ZQWebImageStageFinished, error);
    bool hadConnection = connection_ != nullptr;
    connection_.reset();
    data_ = Value();
    if (hadConnection && countsActivity()) ZQWebImageManager::decrementNetworkActivityCount();
    finish();
}
