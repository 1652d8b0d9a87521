#include "platform/webkit/WebResourceLoader.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"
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

// What one load holds of the budget, in each part; given back when its last
// holder (the load, then its resource's copies) lets go. Guarded by the
// budget's mutex.
struct Charge {
    int64_t main = 0;
    int64_t reserve = 0;
    ~Charge();
};

// The memory all loads' bodies hold together (WebResourceLoader.h): in each
// part, what bodies hold (gathered, or waiting to be written) and what is
// promised to them for the rest of their bytes. Waiters are let in on a
// global queue: to the main part oldest first, to the reserve as it has room.
class Budget {
public:
    enum class Part { kMain, kReserve };
    // What a waiter is let in with: a whole-length promise in the main part
    // (what it held in the reserve moved there), or its need in the reserve.
    using Admit = std::function<void(Part)>;

    // Promises `n` at once: in the main part when it has room and nobody
    // waits for it, else in the reserve when that has room.
    std::optional<Part> promise(int64_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiters_.empty() && fitsMain(n)) {
            mainPromised_ += n;
            return Part::kMain;
        }
        if (fitsReserve(n)) {
            reservePromised_ += n;
            return Part::kReserve;
        }
        return std::nullopt;
    }
    // Holds `n` bytes nobody promised in the reserve, for a body whose source
    // can wait.
    bool take(int64_t n, Charge& charge) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fitsReserve(n)) return false;
        hold(n, charge);
        return true;
    }
    // The same for a body whose source cannot wait (then `load` can be failed
    // to free the budget): when the reserve has no room, it may take what is
    // free while all loads hold less than the main part's size (than the
    // whole budget while its body is small).
    bool takeUnwaiting(int64_t n, bool small, Charge& charge, Load* load, const std::weak_ptr<Load>& weak) {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t most = small ? WebResourceLoader::kMostHeldBytes : WebResourceLoader::kMemoryBudgetBytes;
        if (!fitsReserve(n) && used() + n > most) return false;
        hold(n, charge);
        auto& partial = partials_[load];
        partial.load = weak;
        partial.bytes += n;
        return true;
    }
    // `admit` runs once the waiter has room (then it owns what it was let in
    // with), unless forgotten first: `whole` promised in the main part, or
    // `need` in the reserve (promised when `promised`, else held for
    // `charge`; 0: the reserve will not do). Answers its ticket.
    uint64_t wait(int64_t whole, int64_t need, bool promised, std::shared_ptr<Charge> charge, Admit admit) {
        std::vector<std::function<void()>> admitted;
        uint64_t ticket = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ticket = ++lastTicket_;
            const bool had = !waiters_.empty();
            waiters_.push_back({ticket, whole, need, promised, std::move(charge), std::move(admit)});
            // Room may have come since the caller asked.
            admitted = settle();
            noteWaiters(had);
        }
        run(std::move(admitted));
        return ticket;
    }
    // False when the waiter was let in already (its `admit` runs or ran).
    bool forget(uint64_t ticket) {
        std::vector<std::function<void()>> admitted;
        std::optional<Waiter> gone;  // let go of outside the lock: it may hold the last charge
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const bool had = !waiters_.empty();
            for (auto it = waiters_.begin(); it != waiters_.end(); ++it)
                if (it->ticket == ticket) {
                    gone = std::move(*it);
                    waiters_.erase(it);
                    break;
                }
            // The waiters behind it may go first now.
            admitted = settle();
            noteWaiters(had);
        }
        run(std::move(admitted));
        return gone.has_value();
    }
    // Bytes of a promise arrived: they are held now.
    void keep(int64_t n, Part part, Charge& charge) {
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (part == Part::kMain) {
            mainPromised_ -= n;
            mainHeld_ += n;
            charge.main += n;
        } else {
            reservePromised_ -= n;
            reserveHeld_ += n;
            charge.reserve += n;
        }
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
    // What `load` took without waiting so far.
    int64_t unwaiting(Load* load) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = partials_.find(load);
        return it == partials_.end() ? 0 : it->second.bytes;
    }
    // `load`'s body stopped growing (it ended, or failed).
    void leave(Load* load) {
        std::lock_guard<std::mutex> lock(mutex_);
        partials_.erase(load);
    }
    // Gives what `charge` holds back; the waiters that now fit are let in.
    void give(Charge& charge) {
        std::vector<std::function<void()>> admitted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            mainHeld_ -= std::exchange(charge.main, 0);
            reserveHeld_ -= std::exchange(charge.reserve, 0);
            const bool had = !waiters_.empty();
            admitted = settle();
            noteWaiters(had);
        }
        run(std::move(admitted));
    }
    // A promise not needed after all goes back.
    void unpromise(int64_t n, Part part) {
        if (n <= 0) return;
        std::vector<std::function<void()>> admitted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            (part == Part::kMain ? mainPromised_ : reservePromised_) -= n;
            const bool had = !waiters_.empty();
            admitted = settle();
            noteWaiters(had);
        }
        run(std::move(admitted));
    }
    int64_t held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return used();
    }
    size_t waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiters_.size();
    }
    // Seconds during which some load waited, so far: a load not yet
    // answered may be held behind the waiters (the connections they hold).
    double waitingClock() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waitingSeconds_ + (waiters_.empty() ? 0 : PlatformClock::monotonic() - waitersSince_);
    }

