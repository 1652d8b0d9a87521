/*
 * Serves a fake HTTP API from two HTTPS loopback hosts that share one State. Each host's fallback
 * hands the request to State::handle, which checks it, picks a scripted or default reply, records
 * the call, and only then holds or sends the answer. Test threads script replies and read calls
 * through the same mutex, and one condition variable reports new calls, held requests and
 * releases. Call start() before asking for the base URLs, which are empty until their host runs.
 */
#include "sandbox/shell/FakeShellAPI.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "sandbox/TestCertificates.h"

namespace sandbox {

namespace {

// Returns -1 for a character that is no hex digit, so callers test for a negative result; both
// letter cases count, 'b' and 'B' each giving 11.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Runs on a key or value already cut out of the body, so an escaped "&" or "=" cannot split a
// field. "x+y%2B%26" becomes "x y+&": %2B is 2*16+11 = 43, the code of "+".
std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%2" has size 2 and fails at i = 0, while
            // "%2B" has size 3 and passes.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast to unsigned char in the next test matters where char is signed: bytes of
            // UTF-8 text from 0x80 up would be negative there and be escaped as control
            // characters.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 15];
            out += hex[c & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Accepts the 8-4-4-4-12 layout in either letter case, with dashes at 8, 13, 18 and 23; version
// and variant digits are not checked.
bool isUUIDText(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : hexDigit(text[i]) < 0) return false;
    }
    return true;
}

// The one rule for which base owns a path; check() compares it with the host that got the request.
// Paths not matched here belong to the data base.
bool servedByGameBase(const std::string& path) {
    return path == "GetGameDetailsById" || path.find("login/verify") != std::string::npos;
}

}  // namespace

std::optional<FormFields> decodeForm(std::string_view body) {
    FormFields fields;
    size_t start = 0;
    // "<=" lets an empty body or a trailing "&" give one last empty piece, which is skipped. For
    // "a=1&b=2" start goes 0, 4, 8 and the loop ends, as 8 is past the size 7.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            auto key = unescape(pair.substr(0, eq));
            // A piece without "=" is a key with an empty value, and only the first "=" splits, so
            // "a=b=c" gives "a" and "b=c".
            auto value = unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
            if (!key || !value) return std::nullopt;
            fields.emplace_back(*key, *value);
        }
        start = end + 1;
    }
    return fields;
}

// With a repeated key the first value wins. An absent key and an empty value look alike here;
// hasField() tells them apart.
std::string ShellAPICall::field(std::string_view key) const {
    for (const auto& [k, v] : form)
        if (k == key) return v;
    return "";
}

bool ShellAPICall::hasField(std::string_view key) const {
    for (const auto& [k, v] : form)
        if (k == key) return true;
    return false;
}

// Keeps the order of the body, with repeated keys repeated.
std::vector<std::string> ShellAPICall::keys() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : form) out.push_back(k);
    return out;
}

// codeJson and dataJson go in verbatim and must already be valid JSON; only msg is quoted here. So
// code "300" is a number, and "\"300\"" would be a string.
ShellReply ShellReply::envelope(const std::string& codeJson, const std::string& dataJson, const std::string& msg) {
    ShellReply r;
    r.body = "{\"code\":" + codeJson + ",\"msg\":" + quoted(msg);
    if (!dataJson.empty()) r.body += ",\"data\":" + dataJson;
    r.body += "}";
    return r;
}

ShellReply ShellReply::raw(int status, std::string contentType, std::string body) {
    ShellReply r;
    r.status = status;
    r.contentType = std::move(contentType);
    r.body = std::move(body);
    return r;
}

// The body opens an array and pads it with 64 KiB of spaces. Each repetition starts another object
// inside that open array, so a parser sees JSON that is well formed so far but never complete.
ShellReply ShellReply::endless() {
    ShellReply r;
    r.endlessBody = true;
    r.body = "{\"code\":1,\"msg\":\"ok\",\"data\":[" + std::string(64 * 1024, ' ');
    return r;
}

ShellReply ShellReply::dripping(size_t bytes, std::chrono::milliseconds every) {
    ShellReply r;
    r.body = "{\"code\":1,\"msg\":\"" + std::string(bytes, 'x') + "\"}";
    r.drip = every;
    return r;
}

