// ZQSDKBundle: where the channel SDK's resources live. The application's main
// bundle holds "ZQSDK.bundle", assembled at build time from the kit's and the
// screens' images, storyboards and nibs; images are named inside it as
// "ZQSDK.bundle/<name>". An application without it falls back to the main
// bundle itself.
//
// Any thread (reads the main bundle only).
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSBundle.h"

namespace ZQSDKBundle {
// "ZQSDK.bundle/<name>" when the main bundle holds the SDK bundle, else the
// name alone: the name an image or a nested bundle is looked up by.
std::string resourceName(const std::string& name);
// The SDK bundle's folder, or the main bundle's when it is missing.
std::string bundlePath();
// The SDK bundle, or the main bundle when it is missing.
std::shared_ptr<NSBundle> bundle();
}  // namespace ZQSDKBundle
