/*
 * Runs one HTTP request as a state machine guarded by a single recursive lock. start moves the
 * operation to Executing and hands startConnection to the running thread, whose run loop then
 * delivers the response, the data chunks and the end of the load. Reply bytes collect in the
 * output stream and become the response data when loading finishes. Success, failure, cancellation
 * and an oversized reply all end in finish, which runs the subclass hook before it publishes
 * Finished.
 */
#include "rpc/DTURLRequestOperation.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIApplication.h"
#include "rpc/APHTTPCookieStorage.h"
#include "rpc/DTGZipUtil.h"

RT_REGISTER(DTURLRequestOperation)
RT_CLASS_DEFINED(DTURLRequestOperation)

namespace {

// The limit is inclusive: a body of 160 bytes is compressed and one of 159 goes out plain. Gzip
// adds a header and trailer of its own, so a very short body can grow.
constexpr size_t kGZipThreshold = 160;

// Holds the lock for the enclosing scope, so early returns release it too. Methods here call one
// another while holding it, which works only because the lock is recursive.
struct Locked {
    explicit Locked(NSRecursiveLock& lock) : lock(lock) { lock.lock(); }
    ~Locked() { lock.unlock(); }
    NSRecursiveLock& lock;
};

// Changes ASCII letters only and ignores the locale, so "GBK" becomes "gbk" the same way on every
// device.
std::string lowercase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The platform encoding of an IANA character-set name; UTF-8 for none or a
// name not known here.
uint32_t encodingForName(const Value& name) {
    if (!name.isString()) return NSUTF8StringEncoding;
    const std::string n = lowercase(name.str());
    if (n == "iso-8859-1" || n == "latin1" || n == "iso_8859-1") return NSISOLatin1StringEncoding;
    if (n == "us-ascii" || n == "ascii") return NSASCIIStringEncoding;
    if (n == "utf-16") return NSUTF16StringEncoding;
    if (n == "utf-16be") return NSUTF16BigEndianStringEncoding;
    if (n == "utf-16le") return NSUTF16LittleEndianStringEncoding;
    // GB 18030 extends the two older sets, so one decoder reads all three.
    if (n == "gbk" || n == "gb2312" || n == "gb18030") return NSGB18030StringEncoding;
    return NSUTF8StringEncoding;
}

}  // namespace

// --- class-wide -------------------------------------------------------------

std::shared_ptr<NSThread> DTURLRequestOperation::URLRequestThread() {
    // Built once, on the first call, and never destroyed, so an operation still running at process
    // exit does not lose its thread.
    static NeverDestroyed<std::shared_ptr<NSThread>> thread(NSThread::startRunLoopThread("com.ambrepay.ADTF.network"));
    return *thread;
}

std::shared_ptr<NSOperationQueue> DTURLRequestOperation::defaultOperationQueue() {
    static NeverDestroyed<std::shared_ptr<NSOperationQueue>> queue(NSOperationQueue::create());
    return *queue;
}

HookPoint<void(bool)>& DTURLRequestOperation::networkActivityIndicatorHook() {
    static NeverDestroyed<HookPoint<void(bool)>> hook("DTURLRequestOperation.networkActivityIndicator", [](bool) {});
    return *hook;
}

void DTURLRequestOperation::addStartupStep(StartupSequence& sequence) {
    sequence.addStep("DTURLRequestOperation", [] {
        networkActivityIndicatorHook().install([](bool visible, const auto&) {
            // The hook is called on the network thread under an operation's lock, so it must not
            // wait for the main thread, which may itself be waiting for that lock. The main queue
            // keeps order, so an operation's true is applied before its false.
            dispatch_async(dispatch_get_main_queue(), [visible] {
                UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(visible);
            });
        });
    });
}

std::string DTURLRequestOperation::keyPathFromState(int32_t state) {
    switch (state) {
        case Paused: return "isPaused";
        case Ready: return "isReady";
        case Executing: return "isExecuting";
        case Finished: return "isFinished";
        default: return "state";
    }
}

// The cancelled flag matters in one case, Ready to Finished. Finished is terminal, and a move to
// the same state is refused, for example Executing to Executing. A state outside the four named
// ones may move anywhere.
bool DTURLRequestOperation::stateTransitionIsValidToStateCancelled(int32_t from, int32_t to, bool cancelled) {
    switch (from) {
        case Paused: return to == Ready;
        case Ready: return to == Paused || to == Executing || (to == Finished && cancelled);
        case Executing: return to == Paused || to == Finished;
        case Finished: return false;
        default: return true;
    }
}

