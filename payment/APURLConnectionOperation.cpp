/*
 * Runs one URL request as an asynchronous operation that ends with either response data or an
 * error. start() changes the state and posts operationDidStart() to the network thread, which
 * builds the connection with a Bridge as its delegate. Bridge hands the callbacks on to
 * didReceiveResponse(), didReceiveData() and then didFinishLoading() or didFail(), while body
 * bytes collect in the output stream. cancel() and pause() change flag or state under lock_ and
 * leave the connection to a block on the network thread. The ending paths meet in finish(), and
 * data or error must be stored before it because it announces the end.
 */
#include "payment/APURLConnectionOperation.h"

#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/NSURLCache.h"
#include "platform/net/NSURLError.h"
#include "platform/net/SecTrust.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

// Matches without regard to case, so "ISO-8859-1" and "iso-8859-1" both give Latin-1. A name
// outside this list gives 0, which responseStringEncoding() takes as "unknown" and replaces with
// UTF-8.
uint64_t encodingForCharset(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "utf-8" || name == "utf8") return NSUTF8StringEncoding;
    if (name == "iso-8859-1" || name == "latin1" || name == "iso_8859-1") return NSISOLatin1StringEncoding;
    if (name == "us-ascii" || name == "ascii") return NSASCIIStringEncoding;
    if (name == "utf-16") return NSUTF16StringEncoding;
    if (name == "utf-16be") return NSUTF16BigEndianStringEncoding;
    if (name == "utf-16le") return NSUTF16LittleEndianStringEncoding;
    if (name == "gb18030") return NSGB18030StringEncoding;
    return 0;
}

// A null request still gives a valid error, only without a URL in it.
Value cancelledError(const std::shared_ptr<NSURLRequest>& request) {
    return NSURLErrorMake(NSURLErrorCancelled, request ? request->URL() : Value());
}

}  // namespace

// The connection's delegate: holds the operation until the connection lets go
// of it (at its end), and is no runtime object, so every callback reaches it.
struct APURLConnectionOperation::Bridge : public NSURLConnectionDataDelegate {
    explicit Bridge(std::shared_ptr<APURLConnectionOperation> op) : op(std::move(op)) {}
    std::shared_ptr<APURLConnectionOperation> op;

    void connectionDidFailWithError(NSURLConnection&, const Value& error) override { op->didFail(error); }
    bool connectionShouldUseCredentialStorage(NSURLConnection&) override { return op->shouldUseCredentialStorage(); }
    void connectionWillSendRequestForAuthenticationChallenge(
        NSURLConnection& c, std::shared_ptr<NSURLAuthenticationChallenge> challenge) override {
        op->answerChallenge(c, challenge);
    }
    std::shared_ptr<NSURLRequest> connectionWillSendRequestRedirectResponse(
        NSURLConnection& c, std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSURLResponse> redirect) override {
        // The block is copied under the lock and called after its release, so a slow block does
        // not hold up other threads that use the operation. The other block callbacks follow the
        // same pattern.
        RedirectBlock block;
        {
            std::lock_guard lock(op->lock_);
            block = op->redirectResponse_;
        }
        // Without a block the redirect is followed with the request the connection proposes.
        return block ? block(c, request, redirect) : request;
    }
    void connectionDidReceiveResponse(NSURLConnection&, std::shared_ptr<NSURLResponse> response) override {
        op->didReceiveResponse(std::move(response));
    }
    void connectionDidReceiveData(NSURLConnection&, const Value& data) override { op->didReceiveData(data); }
    std::shared_ptr<NSInputStream> connectionNeedNewBodyStream(NSURLConnection&,
                                                               std::shared_ptr<NSURLRequest>) override {
        // Body streams of this layer cannot be copied: the load is given up.
        op->cancelConnection();
        return nullptr;
    }
    void connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(NSURLConnection&, int64_t written,
                                                                             int64_t total, int64_t expected) override {
        ProgressBlock block;
        {
            std::lock_guard lock(op->lock_);
            block = op->uploadProgress_;
        }
        // Progress is queued only if a block is set. The lambda captures by value because it runs
        // after this callback has returned.
        if (block) dispatch_async(dispatch_get_main_queue(), [=] { block(written, total, expected); });
    }
    std::shared_ptr<NSCachedURLResponse> connectionWillCacheResponse(
        NSURLConnection& c, std::shared_ptr<NSCachedURLResponse> cached) override {
        CacheBlock block;
        {
            std::lock_guard lock(op->lock_);
            block = op->cacheResponse_;
        }
        // A block has the last word, even for a cancelled operation. Without one, cancellation
        // returns null, which keeps the reply out of the cache.
        if (block) return block(c, cached);
        return op->isCancelled() ? nullptr : cached;
    }
    void connectionDidFinishLoading(NSURLConnection&) override { op->didFinishLoading(); }
};

