/*
 * Connects a URL session to its callers. The manager creates tasks, keeps a delegate for each
 * under the task's identifier, and passes session callbacks to that delegate and to optional
 * blocks. The delegate gathers the body, tracks progress and, when the task ends, has the response
 * serialized on a concurrent queue before the completion handler runs and a notice is posted on
 * the main queue. Both classes come in two flavours: CR feeds progress from callbacks and can
 * remake its session, SDP observes the task's counters. A delegate must be registered before its
 * task runs, or early callbacks find no receiver.
 */
#include "http/URLSessionManager.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(CRURLSessionManagerTaskDelegate);
RT_REGISTER(SDPURLSessionManagerTaskDelegate);
RT_REGISTER(CRURLSessionManager);
RT_REGISTER(SDPURLSessionManager);

namespace {

// Key of the challenge error attached to a task (CR).
int challengeErrorSlot;
// The address serves as the key, so it cannot collide with another associated value whatever the
// int holds.
const void* const kChallengeErrorKey = &challengeErrorSlot;
// Context of the task delegate's own observations.
int progressContextToken;
// Compared by address in observeValue..., to tell the delegate's own observations from others
// registered on the same object.
void* const kProgressContext = &progressContextToken;

// Which progress a count is for.
constexpr bool kUpload = true;
constexpr bool kDownload = false;
// The task's counters that the SDP task delegate follows.
constexpr const char* kTaskCounterKeys[] = {"countOfBytesReceived", "countOfBytesExpectedToReceive", "countOfBytesSent",
                                            "countOfBytesExpectedToSend"};
// The task-hook announcements that a manager hears for each of its tasks, with
// the notification it posts for each.
constexpr std::pair<const char*, const char*> kTaskHookAnnouncements[] = {
    {kHTTPTaskHookSuspendNotification, kHTTPTaskDidSuspendNotification},
    {kHTTPTaskHookResumeNotification, kHTTPTaskDidResumeNotification},
};

// The callbacks receive the task by reference; blocks that run after the callback need this owning
// pointer. The task must already be held by a shared_ptr.
std::shared_ptr<NSURLSessionTask> strongTask(NSURLSessionTask& task) {
    return std::static_pointer_cast<NSURLSessionTask>(task.shared_from_this());
}

// The object is captured, so it lives until the main queue gets to the post, even if the caller
// has dropped it by then.
void postOnMain(std::string name, Value object) {
    dispatch_async(dispatch_get_main_queue(), [name = std::move(name), object] {
        NSNotificationCenter::defaultCenter()->postNotificationName(name, object);
    });
}

// Hands the completion block to the completion queue. Called from a block of
// `group`, which stays busy until it returns: an idle serial completion queue
// runs the block here, as its own (one thread wake-up less per request);
// otherwise it is queued in the group.
void completeOn(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    // The block is moved only after the first call has declined it; moved any earlier, it would be
    // empty when tried.
    if (!dispatch_run_here_if_idle(queue, block)) dispatch_group_async(group, queue, std::move(block));
}

// Works synchronously, which the download callbacks rely on: the platform keeps the temporary file
// only until the callback returns.
bool moveFile(const Value& from, const Value& to, Value* error) {
    return NSFileManager::defaultManager()->moveItemAtPathToPathError(NSURL::path(from), NSURL::path(to), error);
}

}  // namespace

// Outside the anonymous namespace: the manager's template lambdas carry it.
namespace http_detail {

// What the completion notice tells, kept as the task ends. Its userInfo is
// made on the main queue as it is posted, and only while someone observes
// the notice: most tasks have nobody listening.
struct CompletionNotice {
    // Wrapped as values only when the notice is posted.
    std::shared_ptr<NSObject> serializer;
    // Stays null for SDP, whose delegate does not fill it in.
    std::shared_ptr<NSObject> metrics;
    Value fileURL;
    Value data;
    Value object;
    Value error;

    // The serializer entry is written in every case, the others only when there is something to
    // tell. A file URL takes the place of the raw data, so a download moved to a destination
    // reports its path and no response data.
    Value userInfo() const {
        Value info = Value::mutableDictionary();
        info.set(kHTTPTaskCompleteResponseSerializerKey, Value(serializer));
        if (metrics) info.set(kHTTPTaskCompleteMetricsKey, Value(metrics));
        if (fileURL.isURL()) info.set(kHTTPTaskCompleteAssetPathKey, fileURL);
        else if (!data.isNil()) info.set(kHTTPTaskCompleteResponseDataKey, data);
        if (!object.isNil()) info.set(kHTTPTaskCompleteSerializedResponseKey, object);
        if (!error.isNil()) info.set(kHTTPTaskCompleteErrorKey, error);
        return info.copy();
    }
};

inline void announceCompletion(std::shared_ptr<NSURLSessionTask> task, CompletionNotice notice) {
    // Observers are looked for when the block runs, not when the task ends, so one added in
    // between still gets the notice. The captured task stays alive until then.
    dispatch_async(dispatch_get_main_queue(), [task = std::move(task), notice = std::move(notice)] {
        auto center = NSNotificationCenter::defaultCenter();
        if (center->hasObserversForName(kHTTPTaskDidCompleteNotification))
            center->postNotificationName(kHTTPTaskDidCompleteNotification, Value(task), notice.userInfo());
    });
}

}  // namespace http_detail

using http_detail::announceCompletion;
using http_detail::CompletionNotice;

// --- task delegate ------------------------------------------------------------------

template <class F>
URLSessionManagerTaskDelegateT<F>::URLSessionManagerTaskDelegateT() = default;

template <class F>
URLSessionManagerTaskDelegateT<F>::~URLSessionManagerTaskDelegateT() {
    // A task that outlives its delegate must not keep calling it.
    stopObserving(observedTask_.lock().get());
}

template <class F>
std::vector<std::pair<NSObject*, const char*>> URLSessionManagerTaskDelegateT<F>::observations(
    NSURLSessionTask* task) const {
    // With a task the list has six entries, four counters and two fractions; without one it has
    // the two fractions. Adding and removing both walk this list, so they must be given the same
    // task. The progress objects must already exist.
    std::vector<std::pair<NSObject*, const char*>> list;
    if (task)
        for (const char* key : kTaskCounterKeys) list.emplace_back(task, key);
    list.emplace_back(downloadProgress_.get(), "fractionCompleted");
    list.emplace_back(uploadProgress_.get(), "fractionCompleted");
    return list;
}

// Called with the progress lock held. Observations deliver outside the
// observed object's lock, and observeValue... never takes the progress
// lock, so holding it here orders nothing against a delivery.
template <class F>
void URLSessionManagerTaskDelegateT<F>::startObserving(const std::shared_ptr<NSURLSessionTask>& task) {
    for (auto [object, key] : observations(task.get()))
        object->addObserverForKeyPathOptionsContext(this, key, NSKeyValueObservingOptionNew, kProgressContext);
    // Held weakly, so that observing does not prolong the task's life; the destructor uses it to
    // find out what is left to detach.
    observedTask_ = task;
    observingProgress_ = true;
}

template <class F>
void URLSessionManagerTaskDelegateT<F>::stopObserving(NSURLSessionTask* task) {
    // Guards two cases: progress objects that were never made, whose pointers observations() would
    // list as null, and a second stop, for which the observers are already gone.
    if (!observingProgress_) return;
    for (auto [object, key] : observations(task)) object->removeObserverForKeyPathContext(this, key, kProgressContext);
    observedTask_.reset();
    observingProgress_ = false;
}

