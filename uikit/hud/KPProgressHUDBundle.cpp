/*
 * Finds a named PNG by two lookups, first the HUD's folder in the main bundle and then the file
 * inside it; a miss at either step ends in an empty result, not an error.
 */
#include "uikit/hud/KPProgressHUDBundle.h"

#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIImage.h"

namespace KPProgressHUDBundle {

std::string path() {
    Value found = NSBundle::mainBundle()->pathForResourceOfType("KPProgressHUD", "bundle");
    return found.isString() ? found.str().str() : std::string();
}

std::shared_ptr<UIImage> imageNamed(const std::string& name) {
    const std::string folder = path();
    if (folder.empty()) return nullptr;
    auto bundle = NSBundle::bundleWithPath(folder);
    if (!bundle) return nullptr;
    Value file = bundle->pathForResourceOfType(name, "png");
    return file.isString() ? UIImage::imageWithContentsOfFile(file.str()) : nullptr;
}

}  // namespace KPProgressHUDBundle