std::shared_ptr<APURLConnectionOperation> APURLConnectionOperation::operationWithRequest(
    rt::ReceivingClass cls, std::shared_ptr<NSURLRequest> request) {
    auto op = rt::makeInstance<APURLConnectionOperation>(cls);
    // Written without the lock, since no other thread can know the new instance yet.
    if (op) op->request_ = std::move(request);
    return op;
}

APURLConnectionOperation::APURLConnectionOperation() : runLoopModes_{NSRunLoopCommonModes} {
    lock_.setName("com.ambrepay.networking.operation.lock");
}

APURLConnectionOperation::~APURLConnectionOperation() {
    if (outputStream_) outputStream_->close();
}

// Started by the first call and shared by all operations. NeverDestroyed keeps the pointer valid
// during process exit, when blocks may still be posted.
std::shared_ptr<NSThread> APURLConnectionOperation::networkRequestThread() {
    static NeverDestroyed<std::shared_ptr<NSThread>> thread(NSThread::startRunLoopThread("APNetworking"));
    return *thread;
}

std::string APURLConnectionOperation::keyPathFromOperationState(int16_t state) {
    switch (state) {
        case APOperationPausedState: return "isPaused";
        case APOperationReadyState: return "isReady";
        case APOperationExecutingState: return "isExecuting";
        case APOperationFinishedState: return "isFinished";
        default: return "state";
    }
}

// Paused leads only to ready, so resuming goes through ready before executing. Ready to finished
// needs the cancelled flag: (1, 3, false) is refused and (1, 3, true) allowed. Finished is final,
// and a starting state outside the four known ones is not restricted.
bool APURLConnectionOperation::isAllowedTransition(int16_t from, int16_t to, bool cancelled) {
    switch (from) {
        case APOperationPausedState: return to == APOperationReadyState;
        case APOperationReadyState:
            return to == APOperationPausedState || to == APOperationExecutingState ||
                   (to == APOperationFinishedState && cancelled);
        case APOperationExecutingState: return to == APOperationPausedState || to == APOperationFinishedState;
        case APOperationFinishedState: return false;
        default: return true;
    }
}

// Drops a forbidden transition silently, so callers that must know whether it happened have to
// read the state afterwards. The notices go out with lock_ held; it has to be recursive, because
// an observer that calls isExecuting() or isFinished() from its notice locks it again on the same
// thread.
void APURLConnectionOperation::setState(int16_t state) {
    std::lock_guard lock(lock_);
    if (!isAllowedTransition(state_, state, cancelled_)) return;
    const std::string oldKey = keyPathFromOperationState(state_);
    const std::string newKey = keyPathFromOperationState(state);
    willChangeValueForKey(newKey);
    willChangeValueForKey(oldKey);
    state_ = state;
    didChangeValueForKey(oldKey);
    didChangeValueForKey(newKey);
}

int16_t APURLConnectionOperation::state() const {
    std::lock_guard lock(lock_);
    return state_;
}

bool APURLConnectionOperation::isPaused() const { return state() == APOperationPausedState; }
// Both this class's state and the base class must agree, so an operation in the ready state can
// still report that it is not ready.
bool APURLConnectionOperation::isReady() const { return state() == APOperationReadyState && NSOperation::isReady(); }
bool APURLConnectionOperation::isExecuting() const { return state() == APOperationExecutingState; }
bool APURLConnectionOperation::isFinished() const { return state() == APOperationFinishedState; }
bool APURLConnectionOperation::isCancelled() const {
    std::lock_guard lock(lock_);
    return cancelled_;
}

