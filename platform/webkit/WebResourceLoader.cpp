#include "platform/webkit/WebResourceLoader.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "platform/webkit/WebEngine.h"

namespace {

std::string schemeOf(const Value& url) { return NSURL::scheme(url).value_or(""); }

bool isHTTP(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

Value tooLarge(const Value& url) { return NSURLErrorMake(NSURLErrorDataLengthExceedsMaximum, url); }

class Load;

// The memory all loads' bodies hold together (WebResourceLoader.h): what
// they hold (gathered, or waiting to be written) and what is promised to the
// admitted bodies of announced length for the rest of their bytes. Waiters
// are admitted oldest first, each on a global queue.
class Budget {
public:
    // Promises `n` at once; false when that would pass the budget or an
    // older waiter comes first.
    bool promise(int64_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!waiters_.empty() || !fits(n, 0)) return false;
        promised_ += n;
        return true;
    }
    // `admit` runs once `n` has been promised to it (then it owns the
    // promise), unless forgotten first. Answers its ticket.
    uint64_t wait(int64_t n, std::function<void()> admit) {
        std::lock_guard<std::mutex> lock(mutex_);
        waiters_.push_back({++lastTicket_, n, std::move(admit)});
        return lastTicket_;
    }
    // False when the waiter was admitted already (its `admit` runs or ran).
    bool forget(uint64_t ticket) {
        std::vector<std::function<void()>> admitted;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = waiters_.begin(); it != waiters_.end(); ++it)
                if (it->ticket == ticket) {
                    waiters_.erase(it);
                    found = true;
                    break;
                }
            // The waiters behind it may fit now.
            admitted = settle();
        }
        run(std::move(admitted));
        return found;
    }
    // Bytes of a promise arrived: they are held now.
    void keep(int64_t n) {
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        promised_ -= n;
        held_ += n;
    }
    // Holds `n` bytes nobody promised, for `load` (which can then be failed
    // to free the budget). A small body may pass the budget by the
    // allowance; false when even that does not fit.
    bool take(int64_t n, bool small, Load* load, const std::weak_ptr<Load>& weak) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fits(n, small ? WebResourceLoader::kSmallBodiesAllowanceBytes : 0)) return false;
        held_ += n;
        auto& partial = partials_[load];
        partial.load = weak;
        partial.bytes += n;
        return true;
    }
    // The largest partial body held beyond any promise, other than `load`'s,
    // when it holds more than `bytes`: the one to fail so that the budget frees.
    std::shared_ptr<Load> largerPartial(Load* load, int64_t bytes) {
        std::vector<std::pair<int64_t, std::weak_ptr<Load>>> larger;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& [key, partial] : partials_)
                if (key != load && partial.bytes > bytes) larger.emplace_back(partial.bytes, partial.load);
        }
        // Locked outside the mutex: the last reference may go here, and a
        // load leaves the budget as it goes.
        std::sort(larger.begin(), larger.end(), [](auto& a, auto& b) { return a.first > b.first; });
        for (auto& [size, weak] : larger)
            if (auto l = weak.lock()) return l;
        return nullptr;
    }
    // `load`'s body stopped growing (it ended, or failed).
    void leave(Load* load) {
        std::lock_guard<std::mutex> lock(mutex_);
        partials_.erase(load);
    }
    // Gives `n` held bytes back; the waiters that now fit are admitted.
    void give(int64_t n) { release(n, 0); }
    // A promise not needed after all goes back.
    void unpromise(int64_t n) { release(0, n); }
    int64_t held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_ + promised_;
    }

