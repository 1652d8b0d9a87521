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

#include "AMSecSecuritySDK/Sources/ASSPaymentIdentity.h"
#include "aggregator/ZEZIVeltoSDK.h"
#include "channel/core/QuorinSDK.h"
#include "http/URLSessionTaskSwizzling.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/StartupSequence.h"
#include "platform/ui/UIConstraintLayoutEngine.h"
#include "platform/ui/UINib.h"
#include "rpc/DTURLRequestOperation.h"

namespace {

std::string argument(int argc, char** argv, const char* name) {
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0 && i + 1 < argc) return argv[i + 1];
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    }
    return "";
}

// The launch screen the game window shows until the page reports in, written
// as a PNG so that a person can look at what the app shows.
std::string renderLaunchScreen(const std::string& outDir, const std::string& title) {
    const CGSize size{844, 390};  // landscape, in points
    UIGraphicsBeginImageContextWithOptions(size, true, 2);
    UIColor::colorWithRedGreenBlueAlpha(0.09, 0.11, 0.16, 1)->setFill();
    UIRectFill(CGRectMake(0, 0, size.width, size.height));
    auto style = make<NSMutableParagraphStyle>();
    style->setAlignment(NSTextAlignmentCenter);
    const Value attributes = D({{NSFontAttributeName, UIFont::boldSystemFontOfSize(36)},
                                {NSForegroundColorAttributeName, UIColor::whiteColor()},
                                {NSParagraphStyleAttributeName, style}});
    NSStringDrawInRectWithAttributes(title, CGRectMake(0, 150, size.width, 60), attributes);
    const Value caption = D({{NSFontAttributeName, UIFont::systemFontOfSize(16)},
                             {NSForegroundColorAttributeName, UIColor::lightGrayColor()},
                             {NSParagraphStyleAttributeName, style}});
    NSStringDrawInRectWithAttributes("正在加载游戏…", CGRectMake(0, 215, size.width, 30), caption);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const std::string path = outDir + "/launch.png";
    return UIImageWritePNGFile(image, path) ? path : "";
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

    // Class-load steps of the libraries, in a fixed order, before anything runs.
    StartupSequence& startup = StartupSequence::shared();
    UIConstraintLayoutEngine::addStartupStep(startup);
    UINib::addStartupStep(startup);
    CRURLSessionTaskSwizzling::addStartupStep(startup);
    SDPURLSessionTaskSwizzling::addStartupStep(startup);
    // The channel's entry goes into the aggregator's seam before the
    // aggregator's own steps, so nothing of the aggregator meets the empty seam.
    QuorinSDK::addStartupStep(startup);
    ZEZIVeltoSDK::addStartupSteps(startup);
    ASSPaymentIdentity::addStartupStep(startup);
    DTURLRequestOperation::addStartupStep(startup);
    startup.run();

    auto main = NSBundle::mainBundle();
    const Value info = main->infoDictionary();
    NSLog("bundle %@ (%@) at %@", main->bundleIdentifier(), info["CFBundleShortVersionString"], main->bundlePath());
    NSLog("device folder %@", DeviceFolder::path());
    NSLog("app home %@", DeviceFolder::currentAppHome());
    NSLog("game_id=%@ provider_id=%@ platform=%@", info["game_id"], info["provider_id"], info["platform"]);

    auto profile = DeviceProfile::shared();
    NSLog("device %@ %@ %@, advertising id %@", profile->machine(), profile->systemName(), profile->systemVersion(),
          profile->advertisingIdentifier());

    auto defaults = NSUserDefaults::standardUserDefaults();
    const int64_t launches = defaults->integerForKey("launchCount") + 1;
    defaults->setIntegerForKey(launches, "launchCount");
    defaults->synchronize();
    NSLog("launch number %ld on this device folder", static_cast<long>(launches));

    const std::string out = argument(argc, argv, "--out");
    if (!out.empty() &&
        NSFileManager::defaultManager()->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(
            out, true, Value(), nullptr)) {
        const std::string shot = renderLaunchScreen(out, info["CFBundleName"].description());
        NSLog("launch screen %@", shot.empty() ? std::string("not written") : shot);
    }
    return 0;
}
