// URL session manager: owns one platform URL session, is its only delegate,
// keeps one task delegate per task it made, and turns the session's callbacks
// into one completion handler per task (response, serialized object, error),
// progress objects, optional override blocks and notifications.
//
// Threads: tasks may be made from any thread. Session callbacks arrive on the
// manager's operation queue, one at a time. Responses are serialized on the
// copy's concurrent processing queue; completion handlers run on
// `completionQueue` (the main queue when nil) inside `completionGroup` (the
// copy's shared group when nil); the completion, resume and suspend
// notifications are posted on the main queue (the completion's userInfo is
// made there, only when someone observes it).
//
// Life: the session holds its delegate (this manager) until the session is
// invalidated, so a manager lives while its tasks run; call
// invalidateSessionCancelingTasks... when done with a manager for good.
// Make managers with make<T>() and then initWithSessionConfiguration(...)
// (or the static create()), never use one before that.
//
// Task hooks (URLSessionTaskSwizzling.h, installed by the start-up
// sequence): the manager posts its resume and suspend notifications for its
// own tasks when the hooks announce them; without the hooks it posts none.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/HTTPFlavour.h"
#include "http/HTTPResponseSerializer.h"
#include "http/NetworkReachabilityManager.h"
#include "http/SecurityPolicy.h"
#include "http/URLSessionTaskSwizzling.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/foundation/NSProgress.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/Object.h"

inline constexpr const char* kHTTPTaskDidResumeNotification = "com.corvane.networking.task.resume";
inline constexpr const char* kHTTPTaskDidSuspendNotification = "com.corvane.networking.task.suspend";
inline constexpr const char* kHTTPTaskDidCompleteNotification = "com.corvane.networking.task.complete";
inline constexpr const char* kHTTPSessionDidInvalidateNotification = "com.corvane.networking.session.invalidate";
inline constexpr const char* kHTTPSessionDownloadTaskDidFailToMoveFileNotification =
    "com.corvane.networking.session.download.file-manager-error";
inline constexpr const char* kHTTPSessionDownloadTaskDidMoveFileSuccessfullyNotification =
    "com.corvane.networking.session.download.file-manager-succeed";
inline constexpr const char* kHTTPTaskCompleteResponseSerializerKey =
    "com.corvane.networking.task.complete.responseserializer";
inline constexpr const char* kHTTPTaskCompleteMetricsKey = "com.corvane.networking.complete.sessiontaskmetrics";
inline constexpr const char* kHTTPTaskCompleteAssetPathKey = "com.corvane.networking.task.complete.assetpath";
inline constexpr const char* kHTTPTaskCompleteResponseDataKey = "com.corvane.networking.complete.finish.responsedata";
inline constexpr const char* kHTTPTaskCompleteErrorKey = "com.corvane.networking.task.complete.error";
inline constexpr const char* kHTTPTaskCompleteSerializedResponseKey =
    "com.corvane.networking.task.complete.serializedresponse";
inline constexpr const char* kHTTPSessionManagerLockName = "com.corvane.networking.session.manager.lock";

template <class F>
class URLSessionManagerT;

using HTTPTaskCompletionHandler =
    std::function<void(std::shared_ptr<NSURLResponse> response, const Value& responseObject, const Value& error)>;
using HTTPProgressBlock = std::function<void(NSProgress& progress)>;
using HTTPDownloadDestination =
    std::function<Value(const Value& temporaryURL, const std::shared_ptr<NSURLResponse>& response)>;

// One task's bookkeeping. Lives in its manager's table until the task ends.
template <class F>
class URLSessionManagerTaskDelegateT : public NSObject {
    RT_CLASS_NAMED(URLSessionManagerTaskDelegateT, NSObject,
                   ::http_detail::flavouredName<F>("URLSessionManagerTaskDelegate"))

    // CR: the progress objects act on the task and follow the callbacks' counts.
    static std::shared_ptr<URLSessionManagerTaskDelegateT> initWithTask(const std::shared_ptr<NSURLSessionTask>& task);
    // SDP: progress at -1; the manager calls setupProgressForTask, from which
    // on the progress objects follow the task's counters.
    static std::shared_ptr<URLSessionManagerTaskDelegateT> init();
    URLSessionManagerTaskDelegateT();
    ~URLSessionManagerTaskDelegateT() override;

    void setupProgressForTask(const std::shared_ptr<NSURLSessionTask>& task);
    void cleanUpProgressForTask(const std::shared_ptr<NSURLSessionTask>& task);