private:
    struct Waiter {
        uint64_t ticket;
        int64_t bytes;
        std::function<void()> admit;
    };
    struct Partial {
        std::weak_ptr<Load> load;
        int64_t bytes = 0;
    };

    bool fits(int64_t n, int64_t allowance) const {
        return held_ + promised_ + n <= WebResourceLoader::kMemoryBudgetBytes + allowance;
    }
    void release(int64_t held, int64_t promised) {
        if (held <= 0 && promised <= 0) return;
        std::vector<std::function<void()>> admitted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ -= std::max<int64_t>(held, 0);
            promised_ -= std::max<int64_t>(promised, 0);
            admitted = settle();
        }
        run(std::move(admitted));
    }
    // Under mutex_: promises to the waiters in front that fit.
    std::vector<std::function<void()>> settle() {
        std::vector<std::function<void()>> admitted;
        while (!waiters_.empty() && fits(waiters_.front().bytes, 0)) {
            promised_ += waiters_.front().bytes;
            admitted.push_back(std::move(waiters_.front().admit));
            waiters_.pop_front();
        }
        return admitted;
    }
    static void run(std::vector<std::function<void()>> admitted) {
        for (auto& admit : admitted) dispatch_async(dispatch_get_global_queue(0, 0), std::move(admit));
    }

    std::mutex mutex_;
    int64_t held_ = 0;
    int64_t promised_ = 0;
    uint64_t lastTicket_ = 0;
    std::deque<Waiter> waiters_;
    std::map<Load*, Partial> partials_;
};

Budget& budget() {
    static NeverDestroyed<Budget> shared;
    return *shared;
}

// What one load holds of the budget, given back when its last holder (the
// load, then its resource's copies) lets go.
struct Charge {
    std::atomic<int64_t> bytes{0};
    ~Charge() { budget().give(bytes); }
};

// The page session's delegate: every redirect is answered with "do not
// follow", so the 3xx is the result, and each task's reports go to its load.
class PageSessionDelegate : public NSURLSessionDataDelegate {
public:
    void add(uint64_t task, const std::shared_ptr<Load>& load) {
        std::lock_guard<std::mutex> lock(mutex_);
        loads_[task] = load;
    }
    std::shared_ptr<Load> take(uint64_t task) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = loads_.find(task);
        if (it == loads_.end()) return nullptr;
        auto load = std::move(it->second);
        loads_.erase(it);
        return load;
    }
    std::shared_ptr<Load> find(uint64_t task) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = loads_.find(task);
        return it == loads_.end() ? nullptr : it->second;
    }

    void URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
        NSURLSession&, NSURLSessionTask&, std::shared_ptr<NSHTTPURLResponse>, std::shared_ptr<NSURLRequest>,
        std::function<void(std::shared_ptr<NSURLRequest>)> completion) override {
        completion(nullptr);
    }
    void URLSessionDataTaskDidReceiveResponseCompletionHandler(NSURLSession&, NSURLSessionDataTask& task,
                                                               std::shared_ptr<NSURLResponse> response,
                                                               std::function<void(int)> completion) override;
    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask& task, const Value& data) override;
    void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask& task, const Value& error) override;

private:
    std::mutex mutex_;
    // Held until the task ends or its load stops: a caller need not keep the handle.
    std::map<uint64_t, std::shared_ptr<Load>> loads_;
};

struct PageSession {
    std::shared_ptr<PageSessionDelegate> delegate = std::make_shared<PageSessionDelegate>();
    std::shared_ptr<NSURLSession> session;
};

PageSession& pageSession() {
    static NeverDestroyed<PageSession> shared([] {
        PageSession s;
        auto config = NSURLSessionConfiguration::defaultSessionConfiguration();
        config->setProtocolClasses({});
        s.session = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(config, s.delegate, nullptr);
        return s;
    }());
    return *shared;
}

// One load; shared by the route it takes.
class Load : public WebResourceLoad, public std::enable_shared_from_this<Load> {
public:
    Load(std::shared_ptr<NSURLRequest> request, bool app, WebResourceLoader::Completion completion)
        : request_(std::move(request)), app_(app), completion_(std::move(completion)) {}
    ~Load() override { budget().leave(this); }

