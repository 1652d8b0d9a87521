#include "platform/webkit/ChromiumWebEngine.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/graphics/ImageIO.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/webkit/WebPage.h"
#include "platform/webkit/WebResourceLoader.h"

extern char** environ;

namespace {

constexpr const char* kBinding = "__pageMessage";
constexpr const char* kSizeBinding = "__pageSize";
constexpr double kCommandTimeout = 10.0;
constexpr double kStartTimeout = 30.0;
constexpr double kCloseGrace = 5.0;   // a browser closing itself takes about two seconds
constexpr double kHelpersGone = 5.0;  // killed helpers end in moments; a bound all the same

std::string jsonText(const Value& v) { return NSJSONSerialization::stringWithJSONObject(v).value_or("null"); }

Value crashError() {
    return Value::error(WKErrorDomain, WKErrorWebContentProcessTerminated,
                        Value::dictionary({{"NSLocalizedDescription", "The web page's process ended"}}));
}

// Whether a process of the group runs (an ended one waiting to be
// reaped by another parent does not).
bool groupRuns(pid_t group) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::ifstream in(it->path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (name) state ppid pgrp ...": the name may hold anything but the last ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long parent = 0, processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

// Kills what is left of the browser's process group and waits (real
// time, bounded) until none of it runs.
void endGroup(pid_t group) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHelpersGone);
    while (groupRuns(group)) {
        ::kill(-group, SIGKILL);
        if (std::chrono::steady_clock::now() >= end) {
            LogWrite("web engine: a helper of the browser did not end");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A run that ended without stopping its browser (a killed one) leaves it
// running for a moment, writing its profile; a sweep that took its folder
// meanwhile would leave the paths it makes again behind, without a lock. The
// lock file names the browser: it is ended first, if the process of that
// number is still the browser of this folder (its profile argument names it).
void endBrowserLeftBy(const std::string& folder, int lockFd) {
    char text[24] = {};
    if (::pread(lockFd, text, sizeof text - 1, 0) <= 0) return;
    const long pid = std::strtol(text, nullptr, 10);
    if (pid <= 1) return;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::string_view kProfile = "--user-data-dir=";
    bool ours = false;
    for (size_t at = 0; at < arguments.size() && !ours;) {
        const size_t end = std::min(arguments.find('\0', at), arguments.size());
        const std::string_view argument(arguments.data() + at, end - at);
        std::error_code ec;
        ours = argument.rfind(kProfile, 0) == 0 &&
               std::filesystem::equivalent(std::string(argument.substr(kProfile.size())), folder + "/profile", ec);
        at = end + 1;
    }
    if (ours) endGroup(static_cast<pid_t>(pid));  // it leads its own group, helpers included
}

}  // namespace

// --- the browser process and its pipe ---------------------------------------

class ChromiumBrowser : public std::enable_shared_from_this<ChromiumBrowser> {
public:
    using Reply = std::function<void(const Value& result, const Value& error)>;
    using EventSink = std::function<void(const std::string& method, const Value& params)>;

    ~ChromiumBrowser() { stop(); }

    bool start(const std::string& executable) {
        temporaryFolder_ = temporaryFolder();
        if (!makeFolder()) {
            LogWrite("web engine: no folder for the browser could be made");
            return false;
        }
        int toBrowser[2], fromBrowser[2];
        if (::pipe2(toBrowser, O_CLOEXEC) != 0) return false;
        if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
            ::close(toBrowser[0]);
            ::close(toBrowser[1]);
            return false;
        }
        const std::string profile = "--user-data-dir=" + folder_ + "/profile";
        const std::string logPath = folder_ + "/browser.log";
        // No reload of the browser's own after a network error: a failed load
        // stays failed, as the app was told.
        std::vector<std::string> args = {executable,
                                         "--headless",
                                         "--remote-debugging-pipe",
                                         "--no-sandbox",
                                         profile,
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-dev-shm-usage",
                                         "--disable-extensions",
                                         "--disable-background-networking",
                                         "--mute-audio",
                                         "--disable-auto-reload",
                                         "about:blank"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Not a terminal's input: its process group is not the terminal's.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
        posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        // Its own temporary files (its socket folder, crash folders) go into
        // its folder too, so they go with it; unless that would make its
        // socket's path longer than a socket address holds.
        std::vector<std::string> environment = environmentWithTemporaryFolder(folder_);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        // A process group of its own, which its helpers (zygotes, pages, the
        // GPU and network services) join: stop waits for every one of them.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        int rc = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        // Folders of ended runs go while the browser starts, not before: a
        // killed run's folder takes milliseconds to remove. This one's is
        // locked already, so the sweep passes it by.
        ChromiumWebEngine::removeStaleFolders(temporaryFolder_);
        if (rc != 0) {
            ::close(toBrowser[1]);
            ::close(fromBrowser[0]);
            LogWrite("web engine: the browser could not be started");
            return false;
        }
        pid_ = pid;
        // The lock file names the browser for a sweep after this process (see endBrowserLeftBy).
        const std::string number = std::to_string(pid) + "\n";
        if (::ftruncate(lockFd_, 0) != 0 || ::pwrite(lockFd_, number.data(), number.size(), 0) < 0)
            LogWrite("web engine: the browser's lock file could not be written");
        writeFd_ = toBrowser[1];
        readFd_ = fromBrowser[0];
        reader_ = NSThread::startRunLoopThread("web-browser-reader");
        std::weak_ptr<ChromiumBrowser> weak = weak_from_this();
        int fd = readFd_;
        auto loop = reader_->runLoop();
        std::promise<void> added;
        loop->performBlock([&, weak, fd, loop] {
            token_ = loop->addFileDescriptor(fd, NSRunLoop::Readable, [weak](int f, int) {
                if (auto b = weak.lock()) b->readable(f);
            });
            added.set_value();
        });
        added.get_future().wait();
        // Ready when it answers: a cold start on a busy machine takes seconds,
        // and the first page's commands must not spend their own time-out on it.
        if (!call("Browser.getVersion", Value(), "", nullptr, kStartTimeout)) {
            LogWrite("web engine: the browser did not answer in time");
            return false;
        }
        socketFolder_ = socketFolderBeside();
        warmUp();
        return true;
    }

    void stop() {
        stopping_ = true;  // the end of the pipe that follows is ours, not a crash
        if (pid_ > 0) {
            // Asked first, so it closes its profile itself; killed only when
            // it does not end in time.
            if (!dead_) send("Browser.close", Value(), "", nullptr);
            if (!waitForExit(kCloseGrace)) {
                LogWrite("web engine: the browser did not close in time and is killed");
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
            // Its helpers outlive it for as long as a loaded machine takes to
            // end them, writing into its folder (and making its paths again
            // once removed): every one is ended first.
            endGroup(pid_);
            pid_ = 0;
        }
        if (reader_) {
            auto loop = reader_->runLoop();
            auto token = token_;
            std::promise<void> removed;
            loop->performBlock([&, loop, token] {
                loop->removeFileDescriptor(token);
                removed.set_value();
            });
            removed.get_future().wait_for(std::chrono::seconds(5));
            reader_->cancel();
            reader_ = nullptr;
        }
        if (writeFd_ >= 0) ::close(writeFd_);
        if (readFd_ >= 0) ::close(readFd_);
        writeFd_ = readFd_ = -1;
        if (!folder_.empty()) {
            removeSocketFolder();
            // Twice: a helper that was ending as the first went may have added to it.
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
            if (ec || std::filesystem::exists(folder_, ec)) std::filesystem::remove_all(folder_, ec);
            folder_.clear();
        }
        if (lockFd_ >= 0) ::close(lockFd_);  // after the folder: no sweep takes it for stale meanwhile
        lockFd_ = -1;
    }

    bool alive() const { return !dead_; }
    int pid() const { return pid_; }

    // Sends a command; `reply` runs on the reader thread (error on death).
    void send(const std::string& method, const Value& params, const std::string& sessionId, Reply reply) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (dead_) {
            lock.unlock();
            if (reply) reply(Value(), crashError());
            return;
        }
        int id = ++nextId_;
        if (reply) replies_[id] = std::move(reply);
        Value message = Value::mutableDictionary({{"id", id}, {"method", Value(method)}});
        if (!params.isNil()) message.set("params", params);
        if (!sessionId.empty()) message.set("sessionId", Value(sessionId));
        std::string text = jsonText(message);
        text.push_back('\0');
        size_t off = 0;
        while (off < text.size()) {
            ssize_t n = ::write(writeFd_, text.data() + off, text.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
    }

    // Sends and waits for the reply (not on the reader thread).
    bool call(const std::string& method, const Value& params, const std::string& sessionId, Value* result,
              double timeout = kCommandTimeout) {
        struct Wait {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            Value result, error;
        };
        auto wait = std::make_shared<Wait>();
        send(method, params, sessionId, [wait](const Value& r, const Value& e) {
            std::lock_guard<std::mutex> lock(wait->m);
            wait->result = r;
            wait->error = e;
            wait->done = true;
            wait->cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(wait->m);
        wait->cv.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return wait->done; });
        if (result) *result = wait->result;
        return wait->done && wait->error.isNil();
    }

    void setSink(const std::string& sessionId, EventSink sink) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sink) {
            sinks_[sessionId] = std::move(sink);
        } else {
            sinks_.erase(sessionId);
        }
    }

private:
    static std::string temporaryFolder() {
        std::error_code ec;
        auto folder = std::filesystem::temp_directory_path(ec);
        return ec ? std::string("/tmp") : folder.string();
    }

    // The browser's folder, held locked by this process for the browser's
    // life (see removeStaleFolders).
    bool makeFolder() {
        std::string pattern = temporaryFolder_ + "/" + ChromiumWebEngine::kFolderPrefix + "XXXXXX";
        if (!::mkdtemp(pattern.data())) return false;
        folder_ = pattern;
        // Locked before it takes the name a sweep looks for.
        const std::string lock = folder_ + "/" + ChromiumWebEngine::kLockFileName;
        lockFd_ = ::open((lock + ".new").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        std::error_code ec;
        if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0 ||
            ::rename((lock + ".new").c_str(), lock.c_str()) != 0) {
            std::filesystem::remove_all(folder_, ec);
            folder_.clear();
            return false;
        }
        return true;
    }

    static std::vector<std::string> environmentWithTemporaryFolder(const std::string& folder) {
        constexpr size_t kSocketPathMax = sizeof(sockaddr_un::sun_path) - 1;
        const bool fits =
            folder.size() + std::string_view("/org.chromium.Chromium.XXXXXX/SingletonSocket").size() <= kSocketPathMax;
        std::vector<std::string> out;
        for (char** e = environ; e && *e; ++e)
            if (!fits || std::string_view(*e).rfind("TMPDIR=", 0) != 0) out.emplace_back(*e);
        if (fits) out.push_back("TMPDIR=" + folder);
        return out;
    }

    // The browser's first page process takes seconds to start (many on a
    // loaded machine), later ones a fraction of that: one is started here and
    // let go again, so that no page's load spends its own time limits on it.
    // A browser that cannot do it still serves.
    void warmUp() {
        Value target, attached;
        if (!call("Target.createTarget", Value::dictionary({{"url", "about:blank"}}), "", &target, kStartTimeout))
            return;
        const std::string targetId = target.stringForKey("targetId");
        if (call("Target.attachToTarget", Value::dictionary({{"targetId", Value(targetId)}, {"flatten", true}}), "",
                 &attached, kStartTimeout))
            call("Runtime.evaluate", Value::dictionary({{"expression", "0"}}), attached.stringForKey("sessionId"),
                 nullptr, kStartTimeout);
        send("Target.closeTarget", Value::dictionary({{"targetId", Value(targetId)}}), "", nullptr);
    }

    // Real time: the browser is another process.
    bool waitForExit(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
            if (r == pid_ || (r < 0 && errno == ECHILD)) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The browser's socket folder when it was made in the temporary folder
    // (its path would not fit in the browser's own, see
    // environmentWithTemporaryFolder), named by a link in its profile; ""
    // when none is there. The link is read while the browser runs: one that
    // closes itself removes the link, and may leave the folder all the same.
    std::string socketFolderBeside() const {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path socketFolder =
            fs::read_symlink(fs::path(folder_) / "profile" / "SingletonSocket", ec).parent_path();
        if (ec || socketFolder.filename().string().rfind("org.chromium.Chromium.", 0) != 0 ||
            !fs::equivalent(socketFolder.parent_path(), temporaryFolder_, ec) || ec)
            return "";
        return socketFolder.string();
    }

    // Removes it once the browser's processes are gone.
    void removeSocketFolder() {
        if (socketFolder_.empty()) socketFolder_ = socketFolderBeside();
        struct stat st;
        std::error_code ec;
        if (!socketFolder_.empty() && ::lstat(socketFolder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::geteuid())
            std::filesystem::remove_all(socketFolder_, ec);
        socketFolder_.clear();
    }

    void readable(int fd) {
        char buf[65536];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            died();
            return;
        }
        buffer_.append(buf, static_cast<size_t>(n));
        size_t start = 0, end;
        while ((end = buffer_.find('\0', start)) != std::string::npos) {
            dispatchMessage(std::string_view(buffer_).substr(start, end - start));
            start = end + 1;
        }
        buffer_.erase(0, start);
    }

    void dispatchMessage(std::string_view text) {
        Value message = NSJSONSerialization::JSONObjectWithBytes(text);
        if (!message.isDictionary()) return;
        Value id = message["id"];
        if (id.isNumber()) {
            Reply reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = replies_.find(static_cast<int>(id.integerValue()));
                if (it == replies_.end()) return;
                reply = std::move(it->second);
                replies_.erase(it);
            }
            Value error = message["error"];
            reply(message["result"],
                  error.isNil() ? Value()
                                : Value::error("WebBrowserProtocol", error.integerForKey("code"),
                                               Value::dictionary({{"NSLocalizedDescription", error["message"]}})));
            return;
        }
        std::string session = message.stringForKey("sessionId");
        EventSink sink;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = sinks_.find(session);
            if (it != sinks_.end()) sink = it->second;
        }
        if (sink) sink(message.stringForKey("method"), message["params"]);
    }

    void died() {
        std::map<int, Reply> replies;
        std::map<std::string, EventSink> sinks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (dead_) return;
            dead_ = true;
            replies.swap(replies_);
            sinks = sinks_;
        }
        auto loop = NSRunLoop::currentRunLoop();
        loop->removeFileDescriptor(token_);
        if (!stopping_) LogWrite("web engine: the browser ended");
        for (auto& [id, reply] : replies) reply(Value(), crashError());
        // Every page hears that its browser is gone.
        for (auto& [session, sink] : sinks) sink("Browser.closed", Value());
    }

