// The game application's entry point.
//
//   velto_game --bundle DIR [--device DIR] [--out DIR]
//
// Sets up the device folder and the main bundle, runs the start-up sequence
// and reports what the application found. The game shell and the SDK stack
// take over from here as they arrive.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/StartupSequence.h"

namespace {

std::string argument(int argc, char** argv, const char* name) {
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0 && i + 1 < argc) return argv[i + 1];
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string bundle = argument(argc, argv, "--bundle");
    if (bundle.empty() || !NSBundle::bundleWithPath(bundle)) {
        std::fprintf(stderr, "usage: %s --bundle DIR [--device DIR] [--out DIR]\n", argv[0]);
        return 2;
    }
    DeviceFolder::configureFromArguments(argc, argv);
    NSBundle::setMainBundlePath(bundle);
    DeviceProfile::shared();  // early, so that strings tables follow its languages

    StartupSequence::shared().run();

    auto main = NSBundle::mainBundle();
    const Value info = main->infoDictionary();
    NSLog("bundle %@ (%@) at %@", main->bundleIdentifier(), info["CFBundleShortVersionString"],
          main->bundlePath());
    NSLog("device folder %@", DeviceFolder::path());
    NSLog("app home %@", DeviceFolder::currentAppHome());
    NSLog("game_id=%@ provider_id=%@ platform=%@", info["game_id"], info["provider_id"],
          info["platform"]);

    auto profile = DeviceProfile::shared();
    NSLog("device %@ %@ %@, advertising id %@", profile->machine(), profile->systemName(),
          profile->systemVersion(), profile->advertisingIdentifier());

    auto defaults = NSUserDefaults::standardUserDefaults();
    const int64_t launches = defaults->integerForKey("launchCount") + 1;
    defaults->setIntegerForKey(launches, "launchCount");
    defaults->synchronize();
    NSLog("launch number %ld on this device folder", static_cast<long>(launches));
    return 0;
}
