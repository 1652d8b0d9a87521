// PlatformTest: the GoogleTest fixture for code that runs on the platform.
//
// Each test gets, and loses again at teardown:
//  - a fresh temporary device folder (keychain, profile, app homes) and a main
//    bundle folder with an Info.plist for "com.test.app" (override
//    `infoDictionary()` to change it, or `bundleSourcePath()` to copy a
//    prepared bundle folder instead);
//  - fresh user defaults and device profile objects;
//  - a log capture (`log()`);
//  - the platform clock on virtual time: `advance(seconds)` fires due timers
//    and delayed work in order; `runUntil(pred)` drives the main run loop until
//    the predicate holds (real-time limit, so a broken test fails, not hangs).
//
// Use from the test's main thread only. "Restart" and "reinstall" helpers
// simulate a new process on the same device and a reinstalled app.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/Log.h"
#include "platform/runtime/Value.h"

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Info.plist of the test bundle (when no bundleSourcePath is given).
    virtual Value infoDictionary() const;
    // A folder copied as the main bundle; "" = make one from infoDictionary().
    virtual std::string bundleSourcePath() const { return ""; }

    const std::string& temporaryRoot() const { return root_; }
    const std::string& deviceFolder() const { return device_; }
    const std::string& bundlePath() const { return bundle_; }
    std::string appHome() const;

    // Writes a file (folders created) under the bundle: writeBundleFile("ZQ.plist", ...).
    void writeBundleFile(const std::string& relativePath, const std::string& contents) const;
    void writeBundleFile(const std::string& relativePath, const Bytes& contents) const;
    // Writes a property list (XML) into the bundle.
    void writeBundlePlist(const std::string& relativePath, const Value& plist) const;

    LogCapture& log() { return *log_; }

    // Virtual time.
    void advance(double seconds);
    // Runs the main run loop until `predicate` holds or `realTimeout` seconds
    // of real time pass; answers the predicate's final value.
    bool runUntil(const std::function<bool()>& predicate, double realTimeout = 5.0);

    // A new process on the same device: pending defaults are written, the
    // defaults and profile objects are dropped and read again on next use.
    void restartApp();
    // The app deleted and installed again: its home is gone, the keychain,
    // profile and other apps stay.
    void reinstallApp();

    // Lets "threadsafe" death tests see the same device and bundle folders:
    // the child is a new run of the test binary, and without this its set-up
    // would make folders of its own.
    void shareFoldersWithDeathTestChildren();

private:
    std::string root_, device_, bundle_;
    bool ownsRoot_ = true;
    std::unique_ptr<LogCapture> log_;
};