    std::mutex mutex_;
    std::string temporaryFolder_;  // where its folder was made
    std::string socketFolder_;     // its socket folder, when beside its folder
    std::string folder_;
    int lockFd_ = -1;
    pid_t pid_ = 0;
    int writeFd_ = -1, readFd_ = -1;
    std::shared_ptr<NSThread> reader_;
    NSRunLoop::Token token_ = 0;
    std::string buffer_;
    std::atomic<bool> dead_{false}, stopping_{false};
    int nextId_ = 0;
    std::map<int, Reply> replies_;
    std::map<std::string, EventSink> sinks_;
};

// --- one page: a target with a flattened session ----------------------------

namespace {

bool isHTTPURL(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// Reports the document's scroll size once laid out and whenever it changes.
std::string sizeWatch() {
    return std::string("(function(){if(window.__pageSizeWatch)return;window.__pageSizeWatch=true;var report=window.") +
           kSizeBinding +
           ";var last='';function send(){var e=document.documentElement;if(!e)return;var s=e.scrollWidth+','+"
           "e.scrollHeight;if(s!==last){last=s;report(s);}}function watch(){var o=new ResizeObserver(send);"
           "o.observe(document.documentElement);if(document.body)o.observe(document.body);send();}"
           "if(document.readyState==='loading'){document.addEventListener('DOMContentLoaded',watch);}else{watch();}"
           "})();";
}

// window.webkit.messageHandlers for `names`; the page's own frames also
// report the document's size.
std::string messageShim(const std::vector<std::string>& names, bool reportSize = true) {
    Value list = Value::mutableArray();
    for (auto& n : names) list.add(Value(n));
    return "(function(){var names=" + jsonText(list) + ";var post=window." + kBinding +
           ";var handlers={};names.forEach(function(n){handlers[n]={postMessage:function(b){post(JSON.stringify([n,"
           "b===undefined?null:b]));}};});window.webkit=window.webkit||{};window.webkit.messageHandlers=handlers;"
           "window.open=function(){return null;};})();" +
           (reportSize ? sizeWatch() : std::string());
}

// The request the browser paused, as a platform request.
std::shared_ptr<NSMutableURLRequest> requestFromPaused(const Value& r) {
    auto request = NSMutableURLRequest::requestWithURL(Value::url(r.stringForKey("url")));
    if (!request->URL().isURL()) return nullptr;
    request->setHTTPMethod(r.stringForKey("method", "GET"));
    for (auto& [k, v] : r["headers"].entries()) request->setValueForHTTPHeaderField(v, k.str());
    // postDataEntries keep every byte; postData drops what is not UTF-8.
    Bytes body;
    for (auto& entry : r["postDataEntries"].items()) {
        if (auto bytes = Base64::decode(entry.stringForKey("bytes")))
            body.insert(body.end(), bytes->begin(), bytes->end());
    }
    if (!body.empty()) request->setHTTPBody(Value::data(std::move(body)));
    return request;
}

WebScriptResult scriptResult(const Value& result, const Value& error) {
    if (!error.isNil())
        return {WebScriptResult::Failed, Value(), error.userInfo().stringForKey("NSLocalizedDescription")};
    Value details = result["exceptionDetails"];
    if (details.isDictionary()) {
        std::string text = details["exception"].stringForKey("description", details.stringForKey("text"));
        return {WebScriptResult::Exception, Value(), text};
    }
    Value remote = result["result"];
    std::string type = remote.stringForKey("type");
    if (type == "undefined") return {};
    Value value = remote["value"];
    if (value.isNil() && type == "object" && remote.stringForKey("subtype") == "null") value = Value::null();
    if (value.isNil()) return {WebScriptResult::Failed, Value(), "result type is unsupported"};
    return {WebScriptResult::Value, value, ""};
}

}  // namespace

class ChromiumWebPage : public WebPageSession, public std::enable_shared_from_this<ChromiumWebPage> {
public:
    ChromiumWebPage(std::weak_ptr<ChromiumWebEngine> engine, std::weak_ptr<WebPageHost> host, WebPageSettings settings)
        : engine_(std::move(engine)), host_(std::move(host)), settings_(std::move(settings)) {}