template <class F>
void URLSessionManagerTaskDelegateT<F>::setupProgressHandlers(const std::shared_ptr<NSURLSessionTask>& task,
                                                              bool resumable) {
    // An app may hold on to a progress object long after the request. The weak pointer keeps that
    // from holding the task too, and once the task is gone cancelling, pausing or resuming the
    // progress has no effect on it.
    std::weak_ptr<NSURLSessionTask> weak = task;
    for (auto& progress : {uploadProgress_, downloadProgress_}) {
        progress->setCancellable(true);
        progress->setCancellationHandler([weak] {
            if (auto t = weak.lock()) t->cancel();
        });
        progress->setPausable(true);
        progress->setPausingHandler([weak] {
            if (auto t = weak.lock()) t->suspend();
        });
        // Without a resuming handler a paused progress could not restart its task. Both callers in
        // the delegate pass true.
        if (resumable)
            progress->setResumingHandler([weak] {
                if (auto t = weak.lock()) t->resume();
            });
    }
}

template <class F>
std::shared_ptr<URLSessionManagerTaskDelegateT<F>> URLSessionManagerTaskDelegateT<F>::initWithTask(
    const std::shared_ptr<NSURLSessionTask>& task) {
    auto d = make<URLSessionManagerTaskDelegateT>();
    // Only the task is remembered here. The progress objects are made when a progress block was
    // given or when someone asks for them, which spares the other requests the cost.
    d->progressTask_ = task;
    return d;
}

template <class F>
std::shared_ptr<URLSessionManagerTaskDelegateT<F>> URLSessionManagerTaskDelegateT<F>::init() {
    return make<URLSessionManagerTaskDelegateT>();
}

// CR: the progress objects start at the counts reported so far and follow
// the callbacks. SDP: while set up for a task (where they are made), they
// start at its counters and follow them; before, at -1 and acting on no task.
template <class F>
void URLSessionManagerTaskDelegateT<F>::makeProgress() {
    std::lock_guard lock(progressMutex_);
    // Makes the call idempotent: both objects are created together under the lock, so testing one
    // of them is enough, and concurrent callers end up with the same pair.
    if (uploadProgress_) return;
    // The totals come from setCounts, which stores them even while no progress object exists. A CR
    // download that has received 300 of 1000 bytes when its progress is first asked for therefore
    // starts at 300 of 1000, not at zero.
    uploadProgress_ = NSProgress::progressWithTotalUnitCount(uploadTotal_);
    downloadProgress_ = NSProgress::progressWithTotalUnitCount(downloadTotal_);
    auto task = progressTask_.lock();
    if (task) setupProgressHandlers(task, true);
    if (isCR<F>()) {
        // Set before startObserving, so that catching up with earlier counts does not call the
        // progress blocks; they hear of the changes that follow.
        if (uploadDone_) uploadProgress_->setCompletedUnitCount(uploadDone_);
        if (downloadDone_) downloadProgress_->setCompletedUnitCount(downloadDone_);
        startObserving(nullptr);  // the progress objects only: counts come from the callbacks
        return;
    }
    // Without a task to follow, an SDP delegate keeps plain progress objects that nothing updates
    // until setupProgressForTask connects them.
    if (!followsTaskCounters_ || !task) return;
    // The counters so far, then their changes.
    uploadProgress_->setTotalUnitCount(task->countOfBytesExpectedToSend());
    uploadProgress_->setCompletedUnitCount(task->countOfBytesSent());
    downloadProgress_->setTotalUnitCount(task->countOfBytesExpectedToReceive());
    downloadProgress_->setCompletedUnitCount(task->countOfBytesReceived());
    // Comes last, so that copying the counters above is not reported to the progress blocks.
    startObserving(task);
}

template <class F>
std::shared_ptr<NSProgress> URLSessionManagerTaskDelegateT<F>::uploadProgress() {
    // makeProgress takes the lock itself and releases it again, so it has to run before the lock
    // is taken here.
    makeProgress();
    std::lock_guard lock(progressMutex_);
    return uploadProgress_;
}

template <class F>
std::shared_ptr<NSProgress> URLSessionManagerTaskDelegateT<F>::downloadProgress() {
    makeProgress();
    std::lock_guard lock(progressMutex_);
    return downloadProgress_;
}

// Records the counts for one direction and passes them on if its progress object exists. The
// counts are stored in either case, because makeProgress reads them when it creates the objects
// later. The CR callbacks for sending, receiving, writing and resuming all arrive here.
template <class F>
void URLSessionManagerTaskDelegateT<F>::setCounts(bool upload, int64_t total, int64_t completed) {
    std::shared_ptr<NSProgress> progress;
    {
        std::lock_guard lock(progressMutex_);
        (upload ? uploadTotal_ : downloadTotal_) = total;
        (upload ? uploadDone_ : downloadDone_) = completed;
        // The shared pointer is copied under the lock, so the object can be updated after the lock
        // is released.
        progress = upload ? uploadProgress_ : downloadProgress_;
    }
    // Outside the lock: the progress objects' observers (a progress block) hear the change.
    if (!progress) return;
    progress->setTotalUnitCount(total);
    progress->setCompletedUnitCount(completed);
}

// Connects the delegate to an SDP task along one of two paths. On first use no progress objects
// exist, and makeProgress creates and connects them. When a data task turns into a download task
// the objects already exist, perhaps in the hands of a caller, so the same objects get new totals,
// handlers and observations for the new task.
template <class F>
void URLSessionManagerTaskDelegateT<F>::setupProgressForTask(const std::shared_ptr<NSURLSessionTask>& task) {
    std::shared_ptr<NSProgress> upload, download;
    {
        std::lock_guard lock(progressMutex_);
        progressTask_ = task;
        followsTaskCounters_ = true;
        uploadTotal_ = task->countOfBytesExpectedToSend();
        downloadTotal_ = task->countOfBytesExpectedToReceive();
        upload = uploadProgress_;
        download = downloadProgress_;
    }
    // Made at once: they start at the task's counters, which only the thread
    // writing them (or one before the task runs) may read.
    if (!upload) return makeProgress();
    // Outside the lock: the progress objects' own observers hear the change.
    upload->setTotalUnitCount(task->countOfBytesExpectedToSend());
    download->setTotalUnitCount(task->countOfBytesExpectedToReceive());
    // Taken again because startObserving expects the progress lock to be held.
    std::lock_guard lock(progressMutex_);
    setupProgressHandlers(task, true);
    startObserving(task);
}

template <class F>
void URLSessionManagerTaskDelegateT<F>::cleanUpProgressForTask(const std::shared_ptr<NSURLSessionTask>& task) {
    // stopObserving changes the observation state, which this lock guards. The progress objects
    // themselves stay, so a caller holding one keeps the last counts.
    std::lock_guard lock(progressMutex_);
    followsTaskCounters_ = false;
    stopObserving(task.get());
}

template <class F>
void URLSessionManagerTaskDelegateT<F>::observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath,
                                                                                    NSObject* object,
                                                                                    const Value& change,
                                                                                    void* context) {
    // For SDP this method runs in two rounds. When countOfBytesReceived changes to 500 of 1000,
    // the first call sets the completed count of the download progress; that changes its
    // fractionCompleted to 0.5, and the second call then runs the progress block. CR observes the
    // fractions alone and has just the second round.
    if (context != kProgressContext) return;
    if (keyPath == "fractionCompleted") {
        // The block runs right here, on the thread that changed the count. Code that touches the
        // interface from it has to move to the main queue itself.
        if (object == downloadProgress_.get() && downloadProgressBlock) downloadProgressBlock(*downloadProgress_);
        else if (object == uploadProgress_.get() && uploadProgressBlock) uploadProgressBlock(*uploadProgress_);
        return;
    }
    if (!dynamic_cast<NSURLSessionTask*>(object)) return;
    // The new value is in the change because the observers were added with the option for new
    // values.
    int64_t value = change[NSKeyValueChangeNewKey].integerValue();
    if (keyPath == "countOfBytesReceived") downloadProgress_->setCompletedUnitCount(value);
    else if (keyPath == "countOfBytesExpectedToReceive") downloadProgress_->setTotalUnitCount(value);
    else if (keyPath == "countOfBytesSent") uploadProgress_->setCompletedUnitCount(value);
    else if (keyPath == "countOfBytesExpectedToSend") uploadProgress_->setTotalUnitCount(value);
}