// --- making -------------------------------------------------------------------

DTURLRequestOperation::DTURLRequestOperation() {
    lock_.setName("com.ambrepay.ADTF.network.operation.lock");
    runLoopModes_ = {NSRunLoopCommonModes};
    // Written directly and not through setState, which would post change notices for an object
    // still under construction.
    state_ = Ready;
    createdThread_ = NSThread::currentThread();
}

DTURLRequestOperation::~DTURLRequestOperation() {
    // Covers an operation released while its stream is still open; the ending callbacks otherwise
    // close it.
    if (outputStream_ && outputStream_->streamStatus() == NSStreamStatusOpen) outputStream_->close();
}

std::shared_ptr<DTURLRequestOperation> DTURLRequestOperation::operationWithRequest(
    std::shared_ptr<NSURLRequest> request) {
    return operationWithRequestOutputStream(std::move(request), nullptr);
}

std::shared_ptr<DTURLRequestOperation> DTURLRequestOperation::operationWithRequestOutputStream(
    std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSOutputStream> stream) {
    auto op = make<DTURLRequestOperation>();
    op->initWithRequestOutputStream(std::move(request), std::move(stream));
    return op;
}

void DTURLRequestOperation::initWithRequestOutputStream(std::shared_ptr<NSURLRequest> request,
                                                        std::shared_ptr<NSOutputStream> stream) {
    Locked locked(lock_);
    // The copy matters because startConnection edits headers and body, and the caller's request
    // must not change. A null request is kept as null and fails only once the operation runs.
    request_ = request ? request->mutableCopy() : nullptr;
    outputStream_ = stream ? std::move(stream) : NSOutputStream::outputStreamToMemory();
}

// --- readers --------------------------------------------------------------------

bool DTURLRequestOperation::isReady() const { return state_.load() == Ready && NSOperation::isReady(); }

std::shared_ptr<NSMutableURLRequest> DTURLRequestOperation::request() const {
    Locked locked(lock_);
    // The caller gets the operation's own mutable request, not a copy. The lock covers only the
    // reading of the pointer, not later edits to the object.
    return request_;
}

std::shared_ptr<NSURLResponse> DTURLRequestOperation::response() const {
    Locked locked(lock_);
    return response_;
}

Value DTURLRequestOperation::responseData() const {
    Locked locked(lock_);
    return responseData_;
}

Value DTURLRequestOperation::error() const {
    Locked locked(lock_);
    return error_;
}

std::shared_ptr<NSOutputStream> DTURLRequestOperation::outputStream() const {
    Locked locked(lock_);
    return outputStream_;
}

std::shared_ptr<NSThread> DTURLRequestOperation::runningThread() const {
    Locked locked(lock_);
    return runningThread_ ? runningThread_ : URLRequestThread();
}

void DTURLRequestOperation::setRunningThread(std::shared_ptr<NSThread> thread) {
    Locked locked(lock_);
    // Set this before start. start and cancel each look the thread up, so a change in between
    // would send the cancellation to a thread other than the one running the connection.
    runningThread_ = std::move(thread);
}

std::vector<std::string> DTURLRequestOperation::runLoopModes() const {
    Locked locked(lock_);
    return runLoopModes_;
}

void DTURLRequestOperation::setRunLoopModes(std::vector<std::string> modes) {
    Locked locked(lock_);
    runLoopModes_ = std::move(modes);
}

Value DTURLRequestOperation::responseString() {
    Locked locked(lock_);
    // Decoded on first demand and then kept. Bytes that do not decode leave the text nil, so the
    // next call tries again.
    if (responseString_.isNil() && response_ && responseData_.isData()) {
        auto text =
            NSString::stringWithBytesEncoding(responseData_.bytes(), encodingForName(response_->textEncodingName()));
        if (text) responseString_ = Value(std::move(*text));
    }
    return responseString_;
}

void DTURLRequestOperation::setResponseAndData(std::shared_ptr<NSURLResponse> response, Value data) {
    Locked locked(lock_);
    response_ = std::move(response);
    responseData_ = std::move(data);
    // Drops the text decoded from the earlier reply; otherwise responseString() would pair the new
    // response with old text.
    responseString_ = Value();
}

