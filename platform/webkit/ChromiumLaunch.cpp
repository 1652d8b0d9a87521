// The browser's launch and end: its folder, its command line and
// environment, its first page process, and the wait for it and its helpers
// to go (ChromiumBrowser.h).
#include "platform/webkit/ChromiumBrowser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string_view>
#include <thread>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/ProcessExit.h"
#include "platform/runtime/Log.h"
#include "platform/webkit/ChromiumWebEngine.h"

extern char** environ;

namespace {

constexpr double kCloseGrace = 5.0;  // a browser closing itself takes about two seconds
constexpr const char* kSocketFolderPrefix = "org.chromium.Chromium.";

}  // namespace

ChromiumBrowser::~ChromiumBrowser() { stop(); }

bool ChromiumBrowser::start(const std::string& executable) {
    std::unique_lock life(lifeMutex_);
    const bool started = launch(executable);
    life.unlock();
    // An end while it started was left to the start (see ended).
    if (started && dead_) stopUnlessBusy();
    return started;
}

bool ChromiumBrowser::launch(const std::string& executable) {
    temporaryFolder_ = temporaryFolder();
    if (!makeFolder()) {
        LogWrite("web engine: no folder for the browser could be made");
        return false;
    }
    int toBrowser[2], fromBrowser[2];
    // A socket, so that a write to a browser gone fails without SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toBrowser) != 0) return false;
    if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
        ::close(toBrowser[0]);
        ::close(toBrowser[1]);
        return false;
    }
    const std::string logPath = folder_ + "/browser.log";
    std::vector<std::string> args = ChromiumWebEngine::launchArguments(executable, folder_);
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
    // None of the app's own: a descriptor it left open on exec (a load's
    // connection, a server's socket) would live as long as the browser,
    // whatever the app does with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    pid_t pid = 0;
    std::vector<std::string> environment = ChromiumWebEngine::launchEnvironment(folder_);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A browser that ends as it starts may leave a socket folder beside its
    // folder, named only in its log: one there before the start is not its.
    socketFoldersBefore_.clear();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(temporaryFolder_, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(kSocketFolderPrefix, 0) == 0)
            socketFoldersBefore_.push_back(it->path().filename().string());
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
    startReader();
    // Ready when it answers: a cold start on a busy machine takes seconds,
    // and the first page's commands must not spend their own time-out on it.
    if (!call("Browser.getVersion", Value(), "", nullptr, kStartTimeout)) {
        LogWrite("web engine: the browser did not answer in time");
        return false;
    }
    if (!watchNewWindows()) {
        LogWrite("web engine: the browser would not close the windows its pages open");
        return false;
    }
    socketFolder_ = socketFolderBeside();
    if (!socketFolder_.empty()) {
        // Named for a sweep after this process too: the browser's link to it
        // goes when it closes itself, the folder may stay.
        const std::string lines = number + socketFolder_ + "\n";
        if (::pwrite(lockFd_, lines.data(), lines.size(), 0) < 0)
            LogWrite("web engine: the browser's lock file could not be written");
    }
    warmUp();
    return true;
}

void ChromiumBrowser::stop() {
    std::lock_guard life(lifeMutex_);
    stopLocked();
}

void ChromiumBrowser::stopUnlessBusy() {
    std::unique_lock life(lifeMutex_, std::try_to_lock);
    if (life.owns_lock()) stopLocked();
}

