/*
 * Sends one HTTP request per call and shapes the reply for the caller's form. buildRequest turns
 * address and parameters into a request, start runs it in its own session, and a CappedTransfer
 * gathers the body and calls the completion when the task ends. The asynchronous form passes the
 * result to a block, while waitFor blocks on a semaphore that the completion signals. Delegate
 * calls arrive on the main queue, so that queue must keep running for either form to finish.
 */
#include "aggregator/NetworkInterface.h"

#include "aggregator/NSArray+Extend.h"
#include "aggregator/NSDictionary+Extend.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLResponse.h"

namespace {

bool hasBody(const Value& data) { return data.isData() && !data.bytes().empty(); }

// A reply body as a mutable dictionary when it is a JSON object, else nil.
Value objectFrom(const Value& data) {
    Value parsed = NSDictionary_Extend::dictionaryFromJsonData(data);
    // Arrays, strings and numbers are valid JSON too, but become nil here, so callers handle them
    // like an unreadable body.
    return parsed.isDictionary() ? parsed.mutableCopy() : Value();
}

// One request's delegate: keeps the body up to the cap and hands it to the
// completion when the task ends. Past the cap it keeps nothing more, cancels
// the task and completes with -1103. Runs on the session's delegate queue.
class CappedTransfer : public NSURLSessionDataDelegate {
public:
    CappedTransfer(NSURLSession::DataCompletion completion) : completion_(std::move(completion)) {}

    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask& task, const Value& data) override {
        // Data already on its way can still arrive after the cancel; ignoring it keeps the emptied
        // body empty.
        if (overLimit_) return;
        const Bytes& bytes = data.bytes();
        // The announced length allows giving up at the first piece. When the server announces none
        // the value is negative and passes, so the running total decides. The cap is 4 * 1024 *
        // 1024 = 4194304 bytes: a body of exactly that size is kept, one byte more is not.
        if (task.countOfBytesExpectedToReceive() > NetworkInterface::kMaximumReplyBytes ||
            body_.size() + bytes.size() > static_cast<size_t>(NetworkInterface::kMaximumReplyBytes)) {
            overLimit_ = true;
            // Swapping with a temporary releases the memory at once; clear() would keep the
            // capacity.
            Bytes().swap(body_);
            task.cancel();
            return;
        }
        body_.insert(body_.end(), bytes.begin(), bytes.end());
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask& task, const Value& error) override {
        // Taken out of the member before it is called, so it runs at most once, and what it
        // captured is released when this method returns.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        if (!completion) return;
        auto request = task.originalRequest();
        // Must come before the ordinary path: the cancel ends the task with an error of its own,
        // which would hide the real cause.
        if (overLimit_) {
            Value tooLong = NSURLErrorMake(NSURLErrorDataLengthExceedsMaximum, request ? request->URL() : Value());
            logFailure(request, tooLong);
            completion(Value(), task.response(), tooLong);
            return;
        }
        if (!error.isNil()) logFailure(request, error);
        // A success with no bytes still gives a Data value, though an empty one; nil data goes
        // with an error. hasBody treats the two alike.
        completion(error.isNil() ? Value::data(std::move(body_)) : Value(), task.response(), error);
    }
    void URLSessionDidReceiveChallengeCompletionHandler(NSURLSession& session,
                                                        std::shared_ptr<NSURLAuthenticationChallenge> challenge,
                                                        ChallengeCompletion completion) override {
        // The shared object makes the trust decision, so the rule lives in one place for all
        // transfers.
        NetworkInterface::sharedInstance()->URLSessionDidReceiveChallengeCompletionHandler(session, challenge,
                                                                                           std::move(completion));
    }

private:
    // The address without its query (which may carry the request's
    // parameters) and the error's code and plain description.
    static void logFailure(const std::shared_ptr<NSURLRequest>& request, const Value& error) {
        std::string where = request && request->URL().isURL() ? request->URL().absoluteString() : "(no URL)";
        where = where.substr(0, where.find_first_of("?#"));
        // Codes have this description only within the URL error domain; for another domain its
        // name is logged instead.
        const std::string what = error.domain() == NSURLErrorDomain
                                     ? NSURLErrorDescription(static_cast<int>(error.code()))
                                     : std::string(error.domain());
        NSLog("VTLog:request failed: %@ (%ld %@)", where, static_cast<long>(error.code()), what);
    }

