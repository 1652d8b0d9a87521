/*
 * Chooses, creates and hands out the paths of the device's folder and the app homes inside it. The
 * chosen path is one process-wide string behind a mutex, filled with the default on first use if
 * nothing was set. The other paths are built on path(), which creates the folder again and renews
 * its mode on every call. File system errors are swallowed here, so a path can come back for a
 * folder that could not be made.
 */
#include "platform/foundation/DeviceFolder.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/NeverDestroyed.h"

namespace fs = std::filesystem;

namespace {

std::mutex& folderMutex() {
    static std::mutex m;
    return m;
}

// Callers must hold folderMutex() for as long as they use the reference.
std::string& folderPath() {
    static NeverDestroyed<std::string> p;
    return *p;
}

void makeDirectories(const std::string& dir) {
    std::error_code ec;
    // The error_code form does not throw on file system errors; the result is dropped, and a
    // folder that already exists is fine.
    fs::create_directories(dir, ec);
}

// True for a folder that is empty or already holds a device's state: one
// whose mode may be tightened. Any other existing folder ("--device /tmp" by
// mistake) keeps its mode.
bool holdsOnlyDeviceState(const std::string& dir) {
    std::error_code ec;
    if (fs::is_empty(dir, ec) && !ec) return true;
    for (const char* mark : {"apps", "keychain.db", "device-profile.plist"})
        if (fs::exists(dir + "/" + mark, ec)) return true;
    return false;
}

void makeOwnerOnly(const std::string& dir) {
    makeDirectories(dir);
    std::error_code ec;
    // Replaces the whole mode with 0700 instead of adding bits, so access for group and others is
    // removed.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
}

// The device folder is made readable by the owner only when new, and set
// back to that mode when it already is a device folder. A folder judged
// someone else's the first time it is seen stays so for the process, even
// once it holds our state.
void makeDeviceFolder(const std::string& dir) {
    static std::mutex mutex;
    static NeverDestroyed<std::set<std::string>> foreign;
    std::lock_guard lock(mutex);
    std::error_code ec;
    // The judgement has to come before anything is created: once "apps" exists inside, the folder
    // would pass as a device folder. A missing folder is not foreign, since we are about to make
    // it.
    if (!foreign->count(dir) && fs::is_directory(dir, ec) && !holdsOnlyDeviceState(dir)) foreign->insert(dir);
    if (foreign->count(dir)) makeDirectories(dir);
    else makeOwnerOnly(dir);
}

// Relative to an app's home. Parents are created as needed, so the order does not matter.
const char* const kAppHomeFolders[] = {"Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"};

}  // namespace

std::string DeviceFolder::defaultPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/velto-device";
    const char* home = std::getenv("HOME");
    std::string base = (home && *home) ? home : "/tmp";
    return base + "/.local/share/velto-device";
}

void DeviceFolder::setPath(const std::string& dir) {
    if (dir.empty()) {
        // Clearing is enough: the next path() call finds the string empty and fills in the
        // default.
        std::lock_guard lock(folderMutex());
        folderPath().clear();
        return;
    }
    std::string absolute = dir;
    std::error_code ec;
    // Made absolute so that a later change of working directory does not move the device.
    // "/a/../b/" normalizes to "/b/", and the loop below drops the final slash but leaves "/"
    // whole. If this fails, dir is used as given.
    auto abs = fs::absolute(dir, ec);
    if (!ec) absolute = abs.lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    // Done before folderMutex() is taken, so file system work does not hold up other threads' path
    // lookups and the two locks are not nested.
    makeDeviceFolder(absolute);
    std::lock_guard lock(folderMutex());
    folderPath() = absolute;
}

std::string DeviceFolder::path() {
    std::string p;
    {
        std::lock_guard lock(folderMutex());
        if (folderPath().empty()) folderPath() = defaultPath();
        // Copied under the lock, because another thread may replace the string as soon as it is
        // released.
        p = folderPath();
    }
    makeDeviceFolder(p);
    return p;
}

std::string DeviceFolder::deviceArgument(int argc, const char* const* argv) {
    constexpr std::string_view flag = "--device";
    for (int i = 1; i < argc && argv[i]; ++i) {
        std::string_view arg = argv[i];
        // The first match wins. A final "--device" with nothing after it fails this test and the
        // "--device=" one, so the result is "".
        if (arg == flag && i + 1 < argc && argv[i + 1]) return argv[i + 1];
        if (arg.substr(0, flag.size() + 1) == "--device=") return std::string(arg.substr(flag.size() + 1));
    }
    return "";
}

std::string DeviceFolder::configureFromArguments(int argc, const char* const* argv) {
    std::string dir = deviceArgument(argc, argv);
    setPath(dir.empty() ? defaultPath() : dir);
    return path();
}

std::string DeviceFolder::keychainPath() { return path() + "/keychain.db"; }

std::string DeviceFolder::pasteboardsPath() {
    std::string p = path() + "/pasteboards";
    makeDirectories(p);
    return p;
}

std::string DeviceFolder::photosPath() {
    std::string p = path() + "/photos";
    makeDirectories(p);
    return p;
}

std::string DeviceFolder::profilePath() { return path() + "/device-profile.plist"; }

std::string DeviceFolder::appsPath() { return path() + "/apps"; }

std::string DeviceFolder::safeFolderName(const std::string& bundleIdentifier) {
    std::string name;
    for (char c : bundleIdentifier) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
        // Works byte by byte, so a character of three UTF-8 bytes becomes three underscores.
        name.push_back(plain ? c : '_');
    }
    // Names made only of dots would mean the apps folder itself or its parent, so they get the
    // fallback name, as an empty one does.
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "app.unidentified";
    return name;
}

std::string DeviceFolder::appHomePath(const std::string& bundleIdentifier) {
    std::string home = appsPath() + "/" + safeFolderName(bundleIdentifier);
    for (const char* sub : kAppHomeFolders) makeDirectories(home + "/" + sub);
    // Only the home itself is set to 0700; that already keeps other users from reaching the
    // folders below it.
    makeOwnerOnly(home);
    return home;
}

bool DeviceFolder::deleteAppHome(const std::string& bundleIdentifier) {
    std::string home = appsPath() + "/" + safeFolderName(bundleIdentifier);
    std::error_code ec;
    fs::remove_all(home, ec);
    // Judged by what is left, so deleting a home that was not there also gives true.
    return !fs::exists(home, ec);
}

std::string DeviceFolder::currentBundleIdentifier() {
    auto bundle = NSBundle::mainBundle();
    std::string id = bundle ? bundle->bundleIdentifier().str() : std::string();
    // The same fallback as in safeFolderName(), so an app without an identifier gets one
    // consistent name and folder.
    return id.empty() ? "app.unidentified" : id;
}

std::string DeviceFolder::currentAppHome() { return appHomePath(currentBundleIdentifier()); }
