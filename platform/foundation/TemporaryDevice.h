// TemporaryDevice: a throw-away device folder and main bundle for the
// foundation layer's own tests (which cannot use platform/testing, built on
// top of them). Header-only; main thread of a test only.
//
// Creates <tmp>/velto-XXXXXX/{device, Test.app} with an Info.plist for
// "com.test.app", makes them current, and undoes all of it when destroyed.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PlistFile.h"

class TemporaryDevice {
public:
    explicit TemporaryDevice(std::string bundleIdentifier = "com.test.app") {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velto-XXXXXX").string();
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        if (::mkdtemp(name.data())) root = name.data();
        device = root + "/device";
        bundle = root + "/Test.app";
        std::filesystem::create_directories(bundle);
        PlistFile::write(bundle + "/Info.plist",
                         D({{"CFBundleIdentifier", bundleIdentifier},
                            {"CFBundleShortVersionString", "1.0"},
                            {"CFBundleDevelopmentRegion", "en"}}),
                         false);
        NSUserDefaults::discardStandardUserDefaults();
        DeviceFolder::setPath(device);
        NSBundle::setMainBundlePath(bundle);
    }
    ~TemporaryDevice() {
        NSUserDefaults::discardStandardUserDefaults();
        NSBundle::setMainBundlePath("");
        DeviceFolder::setPath("");
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    TemporaryDevice(const TemporaryDevice&) = delete;
    TemporaryDevice& operator=(const TemporaryDevice&) = delete;

    // Writes a file below `base` (folders created).
    static void writeFile(const std::string& path, const std::string& contents) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    }

    std::string root, device, bundle;
};