void DTURLRequestOperation::setError(Value error) {
    Locked locked(lock_);
    error_ = std::move(error);
}

// --- state ----------------------------------------------------------------------

void DTURLRequestOperation::setState(int32_t state) {
    Locked locked(lock_);
    const int32_t old = state_.load();
    // A move that is not allowed is ignored without notice to the caller, so a late or repeated
    // request for a state does no harm.
    if (!stateTransitionIsValidToStateCancelled(old, state, cancelled_.load())) return;
    const std::string newKey = keyPathFromState(state), oldKey = keyPathFromState(old);
    // The two notice pairs nest around the assignment. For Ready to Executing the order is will
    // isExecuting, will isReady, the change, did isReady, did isExecuting, so observers read the
    // old state in the first two and the new one in the last two.
    willChangeValueForKey(newKey);
    willChangeValueForKey(oldKey);
    state_ = state;
    didChangeValueForKey(oldKey);
    didChangeValueForKey(newKey);
}

void DTURLRequestOperation::start() {
    Locked locked(lock_);
    if (!isReady()) return;
    // Set before the hand-over, so a cancel that comes before startConnection has run already
    // takes the executing path.
    setState(Executing);
    auto self = std::static_pointer_cast<DTURLRequestOperation>(shared_from_this());
    // Does not wait for the block to run. The captured self keeps the operation alive until then,
    // even if the caller lets go of it.
    performOnThread(
        runningThread(), [self] { self->startConnection(); }, false, runLoopModes_);
}

void DTURLRequestOperation::cancel() {
    Locked locked(lock_);
    if (isFinished() || cancelled_.load()) return;
    willChangeValueForKey("isCancelled");
    cancelled_ = true;
    didChangeValueForKey("isCancelled");
    // Set here because the cancelled branch of startConnection finishes without setting an error,
    // and cancelConnection passes this one on.
    error_ = NSURLErrorMake(NSURLErrorCancelled, request_ ? request_->URL() : Value());
    // Not started yet: start ends it without a request.
    if (state_.load() != Executing) return;
    // The cancellation goes to the running thread too. If startConnection gets there first it sees
    // the flag and finishes, and cancelConnection then returns because the operation is finished.
    auto self = std::static_pointer_cast<DTURLRequestOperation>(shared_from_this());
    performOnThread(
        runningThread(), [self] { self->cancelConnection(); }, false, runLoopModes_);
}

void DTURLRequestOperation::finish() {
    Locked locked(lock_);
    // The hook runs first so that a subclass can still replace the response or the error before
    // anyone waiting on Finished reads them.
    didFinish();
    setState(Finished);
}

void DTURLRequestOperation::didStart() {
    if (indicatorVisible_.load()) networkActivityIndicatorHook()(true);
}

void DTURLRequestOperation::didFinish() {
    // Also runs for an operation cancelled before its connection was made, so an override cannot
    // assume that didStart came first.
    if (indicatorVisible_.load()) networkActivityIndicatorHook()(false);
}

// --- the connection (network thread) ---------------------------------------------

void DTURLRequestOperation::startConnection() {
    Locked locked(lock_);
    if (cancelled_.load()) {
        finish();
        return;
    }
    if (response_ || !request_) {
        if (!request_) {
            error_ = NSURLErrorMake(NSURLErrorBadURL, Value());
            finish();
        }
        return;
    }
    std::string cookie =
        APHTTPCookieStorage::sharedHTTPCookieStorage()->httpCookieHeaderStrForUrl(request_->URL()).str();
    // Drops one trailing comma only; a trailing semicolon, as in "sid=1;", is sent as it is.
    if (!cookie.empty() && cookie.back() == ',') cookie.pop_back();
    // Set even when the jar has nothing for the URL, so it replaces a "Cookie" header the caller
    // put on the request.
    request_->setValueForHTTPHeaderField(Value(cookie), "Cookie");

    const Value body = request_->HTTPBody();
    if (body.isData() && requestBodyGZip_.load() && body.bytes().size() >= kGZipThreshold) {
        Value compressed = DTGZipUtil::compressGZip(body);
        if (compressed.isData()) {
            // Body, encoding and length change together and only after compression succeeded; a
            // length left from the plain body would not match the bytes sent.
            request_->setHTTPBody(compressed);
            request_->setValueForHTTPHeaderField(Value("gzip"), "Content-Encoding");
            request_->setValueForHTTPHeaderField(Value(NSStringWithFormat("%lu", compressed.bytes().size())),
                                                 "Content-Length");
        }
    }
    auto self = std::static_pointer_cast<DTURLRequestOperation>(shared_from_this());
    std::shared_ptr<NSURLConnectionDelegate> delegate = self;
    // Created without starting, because the connection and the stream must first be scheduled in
    // every run loop mode. All edits to the request come before this point.
    connection_ = NSURLConnection::connectionWithRequestDelegateStartImmediately(request_, delegate, false);
    auto loop = NSRunLoop::currentRunLoop();
    for (const auto& mode : runLoopModes_) {
        connection_->scheduleInRunLoopForMode(loop, mode);
        outputStream_->scheduleInRunLoopForMode(mode);
    }
    connection_->start();
    // Callbacks are delivered through this thread's run loop, so none can run before didStart
    // returns.
    didStart();
}