ShellReply ShellReply::stalled() {
    ShellReply r;
    r.stall = true;
    r.body = "{\"code\":1,\"msg\":\"late\",\"data\":{}}";
    return r;
}

// Everything the test threads and the server threads share. `lock` guards all the fields, and
// `changed` is notified after a change that a waiter may be watching.
struct FakeShellAPI::State {
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<ShellAPICall> calls;
    std::map<std::string, std::deque<ShellReply>> scripted;
    std::map<std::string, ShellReply> defaults;
    std::string startURL = "https://127.0.0.1/game/";
    std::string launchImage = "https://127.0.0.1/launch.png";
    size_t stalled = 0;
    // Counts releases. A held request waits for the number to differ from the one it saw on entry,
    // so one release frees all requests held then, but none that stall later.
    uint64_t releaseGeneration = 0;
    bool stopping = false;
    int ordersMade = 0;

    // Called with the lock held.
    ShellReply defaultFor(const std::string& path) {
        // A default set by the test comes before the built-in answers, and then the order counter
        // does not advance.
        auto it = defaults.find(path);
        if (it != defaults.end()) return it->second;
        if (path == "GetGameDetailsById")
            return ShellReply::envelope(
                "1", "{\"start_url\":" + quoted(startURL) + ",\"launch_image\":" + quoted(launchImage) + "}");
        if (path.find("login/verify") != std::string::npos)
            return ShellReply::envelope("1", "{\"userId\":\"shell-user-1\"}");
        if (path == "gameOrder") {
            char number[32];
            std::snprintf(number, sizeof number, "order-%04d", ++ordersMade);
            return ShellReply::envelope("1", std::string("{\"orderNumber\":\"") + number + "\"}");
        }
        return ShellReply::envelope("1", "{}");
    }

    Reply handle(const std::string& base, const RecordedRequest& request) {
        ShellAPICall call;
        call.base = base;
        call.received = request.received;
        // Must be set before check(), which uses the shortened path to pick the base.
        // "/api/gameRole" becomes "gameRole"; a path outside "/api/" is kept whole in the record.
        call.path = request.path.rfind("/api/", 0) == 0 ? request.path.substr(5) : request.path;
        call.headers = request.headers;
        call.body = request.body;
        call.failure = check(base, request, call);
        ShellReply reply;
        {
            std::lock_guard guard(lock);
            // A refused request takes nothing from the script, so the reply stays queued for the
            // next accepted one.
            if (call.failure.empty()) {
                auto& queue = scripted[call.path];
                if (!queue.empty()) {
                    reply = queue.front();
                    queue.pop_front();
                } else {
                    reply = defaultFor(call.path);
                }
            }
            // Recorded before the reply is held or sent, so a stalled call is already visible in
            // calls(), and a client that has its answer finds its call there.
            calls.push_back(call);
        }
        changed.notify_all();
        if (!call.failure.empty()) {
            int status = call.failure == "wrong base" ? 404 : 400;
            return Reply::text(status, "{\"code\":0,\"msg\":" + quoted(call.failure) + "}", "application/json");
        }
        // Runs after the guard's scope has ended: holdUntilReleased() locks the same non-recursive
        // mutex and would deadlock inside it.
        if (reply.stall) holdUntilReleased();
        if (reply.endlessBody) return Reply::endlessBody(reply.body, reply.contentType);
        Reply out = Reply::text(reply.status, reply.body, reply.contentType);
        if (reply.drip.count() > 0) {
            out.chunkSizes = {1};
            out.chunkDelay = reply.drip;
        }
        return out;
    }

    // Returns the first failure, so the order decides the verdict: a wrong base is reported even
    // when headers are bad too. It touches no shared state and needs no lock.
    std::string check(const std::string& base, const RecordedRequest& request, ShellAPICall& call) const {
        if (request.method != "POST") return "method " + request.method;
        if (request.path.rfind("/api/", 0) != 0) return "path outside /api/";
        if ((base == "game") != servedByGameBase(call.path)) return "wrong base";
        // Compares only the start, so a parameter such as "; charset=utf-8" is accepted.
        if (request.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
            return "content type " + request.header("Content-Type");
        auto form = decodeForm(request.body);
        if (!form) return "form body does not decode";
        // Stored before the header checks, so a call refused for a header still shows its decoded
        // fields.
        call.form = *form;
        if (!isUUIDText(request.header("deviceId"))) return "deviceId header";
        if (request.header("platform").empty()) return "platform header";
        if (request.header("providerId").empty()) return "providerId header";
        if (request.header("romType") != "2") return "romType header";
        return "";
    }

    // Counts the request as held and wakes waitForStalled(), then sleeps with the lock given up.
    // After 60 seconds it returns as if released, and the reply goes out.
    void holdUntilReleased() {
        std::unique_lock guard(lock);
        uint64_t generation = releaseGeneration;
        ++stalled;
        changed.notify_all();
        // Real time only bounds a forgotten release; the client's time-out runs on virtual time.
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return stopping || releaseGeneration != generation; });
        --stalled;
    }
};

