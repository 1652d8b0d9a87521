// The sweep of browser folders left by ended runs, and the end of a browser's
// process group (ChromiumWebEngine.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/runtime/Log.h"
#include "platform/webkit/ChromiumWebEngine.h"

namespace {

constexpr double kHelpersGone = 5.0;  // killed helpers end in moments; a bound all the same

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

// The socket folder a browser made beside its folder (its path would not fit
// within), named in the lock file's second line or, for a browser that did
// not close, by its profile's link. Only a real folder of this user's, of the
// browser's name, in the temporary folder.
void removeSocketFolderLeftBy(const std::string& folder, int lockFd, const std::string& temporaryFolder) {
    namespace fs = std::filesystem;
    char text[4096] = {};
    const ssize_t n = ::pread(lockFd, text, sizeof text - 1, 0);
    const std::string_view lines(text, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t first = lines.find('\n');
    std::vector<fs::path> named;
    if (first != std::string_view::npos) {
        const std::string_view second = lines.substr(first + 1, lines.find('\n', first + 1) - first - 1);
        if (!second.empty()) named.emplace_back(std::string(second));
    }
    std::error_code ec;
    const fs::path linked = fs::read_symlink(fs::path(folder) / "profile" / "SingletonSocket", ec).parent_path();
    if (!ec) named.push_back(linked);
    for (const fs::path& socketFolder : named) {
        struct stat st;
        if (socketFolder.filename().string().rfind("org.chromium.Chromium.", 0) != 0 ||
            !fs::equivalent(socketFolder.parent_path(), temporaryFolder, ec) || ec ||
            ::lstat(socketFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        fs::remove_all(socketFolder, ec);
    }
}

}  // namespace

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
            removeSocketFolderLeftBy(folder, fd, temporaryFolder);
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