    ~ChromiumWebPage() override { close(); }

    // Makes the target and its session in the running browser (main thread).
    bool attach() {
        auto engine = engine_.lock();
        auto browser = engine ? engine->browser() : nullptr;
        if (!browser) return false;
        if (browser == browser_ && !sessionId_.empty() && !crashed_) return true;
        browser_ = browser;
        crashed_ = false;
        Value result;
        if (!browser->call("Target.createTarget", Value::dictionary({{"url", "about:blank"}}), "", &result)) {
            LogWrite("web engine: the browser made no page in time");
            return false;
        }
        targetId_ = result.stringForKey("targetId");
        if (!browser->call("Target.attachToTarget",
                           Value::dictionary({{"targetId", Value(targetId_)}, {"flatten", true}}), "", &result))
            return false;
        sessionId_ = result.stringForKey("sessionId");
        mainContextId_ = 0;
        contexts_.clear();
        listen({sessionId_, targetId_, true, browser});
        // Sent back to back: a session runs its commands in order.
        auto s = sessionId_;
        browser->send("Page.enable", Value(), s, nullptr);
        browser->send("Runtime.enable", Value(), s, nullptr);
        browser->send("Network.enable", Value(), s, nullptr);
        browser->send("Fetch.enable",
                      Value::dictionary({{"patterns", Value::array({Value::dictionary({{"urlPattern", "*"}})})}}), s,
                      nullptr);
        browser->send("Emulation.setUserAgentOverride", Value::dictionary({{"userAgent", Value(settings_.userAgent)}}),
                      s, nullptr);
        browser->send("Runtime.addBinding", Value::dictionary({{"name", kBinding}}), s, nullptr);
        browser->send("Runtime.addBinding", Value::dictionary({{"name", kSizeBinding}}), s, nullptr);
        // Frames of other sites run in processes of their own, reached only
        // through targets of their own: each is attached paused, and its
        // requests come to the platform like the page's.
        browser->send("Target.setAutoAttach", autoAttach(), s, nullptr);
        applyViewport();
        installShim();
        return true;
    }

    uint64_t loadRequest(std::shared_ptr<NSURLRequest> request) override {
        return navigate(request, WKNavigationTypeOther, 0, nullptr);
    }

    uint64_t loadData(const Value& data, const std::string& MIMEType, const std::string& encoding,
                      const Value& baseURL) override {
        Value url = baseURL.isURL() ? baseURL : Value::url("about:blank");
        auto request = NSMutableURLRequest::requestWithURL(url);
        Inline body{data.isData() ? data.bytes() : Bytes{}, MIMEType.empty() ? "text/html" : MIMEType,
                    encoding.empty() ? "UTF-8" : encoding};
        return navigate(request, WKNavigationTypeOther, 0, std::make_shared<Inline>(std::move(body)));
    }

    uint64_t reload() override {
        if (history_.empty()) return 0;
        return navigate(history_.back(), WKNavigationTypeReload, 0, nullptr);
    }

    uint64_t goBack() override {
        if (history_.size() < 2) return 0;
        return navigate(history_[history_.size() - 2], WKNavigationTypeBackForward, 0, nullptr);
    }

    bool canGoBack() const override { return history_.size() >= 2; }

    void stopLoading() override {
        if (inFlight_ == 0) return;
        if (browser_) browser_->send("Page.stopLoading", Value(), sessionId_, nullptr);
        fail(inFlight_, NSURLErrorMake(NSURLErrorCancelled, URL()));
    }

    bool isLoading() const override { return inFlight_ != 0; }
    Value URL() const override { return history_.empty() ? Value() : history_.back()->URL(); }
    std::shared_ptr<NSURLRequest> request() const override { return history_.empty() ? nullptr : history_.back(); }

    void evaluate(const std::string& script, std::function<void(WebScriptResult)> completion) override {
        auto done = [completion](WebScriptResult r) {
            if (completion) dispatch_async(dispatch_get_main_queue(), [completion, r] { completion(r); });
        };
        if (!attach()) {
            done({WebScriptResult::Failed, Value(), "no browser"});
            return;
        }
        browser_->send("Runtime.evaluate", evaluation(script), sessionId_,
                       [done](const Value& r, const Value& e) { done(scriptResult(r, e)); });
    }

    WebScriptResult evaluateSync(const std::string& script) override {
        if (!attach()) return {WebScriptResult::Failed, Value(), "no browser"};
        syncWaiting_ = true;
        Value result;
        bool ok = browser_->call("Runtime.evaluate", evaluation(script), sessionId_, &result,
                                 settings_.syncEvaluationTimeout);
        syncWaiting_ = false;
        if (!ok && result.isNil()) {
            LogWrite("web page: a synchronous script evaluation got no answer in time");
            return {WebScriptResult::Failed, Value(), "timed out"};
        }
        return scriptResult(result, Value());
    }