// Does not wait for the block. start() and pause() call this with lock_ held, and the block takes
// lock_ itself, so waiting here would deadlock.
void APURLConnectionOperation::performOnNetworkThread(std::function<void()> block) {
    std::vector<std::string> modes;
    {
        std::lock_guard lock(lock_);
        modes = runLoopModes_;
    }
    performOnThread(networkRequestThread(), std::move(block), false, modes);
}

void APURLConnectionOperation::start() {
    watchSelf();
    std::lock_guard lock(lock_);
    // Makes start() harmless on a paused, running or finished operation. A cancelled one that is
    // still ready passes, so that it goes through executing and finishes in operationDidStart().
    if (!isReady()) return;
    setState(APOperationExecutingState);
    // The captured pointer keeps the operation alive until the block has run, even if the caller
    // drops its own.
    auto self = std::static_pointer_cast<APURLConnectionOperation>(shared_from_this());
    performOnNetworkThread([self] { self->operationDidStart(); });
}

void APURLConnectionOperation::operationDidStart() {
    bool cancelled;
    {
        std::lock_guard lock(lock_);
        // Read under the same lock that cancel() sets it under. Either the flag is seen here and
        // no connection is made, or connection_ is already set when the block posted by cancel()
        // runs on this thread.
        cancelled = cancelled_;
        if (!cancelled) {
            auto self = std::static_pointer_cast<APURLConnectionOperation>(shared_from_this());
            // Created without starting, because the run loop modes must be scheduled before the
            // first callback can be delivered.
            connection_ = NSURLConnection::connectionWithRequestDelegateStartImmediately(
                request_, std::make_shared<Bridge>(self), false);
            auto runLoop = NSRunLoop::currentRunLoop();
            for (const std::string& mode : runLoopModes_) connection_->scheduleInRunLoopForMode(runLoop, mode);
            // Called for its side effect: it creates the memory stream if the caller has set none.
            outputStream();
            connection_->start();
        }
    }
    // The start notice is posted for a cancelled operation too, and is queued ahead of the finish
    // notice that follows below.
    Value object = selfValue();
    dispatch_async(dispatch_get_main_queue(), [object] {
        NSNotificationCenter::defaultCenter()->postNotificationName(APNetworkingOperationDidStartNotification, object);
    });
    if (cancelled) {
        std::lock_guard lock(lock_);
        // Stored before finish(), whose "isFinished" notice may lead an observer to read error()
        // at once.
        error_ = cancelledError(request_);
        finish();
    }
}

// Callers store error_ or responseData_ first and may hold lock_. The main-queue notice is only
// queued here, so its observers run outside this call.
void APURLConnectionOperation::finish() {
    setState(APOperationFinishedState);
    Value object = selfValue();
    dispatch_async(dispatch_get_main_queue(), [object] {
        NSNotificationCenter::defaultCenter()->postNotificationName(APNetworkingOperationDidFinishNotification, object);
    });
}

void APURLConnectionOperation::cancel() {
    {
        std::lock_guard lock(lock_);
        // A second cancel, or one after the end, sends no notice and posts no block.
        if (state_ == APOperationFinishedState || cancelled_) return;
        willChangeValueForKey("isCancelled");
        cancelled_ = true;
        NSOperation::cancel();
        didChangeValueForKey("isCancelled");
    }
    auto self = std::static_pointer_cast<APURLConnectionOperation>(shared_from_this());
    performOnNetworkThread([self] { self->cancelConnection(); });
}

// Runs on the network thread, from cancel() or from the request for a new body stream. Without a
// connection it only records the error and leaves finishing to operationDidStart(), so an
// operation cancelled before its start does not finish before it was started.
void APURLConnectionOperation::cancelConnection() {
    std::shared_ptr<NSURLConnection> connection;
    Value error;
    {
        std::lock_guard lock(lock_);
        error = cancelledError(request_);
        connection = connection_;
        if (!connection) {
            error_ = error;
            return;
        }
    }
    // A cancelled connection sends no further callbacks, so didFail() has to be called by hand to
    // end the operation. The local pointer keeps the connection alive while didFail() resets
    // connection_.
    connection->cancel();
    didFail(error);
}