    std::weak_ptr<URLSessionManagerT<F>> manager;
    // CR: the progress objects are made on first use (here, or when the
    // manager is given a progress block): most tasks never need them. SDP:
    // made by setupProgressForTask. Any thread.
    std::shared_ptr<NSProgress> uploadProgress();
    std::shared_ptr<NSProgress> downloadProgress();
    void makeProgress();
    Value downloadFileURL;
    std::shared_ptr<NSURLSessionTaskMetrics> sessionTaskMetrics;
    std::function<Value(NSURLSession&, NSURLSessionDownloadTask&, const Value& location)>
        downloadTaskDidFinishDownloading;
    HTTPProgressBlock uploadProgressBlock;
    HTTPProgressBlock downloadProgressBlock;
    HTTPTaskCompletionHandler completionHandler;

    // Callbacks forwarded by the manager, on its delegate queue.
    void URLSessionTaskDidCompleteWithError(NSURLSession& session, NSURLSessionTask& task, const Value& error);
    void URLSessionDataTaskDidReceiveData(NSURLSession& session, NSURLSessionDataTask& task, const Value& data);
    void URLSessionDownloadTaskDidFinishDownloadingToURL(NSURLSession& session, NSURLSessionDownloadTask& task,
                                                         const Value& location);
    // `expected`: the session's total, or the request's Content-Length when the session cannot tell.
    void URLSessionTaskDidSendBodyData(NSURLSessionTask& task, int64_t expected);
    void URLSessionDownloadTaskDidWriteData(int64_t totalWritten, int64_t totalExpected);
    void URLSessionDownloadTaskDidResumeAtOffset(int64_t offset, int64_t expectedTotal);
    void URLSessionTaskDidFinishCollectingMetrics(std::shared_ptr<NSURLSessionTaskMetrics> metrics);

    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value& change,
                                                     void* context) override;

private:
    void setupProgressHandlers(const std::shared_ptr<NSURLSessionTask>& task, bool resumable);
    // What the delegate observes: the task's four counters (when a task is
    // given), then the download and the upload progress's fraction.
    std::vector<std::pair<NSObject*, const char*>> observations(NSURLSessionTask* task) const;
    void startObserving(const std::shared_ptr<NSURLSessionTask>& task);
    void stopObserving(NSURLSessionTask* task);
    // The counts the callbacks report (CR), kept for progress objects made later.
    void setCounts(bool upload, int64_t total, int64_t completed);
    std::mutex progressMutex_;  // guards what follows up to the counts
    std::shared_ptr<NSProgress> uploadProgress_;
    std::shared_ptr<NSProgress> downloadProgress_;
    std::weak_ptr<NSURLSessionTask> progressTask_;  // the task the progress objects act on
    bool followsTaskCounters_ = false;              // SDP, between setup and clean-up
    int64_t uploadTotal_ = NSURLSessionTransferSizeUnknown, uploadDone_ = 0;
    int64_t downloadTotal_ = NSURLSessionTransferSizeUnknown, downloadDone_ = 0;
    Value mutableData_ = Value::data(Bytes{}, true);
    bool overLimit_ = false;  // the body passed the manager's maximum: the task was cancelled
    std::weak_ptr<NSURLSessionTask> observedTask_;
    bool observingProgress_ = false;
};

template <class F>
class URLSessionManagerT : public NSObject, public NSURLSessionDataDelegate, public NSURLSessionDownloadDelegate {
    RT_CLASS_NAMED(URLSessionManagerT, NSObject, ::http_detail::flavouredName<F>("URLSessionManager"))

    using TaskDelegate = URLSessionManagerTaskDelegateT<F>;
    using ResponseSerializer = HTTPResponseSerializerT<F>;
    using SecurityPolicy = SecurityPolicyT<F>;
    using ReachabilityManager = NetworkReachabilityManagerT<F>;

    // make<> then initWithSessionConfiguration(nil).
    static std::shared_ptr<URLSessionManagerT> create(
        std::shared_ptr<NSURLSessionConfiguration> configuration = nullptr);

    URLSessionManagerT() = default;
    ~URLSessionManagerT() override;
    // Sets up the queues, serializers, policy, the table and the session
    // (CR: on first use). nil configuration: the default one.
    virtual bool initWithSessionConfiguration(std::shared_ptr<NSURLSessionConfiguration> configuration);