    void setMessageNames(const std::vector<std::string>& names) override {
        settings_.messageNames = names;
        if (!sessionId_.empty() && browser_ && browser_->alive()) installShim();
    }

    void setViewport(double width, double height, double scale) override {
        viewport_ = {width, height, scale > 0 ? scale : 1};
        if (!sessionId_.empty() && browser_) applyViewport();
    }

    void snapshot(std::function<void(CGImageRef)> completion) override {
        auto done = [completion](CGImageRef image) {
            if (completion) dispatch_async(dispatch_get_main_queue(), [completion, image] { completion(image); });
        };
        // Before a document of ours commits the page is the blank one a new
        // target starts with, and a capture that meets the first document's
        // commit may stay unanswered for many seconds, the page laid out at
        // the capture's scale all the while.
        if (committedFor_ == 0 || !attach()) {
            done(nullptr);
            return;
        }
        std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
        auto browser = browser_;
        auto session = sessionId_;
        // Taps on their way go first: the capture's change of scale would
        // reach them on the way.
        auto capture = [done, weak, browser, session](uint64_t id) {
            browser->send("Page.captureScreenshot", Value::dictionary({{"format", "png"}}), session,
                          [done, weak, browser, session, id](const Value& r, const Value&) {
                              settleAfterSnapshot(weak, browser, session, id);
                              auto bytes = Base64::decode(r.stringForKey("data"));
                              if (!bytes) {
                                  done(nullptr);
                                  return;
                              }
                              auto source = CGImageSourceCreateWithBytes(std::move(*bytes));
                              done(source ? CGImageSourceCreateImageAtIndex(source, 0, Value()) : nullptr);
                          });
        };
        {
            std::lock_guard<std::mutex> lock(inputMutex_);
            heldCaptures_.push_back(std::move(capture));
            if (stillHeldLocked(tapsInFlight_)) {
                releaseLater([](ChromiumWebPage& page) { page.releaseHeldCaptures(); });
                return;
            }
        }
        releaseHeldCaptures();
    }

    // A tap while a picture is being taken waits for it (and for the page to
    // settle after it): the browser lays the page out again for the capture,
    // and input meanwhile lands scaled. A capture asked for across a change of
    // document may never be answered, so one unanswered for five seconds holds
    // nothing back any more (nor does a tap, for a capture).
    void tap(double x, double y) override {
        if (!attach()) return;
        {
            std::lock_guard<std::mutex> lock(inputMutex_);
            heldTaps_.push_back({browser_, sessionId_, x, y});
            if (stillHeldLocked(snapshotsInFlight_)) {
                releaseLater([](ChromiumWebPage& page) { page.releaseHeldTaps(); });
                return;
            }
        }
        releaseHeldTaps();
    }

    void close() override {
        if (closed_.exchange(true)) return;
        if (browser_ && !sessionId_.empty()) {
            for (auto& child : takeChildren()) browser_->setSink(child, nullptr);
            browser_->setSink(sessionId_, nullptr);
            browser_->send("Target.closeTarget", Value::dictionary({{"targetId", Value(targetId_)}}), "", nullptr);
        }
    }

private:
    struct Inline {
        Bytes body;
        std::string mime, encoding;
    };

    std::shared_ptr<WebPageHost> liveHost() const { return closed_ ? nullptr : host_.lock(); }

    struct HeldTap {
        std::shared_ptr<ChromiumBrowser> browser;
        std::string session;
        double x = 0, y = 0;
    };
    using InFlight = std::map<uint64_t, std::chrono::steady_clock::time_point>;  // by number: when sent
    static constexpr int64_t kHoldNanoseconds = 5'000'000'000;

    // Under inputMutex_: whether any of `inFlight` still holds the other kind
    // back (those unanswered for too long are forgotten here).
    static bool stillHeldLocked(InFlight& inFlight) {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = inFlight.begin(); it != inFlight.end();) {
            if (now - it->second < std::chrono::nanoseconds(kHoldNanoseconds)) return true;
            it = inFlight.erase(it);
        }
        return false;
    }

    // Under inputMutex_: a tap or capture is sent.
    uint64_t sentLocked(InFlight& inFlight) {
        const uint64_t id = ++lastSent_;
        inFlight[id] = std::chrono::steady_clock::now();
        return id;
    }