void APURLConnectionOperation::pause() {
    std::lock_guard lock(lock_);
    // Leaves only the ready and executing states. Pausing a ready operation just changes the
    // state, as there is no connection to drop.
    if (state_ == APOperationPausedState || state_ == APOperationFinishedState || cancelled_) return;
    if (state_ == APOperationExecutingState) {
        auto self = std::static_pointer_cast<APURLConnectionOperation>(shared_from_this());
        // Posted before the state changes, so it is queued ahead of the block that a later
        // resume() posts; the other way round, it could take away the new connection. Moving the
        // pointer out clears connection_ in the same step.
        performOnNetworkThread([self] {
            std::shared_ptr<NSURLConnection> connection;
            {
                std::lock_guard lock(self->lock_);
                connection = std::move(self->connection_);
            }
            if (connection) connection->cancel();
        });
        Value object = selfValue();
        dispatch_async(dispatch_get_main_queue(), [object] {
            NSNotificationCenter::defaultCenter()->postNotificationName(APNetworkingOperationDidFinishNotification,
                                                                        object);
        });
    }
    setState(APOperationPausedState);
}

// Calls start() directly instead of going back through a queue. The lock is held across both
// steps, so no other thread can act on the short-lived ready state in between.
void APURLConnectionOperation::resume() {
    std::lock_guard lock(lock_);
    if (state_ != APOperationPausedState) return;
    setState(APOperationReadyState);
    start();
}

void APURLConnectionOperation::didReceiveResponse(std::shared_ptr<NSURLResponse> response) {
    {
        std::lock_guard lock(lock_);
        response_ = std::move(response);
        // Opened before the limit check, so the stream is ready when the first data arrives.
        outputStream()->open();
        const int64_t limit = maximumResponseBytes_.load();
        // An unknown length is reported as -1 and passes here; didReceiveData() then counts the
        // real bytes. With a limit of 1000, an announced 1500 fails before any body is taken,
        // while 1000 or -1 goes on.
        if (limit <= 0 || !response_ || response_->expectedContentLength() <= limit) return;
    }
    failOverLimit();
}

// Cancels outside the lock and then ends the operation through didFail(), as cancelConnection()
// does, but with the length error.
void APURLConnectionOperation::failOverLimit() {
    std::shared_ptr<NSURLConnection> connection;
    Value url;
    {
        std::lock_guard lock(lock_);
        connection = connection_;
        url = request_ ? request_->URL() : Value();
    }
    if (connection) connection->cancel();
    didFail(NSURLErrorMake(NSURLErrorDataLengthExceedsMaximum, url));
}

void APURLConnectionOperation::didReceiveData(const Value& data) {
    const Bytes& bytes = data.bytes();
    bool overLimit;
    {
        std::lock_guard lock(lock_);
        // Ignores data that arrives after the operation has ended, when the stream is already
        // closed.
        if (state_ == APOperationFinishedState) return;
        const int64_t limit = maximumResponseBytes_.load();
        // Runs over the operation's whole life and is not reset by a new response, so bytes taken
        // before a pause still count after resume(). With a limit of 1000, two chunks of 600 give
        // 1200 and fail at the second; exactly 1000 passes.
        receivedBytes_ += static_cast<int64_t>(bytes.size());
        overLimit = limit > 0 && receivedBytes_ > limit;
    }
    // Nothing more is kept.
    if (overLimit) return failOverLimit();
    std::shared_ptr<NSOutputStream> stream = outputStream();
    if (stream->hasSpaceAvailable() && !bytes.empty()) stream->writeMaxLength(bytes.data(), bytes.size());
    ProgressBlock block;
    int64_t expected = -1;
    {
        std::lock_guard lock(lock_);
        block = downloadProgress_;
        if (response_) expected = response_->expectedContentLength();
    }
    auto self = std::static_pointer_cast<APURLConnectionOperation>(shared_from_this());
    const int64_t length = static_cast<int64_t>(bytes.size());
    // Queued even without a progress block, because totalBytesRead_ is advanced here. It therefore
    // lags behind receivedBytes_ until the main queue catches up.
    dispatch_async(dispatch_get_main_queue(), [self, block, length, expected] {
        int64_t total = self->totalBytesRead_ += length;
        if (block) block(length, total, expected);
    });
}