    // --- settings -----------------------------------------------------------------
    std::shared_ptr<NSOperationQueue> operationQueue() const { return operationQueue_; }
    std::shared_ptr<ResponseSerializer> responseSerializer() const;
    virtual void setResponseSerializer(std::shared_ptr<ResponseSerializer> serializer);
    std::shared_ptr<SecurityPolicy> securityPolicy() const { return securityPolicy_; }
    // The HTTP session manager of the CR copy checks the policy against its base URL.
    virtual void setSecurityPolicy(std::shared_ptr<SecurityPolicy> policy) { securityPolicy_ = std::move(policy); }
    std::shared_ptr<ReachabilityManager> reachabilityManager() const { return reachabilityManager_; }
    void setReachabilityManager(std::shared_ptr<ReachabilityManager> m) { reachabilityManager_ = std::move(m); }
    dispatch_queue_t completionQueue() const { return completionQueue_; }
    void setCompletionQueue(dispatch_queue_t q) { completionQueue_ = std::move(q); }
    dispatch_group_t completionGroup() const { return completionGroup_; }
    void setCompletionGroup(dispatch_group_t g) { completionGroup_ = std::move(g); }
    // The most bytes a data task's reply body may have; a larger one (or a
    // larger announced length) cancels the task, which fails with -1103
    // (NSURLErrorDataLengthExceedsMaximum) and no data. 0: no limit (the default).
    int64_t maximumResponseBytes() const { return maximumResponseBytes_; }
    void setMaximumResponseBytes(int64_t bytes) { maximumResponseBytes_ = bytes; }
    bool attemptsToRecreateUploadTasksForBackgroundSessions() const { return recreateUploads_; }
    void setAttemptsToRecreateUploadTasksForBackgroundSessions(bool b) { recreateUploads_ = b; }
    std::shared_ptr<NSURLSessionConfiguration> sessionConfiguration() const { return sessionConfiguration_; }
    // CR: made on first read (again after a reset).
    std::shared_ptr<NSURLSession> session();
    // "%p" of the manager: the taskDescription of every task it makes.
    const std::string& taskDescriptionForSessionTasks() const { return taskDescription_; }

