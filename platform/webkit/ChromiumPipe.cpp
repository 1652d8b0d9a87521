// The pipe protocol: JSON messages ended by a NUL byte on fds 3 and 4,
// replies matched to their commands by number, events handed to the sink of
// their session (ChromiumBrowser.h).
#include "platform/webkit/ChromiumBrowser.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <set>
#include <utility>

#include "platform/dispatch/ProcessExit.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/webkit/WebPage.h"

namespace {

// A call waiting for its reply.
struct CallWait {
    // `m` guards the other fields. The caller and the reply handler share ownership, so a reply
    // that comes after the caller timed out still has somewhere to write.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Value result, error;
};

// The calls waiting now. Once the process exits the reader reads no reply
// (ProcessExit): they are woken then and fail, rather than hold their
// thread (and what it holds: the engine, a browser being started) until
// their time-out.
struct WaitingCalls {
    std::mutex m;
    std::set<std::shared_ptr<CallWait>> waits;
    WaitingCalls() {
        // Holds `this` for the rest of the process, which works because waitingCalls() does not
        // destroy the object.
        ProcessExit::addClosingStep([this] {
            std::lock_guard lock(m);
            for (auto& wait : waits) {
                // The wait's own lock is taken before notifying. Otherwise a caller that had just
                // tested its condition, but was not yet asleep, would miss the wake-up.
                std::lock_guard waitLock(wait->m);
                wait->cv.notify_all();
            }
        });
    }
};

WaitingCalls& waitingCalls() {
    static NeverDestroyed<WaitingCalls> calls;
    return *calls;
}

}  // namespace

std::string ChromiumBrowser::jsonText(const Value& v) {
    return NSJSONSerialization::stringWithJSONObject(v).value_or("null");
}

// The domain sets this apart from an error the browser answered with, which dispatchMessage() puts
// in "WebBrowserProtocol". ChromiumWebPage relies on that to stay quiet about a browser that has
// ended.
Value ChromiumBrowser::crashError() {
    return Value::error(WKErrorDomain, WKErrorWebContentProcessTerminated,
                        Value::dictionary({{"NSLocalizedDescription", "The web page's process ended"}}));
}

// Gives a message its number and files its reply before anything is written, so the answer cannot
// arrive ahead of its handler. Returns 0 when the browser is dead; the reply has then already run,
// on this thread, with the crash error.
int ChromiumBrowser::number(Reply reply) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (dead_) {
        // Released first: the reply may send again, which comes back here for the same mutex.
        lock.unlock();
        if (reply) reply(Value(), crashError());
        return 0;
    }
    int id = ++nextId_;
    // Filed under the lock that guards dead_, so ended() either finds this reply or has already
    // made the test above fail. No reply is lost between the two.
    if (reply) replies_[id] = std::move(reply);
    return id;
}

// A message without a session is addressed to the browser itself. Nil params are left out too;
// bodyMessageText() uses that to add its own.
std::string ChromiumBrowser::messageText(int id, const std::string& method, const Value& params,
                                         const std::string& sessionId) {
    Value message = Value::mutableDictionary({{"id", id}, {"method", Value(method)}});
    if (!params.isNil()) message.set("params", params);
    if (!sessionId.empty()) message.set("sessionId", Value(sessionId));
    return jsonText(message);
}