void APURLConnectionOperation::didFinishLoading() {
    std::lock_guard lock(lock_);
    // Taken from the stream before it is closed and before finish() announces the end, so
    // responseData() is filled when observers look.
    responseData_ = outputStream()->propertyForKey(NSStreamDataWrittenToMemoryStreamKey);
    outputStream_->close();
    finish();
    connection_.reset();
}

void APURLConnectionOperation::didFail(const Value& error) {
    std::lock_guard lock(lock_);
    // The first ending wins: a cancel that arrives after a failure neither replaces the error nor
    // sends a second finish notice.
    if (state_ == APOperationFinishedState) return;
    error_ = error;
    outputStream()->close();
    finish();
    connection_.reset();
}

void APURLConnectionOperation::answerChallenge(NSURLConnection& connection,
                                               const std::shared_ptr<NSURLAuthenticationChallenge>& challenge) {
    ChallengeBlock block;
    std::shared_ptr<NSURLCredential> credential;
    int32_t mode;
    {
        std::lock_guard lock(lock_);
        block = authenticationChallenge_;
        credential = credential_;
        mode = pinningMode_;
    }
    // A caller's block takes over the whole decision, server trust included; the pinning mode and
    // the stored credential are then not consulted.
    if (block) {
        block(connection, challenge);
        return;
    }
    auto sender = challenge->sender();
    if (!sender) return;
    auto space = challenge->protectionSpace();
    if (!space || space->authenticationMethod() != NSURLAuthenticationMethodServerTrust) {
        // The credential is offered once. After a rejection previousFailureCount() is above 0, and
        // the load continues without it instead of repeating a refused login.
        if (challenge->previousFailureCount() == 0 && credential)
            sender->useCredentialForAuthenticationChallenge(credential, *challenge);
        else sender->continueWithoutCredentialForAuthenticationChallenge(*challenge);
        return;
    }
    SecTrustRef trust = space->serverTrust();
    SecTrustResultType result = kSecTrustResultInvalid;
    // The call's status only says that the evaluation ran; the verdict is in result. "Proceed" and
    // "unspecified" are the two passing verdicts, so a recoverable failure does not pass.
    const bool trusted = trust && SecTrustEvaluate(trust, &result) == errSecSuccess &&
                         (result == kSecTrustResultProceed || result == kSecTrustResultUnspecified);
    // Stays false for a mode value outside the three known ones, and the challenge is then
    // cancelled.
    bool accept = false;
    if (trusted && mode == APSSLPinningModeNone) {
        accept = true;
    } else if (trusted && mode == APSSLPinningModeCertificate) {
        auto pinned = pinnedCertificates();
        // Compares the full DER bytes of each certificate in the chain, so a pinned issuer matches
        // as well as the server's own certificate. An empty pin list matches nothing and refuses
        // every server.
        for (int64_t i = 0; i < SecTrustGetCertificateCount(trust) && !accept; ++i) {
            Value der = SecCertificateCopyData(SecTrustGetCertificateAtIndex(trust, i));
            for (const Value& p : pinned)
                if (p.isEqual(der)) accept = true;
        }
    } else if (trusted && mode == APSSLPinningModePublicKey) {
        auto pinned = pinnedPublicKeys();
        for (int64_t i = 0; i < SecTrustGetCertificateCount(trust) && !accept; ++i) {
            Value key = SecCertificateCopyPublicKeyData(SecTrustGetCertificateAtIndex(trust, i));
            for (const Value& p : pinned)
                if (key && p.isEqual(key)) accept = true;
        }
    }
    if (accept) sender->useCredentialForAuthenticationChallenge(NSURLCredential::credentialForTrust(trust), *challenge);
    else sender->cancelAuthenticationChallenge(*challenge);
}