    // --- tasks --------------------------------------------------------------------
    // Each returns the task not resumed, or nullptr when the session made none.
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
        std::shared_ptr<NSURLRequest> request, HTTPProgressBlock uploadProgress, HTTPProgressBlock downloadProgress,
        HTTPTaskCompletionHandler completion);
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequestCompletionHandler(
        std::shared_ptr<NSURLRequest> request, HTTPTaskCompletionHandler completion) requires(!isCR<F>()) {
        return dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(std::move(request), nullptr, nullptr,
                                                                                  std::move(completion));
    }
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithRequestFromFileProgressCompletionHandler(
        std::shared_ptr<NSURLRequest> request, const Value& fileURL, HTTPProgressBlock progress,
        HTTPTaskCompletionHandler completion);
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithRequestFromDataProgressCompletionHandler(
        std::shared_ptr<NSURLRequest> request, const Value& data, HTTPProgressBlock progress,
        HTTPTaskCompletionHandler completion);
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithStreamedRequestProgressCompletionHandler(
        std::shared_ptr<NSURLRequest> request, HTTPProgressBlock progress, HTTPTaskCompletionHandler completion);
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithRequestProgressDestinationCompletionHandler(
        std::shared_ptr<NSURLRequest> request, HTTPProgressBlock progress, HTTPDownloadDestination destination,
        HTTPTaskCompletionHandler completion);
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithResumeDataProgressDestinationCompletionHandler(
        const Value& resumeData, HTTPProgressBlock progress, HTTPDownloadDestination destination,
        HTTPTaskCompletionHandler completion);

    std::shared_ptr<NSProgress> uploadProgressForTask(const std::shared_ptr<NSURLSessionTask>& task);
    std::shared_ptr<NSProgress> downloadProgressForTask(const std::shared_ptr<NSURLSessionTask>& task);

    // The session's current tasks. Blocks until the session answers: never
    // call from the delegate queue or a callback.
    std::vector<std::shared_ptr<NSURLSessionTask>> tasks();
    std::vector<std::shared_ptr<NSURLSessionTask>> dataTasks();
    std::vector<std::shared_ptr<NSURLSessionTask>> uploadTasks();
    std::vector<std::shared_ptr<NSURLSessionTask>> downloadTasks();

    // CR: at once, and `reset` drops the session so that the next use makes a new one.
    void invalidateSessionCancelingTasksResetSession(bool cancelPendingTasks, bool resetSession) requires(isCR<F>());
    // SDP: on the main queue, asynchronously.
    void invalidateSessionCancelingTasks(bool cancelPendingTasks) requires(!isCR<F>());

    // --- delegate table -------------------------------------------------------------
    std::shared_ptr<TaskDelegate> delegateForTask(const NSURLSessionTask& task) const;
    void setDelegateForTask(const std::shared_ptr<TaskDelegate>& delegate,
                            const std::shared_ptr<NSURLSessionTask>& task);
    void removeDelegateForTask(const std::shared_ptr<NSURLSessionTask>& task);

    // CR: the -1202 error for a server the policy does not trust.
    static Value serverTrustErrorForServerTrustURL(const SecTrustRef& trust, const Value& url);

    // --- override blocks ------------------------------------------------------------
    using SessionChallengeBlock = std::function<int(NSURLSession&, const std::shared_ptr<NSURLAuthenticationChallenge>&,
                                                    std::shared_ptr<NSURLCredential>* credential)>;
    using TaskChallengeBlock =
        std::function<int(NSURLSession&, NSURLSessionTask&, const std::shared_ptr<NSURLAuthenticationChallenge>&,
                          std::shared_ptr<NSURLCredential>* credential)>;
    // CR: nil, an error, an NSURLCredential object or a number (a disposition).
    using AuthenticationChallengeHandler =
        std::function<Value(NSURLSession&, NSURLSessionTask&, const std::shared_ptr<NSURLAuthenticationChallenge>&,
                            const ChallengeCompletion& completion)>;

    void setSessionDidBecomeInvalidBlock(std::function<void(NSURLSession&, const Value&)> b) {
        sessionDidBecomeInvalid_ = std::move(b);
    }
    void setSessionDidReceiveAuthenticationChallengeBlock(SessionChallengeBlock b) { sessionChallenge_ = std::move(b); }
    void setDidFinishEventsForBackgroundURLSessionBlock(std::function<void(NSURLSession&)> b) {
        backgroundEvents_ = std::move(b);
    }
    void setTaskWillPerformHTTPRedirectionBlock(
        std::function<std::shared_ptr<NSURLRequest>(NSURLSession&, NSURLSessionTask&,
                                                    std::shared_ptr<NSHTTPURLResponse>, std::shared_ptr<NSURLRequest>)>
            b) {
        redirect_ = std::move(b);
    }
    void setAuthenticationChallengeHandler(AuthenticationChallengeHandler b) requires(isCR<F>()) {
        challengeHandler_ = std::move(b);
    }
    void setTaskDidReceiveAuthenticationChallengeBlock(TaskChallengeBlock b) requires(!isCR<F>()) {
        taskChallenge_ = std::move(b);
    }
    void setTaskNeedNewBodyStreamBlock(
        std::function<std::shared_ptr<NSInputStream>(NSURLSession&, NSURLSessionTask&)> b) {
        newBodyStream_ = std::move(b);
    }
    void setTaskDidSendBodyDataBlock(
        std::function<void(NSURLSession&, NSURLSessionTask&, int64_t, int64_t, int64_t)> b) {
        didSendBody_ = std::move(b);
    }
    void setTaskDidCompleteBlock(std::function<void(NSURLSession&, NSURLSessionTask&, const Value&)> b) {
        taskDidComplete_ = std::move(b);
    }
    void setTaskDidFinishCollectingMetricsBlock(
        std::function<void(NSURLSession&, NSURLSessionTask&, std::shared_ptr<NSURLSessionTaskMetrics>)>
            b) requires(isCR<F>()) {
        metrics_ = std::move(b);
    }
    void setDataTaskDidReceiveResponseBlock(
        std::function<int(NSURLSession&, NSURLSessionDataTask&, std::shared_ptr<NSURLResponse>)> b) {
        didReceiveResponse_ = std::move(b);
    }
    void setDataTaskDidBecomeDownloadTaskBlock(
        std::function<void(NSURLSession&, NSURLSessionDataTask&, NSURLSessionDownloadTask&)> b) {
        becameDownload_ = std::move(b);
    }
    void setDataTaskDidReceiveDataBlock(std::function<void(NSURLSession&, NSURLSessionDataTask&, const Value&)> b) {
        didReceiveData_ = std::move(b);
    }
    void setDataTaskWillCacheResponseBlock(
        std::function<std::shared_ptr<NSCachedURLResponse>(NSURLSession&, NSURLSessionDataTask&,
                                                           std::shared_ptr<NSCachedURLResponse>)>
            b) {
        willCache_ = std::move(b);
    }
    void setDownloadTaskDidFinishDownloadingBlock(
        std::function<Value(NSURLSession&, NSURLSessionDownloadTask&, const Value&)> b) {
        didFinishDownloading_ = std::move(b);
    }
    void setDownloadTaskDidWriteDataBlock(
        std::function<void(NSURLSession&, NSURLSessionDownloadTask&, int64_t, int64_t, int64_t)> b) {
        didWriteData_ = std::move(b);
    }
    void setDownloadTaskDidResumeBlock(
        std::function<void(NSURLSession&, NSURLSessionDownloadTask&, int64_t, int64_t)> b) {
        didResume_ = std::move(b);
    }

    // --- session callbacks (delegate queue) -------------------------------------------
    // An optional callback calls its override block when one is set and
    // otherwise the platform's default (the protocol's base body), so the
    // session always calls it. A server-trust challenge that reaches the task
    // level goes on to the session level while that one takes part (CR: only
    // while its block is set, so that without it the security policy is
    // applied at the task level; SDP: always).
    void URLSessionDidBecomeInvalidWithError(NSURLSession& session, const Value& error) override;
    void URLSessionDidReceiveChallengeCompletionHandler(NSURLSession& session,
                                                        std::shared_ptr<NSURLAuthenticationChallenge> challenge,
                                                        ChallengeCompletion completion) override;
    void URLSessionDidFinishEventsForBackgroundURLSession(NSURLSession& session) override;
    void URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
        NSURLSession& session, NSURLSessionTask& task, std::shared_ptr<NSHTTPURLResponse> response,
        std::shared_ptr<NSURLRequest> request, std::function<void(std::shared_ptr<NSURLRequest>)> completion) override;
    void URLSessionTaskDidReceiveChallengeCompletionHandler(NSURLSession& session, NSURLSessionTask& task,
                                                            std::shared_ptr<NSURLAuthenticationChallenge> challenge,
                                                            ChallengeCompletion completion) override;
    void URLSessionTaskNeedNewBodyStream(NSURLSession& session, NSURLSessionTask& task,
                                         std::function<void(std::shared_ptr<NSInputStream>)> completion) override;
    void URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(NSURLSession& session,
                                                                             NSURLSessionTask& task, int64_t bytesSent,
                                                                             int64_t totalBytesSent,
                                                                             int64_t totalBytesExpectedToSend) override;
    void URLSessionTaskDidCompleteWithError(NSURLSession& session, NSURLSessionTask& task, const Value& error) override;
    void URLSessionTaskDidFinishCollectingMetrics(NSURLSession& session, NSURLSessionTask& task,
                                                  std::shared_ptr<NSURLSessionTaskMetrics> metrics) override;
    void URLSessionDataTaskDidReceiveResponseCompletionHandler(
        NSURLSession& session, NSURLSessionDataTask& task, std::shared_ptr<NSURLResponse> response,
        std::function<void(int disposition)> completion) override;
    void URLSessionDataTaskDidReceiveData(NSURLSession& session, NSURLSessionDataTask& task,
                                          const Value& data) override;
    // The data task's delegate (progress, data, completion) moves to the download task.
    void URLSessionDataTaskDidBecomeDownloadTask(NSURLSession& session, NSURLSessionDataTask& task,
                                                 std::shared_ptr<NSURLSessionDownloadTask> downloadTask) override;
    void URLSessionDataTaskWillCacheResponseCompletionHandler(
        NSURLSession& session, NSURLSessionDataTask& task, std::shared_ptr<NSCachedURLResponse> proposed,
        std::function<void(std::shared_ptr<NSCachedURLResponse>)> completion) override;
    void URLSessionDownloadTaskDidFinishDownloadingToURL(NSURLSession& session, NSURLSessionDownloadTask& task,
                                                         const Value& location) override;
    void URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(
        NSURLSession& session, NSURLSessionDownloadTask& task, int64_t bytesWritten, int64_t totalBytesWritten,
        int64_t totalBytesExpectedToWrite) override;
    void URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(NSURLSession& session,
                                                                   NSURLSessionDownloadTask& task, int64_t fileOffset,
                                                                   int64_t expectedTotalBytes) override;

    std::string description() const override;
    // A new manager of the same class on the session's configuration; nothing
    // else (serializers, policy, blocks, queues) is carried over.
    std::shared_ptr<URLSessionManagerT> copy() const;

    // Process-wide objects of the copy.
    static dispatch_queue_t processingQueue();
    static dispatch_group_t sharedCompletionGroup();