private:
    struct Waiter {
        uint64_t ticket;
        int64_t whole;
        int64_t need;
        bool promised;
        std::shared_ptr<Charge> charge;
        Admit admit;
    };
    struct Partial {
        std::weak_ptr<Load> load;
        int64_t bytes = 0;
    };

    // Under mutex_, after the waiters changed (`had`: some waited before).
    void noteWaiters(bool had) {
        if (had == !waiters_.empty()) return;
        const double now = PlatformClock::monotonic();
        if (had) waitingSeconds_ += now - waitersSince_;
        else waitersSince_ = now;
    }
    // Under mutex_.
    int64_t used() const { return mainHeld_ + mainPromised_ + reserveHeld_ + reservePromised_; }
    bool fitsMain(int64_t n) const {
        return mainHeld_ + mainPromised_ + n <= WebResourceLoader::kMemoryBudgetBytes &&
               used() + n <= WebResourceLoader::kMostHeldBytes;
    }
    bool fitsReserve(int64_t n) const {
        return reserveHeld_ + reservePromised_ + n <= WebResourceLoader::kReserveBytes &&
               used() + n <= WebResourceLoader::kMostHeldBytes;
    }
    void hold(int64_t n, Charge& charge) {
        reserveHeld_ += n;
        charge.reserve += n;
    }
    // Under mutex_: lets in the waiters that fit, each where it fits first
    // (the reserve needs no turn; the main part goes oldest first).
    std::vector<std::function<void()>> settle() {
        std::vector<std::function<void()>> admitted;
        auto letIn = [&](std::deque<Waiter>::iterator it, Part part) {
            // The charge goes with it: let go of here, under the mutex, it
            // could not give itself back.
            admitted.push_back([admit = std::move(it->admit), charge = std::move(it->charge), part] { admit(part); });
            return waiters_.erase(it);
        };
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            if (it->need <= 0 || !fitsReserve(it->need)) {
                ++it;
                continue;
            }
            if (it->promised) reservePromised_ += it->need;
            else hold(it->need, *it->charge);
            it = letIn(it, Part::kReserve);
        }
        while (!waiters_.empty()) {
            Waiter& w = waiters_.front();
            const int64_t moved = w.charge ? w.charge->reserve : 0;
            if (mainHeld_ + mainPromised_ + moved + w.whole > WebResourceLoader::kMemoryBudgetBytes ||
                used() + w.whole > WebResourceLoader::kMostHeldBytes)
                break;
            if (w.charge) {
                w.charge->reserve = 0;
                w.charge->main += moved;
            }
            reserveHeld_ -= moved;
            mainHeld_ += moved;
            mainPromised_ += w.whole;
            letIn(waiters_.begin(), Part::kMain);
            // What moved out of the reserve may let others in there.
            if (moved > 0) {
                auto more = settle();
                admitted.insert(admitted.end(), std::make_move_iterator(more.begin()),
                                std::make_move_iterator(more.end()));
                break;
            }
        }
        return admitted;
    }
    static void run(std::vector<std::function<void()>> admitted) {
        for (auto& admit : admitted) dispatch_async(dispatch_get_global_queue(0, 0), std::move(admit));
    }

    std::mutex mutex_;
    int64_t mainHeld_ = 0;
    int64_t mainPromised_ = 0;
    int64_t reserveHeld_ = 0;
    int64_t reservePromised_ = 0;
    uint64_t lastTicket_ = 0;
    std::deque<Waiter> waiters_;
    double waitersSince_ = 0;    // when the waiters last came
    double waitingSeconds_ = 0;  // with waiters, before that
    std::map<Load*, Partial> partials_;
};