    // What is held is let go once the hold has run out, if nothing else let it go before.
    void releaseLater(void (*release)(ChromiumWebPage&)) {
        std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, kHoldNanoseconds + 50'000'000),
                       dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, release] {
                           if (auto self = weak.lock()) release(*self);
                       });
    }

    // Any thread: sends the taps held back once no capture holds them.
    void releaseHeldTaps() {
        std::vector<std::pair<HeldTap, uint64_t>> taps;
        {
            std::lock_guard<std::mutex> lock(inputMutex_);
            if (stillHeldLocked(snapshotsInFlight_)) return;  // that capture's end sends them
            for (auto& t : heldTaps_) taps.emplace_back(std::move(t), sentLocked(tapsInFlight_));
            heldTaps_.clear();
        }
        std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
        for (const auto& [t, id] : taps) {
            for (const char* type : {"mousePressed", "mouseReleased"}) {
                ChromiumBrowser::Reply ended;
                if (std::string_view(type) == "mouseReleased")
                    ended = [weak, id = id](const Value&, const Value&) {
                        if (auto self = weak.lock()) self->tapEnded(id);
                    };
                t.browser->send(
                    "Input.dispatchMouseEvent",
                    Value::dictionary({{"type", type}, {"x", t.x}, {"y", t.y}, {"button", "left"}, {"clickCount", 1}}),
                    t.session, std::move(ended));
            }
        }
    }

    // Any thread: starts the captures held back once no tap holds them.
    void releaseHeldCaptures() {
        std::vector<std::pair<std::function<void(uint64_t)>, uint64_t>> captures;
        {
            std::lock_guard<std::mutex> lock(inputMutex_);
            if (stillHeldLocked(tapsInFlight_)) return;  // that tap's end starts them
            for (auto& c : heldCaptures_) captures.emplace_back(std::move(c), sentLocked(snapshotsInFlight_));
            heldCaptures_.clear();
        }
        for (auto& [capture, id] : captures) capture(id);
    }

    // Reader thread: a tap was handled.
    void tapEnded(uint64_t id) {
        {
            std::lock_guard<std::mutex> lock(inputMutex_);
            tapsInFlight_.erase(id);
        }
        releaseHeldCaptures();
    }

    // For a picture the browser lays the page out at the picture's scale and
    // back again, and the way back reaches the page after the picture does:
    // input is held until the page has drawn two frames (or a quarter second
    // has passed) since, and the page's answer comes back. Every command gets
    // an answer, also when the page or the browser goes away.
    static void settleAfterSnapshot(const std::weak_ptr<ChromiumWebPage>& weak,
                                    const std::shared_ptr<ChromiumBrowser>& browser, const std::string& session,
                                    uint64_t id) {
        browser->send("Runtime.evaluate",
                      Value::dictionary({{"expression",
                                          "new Promise(function(r){requestAnimationFrame(function(){"
                                          "requestAnimationFrame(r);});setTimeout(r,250);})"},
                                         {"awaitPromise", true}}),
                      session, [weak, id](const Value&, const Value&) {
                          if (auto self = weak.lock()) self->snapshotEnded(id);
                      });
    }

    // Reader thread (or wherever the reply ran).
    void snapshotEnded(uint64_t id) {
        {
            std::lock_guard<std::mutex> lock(inputMutex_);
            snapshotsInFlight_.erase(id);
        }
        releaseHeldTaps();
    }

    struct Viewport {
        double width = 0, height = 0, scale = 1;
    };

    void applyViewport() {
        if (viewport_.width <= 0 || viewport_.height <= 0) return;
        browser_->send("Emulation.setDeviceMetricsOverride",
                       Value::dictionary({{"width", static_cast<int64_t>(viewport_.width)},
                                          {"height", static_cast<int64_t>(viewport_.height)},
                                          {"deviceScaleFactor", viewport_.scale},
                                          {"mobile", false}}),
                       sessionId_, nullptr);
    }

    void installShim() {
        {
            std::lock_guard<std::mutex> lock(childMutex_);
            childShim_ = messageShim(settings_.messageNames, false);
        }
        std::string source = messageShim(settings_.messageNames);
        if (!shimId_.empty())
            browser_->send("Page.removeScriptToEvaluateOnNewDocument",
                           Value::dictionary({{"identifier", Value(shimId_)}}), sessionId_, nullptr);
        Value result;
        browser_->call("Page.addScriptToEvaluateOnNewDocument", Value::dictionary({{"source", Value(source)}}),
                       sessionId_, &result);
        shimId_ = result.stringForKey("identifier");
        browser_->send("Runtime.evaluate", Value::dictionary({{"expression", Value(source)}}), sessionId_, nullptr);
    }

    // While the browser is being started (the app starts it early, in the
    // background), a navigation waits for it off the main thread, as for a
    // policy answer that comes later, so the app's own start (its views, its
    // first draw) goes on meanwhile; `then` runs on the main thread once the
    // start has ended, after those that waited before it. False when no start
    // is under way and nothing waits: the page then starts a browser itself,
    // on this thread, as it always did.
    bool waitForBrowser(std::function<void()> then) {
        if (waitingForBrowser_.empty()) {
            auto engine = engine_.lock();
            if (!engine || !engine->browserStarting()) return false;
            std::weak_ptr<ChromiumWebEngine> weakEngine = engine;
            std::weak_ptr<ChromiumWebPage> self = weak_from_this();
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weakEngine, self] {
                if (auto e = weakEngine.lock()) e->browser();
                dispatch_async(dispatch_get_main_queue(), [self] {
                    auto page = self.lock();
                    if (!page) return;
                    for (auto& next : std::exchange(page->waitingForBrowser_, {})) next();
                });
            });
        }
        waitingForBrowser_.push_back(std::move(then));
        return true;
    }

    // A navigation the app asked for: policy first, then the browser goes.
    uint64_t navigate(std::shared_ptr<NSURLRequest> request, WKNavigationType type, uint64_t id,
                      std::shared_ptr<Inline> inlineBody) {
        auto host = liveHost();
        if (!host || !request) return 0;
        if (id == 0) id = ++nextNavigation_;
        auto self = weak_from_this();
        auto answered = std::make_shared<bool>(false);
        host->decidePolicy({request, type, true, false, id}, [=](bool allow) {
            if (*answered) return;
            *answered = true;
            auto page = self.lock();
            if (!page || page->closed_ || !allow) return;
            if (!inlineBody && !WebResourceLoader::canLoadURL(request->URL(), page->settings_.appURLLoading)) {
                LogWrite("web page: navigation to " + WebEngine::loggableURL(NSURL::absoluteString(request->URL())) +
                         " dropped (not loadable)");
                return;
            }
            page->begin(id, request, type, inlineBody);
        });
        return id;
    }

    void begin(uint64_t id, std::shared_ptr<NSURLRequest> request, WKNavigationType type,
               std::shared_ptr<Inline> inlineBody, bool mayWaitForBrowser = true) {
        if (mayWaitForBrowser && waitForBrowser([self = weak_from_this(), id, request, type, inlineBody] {
                if (auto page = self.lock(); page && !page->closed_) page->begin(id, request, type, inlineBody, false);
            }))
            return;
        if (!attach()) {
            if (auto host = liveHost()) host->navigationFailed(id, crashError());
            return;
        }
        replaceInFlight(id);
        supersedeDecided();
        inFlight_ = id;
        inFlightType_ = type;
        inFlightRequest_ = request;
        if (!inlineBody && !isHTTPURL(NSURL::absoluteString(request->URL()))) {
            beginRouted(id, request);
            return;
        }
        decidedURL_ = NSURL::absoluteString(request->URL());
        decidedInline_ = inlineBody;
        inlineData_ = 0;
        std::string target = decidedURL_;
        if (inlineBody && !isHTTPURL(decidedURL_)) {
            // Only http(s) requests pause for us; a document without a web
            // base goes in as a data URL, which the browser loads itself.
            target = "data:" + inlineBody->mime + ";charset=" + inlineBody->encoding + ";base64," +
                     Base64::encode(inlineBody->body);
            decidedURL_.clear();
            decidedInline_ = nullptr;
            inlineData_ = id;
        }
        if (auto host = liveHost()) {
            host->navigationStarted(id, request);
            host->progressChanged(0.1);
        }
        go(id, target);
    }

    // A registered scheme the browser cannot request itself: the platform
    // loads it (its protocols, else -1002) and the browser shows the bytes.
    void beginRouted(uint64_t id, std::shared_ptr<NSURLRequest> request) {
        inlineData_ = 0;
        if (auto host = liveHost()) {
            host->navigationStarted(id, request);
            host->progressChanged(0.1);
        }
        auto withAgent = request->mutableCopy();
        withAgent->setValueForHTTPHeaderField(Value(settings_.userAgent), "User-Agent");
        std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
        WebResourceLoader::load(withAgent, settings_.appURLLoading, [weak, id](WebResource resource) {
            dispatch_async(dispatch_get_main_queue(), [weak, id, resource] {
                auto self = weak.lock();
                if (!self || self->closed_ || self->inFlight_ != id) return;
                if (!resource.error.isNil()) {
                    self->fail(id, resource.error);
                    return;
                }
                self->lastResponse_ = resource.response;
                std::string mime = "text/html", encoding = "UTF-8";
                if (resource.response) {
                    Value m = resource.response->MIMEType();
                    Value e = resource.response->textEncodingName();
                    if (m.isString() && !m.str().empty()) mime = m.str();
                    if (e.isString() && !e.str().empty()) encoding = e.str();
                }
                self->inlineData_ = id;
                self->go(id,
                         "data:" + mime + ";charset=" + encoding + ";base64," + Base64::encode(resource.body.bytes()));
            });
        });
    }

    void go(uint64_t id, const std::string& target) {
        // A navigation the browser gives up on (a scheme it cannot load, a
        // refused request) answers with an error text: fail it, unless it was
        // already decided otherwise, so no load waits for ever.
        std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
        browser_->send("Page.navigate", Value::dictionary({{"url", Value(target)}}), sessionId_,
                       [weak, id](const Value& r, const Value&) {
                           std::string text = r.stringForKey("errorText");
                           if (text.empty()) return;
                           dispatch_async(dispatch_get_main_queue(), [weak, id, text] {
                               auto self = weak.lock();
                               if (!self || self->closed_ || self->inFlight_ != id || self->committedFor_ == id) return;
                               LogWrite("web page: the browser did not load " +
                                        WebEngine::loggableURL(NSURL::absoluteString(self->inFlightRequest_->URL())) +
                                        " (" + text + ")");
                               bool web = isHTTPURL(NSURL::absoluteString(self->inFlightRequest_->URL()));
                               self->fail(id,
                                          NSURLErrorMake(web ? NSURLErrorCannotConnectToHost : NSURLErrorUnsupportedURL,
                                                         self->inFlightRequest_->URL()));
                           });
                       });
    }

    void replaceInFlight(uint64_t id) {
        if (inFlight_ == 0 || inFlight_ == id) return;
        uint64_t old = inFlight_;
        inFlight_ = 0;
        if (auto host = liveHost()) host->navigationFailed(old, NSURLErrorMake(NSURLErrorCancelled, URL()));
    }

    void fail(uint64_t id, const Value& error) {
        if (inFlight_ != id) return;
        inFlight_ = 0;
        if (auto host = liveHost()) {
            host->progressChanged(1.0);
            host->navigationFailed(id, error);
        }
    }

    // One session's events: the page's own target, or a target it opened
    // (a frame of another site, a worker).
    struct SessionRef {
        std::string session, target;
        bool top = false;
        std::weak_ptr<ChromiumBrowser> browser;
    };

    void listen(const SessionRef& ref) {
        auto browser = ref.browser.lock();
        if (!browser) return;
        std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
        browser->setSink(ref.session, [weak, ref](const std::string& method, const Value& params) {
            if (auto page = weak.lock()) page->event(ref, method, params);
        });
    }

    static Value autoAttach() {
        return Value::dictionary({{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    }

    // Reader thread: a target the page opened, paused until it is set up.
    void attachChild(const SessionRef& parent, const Value& params) {
        auto browser = parent.browser.lock();
        if (!browser) return;
        Value info = params["targetInfo"];
        SessionRef ref{params.stringForKey("sessionId"), info.stringForKey("targetId"), false, parent.browser};
        if (ref.session.empty()) return;
        {
            std::lock_guard<std::mutex> lock(childMutex_);
            if (closed_) return;
            children_.push_back(ref.session);
        }
        listen(ref);
        const std::string& s = ref.session;
        // The target runs once every setup command is answered: a frame in a
        // process of its own can otherwise run its first script before the
        // bridge is installed there (the commands and the commit travel apart).
        std::vector<std::pair<std::string, Value>> setup;
        if (info.stringForKey("type") == "iframe") {
            std::string shim;
            {
                std::lock_guard<std::mutex> lock(childMutex_);
                shim = childShim_;
            }
            setup.emplace_back("Page.enable", Value());
            setup.emplace_back("Runtime.enable", Value());
            setup.emplace_back("Emulation.setUserAgentOverride",
                               Value::dictionary({{"userAgent", Value(settings_.userAgent)}}));
            setup.emplace_back("Runtime.addBinding", Value::dictionary({{"name", kBinding}}));
            setup.emplace_back("Page.addScriptToEvaluateOnNewDocument", Value::dictionary({{"source", Value(shim)}}));
        }
        // Every kind of target: its requests come to the platform (a kind
        // without the domain answers with an error, which changes nothing).
        setup.emplace_back("Fetch.enable",
                           Value::dictionary({{"patterns", Value::array({Value::dictionary({{"urlPattern", "*"}})})}}));
        setup.emplace_back("Target.setAutoAttach", autoAttach());
        auto pending = std::make_shared<std::atomic<size_t>>(setup.size());
        std::weak_ptr<ChromiumBrowser> weakBrowser = browser;
        for (const auto& [method, params] : setup)
            browser->send(method, params, s, [pending, weakBrowser, s](const Value&, const Value&) {
                if (pending->fetch_sub(1) != 1) return;
                if (auto b = weakBrowser.lock()) b->send("Runtime.runIfWaitingForDebugger", Value(), s, nullptr);
            });
    }

    void detachChild(const SessionRef& parent, const Value& params) {
        std::string session = params.stringForKey("sessionId");
        {
            std::lock_guard<std::mutex> lock(childMutex_);
            std::erase(children_, session);
        }
        if (auto browser = parent.browser.lock()) browser->setSink(session, nullptr);
    }

    std::vector<std::string> takeChildren() {
        std::lock_guard<std::mutex> lock(childMutex_);
        return std::exchange(children_, {});
    }

    // Reader thread: dialogs during a synchronous evaluation are answered
    // here (main is waiting), as are a navigation the browser cannot be kept
    // from and a target's arrival; everything else goes to main in order.
    void event(const SessionRef& ref, const std::string& method, const Value& params) {
        auto browser = ref.browser.lock();
        if (!browser) return;
        if (method == "Target.attachedToTarget") {
            attachChild(ref, params);
            return;
        }
        if (method == "Target.detachedFromTarget") {
            detachChild(ref, params);
            return;
        }
        if (method == "Page.javascriptDialogOpening" && (syncWaiting_ || !ref.top)) {
            browser->send("Page.handleJavaScriptDialog", Value::dictionary({{"accept", true}}), ref.session, nullptr);
            return;
        }
        if (method == "Fetch.requestPaused" && params.stringForKey("resourceType") != "Document") {
            loadSubresource(ref, params);
            return;
        }
        if (method == "Page.frameRequestedNavigation" && ref.top && params.stringForKey("frameId") == ref.target &&
            !browserLoadsItself(params.stringForKey("url"))) {
            // Only requests of the web's schemes pause for the platform: a
            // document the browser would make from elsewhere (blob:,
            // filesystem:) is stopped before it replaces the page.
            browser->send("Page.stopLoading", Value(), ref.session, nullptr);
        }
        auto self = shared_from_this();
        dispatch_async(dispatch_get_main_queue(), [self, ref, method, params] { self->onMain(ref, method, params); });
    }

    // Schemes whose main-frame navigations are let through without pausing.
    static bool browserLoadsItself(const std::string& url) {
        return isHTTPURL(url) || url.rfind("about:", 0) == 0 || url.rfind("data:", 0) == 0 ||
               url.rfind("javascript:", 0) == 0;
    }

    struct Context {
        std::string origin, frameId;
    };

    void onMain(const SessionRef& ref, const std::string& method, const Value& params) {
        if (closed_) return;
        if (method.rfind("Runtime.executionContext", 0) == 0) {
            contextEvent(ref, method, params);
        } else if (method == "Runtime.bindingCalled") {
            binding(ref, params);
        } else if (method == "Fetch.requestPaused") {
            documentRequest(ref, params);
        } else if (method == "Page.frameNavigated") {
            Value frame = params["frame"];
            frameURLs_[frame.stringForKey("id")] = frame.stringForKey("url");
            if (frameURLs_.size() > 256) frameURLs_.erase(frameURLs_.begin());
            if (ref.top) mainFrameNavigated(frame);
        } else if (method == "Page.frameRequestedNavigation") {
            std::string url = params.stringForKey("url");
            if (ref.top && params.stringForKey("frameId") == ref.target && !browserLoadsItself(url)) finishIfLoaded();
            if (!isHTTPURL(url) && url.rfind("about:", 0) != 0 && url.rfind("data:", 0) != 0)
                customScheme(url, ref.top && params.stringForKey("frameId") == ref.target);
        } else if (!ref.top) {
            return;  // the rest concerns the page's own target
        } else if (method == "Page.loadEventFired") {
            if (inFlight_ != 0 && committedFor_ == inFlight_) finish(inFlight_);
        } else if (method == "Page.javascriptDialogOpening") {
            auto self = shared_from_this();
            auto host = liveHost();
            auto answer = [self] {
                if (self->browser_)
                    self->browser_->send("Page.handleJavaScriptDialog", Value::dictionary({{"accept", true}}),
                                         self->sessionId_, nullptr);
            };
            if (host) {
                host->alert(params.stringForKey("message"), answer);
            } else {
                answer();
            }
        } else if (method == "Inspector.targetCrashed" || method == "Browser.closed") {
            crashed_ = true;
            if (inFlight_ != 0) fail(inFlight_, crashError());
        }
    }

    void mainFrameNavigated(const Value& frame) {
        if (!frame.stringForKey("parentId").empty()) return;
        const std::string url = frame.stringForKey("url");
        if (inlineData_ != 0 && inlineData_ == inFlight_ && url.rfind("data:", 0) == 0) servedFor_ = inFlight_;
        // Only the document this navigation served commits it (the blank
        // page a new target starts with reports in too).
        if (inFlight_ != 0 && servedFor_ == inFlight_ && committedFor_ != inFlight_) {
            committedFor_ = inFlight_;
            commit();
            return;
        }
        if (!browserLoadsItself(url) && url.rfind("chrome-error:", 0) != 0 && !history_.empty()) {
            // One that got past the stop all the same: the app's document
            // comes back rather than a page the app never loaded.
            LogWrite("web page: a document the app did not load replaced the page; it is loaded again");
            navigate(history_.back(), WKNavigationTypeReload, 0, nullptr);
        }
    }

    void contextEvent(const SessionRef& ref, const std::string& method, const Value& params) {
        if (method == "Runtime.executionContextCreated") {
            Value context = params["context"];
            Value aux = context["auxData"];
            int64_t id = context.integerForKey("id");
            contexts_[{ref.session, id}] = {context.stringForKey("origin"), aux.stringForKey("frameId")};
            if (ref.top && aux.stringForKey("frameId") == ref.target && aux["isDefault"].boolValue())
                mainContextId_ = id;
        } else if (method == "Runtime.executionContextDestroyed") {
            int64_t id = params.integerForKey("executionContextId");
            contexts_.erase({ref.session, id});
            if (ref.top && id == mainContextId_) mainContextId_ = 0;
        } else if (method == "Runtime.executionContextsCleared") {
            std::erase_if(contexts_, [&](const auto& entry) { return entry.first.first == ref.session; });
            if (ref.top) mainContextId_ = 0;
        }
    }

    // Where a binding was called from: its frame and that frame's origin
    // (opaque when the context is not known).
    WebMessageFrame frameOf(const SessionRef& ref, int64_t contextId) const {
        auto it = contexts_.find({ref.session, contextId});
        if (it == contexts_.end()) return WebMessageFrame{false, "", "", "", 0};
        const bool main = ref.top && it->second.frameId == ref.target;
        WebMessageFrame frame = WebMessageFrame::originOfURL(it->second.origin, main);
        auto url = frameURLs_.find(it->second.frameId);
        frame.URL = url != frameURLs_.end() ? url->second : "";
        return frame;
    }

    void binding(const SessionRef& ref, const Value& params) {
        WebMessageFrame frame = frameOf(ref, params.integerForKey("executionContextId"));
        if (params.stringForKey("name") == kSizeBinding) {
            if (!frame.mainFrame) return;  // a frame's own size is not the document's
            std::string payload = params.stringForKey("payload");
            double width = 0, height = 0;
            if (std::sscanf(payload.c_str(), "%lf,%lf", &width, &height) == 2 && width >= 0 && height >= 0)
                if (auto host = liveHost()) host->contentSizeChanged(width, height);
            return;
        }
        if (params.stringForKey("name") != kBinding) return;
        Value pair = NSJSONSerialization::JSONObjectWithBytes(params.stringForKey("payload"));
        if (pair.isArray() && pair.count() == 2 && pair[0].isString())
            if (auto host = liveHost()) host->scriptMessage(pair[0].str(), pair[1], frame);
    }

    // A script for the document shown now: its context, when known.
    Value evaluation(const std::string& script) const {
        Value params = Value::mutableDictionary({{"expression", Value(script)}, {"returnByValue", true}});
        if (mainContextId_ != 0) params.set("contextId", Value(mainContextId_));
        return params;
    }

    void commit() {
        auto request = inFlightRequest_;
        if (inFlightType_ == WKNavigationTypeBackForward && history_.size() >= 2) {
            history_.pop_back();
        } else if (inFlightType_ == WKNavigationTypeReload && !history_.empty()) {
            history_.back() = request;
        } else {
            history_.push_back(request);
        }
        if (auto host = liveHost()) {
            host->navigationCommitted(inFlight_, request, lastResponse_);
            host->progressChanged(0.5);
        }
    }

    void finish(uint64_t id) {
        inFlight_ = 0;
        auto self = shared_from_this();
        // The title is read before the page reports in, so it is there at finish.
        browser_->send("Runtime.evaluate",
                       Value::dictionary({{"expression", "document.title"}, {"returnByValue", true}}), sessionId_,
                       [self, id](const Value& r, const Value&) {
                           std::string title = r["result"].stringForKey("value");
                           dispatch_async(dispatch_get_main_queue(), [self, id, title] {
                               auto host = self->liveHost();
                               if (!host) return;
                               host->titleChanged(title);
                               host->progressChanged(1.0);
                               host->navigationFinished(id);
                           });
                       });
    }

    // The stop sent for a navigation the browser cannot be kept from may reach
    // the page while its load event runs (a load handler that navigates), and
    // the browser then never reports the load: a complete document has loaded.
    void finishIfLoaded() {
        if (!browser_ || inFlight_ == 0 || committedFor_ != inFlight_) return;
        const uint64_t id = inFlight_;
        auto self = shared_from_this();
        browser_->send("Runtime.evaluate",
                       Value::dictionary({{"expression", "document.readyState"}, {"returnByValue", true}}), sessionId_,
                       [self, id](const Value& r, const Value&) {
                           if (r["result"].stringForKey("value") != "complete") return;
                           dispatch_async(dispatch_get_main_queue(), [self, id] {
                               if (!self->closed_ && self->inFlight_ == id && self->committedFor_ == id)
                                   self->finish(id);
                           });
                       });
    }

    void customScheme(const std::string& url, bool mainFrame) {
        auto host = liveHost();
        if (!host) return;
        auto request = NSMutableURLRequest::requestWithURL(Value::url(url));
        if (!request->URL().isURL()) return;
        if (auto current = this->request()) request->setMainDocumentURL(current->URL());
        host->decidePolicy({request, WKNavigationTypeLinkActivated, mainFrame, false, 0}, [url](bool allow) {
            if (allow) LogWrite("web page: navigation to " + WebEngine::loggableURL(url) + " dropped (not loadable)");
        });
    }

    // An app navigation replaced before its document request reached main:
    // that request may still come (it was on its way), and must not pass for
    // a navigation of the page's own.
    void supersedeDecided() {
        if (!decidedURL_.empty()) superseded_.push_back(decidedURL_);
        if (superseded_.size() > 8) superseded_.erase(superseded_.begin());
        decidedURL_.clear();
        decidedInline_ = nullptr;
    }

    // A document request the browser paused (main thread).
    void documentRequest(const SessionRef& ref, const Value& params) {
        std::string requestId = params.stringForKey("requestId");
        Value paused = params["request"];
        std::string url = paused.stringForKey("url");
        bool mainFrame = ref.top && params.stringForKey("frameId") == ref.target;
        if (mainFrame && inFlight_ != 0 && url == decidedURL_) {
            // The navigation the app decided: its own request (body and all).
            decidedURL_.clear();
            if (decidedInline_) {
                auto body = decidedInline_;
                decidedInline_ = nullptr;
                servedFor_ = inFlight_;
                fulfill(ref, requestId, 200, {{"Content-Type", body->mime + "; charset=" + body->encoding}},
                        body->body);
                return;
            }
            load(ref, requestId, inFlightRequest_, inFlight_);
            return;
        }
        if (mainFrame) {
            auto stale = std::find(superseded_.begin(), superseded_.end(), url);
            if (stale != superseded_.end()) {
                superseded_.erase(stale);
                failRequest(ref, requestId, "Aborted");  // already reported cancelled
                return;
            }
        }
        auto request = requestFromPaused(paused);
        auto host = liveHost();
        if (!request || !host) {
            failRequest(ref, requestId, "Aborted");
            return;
        }
        bool redirect = mainFrame && inFlight_ != 0 && redirecting_ == inFlight_;
        uint64_t id = mainFrame ? (redirect ? inFlight_ : ++nextNavigation_) : 0;
        WKNavigationType type = redirect ? inFlightType_ : WKNavigationTypeLinkActivated;
        auto self = shared_from_this();
        auto answered = std::make_shared<bool>(false);
        host->decidePolicy({request, type, mainFrame, redirect, id}, [=](bool allow) {
            if (*answered) return;
            *answered = true;
            if (self->closed_) return;
            if (!allow) {
                if (redirect && self->inFlight_ == id) self->inFlight_ = 0;
                self->failRequest(ref, requestId, "Aborted");
                return;
            }
            if (!mainFrame) {
                self->load(ref, requestId, request, 0);
                return;
            }
            if (!redirect) {
                self->replaceInFlight(id);
                self->inFlight_ = id;
                self->inFlightType_ = type;
                if (auto h = self->liveHost()) {
                    h->navigationStarted(id, request);
                    h->progressChanged(0.1);
                }
            }
            self->inFlightRequest_ = request;
            self->load(ref, requestId, request, id);
        });
    }

    void loadSubresource(const SessionRef& ref, const Value& params) {
        auto request = requestFromPaused(params["request"]);
        std::string requestId = params.stringForKey("requestId");
        if (!request) {
            failRequest(ref, requestId, "Failed");
            return;
        }
        load(ref, requestId, request, 0);
    }

    // Loads through the platform and answers the browser. `id` != 0: the
    // main document of that navigation (its failures are reported).
    void load(const SessionRef& ref, const std::string& requestId, std::shared_ptr<NSURLRequest> request, uint64_t id) {
        auto withAgent = request->mutableCopy();
        withAgent->setValueForHTTPHeaderField(Value(settings_.userAgent), "User-Agent");
        std::weak_ptr<ChromiumWebPage> weak = weak_from_this();
        WebResourceLoader::load(withAgent, settings_.appURLLoading, [weak, ref, requestId, id](WebResource resource) {
            auto self = weak.lock();
            if (!self) return;
            if (!resource.error.isNil()) {
                // The platform's error first: the browser's own answer to the
                // failed request reaches main after it.
                if (id != 0)
                    dispatch_async(dispatch_get_main_queue(), [self, id, resource] { self->fail(id, resource.error); });
                self->failRequest(ref, requestId, resource.error.code() == NSURLErrorTimedOut ? "TimedOut" : "Failed");
                return;
            }
            int status = 200;
            std::vector<std::pair<std::string, std::string>> headers;
            if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(resource.response)) {
                status = http->statusCode();
                for (auto& [k, v] : http->headerList()) headers.emplace_back(k, v);
            } else if (resource.response) {
                Value mime = resource.response->MIMEType();
                headers.emplace_back("Content-Type", mime.isString() ? std::string(mime.str()) : "text/plain");
            }
            if (id != 0) {
                auto response = resource.response;
                bool isRedirect = status >= 300 && status < 400;
                dispatch_async(dispatch_get_main_queue(), [self, id, response, isRedirect] {
                    self->lastResponse_ = response;
                    if (self->inFlight_ != id) return;
                    if (isRedirect) {
                        self->redirecting_ = id;
                    } else {
                        self->servedFor_ = id;
                    }
                });
            }
            self->fulfill(ref, requestId, status, headers, resource.body.bytes());
        });
    }

    void fulfill(const SessionRef& ref, const std::string& requestId, int status,
                 const std::vector<std::pair<std::string, std::string>>& headers, const Bytes& body) {
        auto browser = ref.browser.lock();
        if (!browser) return;
        Value list = Value::mutableArray();
        for (auto& [k, v] : headers) list.add(Value::dictionary({{"name", Value(k)}, {"value", Value(v)}}));
        browser->send("Fetch.fulfillRequest",
                      Value::dictionary({{"requestId", Value(requestId)},
                                         {"responseCode", status},
                                         {"responseHeaders", list},
                                         {"body", Value(Base64::encode(body))}}),
                      ref.session, nullptr);
    }

    void failRequest(const SessionRef& ref, const std::string& requestId, const std::string& reason) {
        if (auto browser = ref.browser.lock())
            browser->send("Fetch.failRequest",
                          Value::dictionary({{"requestId", Value(requestId)}, {"errorReason", Value(reason)}}),
                          ref.session, nullptr);
    }

    std::weak_ptr<ChromiumWebEngine> engine_;
    std::weak_ptr<WebPageHost> host_;
    WebPageSettings settings_;
    std::shared_ptr<ChromiumBrowser> browser_;
    std::string targetId_, sessionId_, shimId_;
    // Main thread: the script contexts of the page's targets (by session and
    // id), the frames' document URLs, and the main frame's shown document.
    std::map<std::pair<std::string, int64_t>, Context> contexts_;
    std::map<std::string, std::string> frameURLs_;
    int64_t mainContextId_ = 0;
    std::mutex childMutex_;  // guards the two below (the reader thread attaches)
    std::vector<std::string> children_;
    std::string childShim_;
    std::atomic<bool> closed_{false}, crashed_{false}, syncWaiting_{false};
    uint64_t nextNavigation_ = 0, inFlight_ = 0, committedFor_ = 0, redirecting_ = 0, servedFor_ = 0;
    uint64_t inlineData_ = 0;  // the navigation showing inline bytes as a data URL
    WKNavigationType inFlightType_ = WKNavigationTypeOther;
    std::shared_ptr<NSURLRequest> inFlightRequest_;
    std::shared_ptr<NSURLResponse> lastResponse_;
    std::string decidedURL_;
    std::vector<std::string> superseded_;
    std::shared_ptr<Inline> decidedInline_;
    std::vector<std::shared_ptr<NSURLRequest>> history_;
    std::vector<std::function<void()>> waitingForBrowser_;  // main thread: navigations the browser's start holds
    Viewport viewport_;
    // Taps and captures take turns: a capture changes the page's scale and
    // back, and a tap meanwhile lands scaled.
    std::mutex inputMutex_;  // guards the five below
    uint64_t lastSent_ = 0;
    InFlight tapsInFlight_, snapshotsInFlight_;
    std::vector<HeldTap> heldTaps_;
    std::vector<std::function<void(uint64_t)>> heldCaptures_;
};

// --- engine -----------------------------------------------------------------

ChromiumWebEngine::ChromiumWebEngine(std::string executable) : executable_(std::move(executable)) {
    if (executable_.empty()) executable_ = WebEngine::chromiumExecutable();
}

ChromiumWebEngine::~ChromiumWebEngine() {
    if (browser_) browser_->stop();
}

std::shared_ptr<ChromiumBrowser> ChromiumWebEngine::browser() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (browser_ && browser_->alive()) return browser_;
    if (browser_) browser_->stop();
    browser_ = std::make_shared<ChromiumBrowser>();
    if (executable_.empty() || !browser_->start(executable_)) {
        browser_ = nullptr;
        return nullptr;
    }
    return browser_;
}