protected:
    template <class Task>
    std::shared_ptr<Task> registerTask(std::shared_ptr<Task> task, HTTPProgressBlock upload, HTTPProgressBlock download,
                                       HTTPDownloadDestination destination, HTTPTaskCompletionHandler completion);
    std::shared_ptr<NSURLSession> makeSession();
    std::shared_ptr<NSURLSessionDelegate> selfAsDelegate();
    template <class Make>
    auto makeTaskOnSession(Make&& make) -> decltype(make(std::declval<NSURLSession&>()));
    void observeTaskHooks();
    void taskStateChanged(const NSNotification& note, const char* announcement);
    // Whether the session-level challenge callback takes part (CR: only while
    // its block is set; SDP: always).
    bool offersSessionChallenge() const;
    std::vector<std::shared_ptr<NSURLSessionTask>> tasksForKeyPath(const std::string& keyPath);

private:
    bool initialised_ = false;
    std::shared_ptr<NSOperationQueue> operationQueue_;
    std::shared_ptr<ResponseSerializer> responseSerializer_;
    std::shared_ptr<SecurityPolicy> securityPolicy_;
    std::shared_ptr<ReachabilityManager> reachabilityManager_;
    dispatch_queue_t completionQueue_;
    dispatch_group_t completionGroup_;
    std::shared_ptr<NSURLSessionConfiguration> sessionConfiguration_;
    mutable std::mutex sessionMutex_;
    std::shared_ptr<NSURLSession> session_;
    std::string taskDescription_;
    bool recreateUploads_ = false;
    std::atomic<int64_t> maximumResponseBytes_{0};
    mutable std::mutex lock_;  // the task delegate table
    std::map<uint64_t, std::shared_ptr<TaskDelegate>> delegates_;

    std::function<void(NSURLSession&, const Value&)> sessionDidBecomeInvalid_;
    SessionChallengeBlock sessionChallenge_;
    std::function<void(NSURLSession&)> backgroundEvents_;
    std::function<std::shared_ptr<NSURLRequest>(NSURLSession&, NSURLSessionTask&, std::shared_ptr<NSHTTPURLResponse>,
                                                std::shared_ptr<NSURLRequest>)>
        redirect_;
    AuthenticationChallengeHandler challengeHandler_;
    TaskChallengeBlock taskChallenge_;
    std::function<std::shared_ptr<NSInputStream>(NSURLSession&, NSURLSessionTask&)> newBodyStream_;
    std::function<void(NSURLSession&, NSURLSessionTask&, int64_t, int64_t, int64_t)> didSendBody_;
    std::function<void(NSURLSession&, NSURLSessionTask&, const Value&)> taskDidComplete_;
    std::function<void(NSURLSession&, NSURLSessionTask&, std::shared_ptr<NSURLSessionTaskMetrics>)> metrics_;
    std::function<int(NSURLSession&, NSURLSessionDataTask&, std::shared_ptr<NSURLResponse>)> didReceiveResponse_;
    std::function<void(NSURLSession&, NSURLSessionDataTask&, NSURLSessionDownloadTask&)> becameDownload_;
    std::function<void(NSURLSession&, NSURLSessionDataTask&, const Value&)> didReceiveData_;
    std::function<std::shared_ptr<NSCachedURLResponse>(NSURLSession&, NSURLSessionDataTask&,
                                                       std::shared_ptr<NSCachedURLResponse>)>
        willCache_;
    std::function<Value(NSURLSession&, NSURLSessionDownloadTask&, const Value&)> didFinishDownloading_;
    std::function<void(NSURLSession&, NSURLSessionDownloadTask&, int64_t, int64_t, int64_t)> didWriteData_;
    std::function<void(NSURLSession&, NSURLSessionDownloadTask&, int64_t, int64_t)> didResume_;
};

using CRURLSessionManagerTaskDelegate = URLSessionManagerTaskDelegateT<CRFlavour>;
using SDPURLSessionManagerTaskDelegate = URLSessionManagerTaskDelegateT<SDPFlavour>;
using CRURLSessionManager = URLSessionManagerT<CRFlavour>;
using SDPURLSessionManager = URLSessionManagerT<SDPFlavour>;

// The raised misuse errors ("Invalid Return Value", "Invalid Security Policy", ...).
struct HTTPMisuseException : std::logic_error {
    HTTPMisuseException(std::string name, const std::string& reason)
        : std::logic_error(reason), name(std::move(name)) {}
    std::string name;
};