template <class F>
void URLSessionManagerTaskDelegateT<F>::URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask& task,
                                                                         const Value& data) {
    // Done before the body is handled, so progress moves even for a chunk that is not kept. SDP
    // needs no call here, as it observes the task's counters.
    if constexpr (isCR<F>()) setCounts(kDownload, task.countOfBytesExpectedToReceive(), task.countOfBytesReceived());
    Bytes* bytes = mutableData_.mutableBytes();
    // Without a buffer there is nothing to gather into, and the chunk is ignored.
    if (!bytes) return;
    auto owner = manager.lock();
    // A limit of 0 means no limit, and the same holds once the manager is gone.
    const int64_t limit = owner ? owner->maximumResponseBytes() : 0;
    // Two tests: the announced length can end a task at its first chunk, and the gathered size
    // catches a response that announced no length or too small a one. With a limit of 1000 and 900
    // bytes kept, a chunk of 100 still fits, while one of 101 ends the task.
    if (limit > 0 && (task.countOfBytesExpectedToReceive() > limit ||
                      static_cast<int64_t>(bytes->size() + data.bytes().size()) > limit)) {
        // Nothing more is kept: the task ends as a failure of its own kind.
        overLimit_ = true;
        mutableData_ = Value();
        // Cancelling makes the session report a cancellation; overLimit_ lets the completion
        // replace it with the error for too much data.
        task.cancel();
        return;
    }
    bytes->insert(bytes->end(), data.bytes().begin(), data.bytes().end());
}

template <class F>
void URLSessionManagerTaskDelegateT<F>::URLSessionTaskDidSendBodyData(NSURLSessionTask& task, int64_t expected) {
    int64_t total = task.countOfBytesExpectedToSend();
    // A negative total means that the length is unknown. The manager's figure is used instead,
    // which may come from the Content-Length header: with a total of -1 and a header of 2048,
    // progress runs towards 2048.
    setCounts(kUpload, total >= 0 ? total : expected, task.countOfBytesSent());
}

template <class F>
void URLSessionManagerTaskDelegateT<F>::URLSessionDownloadTaskDidWriteData(int64_t totalWritten,
                                                                           int64_t totalExpected) {
    setCounts(kDownload, totalExpected, totalWritten);
}

template <class F>
void URLSessionManagerTaskDelegateT<F>::URLSessionDownloadTaskDidResumeAtOffset(int64_t offset, int64_t expectedTotal) {
    // The bytes from the earlier attempt count as done, so a download resumed at 400 of 1000
    // starts at 400 rather than at zero.
    setCounts(kDownload, expectedTotal, offset);
}

template <class F>
void URLSessionManagerTaskDelegateT<F>::URLSessionTaskDidFinishCollectingMetrics(
    std::shared_ptr<NSURLSessionTaskMetrics> metrics) {
    sessionTaskMetrics = std::move(metrics);
}

template <class F>
void URLSessionManagerTaskDelegateT<F>::URLSessionDownloadTaskDidFinishDownloadingToURL(NSURLSession& session,
                                                                                        NSURLSessionDownloadTask& task,
                                                                                        const Value& location) {
    // Cleared first, so that without a destination block the completion handler receives the
    // serialized object and not a file URL.
    downloadFileURL = Value();
    if (!downloadTaskDidFinishDownloading) return;
    downloadFileURL = downloadTaskDidFinishDownloading(session, task, location);
    // A block that returns no URL leaves the file where the session put it, and nothing is moved.
    if (!downloadFileURL.isURL()) return;
    Value error;
    if (!moveFile(location, downloadFileURL, &error)) {
        NSNotificationCenter::defaultCenter()->postNotificationName(
            kHTTPSessionDownloadTaskDidFailToMoveFileNotification, task.selfValue(), error.userInfo());
    } else if (isCR<F>()) {
        NSNotificationCenter::defaultCenter()->postNotificationName(
            kHTTPSessionDownloadTaskDidMoveFileSuccessfullyNotification, task.selfValue());
    }
}

// Ends the task's work: settles which error counts, takes the gathered body and the handler out of
// the delegate, and arranges the handler and the notice. The manager removes the delegate right
// after this call, so the blocks queued here own everything they need and do not refer back to the
// delegate.
template <class F>
void URLSessionManagerTaskDelegateT<F>::URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask& task,
                                                                           const Value& sessionError) {
    auto manager = this->manager.lock();
    Value error = sessionError;
    // The session reports only that the task was cancelled, so the real reason is put in its
    // place, together with the URL where the request is known.
    if (overLimit_) {
        auto request = task.originalRequest();
        error = NSURLErrorMake(NSURLErrorDataLengthExceedsMaximum, request ? request->URL() : Value());
    }
    if constexpr (isCR<F>()) {
        // A refused challenge also ends as a cancellation. The error stored on the task when the
        // challenge was answered takes precedence over both the session's error and the limit
        // error.
        Value challengeError = task.associatedValue(kChallengeErrorKey);
        if (!challengeError.isNil()) error = challengeError;
    }
    // Taken now, so replacing the manager's serializer later does not affect a task that has
    // already ended.
    auto serializer = manager ? manager->responseSerializer() : nullptr;
    // The gathered body is handed on, not copied: nothing else holds it.
    Value data;
    if (Bytes* bytes = mutableData_.mutableBytes()) data = Value::data(std::move(*bytes));
    // Drops the emptied buffer, since its bytes now belong to data.
    mutableData_ = Value();
    CompletionNotice notice;
    notice.serializer = serializer;
    if (isCR<F>()) notice.metrics = sessionTaskMetrics;
    notice.fileURL = downloadFileURL;
    notice.data = data;

    dispatch_queue_t queue = manager ? manager->completionQueue() : nullptr;
    // Without a manager, or with one that names no queue, handlers run on the main queue; the
    // group falls back to the shared one in the same way.
    if (!queue) queue = dispatch_get_main_queue();
    dispatch_group_t group = manager ? manager->completionGroup() : nullptr;
    if (!group) group = URLSessionManagerT<F>::sharedCompletionGroup();
    auto taskRef = strongTask(task);
    auto response = task.response();
    // Handed on, not copied: a task ends once, and each copy of the handler
    // copies the blocks it holds (an allocation apiece). The blocks below run
    // once, so they hand on what they hold in turn.
    auto completion = std::move(completionHandler);
    completionHandler = nullptr;
    Value fileURL = downloadFileURL;

    // Failed tasks skip the serializer: the handler is queued directly and gets a nil object with
    // the error. The body received so far is still in the notice.
    if (!error.isNil()) {
        notice.error = error;
        dispatch_group_async(group, queue,
                             [completion = std::move(completion), response = std::move(response), error,
                              taskRef = std::move(taskRef), notice = std::move(notice)]() mutable {
                                 if (completion) completion(response, Value(), error);
                                 announceCompletion(std::move(taskRef), std::move(notice));
                             });
        return;
    }
    auto serializeAndComplete = [serializer = std::move(serializer), response = std::move(response), data,
                                 fileURL = std::move(fileURL), notice = std::move(notice), group, queue,
                                 completion = std::move(completion), taskRef = std::move(taskRef)]() mutable {
        Value serializerError;
        // Without a serializer, which happens when the manager is gone, the raw data becomes the
        // result.
        Value object =
            serializer ? serializer->responseObjectForResponseDataError(response, data, &serializerError) : data;
        // For a moved download the result is the file URL. The serializer has run all the same,
        // and its error, if it has one, still reaches the handler.
        if (fileURL.isURL()) object = fileURL;
        notice.object = object;
        notice.error = serializerError;
        completeOn(group, queue,
                   [completion = std::move(completion), response = std::move(response), object = std::move(object),
                    serializerError = std::move(serializerError), taskRef = std::move(taskRef),
                    notice = std::move(notice)]() mutable {
                       if (completion) completion(response, object, serializerError);
                       // Queued after the handler has returned, so an observer of the notice sees
                       // the effects the handler had.
                       announceCompletion(std::move(taskRef), std::move(notice));
                   });
    };
    // Every response, however small, is serialized on the processing queue:
    // a serializer may take its time (a caller's own, an image decode) and
    // must never hold up the session's other callbacks on the serial
    // delegate queue. The group is entered here, not only for the handler,
    // so that it stays busy from the task's end to its handler's return.
    dispatch_group_async(group, URLSessionManagerT<F>::processingQueue(), std::move(serializeAndComplete));
}