void ChromiumBrowser::stopLocked() {
    stopping_ = true;  // the end of the pipe that follows is ours, not a crash
    if (pid_ > 0) {
        // Asked first, so it closes its profile itself; killed only when
        // it does not end in time. Once the process exits it is killed at
        // once: its folder goes with it all the same, and the exit waits for
        // no one long (ProcessExit).
        const bool exiting = ProcessExit::begun();
        const bool asked = dead_ || exiting || askToClose();
        if (exiting || !asked || !waitForExit(kCloseGrace)) {
            if (!exiting) LogWrite("web engine: the browser did not close in time and is killed");
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // Its helpers outlive it for as long as a loaded machine takes to
        // end them, writing into its folder (and making its paths again
        // once removed): every one is ended first.
        ChromiumWebEngine::endProcessGroup(pid_);
        pid_ = 0;
    }
    stopReader();
    {
        // A write under way ended with the browser.
        std::lock_guard lock(writeMutex_);
        if (writeFd_ >= 0) ::close(writeFd_);
        writeFd_ = -1;
    }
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

// The reader's loop runs while its port is there: it outlives the pipe's end
// (whose source goes at once), and ends once stop takes both.
void ChromiumBrowser::startReader() {
    std::weak_ptr<ChromiumBrowser> weak = weak_from_this();
    reader_ = NSThread::threadWithBlock([] { NSRunLoop::currentRunLoop()->run(); });
    reader_->setName("web-browser-reader");
    auto loop = reader_->runLoop();
    port_ = loop->addPortForMode(NSDefaultRunLoopMode);
    token_ = loop->addFileDescriptor(readFd_, NSRunLoop::Readable, [weak](int f, int) {
        // The browser may end while this holds it (a start given up, its
        // pages gone): stop, run here then, does not wait for this thread.
        if (auto b = weak.lock()) b->readable(f);
    });
    reader_->start();
}

// After it, no read of the pipe is under way or to come, and the pipe is
// closed; unless the reader did not let go in time (or the process exits, when
// the reader runs nothing more: ProcessExit), when the pipe is left to it.
void ChromiumBrowser::stopReader() {
    if (!reader_) {
        if (readFd_ >= 0) ::close(readFd_);
        readFd_ = -1;
        return;
    }
    auto loop = reader_->runLoop();
    const auto token = token_, port = port_;
    bool released = true;
    if (NSThread::currentThread() == reader_) {
        // Between two of its callbacks (this runs in one): nothing reads now.
        loop->removeFileDescriptor(token);
        loop->removePort(port);
    } else if (!ProcessExit::begun()) {
        // The loop's state, not this stack's: a block that runs after the
        // wait gave up touches nothing gone.
        auto removed = std::make_shared<std::promise<void>>();
        auto done = removed->get_future();
        loop->performBlock([loop, token, port, removed] {
            loop->removeFileDescriptor(token);
            loop->removePort(port);
            removed->set_value();
        });
        released = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!released) LogWrite("web engine: the browser's reader did not stop in time");
    } else {
        released = false;
    }
    reader_ = nullptr;
    if (released && readFd_ >= 0) ::close(readFd_);
    readFd_ = -1;
}

// A body being written to a browser that reads no more holds the pipe: then
// the browser is not asked (false), and is killed at once.
bool ChromiumBrowser::askToClose() {
    const int id = number(nullptr);
    if (id == 0) return true;
    std::string text = messageText(id, "Browser.close", Value(), "");
    text.push_back('\0');
    // Tried for a second (real time): a timed lock of the library's is one
    // the thread sanitizer cannot follow.
    std::unique_lock lock(writeMutex_, std::defer_lock);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return writeLocked(text.data(), text.size());
}

std::string ChromiumBrowser::temporaryFolder() {
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : folder.string();
}

// The browser's folder, held locked by this process for the browser's
// life (see removeStaleFolders).
bool ChromiumBrowser::makeFolder() {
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

std::vector<std::string> ChromiumWebEngine::launchArguments(const std::string& executable, const std::string& folder) {
    // No reload of the browser's own after a network error: a failed load
    // stays failed, as the app was told. No address bar popup: a headless
    // browser has no address bar, yet it would start a page process for it.
    return {executable,
            "--headless",
            "--remote-debugging-pipe",
            "--no-sandbox",
            "--user-data-dir=" + folder + "/profile",
            "--disable-gpu",
            "--no-first-run",
            "--disable-dev-shm-usage",
            "--disable-extensions",
            "--disable-background-networking",
            "--mute-audio",
            "--disable-auto-reload",
            "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup",
            "about:blank"};
}

// Its own temporary files (its socket folder, crash folders) go into its
// folder too, so they go with it; unless that would make its socket's path
// longer than a socket address holds. So does its home (its crash-report
// settings, the settings store's cache): the user's home folder is not its.
std::vector<std::string> ChromiumWebEngine::launchEnvironment(const std::string& folder) {
    constexpr size_t kSocketPathMax = sizeof(sockaddr_un::sun_path) - 1;
    const bool fits =
        folder.size() + std::string_view("/org.chromium.Chromium.XXXXXX/SingletonSocket").size() <= kSocketPathMax;
    const std::string home = folder + "/home";
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    const std::vector<std::pair<std::string, std::string>> own = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_STATE_HOME", home + "/.local/state"},
    };
    auto replaced = [&](std::string_view entry) {
        if (fits && entry.rfind("TMPDIR=", 0) == 0) return true;
        for (const auto& [name, value] : own)
            if (entry.size() > name.size() && entry.rfind(name, 0) == 0 && entry[name.size()] == '=') return true;
        return false;
    };
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e)
        if (!replaced(*e)) out.emplace_back(*e);
    if (fits) out.push_back("TMPDIR=" + folder);
    for (const auto& [name, value] : own) out.push_back(name + "=" + value);
    return out;
}