    void start() {
        auto self = shared_from_this();
        if (const double deadline = request_->totalTimeoutInterval(); deadline > 0) {
            std::weak_ptr<Load> weak = self;
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(deadline * 1e9)),
                           dispatch_get_global_queue(0, 0), [weak] {
                               if (auto load = weak.lock())
                                   load->fail(NSURLErrorMake(NSURLErrorTimedOut, load->request()->URL()));
                           });
        }
        dispatch_async(dispatch_get_global_queue(0, 0), [self] { self->route(); });
    }

    void cancel() override { stop(nullptr); }

    // The route's reports, from whichever thread it reports on. `proceed`
    // (a route whose source waits for it): a body of announced length past
    // a small one's is promised its length first, waiting for it when needed.
    void received(std::shared_ptr<NSURLResponse> response, std::function<void()> proceed = nullptr) {
        const int64_t announced = response ? response->expectedContentLength() : -1;
        if (announced > WebResourceLoader::kMaximumBodyBytes) {
            failTooLarge();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            response_ = std::move(response);
            // Asked once: a route may report its response again at the end.
            const bool first = !answered_;
            answered_ = true;
            const int64_t more = announced - bodySize_;
            if (first && announced > WebResourceLoader::kSmallBodyBytes && more > 0) {
                if (budget().promise(more)) {
                    promise_ = more;
                } else if (proceed) {
                    std::weak_ptr<Load> weak = weak_from_this();
                    ticket_ = budget().wait(more, [weak, more, proceed] {
                        if (auto load = weak.lock()) {
                            load->admitted(more, proceed);
                        } else {
                            budget().unpromise(more);
                        }
                    });
                    return;
                }
                // A source that cannot wait: its bytes are taken as they come.
            }
        }
        if (proceed) proceed();
    }
    void gathered(const Value& piece) {
        const Bytes& bytes = piece.bytes();
        const int64_t n = static_cast<int64_t>(bytes.size());
        for (;;) {
            std::shared_ptr<Load> larger;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (done_) return;
                const int64_t size = bodySize_ + n;
                if (size > WebResourceLoader::kMaximumBodyBytes) break;
                const int64_t promised = std::min(n, promise_);
                const int64_t rest = n - promised;
                if (rest == 0 ||
                    budget().take(rest, size <= WebResourceLoader::kSmallBodyBytes, this, weak_from_this())) {
                    budget().keep(promised);
                    promise_ -= promised;
                    charge_->bytes += n;
                    // Kept as it came (the pieces are joined at the end): a body
                    // grown by copies leaves the allocator its old copies, many
                    // times the bodies' own size when many loads grow at once.
                    // A mutable piece is copied: its sender may change it later.
                    if (!bytes.empty()) body_.push_back(piece.isMutable() ? Value::data(Bytes(bytes)) : piece);
                    bodySize_ = size;
                    return;
                }
                // The budget is held: the largest body that has no promise
                // to go on gives way, this one when none is larger.
                larger = budget().largerPartial(this, charge_->bytes + rest);
            }
            if (!larger) {
                failOverBudget();
                return;
            }
            larger->failOverBudget();
        }
        failTooLarge();
    }
    // The route ended: with its response and the body gathered, or with `error`.
    void ended(const Value& error) {
        WebResource resource;
        int64_t unused = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            // What was promised for an announced length the body fell short of goes back.
            unused = std::exchange(promise_, 0);
            resource = {response_, joined(), error, routed_, charge_};
        }
        budget().leave(this);
        budget().unpromise(unused);
        finish(std::move(resource));
    }
    // Stops the route and ends the load with `error`.
    void fail(const Value& error) { stop(&error); }
    void failOverBudget() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
        }
        LogWrite("web page: " + WebEngine::loggableURL(NSURL::absoluteString(request_->URL())) + " would pass the " +
                 std::to_string(WebResourceLoader::kMemoryBudgetBytes >> 20) +
                 " MB the page's loads may hold together; its load fails");
        fail(tooLarge(request_->URL()));
    }
    void failTooLarge() {
        LogWrite("web page: " + WebEngine::loggableURL(NSURL::absoluteString(request_->URL())) + " is larger than " +
                 std::to_string(WebResourceLoader::kMaximumBodyBytes >> 20) + " MB; its load fails");
        fail(tooLarge(request_->URL()));
    }

    std::shared_ptr<NSURLRequest> request() const { return request_; }

    // Under mutex_: the body's pieces as one (taken).
    Value joined() {
        auto pieces = std::exchange(body_, {});
        if (pieces.size() == 1) return pieces[0];
        Bytes body;
        body.reserve(static_cast<size_t>(bodySize_));
        for (auto& piece : pieces) {
            const Bytes& bytes = piece.bytes();
            body.insert(body.end(), bytes.begin(), bytes.end());
            piece = Value();
        }
        return Value::data(std::move(body));
    }

    // The promise the load waited for was made.
    void admitted(int64_t bytes, const std::function<void()>& proceed) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ticket_ = 0;
            if (!done_) {
                promise_ = bytes;
                bytes = 0;
            }
        }
        budget().unpromise(bytes);
        if (bytes == 0) proceed();
    }

    // Hears a protocol's report. It holds its load until the protocol ends
    // it (or the load is stopped): a caller need not keep the handle.
    struct Client : NSURLProtocolClient {
        std::mutex mutex;
        std::shared_ptr<Load> load;

        std::shared_ptr<Load> current() {
            std::lock_guard<std::mutex> lock(mutex);
            return load;
        }
        void URLProtocolWasRedirectedToRequestRedirectResponse(NSURLProtocol&, std::shared_ptr<NSURLRequest>,
                                                               std::shared_ptr<NSURLResponse> redirect) override {
            // The 3xx goes back to the page, which decides the next hop.
            if (auto l = current()) {
                l->received(std::move(redirect));
                end(Value());
            }
        }
        void URLProtocolDidReceiveResponseCacheStoragePolicy(NSURLProtocol&, std::shared_ptr<NSURLResponse> r,
                                                             int) override {
            if (auto l = current()) l->received(std::move(r));
        }
        void URLProtocolDidReceiveResponseCacheStoragePolicyProceed(NSURLProtocol&, std::shared_ptr<NSURLResponse> r,
                                                                    int, std::function<void()> proceed) override {
            // A stopped load never lets the protocol go on.
            if (auto l = current()) l->received(std::move(r), std::move(proceed));
        }
        void URLProtocolDidLoadData(NSURLProtocol&, const Value& data) override {
            if (auto l = current()) l->gathered(data);
        }
        void URLProtocolDidFinishLoading(NSURLProtocol&) override { end(Value()); }
        void URLProtocolDidFailWithError(NSURLProtocol&, const Value& error) override {
            end(error.isError() ? error : NSURLErrorMake(NSURLErrorUnknown, Value()));
        }
        // Lets go of the load (stopped: the protocol may never report again).
        std::shared_ptr<Load> release() {
            std::lock_guard<std::mutex> lock(mutex);
            return std::move(load);
        }
        void end(const Value& error) {
            auto l = release();
            if (!l) return;
            // Handed over off the protocol's thread: the page may call back into routing.
            dispatch_async(dispatch_get_global_queue(0, 0), [l, error] { l->ended(error); });
        }
    };