// --- manager: life ------------------------------------------------------------------

template <class F>
dispatch_queue_t URLSessionManagerT<F>::processingQueue() {
    // Never destroyed: a session's queue may still use it while the process exits.
    static NeverDestroyed<dispatch_queue_t> queue(
        dispatch_queue_create("com.corvane.networking.session.manager.processing", DISPATCH_QUEUE_CONCURRENT));
    return *queue;
}

template <class F>
dispatch_group_t URLSessionManagerT<F>::sharedCompletionGroup() {
    // Never destroyed, as the processing queue.
    static NeverDestroyed<dispatch_group_t> group(dispatch_group_create());
    return *group;
}

template <class F>
std::shared_ptr<URLSessionManagerT<F>> URLSessionManagerT<F>::create(
    std::shared_ptr<NSURLSessionConfiguration> configuration) {
    // Creation takes two steps because the set-up calls shared_from_this(), which needs an object
    // that a shared_ptr already owns. Inside the constructor there is no such owner yet.
    auto m = make<URLSessionManagerT>();
    m->initWithSessionConfiguration(std::move(configuration));
    return m;
}

template <class F>
URLSessionManagerT<F>::~URLSessionManagerT() {
    // The registrations were made with this object as the observer. Their handlers hold it weakly,
    // so an announcement already on its way during destruction does nothing.
    NSNotificationCenter::defaultCenter()->removeObserver(static_cast<const void*>(this));
}

template <class F>
std::shared_ptr<NSURLSessionDelegate> URLSessionManagerT<F>::selfAsDelegate() {
    return std::dynamic_pointer_cast<NSURLSessionDelegate>(shared_from_this());
}

template <class F>
std::shared_ptr<NSURLSession> URLSessionManagerT<F>::makeSession() {
    return NSURLSession::sessionWithConfigurationDelegateDelegateQueue(sessionConfiguration_, selfAsDelegate(),
                                                                       operationQueue_);
}

template <class F>
bool URLSessionManagerT<F>::initWithSessionConfiguration(std::shared_ptr<NSURLSessionConfiguration> configuration) {
    // A second call changes nothing and reports false, so the session, the queue and the hook
    // registrations are made once.
    if (initialised_) return false;
    initialised_ = true;
    sessionConfiguration_ =
        configuration ? std::move(configuration) : NSURLSessionConfiguration::defaultSessionConfiguration();
    operationQueue_ = NSOperationQueue::create();
    // One operation at a time makes the session's callbacks serial. The delegates depend on it:
    // the body buffer, the over-limit flag and the completion handler are used there without a
    // lock.
    operationQueue_->setMaxConcurrentOperationCount(1);
    observeTaskHooks();
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // The address becomes the description of each task this manager registers, and
    // taskStateChanged compares it to recognise them.
    taskDescription_ = address;
    // SDP makes its session once, here. CR leaves it to session(), which can also make a new one
    // after a reset.
    if constexpr (!isCR<F>()) session_ = makeSession();
    responseSerializer_ = JSONResponseSerializerT<F>::serializer();
    setSecurityPolicy(SecurityPolicy::defaultPolicy());
    reachabilityManager_ = ReachabilityManager::sharedManager();
    // Tasks that a background session brings back get bare delegates. Only a
    // background session (one with an identifier) can bring any: asking a
    // fresh session would race with the tasks this manager is making.
    if (!sessionConfiguration_->identifier().empty()) {
        // The answer can arrive after the manager has been released, so it is held weakly and
        // looked up again inside.
        std::weak_ptr<URLSessionManagerT> weak = std::static_pointer_cast<URLSessionManagerT>(shared_from_this());
        session()->getTasksWithCompletionHandler([weak](auto dataTasks, auto uploadTasks, auto downloadTasks) {
            auto self = weak.lock();
            if (!self) return;
            auto adopt = [&](const auto& t) {
                // A task that already has a delegate is left alone, since a new one would replace
                // its handler and progress blocks. Adopted tasks have no completion handler, but
                // they still produce the completion notice.
                if (!self->delegateForTask(*t)) self->registerTask(t, nullptr, nullptr, nullptr, nullptr);
            };
            for (auto& t : dataTasks) adopt(t);
            for (auto& t : uploadTasks) adopt(t);
            for (auto& t : downloadTasks) adopt(t);
        });
    } else if (isCR<F>()) {
        session();  // the first read makes the session, as the task-list request would
    }
    return true;
}

template <class F>
std::shared_ptr<NSURLSession> URLSessionManagerT<F>::session() {
    std::lock_guard lock(sessionMutex_);
    // The lock makes concurrent first callers share one session. For CR the same line makes a new
    // session after a reset has dropped the old one; the initialised_ test keeps it from running
    // before there is a configuration.
    if (!session_ && isCR<F>() && initialised_) session_ = makeSession();
    return session_;
}

template <class F>
std::shared_ptr<HTTPResponseSerializerT<F>> URLSessionManagerT<F>::responseSerializer() const {
    // lock_ guards the serializer as well as the delegate table, since callers may replace it
    // while tasks are ending on the delegate queue.
    std::lock_guard lock(lock_);
    return responseSerializer_;
}

template <class F>
void URLSessionManagerT<F>::setResponseSerializer(std::shared_ptr<ResponseSerializer> serializer) {
    std::lock_guard lock(lock_);
    responseSerializer_ = std::move(serializer);
}

template <class F>
std::string URLSessionManagerT<F>::description() const {
    // session() is not const because it may create the session, so describing a CR manager after a
    // reset makes a new one.
    auto self = const_cast<URLSessionManagerT*>(this);
    return "<" + className() + ": " + taskDescription_ +
           ", session: " + (self->session() ? self->session()->description() : "(null)") +
           ", operationQueue: " + operationQueue_->description() + ">";
}

template <class F>
std::shared_ptr<URLSessionManagerT<F>> URLSessionManagerT<F>::copy() const {
    auto self = const_cast<URLSessionManagerT*>(this);
    auto s = self->session();
    // Created through the runtime class, so copying an instance of a registered subclass gives
    // that subclass. If the instance is not a session manager of this flavour, the copy is null.
    auto other = std::dynamic_pointer_cast<URLSessionManagerT>(getClass()->createInstance());
    if (!other) return nullptr;
    // Only the configuration is carried over. Blocks, the serializer, the security policy and
    // running tasks are not; the copy starts with the defaults that set-up gives it.
    other->initWithSessionConfiguration(s ? s->configuration() : sessionConfiguration_);
    return other;
}