    NSURLSession::DataCompletion completion_;
    Bytes body_;
    bool overLimit_ = false;
};

}  // namespace

std::shared_ptr<NetworkInterface> NetworkInterface::sharedInstance() {
    // The pointer is allocated once and never deleted, so the instance stays valid while other
    // static objects are destroyed at exit. The language makes the first call's initialisation
    // thread-safe.
    static const std::shared_ptr<NetworkInterface>& shared =
        *new std::shared_ptr<NetworkInterface>(std::make_shared<NetworkInterface>());
    return shared;
}

std::shared_ptr<NSURLRequest> NetworkInterface::buildRequest(const std::string& url, const std::string& param,
                                                             const std::string& method, double timeout, Form form) {
    std::string target = url;
    // The comparison is exact: "post" in lower case is sent as a GET with its parameters in the
    // address.
    const bool post = method == "POST";
    if (!post && !param.empty()) {
        if (form == Form::SyncArray) {
            target += "?" + param;
        } else {
            auto escaped = NSString::stringByAddingPercentEscapesUsingEncoding(param, NSUTF8StringEncoding);
            // Parameters that cannot be escaped are appended as they are; the address check below
            // then decides whether a request can be made.
            target += "?" + escaped.value_or(param);
        }
    }
    if (!post && form == Form::SyncDictionary) NSLog("发起GET请求:%@", target);
    Value urlValue = Value::url(target);
    if (urlValue.isNil()) {
        NSLog("VTLog:cannot make a request for %@", target);
        return nullptr;
    }
    auto request = NSMutableURLRequest::requestWithURL(urlValue);
    if (post) {
        request->setHTTPMethod("POST");
        request->setHTTPBody(Value::data(param.data(), param.size()));
        // Counts bytes, not characters: "a=1&b=x+y" gives 9, while a two-byte UTF-8 letter counts
        // as 2.
        request->setValueForHTTPHeaderField(Value(std::to_string(param.size())), "Content-Length");
    } else {
        request->setHTTPMethod("GET");
    }
    request->setTimeoutInterval(timeout);
    request->setTotalTimeoutInterval(timeout);  // "3 s" is the whole call's, not a quiet spell's
    if (form == Form::SyncArray) request->setCachePolicy(NSURLRequestReloadIgnoringLocalCacheData);
    return request;
}

// When this gives false the completion has not been called and will not be, so each caller must
// supply its own failure result.
bool NetworkInterface::start(std::shared_ptr<NSURLRequest> request, NSURLSession::DataCompletion completion) {
    if (!request) return false;
    // A delegate belongs to a whole session, so one session per request is what keeps each body,
    // cap flag and completion apart from those of other requests.
    auto session = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(
        NSURLSessionConfiguration::defaultSessionConfiguration(),
        std::make_shared<CappedTransfer>(std::move(completion)), NSOperationQueue::mainQueue());
    auto task = session ? session->dataTaskWithRequest(request) : nullptr;
    if (!task) return false;
    task->resume();
    // The session lets go of its delegate once its one task has ended.
    session->finishTasksAndInvalidate();
    return true;
}

void NetworkInterface::addHttpRequestParamMethodCompletionBlock(const std::string& url, const std::string& param,
                                                                const std::string& method, ReplyBlock block) {
    addHttpRequestParamMethodCompletionBlockTimeout(url, param, method, std::move(block), defaultRequesTimeOut());
}

void NetworkInterface::addHttpRequestParamMethodCompletionBlockTimeout(const std::string& url, const std::string& param,
                                                                       const std::string& method, ReplyBlock block,
                                                                       double timeout) {
    // The block is copied, not moved, because the fallback below still needs it when the task
    // cannot be started. Failures call it directly, as this already runs on the main queue; parsed
    // replies take one more turn of that queue.
    auto completion = [block](const Value& data, std::shared_ptr<NSURLResponse>, const Value& error) {
        if (!error.isNil() || !hasBody(data)) {
            if (block) block(Value());
            return;
        }
        Value reply = objectFrom(data);
        dispatch_async(dispatch_get_main_queue(), [block, reply] {
            if (block) block(reply);
        });
    };
    if (!start(buildRequest(url, param, method, timeout, Form::Async), completion)) {
        // Queued instead of called here, so the caller never sees its block run before this method
        // has moved on, even if it is itself on the main thread.
        dispatch_async(dispatch_get_main_queue(), [block] {
            if (block) block(Value());
        });
    }
}

