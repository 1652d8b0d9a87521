// ChannelViewKit: what the channel's view helpers take from the UI kit, the
// window that toasts go on and the SDK's bundle images, as two hook points.
// The bases stand in until the kit is in the build: the application's key
// window, and the named image of the main bundle under getImagePath's name
// ("ZQSDK.bundle/<name>" when the SDK bundle is there). The kit's
// DUVWindowManager::topWindow and sdkImageNamed are installed over them.
//
// Main thread only (installing: any thread, at start-up).
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/runtime/HookPoint.h"

class UIWindow;

class ChannelViewKit {
public:
    static HookPoint<std::shared_ptr<UIWindow>()>& topWindowHook();
    static HookPoint<std::shared_ptr<UIImage>(const std::string& name)>& sdkImageNamedHook();

    // The window toasts without a view of their own go on (null: none).
    static std::shared_ptr<UIWindow> topWindow() { return topWindowHook()(); }
    // The SDK's image of that name (null when there is none).
    static std::shared_ptr<UIImage> sdkImageNamed(const std::string& name) { return sdkImageNamedHook()(name); }
};