private:
    void route() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
        }
        const std::string scheme = schemeOf(request_->URL());
        if (app_ || WKBrowsingContextController::isSchemeRegistered(scheme)) {
            auto client = std::make_shared<Client>();
            client->load = shared_from_this();
            {
                // Before the start: a protocol may end the load on its own
                // thread before startLoadingRequest returns.
                std::lock_guard<std::mutex> lock(mutex_);
                routed_ = true;
            }
            auto protocol = NSURLProtocol::startLoadingRequest(request_, client);
            if (protocol) {
                bool stopped = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    stopped = done_;
                    if (!stopped) {
                        protocol_ = protocol;
                        client_ = client;
                    }
                }
                if (stopped) {
                    NSURLProtocol::stopLoadingProtocol(protocol);
                    client->release();
                }
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                routed_ = false;
            }
            client->release();
        }
        if (!isHTTP(scheme)) {
            fail(NSURLErrorMake(NSURLErrorUnsupportedURL, request_->URL()));
            return;
        }
        auto& page = pageSession();
        auto task = page.session->dataTaskWithRequest(request_);
        if (!task) {
            fail(NSURLErrorMake(NSURLErrorUnknown, request_->URL()));
            return;
        }
        page.delegate->add(task->taskIdentifier(), shared_from_this());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) {
                page.delegate->take(task->taskIdentifier());
                return;
            }
            task_ = task;
        }
        task->resume();
    }

    // Ends the load once: with `error` (its completion is called), or
    // silently (nullptr, a cancel); whatever route runs is stopped.
    void stop(const Value* error) {
        WebResourceLoader::Completion completion;
        bool routed = false;
        std::shared_ptr<NSURLSessionDataTask> task;
        std::shared_ptr<NSURLProtocol> protocol;
        std::shared_ptr<Client> client;
        std::shared_ptr<Charge> charge;
        uint64_t ticket = 0;
        int64_t promised = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            done_ = true;
            promised = std::exchange(promise_, 0);
            routed = routed_;
            completion = std::exchange(completion_, nullptr);
            task = std::exchange(task_, nullptr);
            protocol = std::exchange(protocol_, nullptr);
            client = std::exchange(client_, nullptr);
            charge = std::exchange(charge_, nullptr);
            ticket = std::exchange(ticket_, 0);
            body_ = {};
            bodySize_ = 0;
        }
        if (ticket) budget().forget(ticket);
        budget().leave(this);
        budget().unpromise(promised);
        charge = nullptr;  // what the body held goes back
        if (task) {
            pageSession().delegate->take(task->taskIdentifier());
            task->cancel();
        }
        if (protocol) NSURLProtocol::stopLoadingProtocol(protocol);
        if (client) client->release();
        if (error && completion) completion(WebResource{nullptr, Value::data(Bytes{}), *error, routed, nullptr});
    }

    void finish(WebResource resource) {
        WebResourceLoader::Completion completion;
        std::shared_ptr<NSURLSessionDataTask> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            done_ = true;
            completion = std::exchange(completion_, nullptr);
            task = std::exchange(task_, nullptr);
            protocol_ = nullptr;
            client_ = nullptr;
            charge_ = nullptr;  // the resource holds it now
        }
        if (task) pageSession().delegate->take(task->taskIdentifier());
        if (!resource.body.isData()) resource.body = Value::data(Bytes{});
        if (completion) completion(std::move(resource));
    }

    std::mutex mutex_;
    std::shared_ptr<NSURLRequest> request_;
    bool app_;
    WebResourceLoader::Completion completion_;
    bool done_ = false;
    bool routed_ = false;
    std::shared_ptr<NSURLResponse> response_;
    std::vector<Value> body_;  // its pieces
    int64_t bodySize_ = 0;
    // What the load holds of the budget: the body so far.
    std::shared_ptr<Charge> charge_ = std::make_shared<Charge>();
    bool answered_ = false;  // its response came (and was admitted once)
    int64_t promise_ = 0;    // the rest of its announced length, promised to it
    uint64_t ticket_ = 0;    // waiting for the budget
    std::shared_ptr<NSURLSessionDataTask> task_;
    std::shared_ptr<NSURLProtocol> protocol_;
    std::shared_ptr<Client> client_;
};