// --- manager: tasks -----------------------------------------------------------------

template <class F>
template <class Make>
auto URLSessionManagerT<F>::makeTaskOnSession(Make&& make) -> decltype(make(std::declval<NSURLSession&>())) {
    auto s = session();
    if (!s) return nullptr;
    // Every platform this runs on is past the version whose task creation
    // needed the serial creation queue, so tasks are made on the caller's thread.
    return make(*s);
}

template <class F>
template <class Task>
std::shared_ptr<Task> URLSessionManagerT<F>::registerTask(std::shared_ptr<Task> task, HTTPProgressBlock upload,
                                                          HTTPProgressBlock download,
                                                          HTTPDownloadDestination destination,
                                                          HTTPTaskCompletionHandler completion) {
    // No task means no registration, and the completion handler is not called; the caller sees the
    // null result.
    if (!task) return nullptr;
    // CR hands the task over now, to be used when progress is first needed. SDP receives it in
    // setDelegateForTask, through setupProgressForTask.
    std::shared_ptr<TaskDelegate> delegate = isCR<F>() ? TaskDelegate::initWithTask(task) : TaskDelegate::init();
    delegate->manager = std::static_pointer_cast<URLSessionManagerT>(shared_from_this());
    delegate->completionHandler = std::move(completion);
    if (destination) {
        // The task is held weakly, so the delegate's block does not keep it alive. If it is gone,
        // the destination block gets a null response.
        std::weak_ptr<NSURLSessionTask> weakTask = task;
        delegate->downloadTaskDidFinishDownloading = [destination, weakTask](NSURLSession&, NSURLSessionDownloadTask&,
                                                                             const Value& location) {
            auto t = weakTask.lock();
            return destination(location, t ? t->response() : nullptr);
        };
    }
    task->setTaskDescription(Value(taskDescription_));
    // Worked out before the two moves below, which take the blocks away.
    const bool followsProgress = upload || download;
    delegate->uploadProgressBlock = std::move(upload);
    delegate->downloadProgressBlock = std::move(download);
    // The blocks and the handler are in place before the delegate can be found in the table, so a
    // callback never meets a half-filled one. The task goes back to the caller only after that, to
    // be resumed there.
    setDelegateForTask(delegate, task);
    // This matters for CR, where the progress objects would otherwise wait until someone asks for
    // them and the blocks would stay silent. For SDP they already exist by now, and the call
    // returns at once.
    if (followsProgress) delegate->makeProgress();
    return task;
}

template <class F>
void URLSessionManagerT<F>::setDelegateForTask(const std::shared_ptr<TaskDelegate>& delegate,
                                               const std::shared_ptr<NSURLSessionTask>& task) {
    if (!delegate || !task) return;
    // Fixes a lock order: the manager's lock first, then the delegate's progress lock inside
    // setupProgressForTask. removeDelegateForTask follows the same order, so code that holds a
    // progress lock must not call a method that takes lock_.
    std::lock_guard lock(lock_);
    delegates_[task->taskIdentifier()] = delegate;
    if constexpr (!isCR<F>()) delegate->setupProgressForTask(task);
}

// One registration per manager for every task's hook announcements (not one
// per task, which every post of the process would then walk): the handler
// keeps the announcements of the tasks this manager follows.
template <class F>
void URLSessionManagerT<F>::observeTaskHooks() {
    auto self = std::static_pointer_cast<URLSessionManagerT>(shared_from_this());
    // The notification centre keeps the handler, so the handler must not own the manager, or the
    // destructor that removes it could not run.
    std::weak_ptr<URLSessionManagerT> weak = self;
    auto center = NSNotificationCenter::defaultCenter();
    for (const auto& [hook, announcement] : kTaskHookAnnouncements)
        center->addObserverSelectorNameObject(
            self,
            [weak, announcement = announcement](const NSNotification& n) {
                if (auto s = weak.lock()) s->taskStateChanged(n, announcement);
            },
            hook);
}

template <class F>
void URLSessionManagerT<F>::removeDelegateForTask(const std::shared_ptr<NSURLSessionTask>& task) {
    if (!task) return;
    std::shared_ptr<TaskDelegate> delegate;
    // Looked up before the lock is taken, because delegateForTask takes the same lock. CR has no
    // counter observations to end and skips the lookup.
    if constexpr (!isCR<F>()) delegate = delegateForTask(*task);
    std::lock_guard lock(lock_);
    if (delegate) delegate->cleanUpProgressForTask(task);
    // After this, callbacks for the task no longer reach a delegate, and the progress getters
    // return null for it.
    delegates_.erase(task->taskIdentifier());
}

template <class F>
std::shared_ptr<URLSessionManagerTaskDelegateT<F>> URLSessionManagerT<F>::delegateForTask(
    const NSURLSessionTask& task) const {
    std::lock_guard lock(lock_);
    auto it = delegates_.find(task.taskIdentifier());
    // Returns a shared pointer, so the delegate stays alive for the caller even if its entry is
    // removed in the meantime.
    return it == delegates_.end() ? nullptr : it->second;
}

template <class F>
void URLSessionManagerT<F>::taskStateChanged(const NSNotification& note, const char* announcement) {
    auto task = note.object.as<NSURLSessionTask>();
    // The hook announcements come from all tasks in the process. Identifiers are unique only
    // within a session, so two managers may each have a task 1: the description tells whose task
    // it is, and the table whether it is still being followed. Code that changes a task's
    // description cuts it off from these notices.
    if (!task || task->taskDescription().str() != taskDescription_ || !delegateForTask(*task)) return;
    postOnMain(announcement, note.object);
}

template <class F>
std::shared_ptr<NSURLSessionDataTask>
URLSessionManagerT<F>::dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
    std::shared_ptr<NSURLRequest> request, HTTPProgressBlock uploadProgress, HTTPProgressBlock downloadProgress,
    HTTPTaskCompletionHandler completion) {
    // The request is captured by reference, which holds because makeTaskOnSession runs the lambda
    // before it returns.
    auto task = makeTaskOnSession([&](NSURLSession& s) { return s.dataTaskWithRequest(request); });
    return registerTask(task, std::move(uploadProgress), std::move(downloadProgress), nullptr, std::move(completion));
}

template <class F>
std::shared_ptr<NSURLSessionUploadTask> URLSessionManagerT<F>::uploadTaskWithRequestFromFileProgressCompletionHandler(
    std::shared_ptr<NSURLRequest> request, const Value& fileURL, HTTPProgressBlock progress,
    HTTPTaskCompletionHandler completion) {
    auto task = makeTaskOnSession([&](NSURLSession& s) { return s.uploadTaskWithRequestFromFile(request, fileURL); });
    // Only SDP, and only for a background session with retrying switched on: up to three further
    // attempts, so four in all. If they fail too, registerTask gets a null task and returns null.
    if (!task && !isCR<F>() && recreateUploads_ && !sessionConfiguration_->identifier().empty()) {
        for (int attempt = 0; attempt < 3 && !task; ++attempt)
            if (auto s = session()) task = s->uploadTaskWithRequestFromFile(request, fileURL);
    }
    return registerTask(task, std::move(progress), nullptr, nullptr, std::move(completion));
}

template <class F>
std::shared_ptr<NSURLSessionUploadTask> URLSessionManagerT<F>::uploadTaskWithRequestFromDataProgressCompletionHandler(
    std::shared_ptr<NSURLRequest> request, const Value& data, HTTPProgressBlock progress,
    HTTPTaskCompletionHandler completion) {
    auto task = makeTaskOnSession([&](NSURLSession& s) { return s.uploadTaskWithRequestFromData(request, data); });
    return registerTask(task, std::move(progress), nullptr, nullptr, std::move(completion));
}