// Writes the whole text, however many sends it takes; the caller holds writeMutex_. MSG_NOSIGNAL
// makes a closed peer an error here instead of a SIGPIPE that would end the process.
bool ChromiumBrowser::writeLocked(const char* data, size_t size) {
    size_t off = 0;
    while (off < size) {
        ssize_t n = ::send(writeFd_, data + off, size - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

void ChromiumBrowser::send(const std::string& method, const Value& params, const std::string& sessionId, Reply reply) {
    const int id = number(std::move(reply));
    if (id == 0) return;
    std::string text = messageText(id, method, params, sessionId);
    text.push_back('\0');
    enqueue(std::move(text));
}

// A small body goes out in line with the other messages. A big one waits in its session's queue
// and is encoded on the writer queue, so this call returns without doing that work.
void ChromiumBrowser::sendWithBody(const std::string& method, const Value& params, const std::string& bodyKey,
                                   Value body, std::shared_ptr<const void> hold, const std::string& sessionId,
                                   Reply reply) {
    BodyMessage m{method, params, bodyKey, std::move(body), std::move(hold), sessionId, std::move(reply)};
    if (m.body.bytes().size() > kSmallBodyBytes) {
        enqueueBig(std::move(m));
        return;
    }
    std::string text = bodyMessageText(m, nullptr);
    if (!text.empty()) enqueue(std::move(text));
}

std::string ChromiumBrowser::bodyMessageText(BodyMessage& m, const std::function<void()>& between) {
    // The number is taken at encoding time, not when the message was queued. If the browser ended
    // while a big message waited, its reply is told here and the empty text means there is nothing
    // to write.
    const int id = number(std::move(m.reply));
    if (id == 0) return {};
    // The message without the body, opened where the body's text goes.
    std::string text = messageText(id, m.method, Value(), m.sessionId);
    const std::string paramsText = jsonText(m.params);
    // With {"id":7,"method":"M"} and params {"a":1}, the last brace of each is cut, giving
    // {"id":7,"method":"M","params":{"a":1,"body":" ready for the Base64 text, which needs no JSON
    // escaping. Empty params are the two characters {} and get no comma.
    text.pop_back();
    text += ",\"params\":" + paramsText.substr(0, paramsText.size() - 1) + (paramsText.size() > 2 ? "," : "") + "\"" +
            m.bodyKey + "\":\"";
    const Bytes& bytes = m.body.bytes();
    // Base64 makes four characters of every three bytes, rounded up: 5 bytes need 8. The last 4
    // are the closing quote, two braces and the NUL.
    text.reserve(text.size() + (bytes.size() + 2) / 3 * 4 + 4);
    constexpr size_t kPiece = 3 << 16;  // whole Base64 groups: each piece encodes alone
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        text += Base64::encode(bytes.data() + at, std::min(kPiece, bytes.size() - at));
        if (between) between();
    }
    text.append("\"}}", 4);  // with the message's closing NUL
    return text;
}

void ChromiumBrowser::enqueue(std::string text) {
    {
        std::lock_guard lock(queueMutex_);
        small_.push_back(std::move(text));
        // exchange returns the old value: whoever turns the flag on starts the drain, and the
        // others only add to the queue. So one drain runs at a time.
        if (std::exchange(draining_, true)) return;
    }
    startDraining();
}

void ChromiumBrowser::enqueueBig(BodyMessage m) {
    {
        std::lock_guard lock(queueMutex_);
        big_[m.sessionId].push_back(std::move(m));
        if (std::exchange(draining_, true)) return;
    }
    startDraining();
}

void ChromiumBrowser::startDraining() {
    std::weak_ptr<ChromiumBrowser> weak = weak_from_this();
    // The queued block holds the browser weakly, so waiting work does not keep it alive.
    dispatch_async(writer_, [weak] {
        if (auto self = weak.lock()) self->drain();
    });
}

// Empties both queues on the writer queue: all small messages first, then one big one, then round
// again. A large body therefore delays small messages by little more than one write.
void ChromiumBrowser::drain() {
    for (;;) {
        while (writeSmall()) {
        }
        BodyMessage m;
        {
            std::lock_guard lock(queueMutex_);
            if (!small_.empty()) continue;  // sent meanwhile
            if (big_.empty()) {
                // Cleared under the same lock that found both queues empty. A message added a
                // moment later sees false and starts a new drain, so none is left behind.
                draining_ = false;
                return;
            }
            // The session after the last one served, so that each has its turn.
            auto it = big_.upper_bound(lastBigSession_);
            // With sessions A, B and C and B served last, upper_bound gives C; after C it reaches
            // the end and wraps to A. The last session served need not be in the map any more.
            if (it == big_.end()) it = big_.begin();
            lastBigSession_ = it->first;
            m = std::move(it->second.front());
            it->second.pop_front();
            if (it->second.empty()) big_.erase(it);
        }
        // Encoded before its write, what is sent meanwhile written between
        // its pieces: the pipe is held only as long as the browser reads it.
        std::string text = bodyMessageText(m, [this] {
            while (writeSmall()) {
            }
        });
        // Lets go of the body and whatever `hold` keeps before the write, which can block for as
        // long as the browser is slow to read. The text has its own copy.
        m = BodyMessage();
        while (writeSmall()) {
        }
        if (!text.empty()) writeText(text);
    }
}

// Takes one message under the queue lock but writes it after, so senders do not wait for the pipe.
// False means the queue was empty.
bool ChromiumBrowser::writeSmall() {
    std::string text;
    {
        std::lock_guard lock(queueMutex_);
        if (small_.empty()) return false;
        text = std::move(small_.front());
        small_.pop_front();
    }
    writeText(text);
    return true;
}

// The write lock keeps each message in one piece on the pipe. A failed write may have left half a
// message there, so it counts as the browser's end; ended() runs after the lock is released.
void ChromiumBrowser::writeText(const std::string& text) {
    bool written;
    {
        std::lock_guard lock(writeMutex_);
        written = writeLocked(text.data(), text.size());
    }
    if (!written) ended();
}

// Sends and blocks until the reply, the time-out in seconds or the process's exit. Do not call it
// on the thread that runs readable(): the reply is read there, so the call could only time out.
bool ChromiumBrowser::call(const std::string& method, const Value& params, const std::string& sessionId, Value* result,
                           double timeout) {
    auto wait = std::make_shared<CallWait>();
    {
        std::lock_guard lock(waitingCalls().m);
        waitingCalls().waits.insert(wait);
    }
    send(method, params, sessionId, [wait](const Value& r, const Value& e) {
        std::lock_guard<std::mutex> lock(wait->m);
        wait->result = r;
        wait->error = e;
        wait->done = true;
        wait->cv.notify_all();
    });
    bool answered;
    {
        std::unique_lock<std::mutex> lock(wait->m);
        wait->cv.wait_for(lock, std::chrono::duration<double>(timeout),
                          [&] { return wait->done || ProcessExit::begun(); });
        answered = wait->done;
        // Written on a time-out as well, then with an empty value: go by the returned flag, not by
        // the result.
        if (result) *result = wait->result;
    }
    std::lock_guard lock(waitingCalls().m);
    waitingCalls().waits.erase(wait);
    return answered && wait->error.isNil();
}

// An empty sink removes the session's entry.
void ChromiumBrowser::setSink(const std::string& sessionId, EventSink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sink) {
        sinks_[sessionId] = std::move(sink);
    } else {
        sinks_.erase(sessionId);
    }
}

void ChromiumBrowser::readable(int fd) {
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // Taken off the run loop first, because a closed descriptor stays readable and would call
        // this again and again.
        NSRunLoop::currentRunLoop()->removeFileDescriptor(token_);
        ended();
        return;
    }
    buffer_.append(buf, static_cast<size_t>(n));
    size_t start = 0, end;
    // One read may hold several messages or part of one. From "A", NUL, "B", A is dispatched and B
    // stays in buffer_ until its NUL arrives.
    while ((end = buffer_.find('\0', start)) != std::string::npos) {
        dispatchMessage(std::string_view(buffer_).substr(start, end - start));
        start = end + 1;
    }
    // Erased once, after the loop: the views handed to dispatchMessage() point into this buffer.
    buffer_.erase(0, start);
}

