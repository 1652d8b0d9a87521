#include "uikit/widgets/ZQSDKBundle.h"

#include "platform/foundation/Format.h"

namespace ZQSDKBundle {
namespace {
// The SDK bundle's folder inside the main bundle, or "" when it is missing.
std::string sdkBundleFolder() {
    Value path = NSBundle::mainBundle()->pathForResourceOfType("ZQSDK", "bundle");
    return path.isString() ? path.str() : "";
}
}  // namespace

std::string resourceName(const std::string& name) {
    if (!sdkBundleFolder().empty()) return NSStringWithFormat("%@.bundle/%@", "ZQSDK", name);
    return name;
}

std::string bundlePath() {
    std::string folder = sdkBundleFolder();
    return folder.empty() ? NSBundle::mainBundle()->bundlePath() : folder;
}

std::shared_ptr<NSBundle> bundle() {
    auto found = NSBundle::bundleWithPath(bundlePath());
    return found ? found : NSBundle::mainBundle();
}

}  // namespace ZQSDKBundle
