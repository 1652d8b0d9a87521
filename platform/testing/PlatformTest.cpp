#include "platform/testing/PlatformTest.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PlistFile.h"

namespace fs = std::filesystem;

namespace {

std::string makeTemporaryRoot() {
    std::string tmpl = (fs::temp_directory_path() / "velto-test-XXXXXX").string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return {};
    return name.data();
}

void dropSharedState() {
    NSUserDefaults::discardStandardUserDefaults();
    DeviceProfile::reset();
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
    root_ = makeTemporaryRoot();
    ASSERT_FALSE(root_.empty()) << "cannot make a temporary folder";
    device_ = root_ + "/device";
    bundle_ = root_ + "/TestApp.app";
    std::error_code ec;
    if (std::string source = bundleSourcePath(); !source.empty()) {
        fs::copy(source, bundle_, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << "cannot copy bundle " << source << ": " << ec.message();
    } else {
        fs::create_directories(bundle_, ec);
        writeBundlePlist("Info.plist", infoDictionary());
    }
    log_ = std::make_unique<LogCapture>();
    dropSharedState();
    DeviceFolder::setPath(device_);
    NSBundle::setMainBundlePath(bundle_);
    PlatformClock::useVirtualTime();
}

void PlatformTest::TearDown() {
    PlatformClock::useRealTime();
    dropSharedState();
    NSBundle::setMainBundlePath("");
    DeviceFolder::setPath("");
    log_.reset();
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

std::string PlatformTest::appHome() const { return DeviceFolder::currentAppHome(); }

void PlatformTest::writeBundleFile(const std::string& relativePath, const std::string& contents) const {
    writeBundleFile(relativePath, Bytes(contents.begin(), contents.end()));
}

void PlatformTest::writeBundleFile(const std::string& relativePath, const Bytes& contents) const {
    fs::path file = fs::path(bundle_) / relativePath;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << file;
}

void PlatformTest::writeBundlePlist(const std::string& relativePath, const Value& plist) const {
    ASSERT_TRUE(PlistFile::write(bundle_ + "/" + relativePath, plist, false))
        << "cannot write " << relativePath;
}

void PlatformTest::advance(double seconds) { PlatformClock::advance(seconds); }

bool PlatformTest::runUntil(const std::function<bool()>& predicate, double realTimeout) {
    // Drives the main run loop in short real-time slices; the limit stays on
    // real time so that a test waiting for something that never comes fails.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(realTimeout));
    auto loop = NSRunLoop::mainRunLoop();
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        loop->runForRealSeconds(0.01);
    }
    return true;
}

void PlatformTest::restartApp() {
    NSUserDefaults::resetStandardUserDefaults();
    DeviceProfile::reset();
}

void PlatformTest::reinstallApp() {
    NSUserDefaults::discardStandardUserDefaults();
    DeviceFolder::deleteAppHome(DeviceFolder::currentBundleIdentifier());
    DeviceProfile::reset();
}
