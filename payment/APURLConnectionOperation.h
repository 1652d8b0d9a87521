// APURLConnectionOperation: the payment SDK's operation that runs one URL
// connection. Its connection work and every connection callback run on one
// process-wide network thread with its own run loop; its notifications,
// progress blocks and byte count are delivered on the main queue.
//
// State: ready (1) -> executing (2) -> finished (3), paused (-1) in between;
// only the transitions of `isAllowedTransition` are taken, each announced as
// will(new), will(old), store, did(old), did(new) so that an operation queue
// follows "isExecuting" and "isFinished". A cancelled operation finishes with
// the URL error -999, also when cancelled before it started.
//
// Server trust: pinning mode 0 evaluates the server's trust (chain and host
// name); modes 1 (public key) and 2 (certificate) need that evaluation to pass
// too, and then a match with the main bundle's "*.cer" resources. No
// certificate is ever accepted unchecked.
//
// Thread safety: start, cancel, pause and resume may be called from any
// thread; the state, the connection and the lazily built values are guarded
// by the operation's recursive lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/NSLock.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/net/NSOutputStream.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"

class NSThread;

enum APOperationState : int16_t {
    APOperationPausedState = -1,
    APOperationReadyState = 1,
    APOperationExecutingState = 2,
    APOperationFinishedState = 3,
};

enum APSSLPinningMode : int32_t {
    APSSLPinningModeNone = 0,
    APSSLPinningModePublicKey = 1,
    APSSLPinningModeCertificate = 2,
};

// Posted on the main queue with the operation as object.
inline constexpr const char* APNetworkingOperationDidStartNotification = "com.ambrepay.networking.operation.start";
inline constexpr const char* APNetworkingOperationDidFinishNotification = "1";

class APURLConnectionOperation : public NSOperation {
    RT_CLASS_DECLARED(APURLConnectionOperation, NSOperation)
public:
    using ProgressBlock = std::function<void(int64_t now, int64_t total, int64_t expected)>;
    using ChallengeBlock = std::function<void(NSURLConnection&, std::shared_ptr<NSURLAuthenticationChallenge>)>;
    using CacheBlock =
        std::function<std::shared_ptr<NSCachedURLResponse>(NSURLConnection&, std::shared_ptr<NSCachedURLResponse>)>;
    using RedirectBlock = std::function<std::shared_ptr<NSURLRequest>(NSURLConnection&, std::shared_ptr<NSURLRequest>,
                                                                      std::shared_ptr<NSURLResponse>)>;

    // initWithRequest: the operation of the receiving class, ready.
    static std::shared_ptr<APURLConnectionOperation> operationWithRequest(rt::ReceivingClass cls,
                                                                          std::shared_ptr<NSURLRequest> request);
    APURLConnectionOperation();
    ~APURLConnectionOperation() override;

    void start() override;
    void cancel() override;
    virtual void pause();
    void resume();
    bool isPaused() const;
    bool isReady() const override;
    bool isExecuting() const override;
    bool isFinished() const override;
    bool isCancelled() const override;
    bool isAsynchronous() const override { return true; }
    bool isConcurrent() const override { return true; }

    // Sets the completion block under the lock; nil clears it.
    void setCompletionBlockLocked(std::function<void()> block);
    void setUploadProgressBlock(ProgressBlock block);
    void setDownloadProgressBlock(ProgressBlock block);
    void setWillSendRequestForAuthenticationChallengeBlock(ChallengeBlock block);
    void setCacheResponseBlock(CacheBlock block);
    void setRedirectResponseBlock(RedirectBlock block);

    std::shared_ptr<NSURLRequest> request() const;
    std::shared_ptr<NSURLResponse> response() const;
    // The connection's failure or the cancellation (−999); nil otherwise.
    virtual Value error();
    Value responseData() const;
    virtual Value responseString();
    virtual uint64_t responseStringEncoding();
    int64_t totalBytesRead() const;
    int16_t state() const;

    bool shouldUseCredentialStorage() const;
    void setShouldUseCredentialStorage(bool b);
    int32_t SSLPinningMode() const;
    void setSSLPinningMode(int32_t mode);
    std::shared_ptr<NSURLCredential> credential() const;
    void setCredential(std::shared_ptr<NSURLCredential> credential);
    std::vector<std::string> runLoopModes() const;
    void setRunLoopModes(std::vector<std::string> modes);
    Value userInfo() const;
    void setUserInfo(const Value& info);

    std::shared_ptr<NSOutputStream> outputStream();
    void setOutputStream(std::shared_ptr<NSOutputStream> stream);
    // The most reply bytes the operation takes: a longer reply (or a longer
    // announced length) cancels the connection and fails the operation with
    // -1103 (NSURLErrorDataLengthExceedsMaximum). 0: no limit (the default).
    int64_t maximumResponseBytes() const { return maximumResponseBytes_.load(); }
    void setMaximumResponseBytes(int64_t bytes) { maximumResponseBytes_ = bytes; }

    // The key path "isPaused", "isReady", "isExecuting" or "isFinished" of a state ("state" for others).
    static std::string keyPathFromOperationState(int16_t state);
    static bool isAllowedTransition(int16_t from, int16_t to, bool cancelled);

    static std::shared_ptr<NSThread> networkRequestThread();
    // The contents of the main bundle's "cer" resources, read once.
    static std::vector<Value> pinnedCertificates();
    // Their public keys (DER), read once; certificates that do not evaluate are skipped.
    static std::vector<Value> pinnedPublicKeys();

    std::string description() const override;

protected:
    void setState(int16_t state);
    void setRequest(std::shared_ptr<NSURLRequest> request);
    // Bytes written to a memory output stream so far.
    uint64_t bytesWrittenToOutput() const;
    mutable NSRecursiveLock lock_;

private:
    struct Bridge;
    friend struct Bridge;
    void operationDidStart();
    void finish();
    void cancelConnection();
    void performOnNetworkThread(std::function<void()> block);
    void answerChallenge(NSURLConnection& connection, const std::shared_ptr<NSURLAuthenticationChallenge>& challenge);
    void didReceiveResponse(std::shared_ptr<NSURLResponse> response);
    void didReceiveData(const Value& data);
    void didFinishLoading();
    void didFail(const Value& error);
    void failOverLimit();

    std::atomic<int64_t> maximumResponseBytes_{0};
    int64_t receivedBytes_ = 0;  // network thread
    int16_t state_ = APOperationReadyState;
    bool cancelled_ = false;
    bool shouldUseCredentialStorage_ = true;
    int32_t pinningMode_ = APSSLPinningModeNone;
    std::shared_ptr<NSURLConnection> connection_;
    std::vector<std::string> runLoopModes_;
    std::shared_ptr<NSURLRequest> request_;
    std::shared_ptr<NSURLResponse> response_;
    Value error_;
    Value responseData_;
    Value responseString_;
    uint64_t responseStringEncoding_ = 0;
    std::atomic<int64_t> totalBytesRead_{0};
    std::shared_ptr<NSOutputStream> outputStream_;
    std::shared_ptr<NSURLCredential> credential_;
    Value userInfo_;
    ProgressBlock uploadProgress_, downloadProgress_;
    ChallengeBlock authenticationChallenge_;
    CacheBlock cacheResponse_;
    RedirectBlock redirectResponse_;
};