bool ChromiumWebEngine::browserStarting() {
    // The lock is held for the whole of a start, and only for moments otherwise.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    return !lock.owns_lock();
}

void ChromiumWebEngine::prewarm() {
    std::weak_ptr<ChromiumWebEngine> weak = weak_from_this();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak] {
        if (auto engine = weak.lock()) engine->browser();
    });
}

int ChromiumWebEngine::removeStaleFolders(const std::string& temporaryFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(temporaryFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0) continue;
        const std::string folder = it->path().string();
        // Only a real folder of this user's, never what a link points to.
        struct stat st;
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        int fd = ::open((folder + "/" + kLockFileName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;  // not made by this engine, or not yet locked
        // Held by a running engine until its browser is gone: a lock taken
        // here means its process has ended.
        const bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (stale) {
            endBrowserLeftBy(folder, fd);
            std::error_code removeError;
            fs::remove_all(folder, removeError);
            if (!removeError) ++removed;
        }
        ::close(fd);
    }
    if (removed > 0)
        LogWrite("web engine: removed " + std::to_string(removed) + " browser folder(s) left by ended runs");
    return removed;
}

void ChromiumWebEngine::endProcessGroup(int group) { endGroup(group); }

int ChromiumWebEngine::browserProcessId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return browser_ ? browser_->pid() : 0;
}

std::shared_ptr<WebPageSession> ChromiumWebEngine::openPage(std::weak_ptr<WebPageHost> host, WebPageSettings settings) {
    return std::make_shared<ChromiumWebPage>(weak_from_this(), std::move(host), std::move(settings));
}