void DTURLRequestOperation::cancelConnection() {
    Locked locked(lock_);
    if (isFinished()) return;
    // The local reference keeps the connection alive, since the failure call below resets
    // connection_.
    auto connection = connection_;
    if (connection) connection->cancel();
    // A cancelled connection sends its delegate nothing more, so the failure is delivered by hand;
    // without it the operation would never finish.
    if (connection) connectionDidFailWithError(*connection, error_);
    else finish();
}

void DTURLRequestOperation::closeStream() {
    if (outputStream_ && outputStream_->streamStatus() == NSStreamStatusOpen) outputStream_->close();
}

void DTURLRequestOperation::connectionDidReceiveResponse(NSURLConnection& connection,
                                                         std::shared_ptr<NSURLResponse> response) {
    Locked locked(lock_);
    response_ = std::move(response);
    outputStream_->open();
    const int64_t limit = maximumResponseBytes_.load();
    // An unknown length is reported as -1 and passes this test; such a reply is measured chunk by
    // chunk as it arrives. The response is stored first, so it stays readable when the reply is
    // refused.
    if (limit > 0 && response_ && response_->expectedContentLength() > limit) failOverLimit(connection);
}

void DTURLRequestOperation::failOverLimit(NSURLConnection& connection) {
    connection.cancel();
    connectionDidFailWithError(
        connection, NSURLErrorMake(NSURLErrorDataLengthExceedsMaximum, request_ ? request_->URL() : Value()));
}

void DTURLRequestOperation::connectionDidReceiveData(NSURLConnection& connection, const Value& data) {
    Locked locked(lock_);
    if (isFinished()) return;
    const Bytes& bytes = data.bytes();
    const int64_t limit = maximumResponseBytes_.load();
    // Tested before anything is counted or written. With a limit of 10 and 8 bytes read, a chunk
    // of 2 fits exactly, while a chunk of 3 makes 11 and is refused whole.
    if (limit > 0 && totalBytesRead_.load() + static_cast<int64_t>(bytes.size()) > limit) {
        failOverLimit(connection);
        return;
    }
    totalBytesRead_ += static_cast<int64_t>(bytes.size());
    // Every chunk is written whole: a stream that takes part of it is asked again.
    size_t written = 0;
    while (written < bytes.size() && outputStream_->hasSpaceAvailable()) {
        long n = outputStream_->writeMaxLength(bytes.data() + written, bytes.size() - written);
        // Without this exit a stream that reports space but takes nothing would keep the loop
        // spinning under the lock.
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
}

void DTURLRequestOperation::connectionDidFinishLoading(NSURLConnection&) {
    Locked locked(lock_);
    // Only a memory stream answers to this key. With a caller's own file stream the response data
    // becomes empty data, not nil, and the reply is in that stream.
    Value written = outputStream_->propertyForKey(NSStreamDataWrittenToMemoryStreamKey);
    responseData_ = written.isData() ? written : Value::data(Bytes{});
    closeStream();
    // Comes after the data is in place, since Finished releases the waiting threads.
    finish();
    connection_.reset();
}

void DTURLRequestOperation::connectionDidFailWithError(NSURLConnection&, const Value& error) {
    Locked locked(lock_);
    // The last error wins, and the response data is left untouched: bytes already received stay in
    // the stream and are not published as a reply.
    error_ = error;
    closeStream();
    finish();
    connection_.reset();
}