FakeShellAPI::FakeShellAPI() : state_(std::make_shared<State>()) {}

FakeShellAPI::~FakeShellAPI() {
    {
        // Set before the servers stop, so held handlers wake at once and later ones do not wait.
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    for (auto& server : servers_) server->stop();
}

bool FakeShellAPI::start() {
    const auto& certificates = TestCertificates::shared();
    if (!certificates.ok) return false;
    // The order is relied on: gameServiceBase() reads server 0 and dataBase() server 1.
    for (const char* base : {"game", "data"}) {
        ServerOptions options;
        options.tls = true;
        options.certFile = certificates.serverCertFile;
        options.keyFile = certificates.serverKeyFile;
        options.rawBodies = true;
        if (lifetime_.count() > 0) {
            options.lifetime = lifetime_;
            options.idleTimeout = std::chrono::milliseconds(0);
        }
        auto server = std::make_unique<FakeServer>(options);
        // The handler owns no State; it locks the pointer for each request, which keeps State
        // alive while that request is handled.
        std::weak_ptr<State> weak = state_;
        std::string name = base;
        server->setFallback([weak, name](const RecordedRequest& request) {
            auto state = weak.lock();
            if (!state) return Reply::text(503, "stopping");
            return state->handle(name, request);
        });
        if (!server->start()) return false;
        servers_.push_back(std::move(server));
    }
    return true;
}

std::string FakeShellAPI::gameServiceBase() const { return servers_.empty() ? "" : servers_[0]->url("/api/"); }

std::string FakeShellAPI::dataBase() const { return servers_.size() < 2 ? "" : servers_[1]->url("/api/"); }

void FakeShellAPI::scriptReply(const std::string& path, ShellReply reply) {
    std::lock_guard guard(state_->lock);
    state_->scripted[path].push_back(std::move(reply));
}

void FakeShellAPI::setDefaultReply(const std::string& path, ShellReply reply) {
    std::lock_guard guard(state_->lock);
    state_->defaults[path] = std::move(reply);
}

// Replaces both values: without a second argument the launch image becomes empty.
void FakeShellAPI::setStartURL(std::string url, std::string launchImage) {
    std::lock_guard guard(state_->lock);
    state_->startURL = std::move(url);
    state_->launchImage = std::move(launchImage);
}

std::vector<ShellAPICall> FakeShellAPI::calls() const {
    std::lock_guard guard(state_->lock);
    return state_->calls;
}

std::vector<ShellAPICall> FakeShellAPI::callsTo(const std::string& path) const {
    std::vector<ShellAPICall> out;
    // calls() returns a copy made under the lock, so the filter runs without it.
    for (auto& call : calls())
        if (call.path == path) out.push_back(call);
    return out;
}

// Counts refused calls too, and only those since the last clearCalls(). False means the time ran
// out.
bool FakeShellAPI::waitForCalls(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, timeout, [&] { return state_->calls.size() >= count; });
}

// Scripted replies, defaults and the order counter stay as they are.
void FakeShellAPI::clearCalls() {
    std::lock_guard guard(state_->lock);
    state_->calls.clear();
}

size_t FakeShellAPI::stalledCount() const {
    std::lock_guard guard(state_->lock);
    return state_->stalled;
}

bool FakeShellAPI::waitForStalled(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, timeout, [&] { return state_->stalled >= count; });
}

void FakeShellAPI::releaseStalled() {
    {
        std::lock_guard guard(state_->lock);
        ++state_->releaseGeneration;
    }
    state_->changed.notify_all();
}

}  // namespace sandbox
