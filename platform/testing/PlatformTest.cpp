/*
 * Builds and removes the private world that each platform test runs in. SetUp makes or inherits a
 * root folder, fills the bundle, drops process-wide state, points the platform at the new paths
 * and switches to virtual time. TearDown undoes this in an order that lets pending work finish and
 * closes what is open before the folder goes. The restart and reinstall helpers drop the same
 * cached objects in the middle of a test and differ in what happens to the stored defaults.
 */
#include "platform/testing/PlatformTest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Testing.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PlistFile.h"
#include "platform/net/NSURLCache.h"
#include "platform/security/SecItem.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSharedRootVariable = "PLATFORM_TEST_SHARED_ROOT";

// mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated copy of the
// template. An empty result means failure, which SetUp turns into a failed assertion.
std::string makeTemporaryRoot() {
    std::string tmpl = (fs::temp_directory_path() / "velto-test-XXXXXX").string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return {};
    return name.data();
}

// Runs at both ends of a test, so one test neither inherits objects from earlier code nor leaves
// its own behind. The defaults are discarded, not reset, so that pending values are not written
// out.
void dropSharedState() {
    NSUserDefaults::discardStandardUserDefaults();
    DeviceProfile::reset();
    SecKeychainClose();
    SecKeychainSetDatabasePath("");  // follow the device folder
    // A disk cache installed as the process's shared one lives in the test's
    // folder: it goes with the folder, or a later test in the same process
    // would write into a folder already removed.
    NSURLCache::setSharedURLCache(nullptr);
}

}  // namespace

Value PlatformTest::infoDictionary() const {
    return D({{"CFBundleIdentifier", "com.test.app"},
              {"CFBundleExecutable", "TestApp"},
              {"CFBundleName", "TestApp"},
              {"CFBundleShortVersionString", "1.0"},
              {"CFBundleVersion", "1"},
              {"CFBundleDevelopmentRegion", "en"}});
}

void PlatformTest::SetUp() {
    // A death test's child inherits its parent's folders; the parent removes them.
    const char* shared = std::getenv(kSharedRootVariable);
    // An empty variable counts as unset. The flag also decides whether TearDown may delete the
    // folder.
    ownsRoot_ = !(shared && *shared);
    root_ = ownsRoot_ ? makeTemporaryRoot() : std::string(shared);
    ASSERT_FALSE(root_.empty()) << "cannot make a temporary folder";
    device_ = root_ + "/device";
    bundle_ = root_ + "/TestApp.app";
    std::error_code ec;
    if (ownsRoot_) {  // a death test's child finds the bundle made already
        if (std::string source = bundleSourcePath(); !source.empty()) {
            fs::copy(source, bundle_, fs::copy_options::recursive, ec);
            ASSERT_FALSE(ec) << "cannot copy bundle " << source << ": " << ec.message();
        } else {
            fs::create_directories(bundle_, ec);
            writeBundlePlist("Info.plist", infoDictionary());
        }
    }
    log_ = std::make_unique<LogCapture>();
    dropSharedState();
    // The paths come before the profile is loaded on purpose: the profile lives in the device
    // folder and would otherwise be read from elsewhere.
    DeviceFolder::setPath(device_);
    NSBundle::setMainBundlePath(bundle_);
    DeviceProfile::shared();  // strings tables follow the profile's languages from the start
    PlatformClock::useVirtualTime();
}

void PlatformTest::TearDown() {
    // Work still queued runs while the clock is virtual and the test's folders exist.
    drainMainRunLoop();
    PlatformClock::useRealTime();
    dropSharedState();
    NSBundle::setMainBundlePath("");
    DeviceFolder::setPath("");
    log_.reset();
    // Only the owner clears the variable, so the next test in this process makes a root of its
    // own.
    if (ownsRoot_) ::unsetenv(kSharedRootVariable);
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so root_ can be empty here.
    if (ownsRoot_ && !root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

// Call after SetUp has chosen root_ and before the death test starts, since the child gets the
// value through its environment.
void PlatformTest::shareFoldersWithDeathTestChildren() { ::setenv(kSharedRootVariable, root_.c_str(), 1); }

std::string PlatformTest::appHome() const { return DeviceFolder::currentAppHome(); }

void PlatformTest::writeBundleFile(const std::string& relativePath, const std::string& contents) const {
    writeBundleFile(relativePath, Bytes(contents.begin(), contents.end()));
}

void PlatformTest::writeBundleFile(const std::string& relativePath, const Bytes& contents) const {
    // Keep the path relative: joining an absolute path would replace the bundle folder altogether.
    fs::path file = fs::path(bundle_) / relativePath;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << file;
}

void PlatformTest::writeBundlePlist(const std::string& relativePath, const Value& plist) const {
    ASSERT_TRUE(PlistFile::write(bundle_ + "/" + relativePath, plist, false)) << "cannot write " << relativePath;
}

void PlatformTest::advance(double seconds) { PlatformClock::advance(seconds); }

bool PlatformTest::runUntil(const std::function<bool()>& predicate, double realTimeout) {
    // The leading :: picks the free function. Without it the member would call itself without end.
    return ::runUntil(predicate, realTimeout);
}

void PlatformTest::restartApp() {
    NSUserDefaults::resetStandardUserDefaults();
    DeviceProfile::reset();
    SecKeychainClose();
}

void PlatformTest::reinstallApp() {
    // Discarding comes before the deletion, so values still pending are not written into the home
    // being removed.
    NSUserDefaults::discardStandardUserDefaults();
    DeviceFolder::deleteAppHome(DeviceFolder::currentBundleIdentifier());
    DeviceProfile::reset();
    SecKeychainClose();
}
