// The shell HUD's resource bundle: "KPProgressHUD.bundle" in the main bundle
// (the program is linked whole, so the bundle that holds the HUD's classes
// is the main one). It holds "info", "success", "error" and "angle-mask"
// PNGs, written at build time by uikit's resource generator.
//
// Any thread (bundle lookups are thread-safe); images are not cached.
#pragma once

#include <memory>
#include <string>

class UIImage;

namespace KPProgressHUDBundle {
// The bundle's folder, or "" when the main bundle has none.
std::string path();
// The PNG of that name in the bundle, or null when it is missing.
std::shared_ptr<UIImage> imageNamed(const std::string& name);
}  // namespace KPProgressHUDBundle