template <class F>
std::shared_ptr<NSURLSessionUploadTask> URLSessionManagerT<F>::uploadTaskWithStreamedRequestProgressCompletionHandler(
    std::shared_ptr<NSURLRequest> request, HTTPProgressBlock progress, HTTPTaskCompletionHandler completion) {
    auto task = makeTaskOnSession([&](NSURLSession& s) { return s.uploadTaskWithStreamedRequest(request); });
    // The body is not passed here; the session asks for it through the callback for a new body
    // stream.
    return registerTask(task, std::move(progress), nullptr, nullptr, std::move(completion));
}

template <class F>
std::shared_ptr<NSURLSessionDownloadTask>
URLSessionManagerT<F>::downloadTaskWithRequestProgressDestinationCompletionHandler(
    std::shared_ptr<NSURLRequest> request, HTTPProgressBlock progress, HTTPDownloadDestination destination,
    HTTPTaskCompletionHandler completion) {
    auto task = makeTaskOnSession([&](NSURLSession& s) { return s.downloadTaskWithRequest(request); });
    // The progress block goes into the download slot and the upload slot stays empty, the reverse
    // of the upload methods.
    return registerTask(task, nullptr, std::move(progress), std::move(destination), std::move(completion));
}

template <class F>
std::shared_ptr<NSURLSessionDownloadTask>
URLSessionManagerT<F>::downloadTaskWithResumeDataProgressDestinationCompletionHandler(
    const Value& resumeData, HTTPProgressBlock progress, HTTPDownloadDestination destination,
    HTTPTaskCompletionHandler completion) {
    auto task = makeTaskOnSession([&](NSURLSession& s) { return s.downloadTaskWithResumeData(resumeData); });
    return registerTask(task, nullptr, std::move(progress), std::move(destination), std::move(completion));
}

template <class F>
std::shared_ptr<NSProgress> URLSessionManagerT<F>::uploadProgressForTask(
    const std::shared_ptr<NSURLSessionTask>& task) {
    // Null for a task that was never registered or has already completed. For a CR task this call
    // may be the one that creates the progress objects, which then start at the counts recorded so
    // far.
    auto d = task ? delegateForTask(*task) : nullptr;
    return d ? d->uploadProgress() : nullptr;
}

template <class F>
std::shared_ptr<NSProgress> URLSessionManagerT<F>::downloadProgressForTask(
    const std::shared_ptr<NSURLSessionTask>& task) {
    auto d = task ? delegateForTask(*task) : nullptr;
    return d ? d->downloadProgress() : nullptr;
}

template <class F>
std::vector<std::shared_ptr<NSURLSessionTask>> URLSessionManagerT<F>::tasksForKeyPath(const std::string& keyPath) {
    std::vector<std::shared_ptr<NSURLSessionTask>> out;
    auto s = session();
    if (!s) return out;
    // Turns the asynchronous listing into a blocking call. The handler writes to out by reference,
    // which holds because this frame waits for the signal. The wait has no time limit, so a call
    // from the serial queue that has to run the handler would never return.
    auto semaphore = dispatch_semaphore_create(0);
    s->getTasksWithCompletionHandler([&](auto dataTasks, auto uploadTasks, auto downloadTasks) {
        // "tasks" matches all three tests and gathers data, upload and download tasks in that
        // order; an unknown key path gives an empty list.
        if (keyPath == "dataTasks" || keyPath == "tasks") out.insert(out.end(), dataTasks.begin(), dataTasks.end());
        if (keyPath == "uploadTasks" || keyPath == "tasks")
            out.insert(out.end(), uploadTasks.begin(), uploadTasks.end());
        if (keyPath == "downloadTasks" || keyPath == "tasks")
            out.insert(out.end(), downloadTasks.begin(), downloadTasks.end());
        dispatch_semaphore_signal(semaphore);
    });
    dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
    return out;
}

template <class F>
std::vector<std::shared_ptr<NSURLSessionTask>> URLSessionManagerT<F>::tasks() {
    return tasksForKeyPath("tasks");
}
template <class F>
std::vector<std::shared_ptr<NSURLSessionTask>> URLSessionManagerT<F>::dataTasks() {
    return tasksForKeyPath("dataTasks");
}
template <class F>
std::vector<std::shared_ptr<NSURLSessionTask>> URLSessionManagerT<F>::uploadTasks() {
    return tasksForKeyPath("uploadTasks");
}
template <class F>
std::vector<std::shared_ptr<NSURLSessionTask>> URLSessionManagerT<F>::downloadTasks() {
    return tasksForKeyPath("downloadTasks");
}

template <class F>
void URLSessionManagerT<F>::invalidateSessionCancelingTasksResetSession(bool cancelPendingTasks,
                                                                        bool resetSession) requires(isCR<F>()) {
    auto s = session();
    if (s) {
        // Cancelling ends the running tasks with an error, while the other branch lets them finish
        // and just accepts no new ones.
        if (cancelPendingTasks) s->invalidateAndCancel();
        else s->finishTasksAndInvalidate();
    }
    if (resetSession) {
        std::lock_guard lock(sessionMutex_);
        // Drops only the manager's reference; the next session() call makes a new session from the
        // same configuration. Without a reset the invalidated session stays in place, and it can
        // no longer create tasks.
        session_.reset();
    }
}

template <class F>
void URLSessionManagerT<F>::invalidateSessionCancelingTasks(bool cancelPendingTasks) requires(!isCR<F>()) {
    auto s = session();
    // The session is captured rather than the manager, so the invalidation still happens if the
    // manager is released first.
    dispatch_async(dispatch_get_main_queue(), [s, cancelPendingTasks] {
        if (!s) return;
        if (cancelPendingTasks) s->invalidateAndCancel();
        else s->finishTasksAndInvalidate();
    });
}

template <class F>
Value URLSessionManagerT<F>::serverTrustErrorForServerTrustURL(const SecTrustRef& trust, const Value& url) {
    std::string templ =
        "The certificate for this server is invalid. You might be connecting to a server that is pretending to be "
        "\xE2\x80\x9C%@\xE2\x80\x9D which could put your confidential information at risk.";
    // Counts the parts the placeholder splits the text into. One "%@" gives 2, which is below 3,
    // so the host is filled in; with two or more placeholders the text is used as it stands, since
    // only one argument is supplied.
    size_t pieces = 1;
    for (size_t at = templ.find("%@"); at != std::string::npos; at = templ.find("%@", at + 2)) ++pieces;
    std::string text = pieces < 3 ? NSStringWithFormat(templ, Value(NSURL::host(url).value_or(""))) : templ;
    Value info = Value::mutableDictionary();
    info.set(NSLocalizedDescriptionKey, Value(text));
    if (trust) info.set(NSURLErrorFailingURLPeerTrustErrorKey, SecTrustObject::valueWithTrust(trust));
    // Without a real URL, as when the task has no current request, the two URL entries are left
    // out; the description and the code remain.
    if (url.isURL()) {
        info.set(NSURLErrorFailingURLErrorKey, url);
        info.set(NSURLErrorFailingURLStringErrorKey, Value(url.absoluteString()));
    }
    return Value::error(NSURLErrorDomain, NSURLErrorServerCertificateUntrusted, info.copy());
}

// --- manager: session callbacks -------------------------------------------------------