void ChromiumBrowser::dispatchMessage(std::string_view text) {
    Value message = NSJSONSerialization::JSONObjectWithBytes(text);
    if (!message.isDictionary()) return;
    Value id = message["id"];
    if (id.isNumber()) {
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = replies_.find(static_cast<int>(id.integerValue()));
            // Answers to commands sent without a reply handler end here, since number() files
            // nothing for them.
            if (it == replies_.end()) return;
            // Moved out and called without the lock, as the handler may send again. Being erased,
            // it runs at most once.
            reply = std::move(it->second);
            replies_.erase(it);
        }
        Value error = message["error"];
        reply(message["result"], error.isNil()
                                     ? Value()
                                     : Value::error("WebBrowserProtocol", error.integerForKey("code"),
                                                    Value::dictionary({{"NSLocalizedDescription", error["message"]}})));
        return;
    }
    std::string session = message.stringForKey("sessionId");
    EventSink sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sinks_.find(session);
        // Copied, so that it runs unlocked and may call setSink() itself. An event already picked
        // up can therefore still reach a sink just after its removal.
        if (it != sinks_.end()) sink = it->second;
    }
    if (sink) sink(message.stringForKey("method"), message["params"]);
}

void ChromiumBrowser::ended() {
    std::map<int, Reply> replies;
    std::map<std::string, EventSink> sinks;
    bool ours;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Both the reader, at end of file, and the writer, after a failed write, can come here;
        // only the first goes on.
        if (dead_) return;
        dead_ = true;
        // Told now: a stop that comes after the end (the engine's, finding
        // it dead) does not make the end the app's.
        ours = stopping_;
        // The replies are swapped out so that each is told once, and told below without the lock,
        // since they may call back into this object. The sinks are copied and stay registered.
        replies.swap(replies_);
        sinks = sinks_;
    }
    if (!ours) LogWrite("web engine: the browser ended");
    for (auto& [id, reply] : replies) reply(Value(), crashError());
    // Every page hears that its browser is gone, and whether the app ended it.
    const Value closed = Value::dictionary({{"stopped", ours}});
    for (auto& [session, sink] : sinks) sink("Browser.closed", closed);
    // Waited for now, not when a page next asks for a browser: none may.
    if (!ours) stopUnlessBusy();
}