std::vector<Value> APURLConnectionOperation::pinnedCertificates() {
    static std::once_flag once;
    static NeverDestroyed<std::vector<Value>> certificates;
    // The read happens once per process, also when the bundle is missing: the list then stays
    // empty, and "cer" files added later are not seen.
    std::call_once(once, [] {
        auto bundle = NSBundle::mainBundle();
        if (!bundle) return;
        const Value paths = bundle->pathsForResourcesOfTypeInDirectory("cer", ".");
        for (const Value& path : paths.items()) {
            Value data = NSData_File::dataWithContentsOfFile(path.str());
            if (data) certificates->push_back(data);
        }
    });
    return *certificates;
}

std::vector<Value> APURLConnectionOperation::pinnedPublicKeys() {
    static std::once_flag once;
    static NeverDestroyed<std::vector<Value>> keys;
    std::call_once(once, [] {
        for (const Value& der : pinnedCertificates()) {
            SecCertificateRef cert = SecCertificateCreateWithData(der);
            if (!cert) continue;
            SecTrustRef trust;
            if (SecTrustCreateWithCertificates({cert}, {SecPolicyCreateBasicX509()}, &trust) != errSecSuccess) continue;
            SecTrustResultType result;
            // Only the status is checked here, not the verdict, so a self-signed certificate can
            // still yield its key. The server's chain is judged separately in answerChallenge().
            if (SecTrustEvaluate(trust, &result) != errSecSuccess) continue;
            if (Value key = SecTrustCopyPublicKeyData(trust)) keys->push_back(key);
        }
    });
    return *keys;
}

void APURLConnectionOperation::setCompletionBlockLocked(std::function<void()> block) {
    std::lock_guard lock(lock_);
    setCompletionBlock(std::move(block));
}

void APURLConnectionOperation::setUploadProgressBlock(ProgressBlock block) {
    std::lock_guard lock(lock_);
    uploadProgress_ = std::move(block);
}
void APURLConnectionOperation::setDownloadProgressBlock(ProgressBlock block) {
    std::lock_guard lock(lock_);
    downloadProgress_ = std::move(block);
}
void APURLConnectionOperation::setWillSendRequestForAuthenticationChallengeBlock(ChallengeBlock block) {
    std::lock_guard lock(lock_);
    authenticationChallenge_ = std::move(block);
}
void APURLConnectionOperation::setCacheResponseBlock(CacheBlock block) {
    std::lock_guard lock(lock_);
    cacheResponse_ = std::move(block);
}
void APURLConnectionOperation::setRedirectResponseBlock(RedirectBlock block) {
    std::lock_guard lock(lock_);
    redirectResponse_ = std::move(block);
}

std::shared_ptr<NSURLRequest> APURLConnectionOperation::request() const {
    std::lock_guard lock(lock_);
    return request_;
}
// Takes effect when the next connection is built in operationDidStart(); a running one keeps the
// request it was created with.
void APURLConnectionOperation::setRequest(std::shared_ptr<NSURLRequest> request) {
    std::lock_guard lock(lock_);
    request_ = std::move(request);
}
std::shared_ptr<NSURLResponse> APURLConnectionOperation::response() const {
    std::lock_guard lock(lock_);
    return response_;
}
Value APURLConnectionOperation::error() {
    std::lock_guard lock(lock_);
    return error_;
}
Value APURLConnectionOperation::responseData() const {
    std::lock_guard lock(lock_);
    return responseData_;
}
int64_t APURLConnectionOperation::totalBytesRead() const { return totalBytesRead_.load(); }

// 0 means "not determined yet". Before a response arrives 0 is returned and nothing is stored, so
// a later call can still settle it; afterwards the first result is kept.
uint64_t APURLConnectionOperation::responseStringEncoding() {
    std::lock_guard lock(lock_);
    if (!responseStringEncoding_ && response_) {
        uint64_t encoding = NSUTF8StringEncoding;
        if (Value name = response_->textEncodingName())
            if (uint64_t known = encodingForCharset(name.str())) encoding = known;
        responseStringEncoding_ = encoding;
    }
    return responseStringEncoding_;
}