// The CR copy's session level takes server-trust challenges only while its
// block is set: without it they stay at the task level, where the security
// policy is applied.
template <class F>
bool URLSessionManagerT<F>::offersSessionChallenge() const {
    return isCR<F>() ? bool(sessionChallenge_) : true;
}

template <class F>
void URLSessionManagerT<F>::URLSessionDidBecomeInvalidWithError(NSURLSession& session, const Value& error) {
    // The block runs before the notification is posted, both on the thread of the callback.
    if (sessionDidBecomeInvalid_) sessionDidBecomeInvalid_(session, error);
    NSNotificationCenter::defaultCenter()->postNotificationName(kHTTPSessionDidInvalidateNotification,
                                                                session.selfValue());
}

template <class F>
void URLSessionManagerT<F>::URLSessionDidReceiveChallengeCompletionHandler(
    NSURLSession& session, std::shared_ptr<NSURLAuthenticationChallenge> challenge, ChallengeCompletion completion) {
    // Without a block the platform's default answers, and a CR server-trust challenge is settled
    // at the task level.
    if (isCR<F>() && !sessionChallenge_)
        return NSURLSessionDelegate::URLSessionDidReceiveChallengeCompletionHandler(session, std::move(challenge),
                                                                                    std::move(completion));
    int disposition = NSURLSessionAuthChallengePerformDefaultHandling;
    std::shared_ptr<NSURLCredential> credential;
    if (sessionChallenge_) {
        // The block returns the disposition and may fill in the credential through the pointer.
        disposition = sessionChallenge_(session, challenge, &credential);
    } else {
        auto space = challenge ? challenge->protectionSpace() : nullptr;
        // Other kinds of challenge, such as a password request, keep the default handling set
        // above.
        if (space && space->authenticationMethod() == NSURLAuthenticationMethodServerTrust) {
            if (securityPolicy_ && securityPolicy_->evaluateServerTrustForDomain(space->serverTrust(), space->host())) {
                credential = NSURLCredential::credentialForTrust(space->serverTrust());
                disposition = credential ? NSURLSessionAuthChallengeUseCredential
                                         : NSURLSessionAuthChallengePerformDefaultHandling;
            } else {
                // A refused chain rejects the protection space, and the credential stays null.
                disposition = NSURLSessionAuthChallengeRejectProtectionSpace;
            }
        }
    }
    if (completion) completion(disposition, credential);
}

template <class F>
void URLSessionManagerT<F>::URLSessionDidFinishEventsForBackgroundURLSession(NSURLSession& session) {
    if (!backgroundEvents_) return NSURLSessionDelegate::URLSessionDidFinishEventsForBackgroundURLSession(session);
    // The block and the session are copied into the queued closure, so replacing the block or
    // releasing the session before the main queue runs it has no effect on this call.
    auto block = backgroundEvents_;
    auto s = std::static_pointer_cast<NSURLSession>(session.shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [block, s] { block(*s); });
}

template <class F>
void URLSessionManagerT<F>::URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
    NSURLSession& session, NSURLSessionTask& task, std::shared_ptr<NSHTTPURLResponse> response,
    std::shared_ptr<NSURLRequest> request, std::function<void(std::shared_ptr<NSURLRequest>)> completion) {
    if (!redirect_)
        return NSURLSessionTaskDelegate::URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
            session, task, std::move(response), std::move(request), std::move(completion));
    // The block decides which request is followed; a null one stops the redirect, and the redirect
    // response becomes the task's result.
    auto next = redirect_(session, task, response, request);
    if (completion) completion(next);
}

template <class F>
void URLSessionManagerT<F>::URLSessionTaskDidReceiveChallengeCompletionHandler(
    NSURLSession& session, NSURLSessionTask& task, std::shared_ptr<NSURLAuthenticationChallenge> challenge,
    ChallengeCompletion completion) {
    int disposition = NSURLSessionAuthChallengePerformDefaultHandling;
    std::shared_ptr<NSURLCredential> credential;
    auto space = challenge ? challenge->protectionSpace() : nullptr;
    bool serverTrust = space && space->authenticationMethod() == NSURLAuthenticationMethodServerTrust;
    // A server-trust challenge concerns the whole connection: while the
    // session-level callback is offered it answers, as the platform routes
    // such challenges, also for a session that asks the task level first.
    if (serverTrust && offersSessionChallenge())
        return URLSessionDidReceiveChallengeCompletionHandler(session, std::move(challenge), std::move(completion));
    if constexpr (isCR<F>()) {
        // Whether the security policy still has a say. The handler's result can switch this off,
        // but never on for a challenge that is not about server trust.
        bool evaluate = serverTrust;
        if (challengeHandler_) {
            Value result = challengeHandler_(session, task, challenge, completion);
            // The handler was given the completion for this case and has to call it, or the task
            // keeps waiting for an answer.
            if (result.isNil()) return;  // the handler answers the challenge itself
            if (result.isError()) {
                // The error travels on the task: cancelling ends it with a plain cancellation,
                // which the task delegate then replaces with this one.
                task.setAssociatedValue(kChallengeErrorKey, result);
                disposition = NSURLSessionAuthChallengeCancelAuthenticationChallenge;
                evaluate = false;
            } else if (auto given = result.as<NSURLCredential>()) {
                credential = given;
                disposition = NSURLSessionAuthChallengeUseCredential;
                evaluate = false;
            } else if (result.isNumber()) {
                disposition = static_cast<int>(result.integerValue());
                // A number is a disposition. Default handling leaves a server-trust challenge to
                // the security policy, so a handler can pass on the challenges it has no interest
                // in; any other number stands as given.
                evaluate = disposition == NSURLSessionAuthChallengePerformDefaultHandling && serverTrust;
            } else {
                throw HTTPMisuseException("Invalid Return Value",
                                          "The return value from the authentication challenge handler must be nil, an "
                                          "NSError, an NSURLCredential or an NSNumber.");
            }
        }
        if (evaluate) {
            // A missing policy counts as a refusal, the same as a failed evaluation.
            if (securityPolicy_ && securityPolicy_->evaluateServerTrustForDomain(space->serverTrust(), space->host())) {
                disposition = NSURLSessionAuthChallengeUseCredential;
                credential = NSURLCredential::credentialForTrust(space->serverTrust());
            } else {
                auto request = task.currentRequest();
                // Stored for the completion handler, which would otherwise learn only that the
                // task was cancelled and not that the certificate was refused.
                task.setAssociatedValue(
                    kChallengeErrorKey,
                    serverTrustErrorForServerTrustURL(space->serverTrust(), request ? request->URL() : Value()));
                disposition = NSURLSessionAuthChallengeCancelAuthenticationChallenge;
                credential.reset();
            }
        }
    } else {
        if (taskChallenge_) {
            // With a block set, SDP leaves the disposition and the credential to it.
            disposition = taskChallenge_(session, task, challenge, &credential);
        } else if (serverTrust) {
            if (securityPolicy_ && securityPolicy_->evaluateServerTrustForDomain(space->serverTrust(), space->host())) {
                credential = NSURLCredential::credentialForTrust(space->serverTrust());
                disposition = NSURLSessionAuthChallengeUseCredential;
            } else {
                disposition = NSURLSessionAuthChallengeRejectProtectionSpace;
            }
        }
    }
    if (completion) completion(disposition, credential);
}

template <class F>
void URLSessionManagerT<F>::URLSessionTaskNeedNewBodyStream(
    NSURLSession& session, NSURLSessionTask& task, std::function<void(std::shared_ptr<NSInputStream>)> completion) {
    // The platform's default is a copy of the original request's body stream.
    if (!newBodyStream_)
        return NSURLSessionTaskDelegate::URLSessionTaskNeedNewBodyStream(session, task, std::move(completion));
    // Asked when a streamed upload starts and again when the body must be sent once more, so the
    // block should return an unread stream each time.
    auto stream = newBodyStream_(session, task);
    if (completion) completion(stream);
}