Budget& budget() {
    static NeverDestroyed<Budget> shared;
    return *shared;
}

// A body this large, let go, has its memory given back to the system: the
// allocator keeps freed memory with the thread that took it (the network's
// two threads gather the bodies by turns), and large bodies passing in turn
// would leave the app holding far more than its loads do.
constexpr int64_t kReturnedBodyBytes = 8 << 20;

void returnFreedMemory() {
    static std::atomic<bool> pending{false};
    if (pending.exchange(true)) return;
    // Off this thread, once the body itself has gone (its resource's hold goes first).
    dispatch_async(dispatch_get_global_queue(0, 0), [] {
        pending = false;
        ::malloc_trim(0);
    });
}

Charge::~Charge() {
    const bool large = main + reserve >= kReturnedBodyBytes;
    budget().give(*this);
    if (large) returnFreedMemory();
}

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
        : request_(std::move(request)),
          app_(app),
          completion_(std::move(completion)),
          deadline_(request_->totalTimeoutInterval()) {}
    ~Load() override {
        if (ticket_) budget().forget(ticket_);
        budget().leave(this);
    }

    void start() {
        auto self = shared_from_this();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            activeSince_ = PlatformClock::monotonic();
            waitingClockAtStart_ = budget().waitingClock();
            if (deadline_ > 0) armDeadline(deadline_, deadlineTurn_);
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
            if (first) {
                spent_ = spentSeconds();
                activeSince_ = PlatformClock::monotonic();
                announced_ = announced;
            }
            answered_ = true;
            const int64_t more = announced - bodySize_;
            if (first && announced > WebResourceLoader::kSmallBodyBytes && more > 0) {
                if (auto part = budget().promise(more)) {
                    promise_ = more;
                    promisePart_ = *part;
                    wholePromised_ = true;
                } else if (proceed) {
                    beginWait();
                    std::weak_ptr<Load> weak = weak_from_this();
                    ticket_ = budget().wait(more, more, true, charge_, [weak, more, proceed](Budget::Part part) {
                        if (auto load = weak.lock()) {
                            load->promised(more, part, proceed);
                        } else {
                            budget().unpromise(more, part);
                        }
                    });
                    return;
                }
                // A source that cannot wait: its bytes are taken as they come.
            }
        }
        if (proceed) proceed();
    }
    // A piece of the body. `proceed` (a source that can wait): the source
    // holds the rest back until it runs, at once or once there is room.
    void gathered(const Value& piece, std::function<void()> proceed = nullptr) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            // A mutable piece is copied: its sender may change it later.
            pending_.push_back({piece.isMutable() ? Value::data(Bytes(piece.bytes())) : piece, std::move(proceed)});
            if (waiting_) return;
        }
        takePending();
    }
    // The route ended: with its response and the body gathered, or with `error`.
    void ended(const Value& error) {
        WebResource resource;
        int64_t unused = 0;
        Budget::Part part = Budget::Part::kMain;
        uint64_t ticket = 0;
        std::string waited;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            if (!pending_.empty() && error.isNil()) {
                // Its last pieces go in first.
                endPending_ = true;
                return;
            }
            if (waiting_ && !error.isNil()) waited = waitedText();
            // What was promised for an announced length the body fell short of goes back.
            unused = std::exchange(promise_, 0);
            part = promisePart_;
            ticket = std::exchange(ticket_, 0);
            pending_.clear();
            resource = {response_, joined(), error, routed_, charge_};
        }
        if (!waited.empty()) logFailedWhileWaiting(waited, error);
        if (ticket) budget().forget(ticket);
        budget().leave(this);
        budget().unpromise(unused, part);
        finish(std::move(resource));
    }
    // Stops the route and ends the load with `error`.
    void fail(const Value& error) { stop(&error); }
    void failOverBudget() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
        }
        LogWrite("web page: " + loggableURL() + " would pass the " +
                 std::to_string(WebResourceLoader::kMemoryBudgetBytes >> 20) +
                 " MB the page's loads may hold together; its load fails");
        fail(tooLarge(request_->URL()));
    }
    void failTooLarge() {
        LogWrite("web page: " + loggableURL() + " is larger than " +
                 std::to_string(WebResourceLoader::kMaximumBodyBytes >> 20) + " MB; its load fails");
        fail(tooLarge(request_->URL()));
    }

    std::shared_ptr<NSURLRequest> request() const { return request_; }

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
        void URLProtocolDidLoadDataProceed(NSURLProtocol&, const Value& data, std::function<void()> proceed) override {
            if (auto l = current()) l->gathered(data, std::move(proceed));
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
    struct Piece {
        Value bytes;
        std::function<void()> proceed;  // empty: its source cannot wait
    };
    // What became of the first piece that came (or of the end behind them).
    enum class Taken { kYes, kWaits, kEnded, kTooLarge, kOverBudget };

    std::string loggableURL() const { return WebEngine::loggableURL(NSURL::absoluteString(request_->URL())); }

    // Takes the pieces that came, in order, until one waits for room (or the
    // load fails, or ends).
    void takePending() {
        for (;;) {
            Taken taken = Taken::kYes;
            std::function<void()> proceed;
            std::shared_ptr<Load> larger;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (done_ || waiting_) return;
                if (pending_.empty()) {
                    if (!std::exchange(endPending_, false)) return;
                    taken = Taken::kEnded;
                } else {
                    taken = takeFirst(proceed, larger);
                }
            }
            switch (taken) {
                case Taken::kYes:
                    if (proceed) proceed();
                    break;
                case Taken::kWaits: return;
                case Taken::kEnded: ended(Value()); return;
                case Taken::kTooLarge: failTooLarge(); return;
                case Taken::kOverBudget:
                    if (!larger) {
                        failOverBudget();
                        return;
                    }
                    larger->failOverBudget();
                    break;
            }
        }
    }
    // Under mutex_.
    Taken takeFirst(std::function<void()>& proceed, std::shared_ptr<Load>& larger) {
        Piece& piece = pending_.front();
        const int64_t n = static_cast<int64_t>(piece.bytes.bytes().size());
        const int64_t size = bodySize_ + n;
        if (size > WebResourceLoader::kMaximumBodyBytes) return Taken::kTooLarge;
        const int64_t promised = std::min(n, promise_);
        const int64_t rest = n - promised;
        const bool small = size <= WebResourceLoader::kSmallBodyBytes;
        // A body promised its whole length never waits (what it holds of the
        // main part must come back without waiting): past it, its bytes are
        // taken as a source's that cannot wait.
        const bool canWait = piece.proceed && !wholePromised_;
        const bool room = rest == 0 || std::exchange(granted_, 0) == rest ||
                          (canWait ? budget().take(rest, *charge_)
                                   : budget().takeUnwaiting(rest, small, *charge_, this, weak_from_this()));
        if (room) {
            budget().keep(promised, promisePart_, *charge_);
            promise_ -= promised;
            // Kept as it came (the pieces are joined at the end): a body grown
            // by copies leaves the allocator its old copies, many times the
            // bodies' own size when many loads grow at once.
            if (n > 0) body_.push_back(std::move(piece.bytes));
            bodySize_ = size;
            proceed = std::move(piece.proceed);
            pending_.pop_front();
            return Taken::kYes;
        }
        if (canWait) {
            waitForRoom(size, rest);
            return Taken::kWaits;
        }
        // The budget is held: the largest body from a source that cannot
        // wait gives way, this one when none is larger.
        larger = budget().largerPartial(this, budget().unwaiting(this) + rest);
        return Taken::kOverBudget;
    }
    // Under mutex_: the piece that came (of a body then `size` long) waits
    // for `rest` bytes of the reserve, or the main part's room for the whole
    // body: the rest of its announced length, or of the cap.
    void waitForRoom(int64_t size, int64_t rest) {
        const int64_t whole = (announced_ >= size ? announced_ : WebResourceLoader::kMaximumBodyBytes) - bodySize_;
        beginWait();
        std::weak_ptr<Load> weak = weak_from_this();
        ticket_ = budget().wait(whole, rest, false, charge_, [weak, whole, rest](Budget::Part part) {
            if (auto load = weak.lock()) {
                load->roomCame(part, whole, rest);
            } else if (part == Budget::Part::kMain) {
                budget().unpromise(whole, part);
            }
        });
    }
    // The piece that waited was let in: with `whole` promised in the main
    // part, or `rest` held in the reserve.
    void roomCame(Budget::Part part, int64_t whole, int64_t rest) {
        int64_t unused = 0;
        Budget::Part unusedPart = part;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ticket_ = 0;
            if (done_) {
                // What it held goes back with its charge.
                if (part == Budget::Part::kMain) unused = whole;
            } else {
                endWait();
                if (part == Budget::Part::kMain) {
                    unused = std::exchange(promise_, whole);
                    unusedPart = std::exchange(promisePart_, Budget::Part::kMain);
                    wholePromised_ = true;
                } else {
                    granted_ = rest;
                }
            }
        }
        budget().unpromise(unused, unusedPart);
        takePending();
    }
    // The promise the load waited for at its response was made.
    void promised(int64_t bytes, Budget::Part part, const std::function<void()>& proceed) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ticket_ = 0;
            if (!done_) {
                endWait();
                promise_ = bytes;
                promisePart_ = part;
                wholePromised_ = true;
                bytes = 0;
            }
        }
        budget().unpromise(bytes, part);
        if (bytes == 0) proceed();
    }

    // Under mutex_: the load's own time so far. Before its response, the
    // time during which other loads waited for room is not its own: it may
    // be held behind them (its host's connections taken by their transfers).
    double spentSeconds() const {
        const double now = PlatformClock::monotonic();
        if (!answered_) return std::max(0.0, now - activeSince_ - (budget().waitingClock() - waitingClockAtStart_));
        return spent_ + (waiting_ ? 0 : now - activeSince_);
    }
    // Under mutex_: the wait for room starts, and the deadline's clock stops
    // (a timer armed before is stale).
    void beginWait() {
        spent_ = spentSeconds();
        waiting_ = true;
        waitSince_ = PlatformClock::monotonic();
        ++deadlineTurn_;
    }
    // Under mutex_: the wait ended; the deadline's clock goes on.
    void endWait() {
        waiting_ = false;
        activeSince_ = PlatformClock::monotonic();
        waited_ += activeSince_ - waitSince_;
        if (deadline_ > 0) armDeadline(deadline_ - spent_, ++deadlineTurn_);
    }
    // Under mutex_.
    std::string waitedText() const { return secondsText(PlatformClock::monotonic() - waitSince_); }
    static std::string secondsText(double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", seconds);
        return text;
    }
    void logFailedWhileWaiting(const std::string& waited, const Value& error) {
        LogWrite("web page: " + loggableURL() + " failed while it waited " + waited +
                 " s for room among the page's loads (error " + std::to_string(error.code()) + ")");
    }
    void armDeadline(double seconds, uint64_t turn) {
        std::weak_ptr<Load> weak = weak_from_this();
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(seconds * 1e9)),
                       dispatch_get_global_queue(0, 0), [weak, turn] {
                           if (auto load = weak.lock()) load->deadlinePassed(turn);
                       });
    }
    void deadlinePassed(uint64_t turn) {
        std::string waited;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_ || waiting_ || turn != deadlineTurn_) return;
            // Time not its own went by meanwhile: what is left is timed anew.
            // Under a millisecond is rounding of the clock's sums, not time
            // left: timed anew, it would fire at once, again and again.
            if (const double left = deadline_ - spentSeconds(); left > 1e-3) {
                armDeadline(left, ++deadlineTurn_);
                return;
            }
            if (waited_ >= 1) waited = secondsText(waited_);
        }
        LogWrite("web page: " + loggableURL() + " took longer than its " + secondsText(deadline_) +
                 " s; its load fails" + (waited.empty() ? "" : " (it also waited " + waited + " s for room)"));
        fail(NSURLErrorMake(NSURLErrorTimedOut, request_->URL()));
    }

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

    void route() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
        }
        // The deadline is the loader's, which does not count the waits for
        // room: the route does not see it.
        auto request = request_->mutableCopy();
        request->setTotalTimeoutInterval(0);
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
            auto protocol = NSURLProtocol::startLoadingRequest(request, client);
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
        auto task = page.session->dataTaskWithRequest(request);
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
        Budget::Part part = Budget::Part::kMain;
        std::string waited;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_) return;
            done_ = true;
            if (error && waiting_) waited = waitedText();
            promised = std::exchange(promise_, 0);
            part = promisePart_;
            routed = routed_;
            completion = std::exchange(completion_, nullptr);
            task = std::exchange(task_, nullptr);
            protocol = std::exchange(protocol_, nullptr);
            client = std::exchange(client_, nullptr);
            charge = std::exchange(charge_, nullptr);
            ticket = std::exchange(ticket_, 0);
            body_ = {};
            pending_.clear();  // their sources are never let go on
            bodySize_ = 0;
        }
        if (!waited.empty()) logFailedWhileWaiting(waited, *error);
        if (ticket) budget().forget(ticket);
        budget().leave(this);
        budget().unpromise(promised, part);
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
    const double deadline_;  // of the load's own time, in seconds; 0: none
    bool done_ = false;
    bool routed_ = false;
    std::shared_ptr<NSURLResponse> response_;
    int64_t announced_ = -1;   // its response's length
    std::vector<Value> body_;  // its pieces
    int64_t bodySize_ = 0;
    std::deque<Piece> pending_;  // came, not yet taken
    bool endPending_ = false;    // the route ended behind them
    // What the load holds of the budget: the body so far.
    std::shared_ptr<Charge> charge_ = std::make_shared<Charge>();
    bool answered_ = false;       // its response came (and was admitted once)
    int64_t promise_ = 0;         // the rest of its body, promised to it
    bool wholePromised_ = false;  // up to its announced length, or the cap
    Budget::Part promisePart_ = Budget::Part::kMain;
    int64_t granted_ = 0;   // held for the first pending piece when it was let in
    bool waiting_ = false;  // for room, with a ticket
    uint64_t ticket_ = 0;
    // The deadline counts the load's own time: not its waits for room.
    double activeSince_ = 0;  // its start, then its response or the end of its last wait
    double spent_ = 0;        // before activeSince_
    double waitingClockAtStart_ = 0;
    double waitSince_ = 0;
    double waited_ = 0;
    uint64_t deadlineTurn_ = 0;  // a timer armed for an earlier turn is stale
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
    auto load = find(task.taskIdentifier());
    if (!load) return;
    // A piece that waits for room holds the transfer back, holding no thread.
    NSURLSessionTaskHoldUntilProceed(std::static_pointer_cast<NSURLSessionTask>(task.shared_from_this()),
                                     [&](std::function<void()> proceed) { load->gathered(data, std::move(proceed)); });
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

size_t WebResourceLoader::waitingLoads() { return budget().waiting(); }

bool WebResourceLoader::canLoadURL(const Value& url, bool appURLLoading) {
    const std::string scheme = schemeOf(url);
    (void)appURLLoading;
    return isHTTP(scheme) || WKBrowsingContextController::isSchemeRegistered(scheme);
}