void PageSessionDelegate::URLSessionDataTaskDidReceiveResponseCompletionHandler(NSURLSession&,
                                                                                NSURLSessionDataTask& task,
                                                                                std::shared_ptr<NSURLResponse> response,
                                                                                std::function<void(int)> completion) {
    auto load = find(task.taskIdentifier());
    if (!load) {
        completion(NSURLSessionResponseAllow);
        return;
    }
    // Not answered while the load waits for the budget: the transfer pauses.
    load->received(std::move(response), [completion] { completion(NSURLSessionResponseAllow); });
}

void PageSessionDelegate::URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask& task,
                                                           const Value& data) {
    if (auto load = find(task.taskIdentifier())) load->gathered(data);
}

void PageSessionDelegate::URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask& task,
                                                             const Value& error) {
    auto load = take(task.taskIdentifier());
    if (!load) return;
    // A redirect not followed completes with its 3xx as the response.
    if (error.isNil()) load->received(task.response());
    load->ended(error);
}

}  // namespace

std::shared_ptr<WebResourceLoad> WebResourceLoader::load(std::shared_ptr<NSURLRequest> request, bool appURLLoading,
                                                         Completion completion) {
    auto load = std::make_shared<Load>(std::move(request), appURLLoading, std::move(completion));
    load->start();
    return load;
}

int64_t WebResourceLoader::heldBytes() { return budget().held(); }

bool WebResourceLoader::canLoadURL(const Value& url, bool appURLLoading) {
    const std::string scheme = schemeOf(url);
    (void)appURLLoading;
    return isHTTP(scheme) || WKBrowsingContextController::isSchemeRegistered(scheme);
}