Value NetworkInterface::waitFor(std::shared_ptr<NSURLRequest> request, Form form) {
    // The completion that signals the semaphore runs on the main queue, so waiting there would
    // block the one thread able to end the wait. The refusal comes before the form is looked at:
    // the array form also gives nil here, not an empty array.
    if (NSThread::isMainThread()) {
        NSLog("VTLog:a synchronous request on the main thread is refused: %@",
              request ? request->URL() : Value("(no URL)"));
        return Value();
    }
    struct Outcome {
        Value data;
        Value error;
        bool answered = false;
    };
    // Shared with the completion, so that the result and the semaphore live as long as either side
    // uses them.
    auto outcome = std::make_shared<Outcome>();
    auto done = dispatch_semaphore_create(0);
    bool started =
        start(request, [outcome, done](const Value& data, std::shared_ptr<NSURLResponse> response, const Value& error) {
            outcome->data = data;
            outcome->error = error;
            outcome->answered = error.isNil() && response != nullptr;
            // Signalled last: the waiting thread reads the outcome as soon as it wakes, so all
            // three fields must be written by then.
            dispatch_semaphore_signal(done);
        });
    // Without a started task nobody would signal. The wait itself has no limit; it relies on the
    // request's total time-out to end the task.
    if (started) dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);

    // This form needs no look at the answered flag: a failed or unstarted task leaves the data
    // nil, which gives the same empty array as a body of another kind.
    if (form == Form::SyncArray) {
        Value items = Value::mutableArray();
        if (hasBody(outcome->data)) {
            Value parsed = NSArray_Extend::arrayFromJsonData(outcome->data);
            if (parsed.isArray())
                for (const Value& item : parsed.items()) items.add(item);
        }
        return items;
    }
    // Keeps "no reply" apart from "a reply without an object": a refused connection gives nil, a
    // 404 page in HTML an empty dictionary.
    if (!outcome->answered) return Value();
    if (!hasBody(outcome->data)) return Value::mutableDictionary();
    Value reply = objectFrom(outcome->data);
    return reply.isNil() ? Value::mutableDictionary() : reply;
}

Value NetworkInterface::addSyncHttpRequestParamMethod(const std::string& url, const std::string& param,
                                                      const std::string& method) {
    return addSyncHttpRequestParamMethodTimeout(url, param, method, defaultRequesTimeOut());
}

Value NetworkInterface::addSyncHttpRequestParamMethodTimeout(const std::string& url, const std::string& param,
                                                             const std::string& method, double timeout) {
    // The form is passed twice, once to build the request and once to shape the result; the two
    // must agree.
    return waitFor(buildRequest(url, param, method, timeout, Form::SyncDictionary), Form::SyncDictionary);
}

Value NetworkInterface::addSyncHttpRequest2ParamMethod(const std::string& url, const std::string& param,
                                                       const std::string& method) {
    return waitFor(buildRequest(url, param, method, 3.0, Form::SyncArray), Form::SyncArray);
}

// Each path must call the completion exactly once, since the connection waits for the answer.
// Challenges other than server trust, such as a password request, are left to the platform.
void NetworkInterface::URLSessionDidReceiveChallengeCompletionHandler(
    NSURLSession&, std::shared_ptr<NSURLAuthenticationChallenge> challenge, ChallengeCompletion completion) {
    auto space = challenge ? challenge->protectionSpace() : nullptr;
    if (!space || space->authenticationMethod() != NSURLAuthenticationMethodServerTrust) {
        completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
        return;
    }
    // The trust carries the SSL policy for the host: evaluate it as the
    // platform would, and only a trusted server goes on.
    Value error;
    if (SecTrustEvaluateWithError(space->serverTrust(), &error)) {
        completion(NSURLSessionAuthChallengeUseCredential, NSURLCredential::credentialForTrust(space->serverTrust()));
    } else {
        NSLog("VTLog:server trust refused for %@: %@", space->host(), error);
        // Cancelling ends the task with an error, so a refused server reaches the caller as a
        // transport failure.
        completion(NSURLSessionAuthChallengeCancelAuthenticationChallenge, nullptr);
    }
}