// Decodes on first use and keeps the text. If the bytes do not fit the encoding the result stays
// null, and the next call tries again.
Value APURLConnectionOperation::responseString() {
    std::lock_guard lock(lock_);
    if (!responseString_ && response_ && responseData_) {
        const Bytes& b = responseData_.bytes();
        if (auto text =
                NSString::stringWithBytesEncoding(b.data(), b.size(), static_cast<uint32_t>(responseStringEncoding())))
            responseString_ = Value(*text);
    }
    return responseString_;
}

// Returns 0 without a stream and, unlike outputStream(), does not create one.
uint64_t APURLConnectionOperation::bytesWrittenToOutput() const {
    std::lock_guard lock(lock_);
    if (!outputStream_) return 0;
    return outputStream_->propertyForKey(NSStreamDataWrittenToMemoryStreamKey).bytes().size();
}

bool APURLConnectionOperation::shouldUseCredentialStorage() const {
    std::lock_guard lock(lock_);
    return shouldUseCredentialStorage_;
}
void APURLConnectionOperation::setShouldUseCredentialStorage(bool b) {
    std::lock_guard lock(lock_);
    shouldUseCredentialStorage_ = b;
}
int32_t APURLConnectionOperation::SSLPinningMode() const {
    std::lock_guard lock(lock_);
    return pinningMode_;
}
void APURLConnectionOperation::setSSLPinningMode(int32_t mode) {
    std::lock_guard lock(lock_);
    pinningMode_ = mode;
}
std::shared_ptr<NSURLCredential> APURLConnectionOperation::credential() const {
    std::lock_guard lock(lock_);
    return credential_;
}
void APURLConnectionOperation::setCredential(std::shared_ptr<NSURLCredential> credential) {
    std::lock_guard lock(lock_);
    credential_ = std::move(credential);
}
std::vector<std::string> APURLConnectionOperation::runLoopModes() const {
    std::lock_guard lock(lock_);
    return runLoopModes_;
}
// Used for blocks posted from now on and for the next connection; a connection already scheduled
// keeps its old modes.
void APURLConnectionOperation::setRunLoopModes(std::vector<std::string> modes) {
    std::lock_guard lock(lock_);
    runLoopModes_ = std::move(modes);
}
Value APURLConnectionOperation::userInfo() const {
    std::lock_guard lock(lock_);
    return userInfo_;
}
void APURLConnectionOperation::setUserInfo(const Value& info) {
    std::lock_guard lock(lock_);
    userInfo_ = info;
}

std::shared_ptr<NSOutputStream> APURLConnectionOperation::outputStream() {
    std::lock_guard lock(lock_);
    if (!outputStream_) outputStream_ = NSOutputStream::outputStreamToMemory();
    return outputStream_;
}

void APURLConnectionOperation::setOutputStream(std::shared_ptr<NSOutputStream> stream) {
    std::lock_guard lock(lock_);
    // Setting the same stream again must do nothing, or the code below would close the stream it
    // is about to keep.
    if (stream == outputStream_) return;
    willChangeValueForKey("outputStream");
    if (outputStream_) outputStream_->close();
    // The new stream is not opened here; didReceiveResponse() does that. After a null, the next
    // outputStream() call makes a fresh memory stream.
    outputStream_ = std::move(stream);
    didChangeValueForKey("outputStream");
}

// Holds the lock throughout, so state, flag, request and response belong to the same moment.
std::string APURLConnectionOperation::description() const {
    std::lock_guard lock(lock_);
    return NSStringWithFormat("<%@: %p, state: %@, cancelled: %@ request: %@, response: %@>", className(),
                              static_cast<const void*>(this), keyPathFromOperationState(state_),
                              cancelled_ ? "YES" : "NO", request_ ? request_->description() : "(null)",
                              response_ ? response_->description() : "(null)");
}

RT_REGISTER(APURLConnectionOperation);
RT_CLASS_DEFINED(APURLConnectionOperation)