// The browser's first page process takes seconds to start (many on a
// loaded machine), later ones a fraction of that: the start waits here for
// the one of the tab the browser opens, so that no page's load spends its
// own time limits on it. A browser that cannot do it still serves.
void ChromiumBrowser::warmUp() {
    Value targets, attached;
    if (!call("Target.getTargets", Value(), "", &targets, kStartTimeout)) return;
    std::string targetId;
    for (const Value& info : targets["targetInfos"].items())
        if (info.stringForKey("type") == "page") targetId = info.stringForKey("targetId");
    if (targetId.empty()) return;
    if (call("Target.attachToTarget", Value::dictionary({{"targetId", Value(targetId)}, {"flatten", true}}), "",
             &attached, kStartTimeout)) {
        const std::string session = attached.stringForKey("sessionId");
        call("Runtime.evaluate", Value::dictionary({{"expression", "0"}}), session, nullptr, kStartTimeout);
        send("Target.detachFromTarget", Value::dictionary({{"sessionId", Value(session)}}), "", nullptr);
    }
}

// Real time: the browser is another process.
bool ChromiumBrowser::waitForExit(double seconds) {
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
// ChromiumWebEngine::launchEnvironment), named by a link in its profile; ""
// when none is there. The link is read while the browser runs: one that
// closes itself removes the link, and may leave the folder all the same.
std::string ChromiumBrowser::socketFolderBeside() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path socketFolder = fs::read_symlink(fs::path(folder_) / "profile" / "SingletonSocket", ec).parent_path();
    if (ec || socketFolder.filename().string().rfind(kSocketFolderPrefix, 0) != 0 ||
        !fs::equivalent(socketFolder.parent_path(), temporaryFolder_, ec) || ec)
        return "";
    return socketFolder.string();
}

std::string ChromiumBrowser::socketFolderInLog() const {
    std::ifstream in(folder_ + "/browser.log");
    std::string text(64 << 10, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    const std::string named = std::string("/") + kSocketFolderPrefix;
    for (size_t at = text.find(named); at != std::string::npos; at = text.find(named, at + 1)) {
        const std::string name = text.substr(at + 1, named.size() - 1 + 6);
        const bool wellFormed = name.size() == named.size() - 1 + 6 &&
                                std::all_of(name.begin() + named.size() - 1, name.end(),
                                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
        if (wellFormed &&
            std::find(socketFoldersBefore_.begin(), socketFoldersBefore_.end(), name) == socketFoldersBefore_.end())
            return temporaryFolder_ + "/" + name;
    }
    return "";
}

// Removes it once the browser's processes are gone.
void ChromiumBrowser::removeSocketFolder() {
    if (socketFolder_.empty()) socketFolder_ = socketFolderBeside();
    if (socketFolder_.empty()) socketFolder_ = socketFolderInLog();
    struct stat st;
    std::error_code ec;
    if (!socketFolder_.empty() && ::lstat(socketFolder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid())
        std::filesystem::remove_all(socketFolder_, ec);
    socketFolder_.clear();
}