template <class F>
void URLSessionManagerT<F>::URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(
    NSURLSession& session, NSURLSessionTask& task, int64_t bytesSent, int64_t totalBytesSent,
    int64_t totalBytesExpectedToSend) {
    int64_t expected = totalBytesExpectedToSend;
    // Streamed bodies have no length known to the session. The Content-Length header of the
    // original request stands in for it when present; otherwise the unknown marker is passed on as
    // it is.
    if (expected == NSURLSessionTransferSizeUnknown) {
        auto original = task.originalRequest();
        Value length = original ? original->valueForHTTPHeaderField("Content-Length") : Value();
        if (!length.isNil()) expected = length.integerValue();
    }
    if constexpr (isCR<F>()) {
        // CR progress depends on this call, while SDP hears the same change through the task's
        // counters.
        if (auto d = delegateForTask(task)) d->URLSessionTaskDidSendBodyData(task, expected);
    }
    if (didSendBody_) didSendBody_(session, task, bytesSent, totalBytesSent, expected);
}

template <class F>
void URLSessionManagerT<F>::URLSessionTaskDidCompleteWithError(NSURLSession& session, NSURLSessionTask& task,
                                                               const Value& error) {
    if (auto d = delegateForTask(task)) {
        // The delegate works first, while it is still registered. Once it is removed, the block
        // below finds no delegate for the task, so it cannot fetch the task's progress from the
        // manager any more.
        d->URLSessionTaskDidCompleteWithError(session, task, error);
        removeDelegateForTask(strongTask(task));
    }
    if (taskDidComplete_) taskDidComplete_(session, task, error);
}

template <class F>
void URLSessionManagerT<F>::URLSessionTaskDidFinishCollectingMetrics(NSURLSession& session, NSURLSessionTask& task,
                                                                     std::shared_ptr<NSURLSessionTaskMetrics> metrics) {
    if constexpr (isCR<F>()) {
        // Kept in the delegate until the task ends, when the completion notice takes them along.
        // SDP passes metrics on to nobody.
        if (auto d = delegateForTask(task)) d->URLSessionTaskDidFinishCollectingMetrics(metrics);
        if (metrics_) metrics_(session, task, metrics);
    }
}

template <class F>
void URLSessionManagerT<F>::URLSessionDataTaskDidReceiveResponseCompletionHandler(
    NSURLSession& session, NSURLSessionDataTask& task, std::shared_ptr<NSURLResponse> response,
    std::function<void(int disposition)> completion) {
    if (!didReceiveResponse_)
        return NSURLSessionDataDelegate::URLSessionDataTaskDidReceiveResponseCompletionHandler(
            session, task, std::move(response), std::move(completion));
    // The block's disposition decides how the task goes on, for example as a download; that change
    // then arrives in URLSessionDataTaskDidBecomeDownloadTask.
    int disposition = didReceiveResponse_(session, task, response);
    if (completion) completion(disposition);
}

template <class F>
void URLSessionManagerT<F>::URLSessionDataTaskDidReceiveData(NSURLSession& session, NSURLSessionDataTask& task,
                                                             const Value& data) {
    // The delegate takes the chunk first, so it may already have cancelled the task for its size
    // when the block sees the same data.
    if (auto d = delegateForTask(task)) d->URLSessionDataTaskDidReceiveData(session, task, data);
    if (didReceiveData_) didReceiveData_(session, task, data);
}

template <class F>
void URLSessionManagerT<F>::URLSessionDataTaskDidBecomeDownloadTask(
    NSURLSession& session, NSURLSessionDataTask& task, std::shared_ptr<NSURLSessionDownloadTask> downloadTask) {
    if (auto d = delegateForTask(task)) {
        // The delegate moves from the old task's identifier to the new one and takes along its
        // handler, blocks and progress objects. Removing it first ends the SDP observations of the
        // data task before those of the download task begin.
        removeDelegateForTask(strongTask(task));
        setDelegateForTask(d, downloadTask);
    }
    if (becameDownload_ && downloadTask) becameDownload_(session, task, *downloadTask);
}

template <class F>
void URLSessionManagerT<F>::URLSessionDataTaskWillCacheResponseCompletionHandler(
    NSURLSession& session, NSURLSessionDataTask& task, std::shared_ptr<NSCachedURLResponse> proposed,
    std::function<void(std::shared_ptr<NSCachedURLResponse>)> completion) {
    if (!willCache_)
        return NSURLSessionDataDelegate::URLSessionDataTaskWillCacheResponseCompletionHandler(
            session, task, std::move(proposed), std::move(completion));
    // The block may return a changed response to store, or null to have nothing cached.
    auto response = willCache_(session, task, proposed);
    if (completion) completion(response);
}

template <class F>
void URLSessionManagerT<F>::URLSessionDownloadTaskDidFinishDownloadingToURL(NSURLSession& session,
                                                                            NSURLSessionDownloadTask& task,
                                                                            const Value& location) {
    auto d = delegateForTask(task);
    // The manager-wide block has precedence over the task's own destination. When it returns a URL
    // the file is moved here and the delegate is not called; otherwise the delegate applies the
    // destination given with the task.
    if (didFinishDownloading_) {
        Value destination = didFinishDownloading_(session, task, location);
        if (destination.isURL()) {
            // Recorded for the completion handler, which then receives this URL as its result.
            if (d) d->downloadFileURL = destination;
            Value error;
            if (!moveFile(location, destination, &error))
                NSNotificationCenter::defaultCenter()->postNotificationName(
                    kHTTPSessionDownloadTaskDidFailToMoveFileNotification, task.selfValue(), error.userInfo());
            else if (isCR<F>())
                NSNotificationCenter::defaultCenter()->postNotificationName(
                    kHTTPSessionDownloadTaskDidMoveFileSuccessfullyNotification, task.selfValue());
            return;
        }
    }
    if (d) d->URLSessionDownloadTaskDidFinishDownloadingToURL(session, task, location);
}

template <class F>
void URLSessionManagerT<F>::URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(
    NSURLSession& session, NSURLSessionDownloadTask& task, int64_t bytesWritten, int64_t totalBytesWritten,
    int64_t totalBytesExpectedToWrite) {
    if constexpr (isCR<F>()) {
        // Passes the running totals rather than the size of this write, since the delegate
        // replaces its counts and does not add them up.
        if (auto d = delegateForTask(task))
            d->URLSessionDownloadTaskDidWriteData(totalBytesWritten, totalBytesExpectedToWrite);
    }
    if (didWriteData_) didWriteData_(session, task, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
}

template <class F>
void URLSessionManagerT<F>::URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(NSURLSession& session,
                                                                                      NSURLSessionDownloadTask& task,
                                                                                      int64_t fileOffset,
                                                                                      int64_t expectedTotalBytes) {
    if constexpr (isCR<F>()) {
        // Lets CR progress begin at the resumed offset instead of waiting for the first write.
        if (auto d = delegateForTask(task)) d->URLSessionDownloadTaskDidResumeAtOffset(fileOffset, expectedTotalBytes);
    }
    if (didResume_) didResume_(session, task, fileOffset, expectedTotalBytes);
}

// The member functions are defined in this source file and not in the header, so both flavours
// have to be instantiated here for other sources to link against them.
template class URLSessionManagerTaskDelegateT<CRFlavour>;
template class URLSessionManagerTaskDelegateT<SDPFlavour>;
template class URLSessionManagerT<CRFlavour>;
template class URLSessionManagerT<SDPFlavour>;
