/*
 * Creates each hook point on the first call of its accessor and returns that same object from then
 * on, so whoever installs a replacement and whoever calls the hook meet on one instance.
 */
#include "channel/views/ChannelViewKit.h"

#include "channel/core/NSString+URLEncode.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

HookPoint<std::shared_ptr<UIWindow>()>& ChannelViewKit::topWindowHook() {
    // Allocated once and never freed, so the reference stays valid even for code that runs while
    // statics are destroyed.
    static auto& hook = *new HookPoint<std::shared_ptr<UIWindow>()>(
        "ChannelViewKit.topWindow", [] { return UIApplication::sharedApplication()->keyWindow(); });
    return hook;
}

HookPoint<std::shared_ptr<UIImage>(const std::string&)>& ChannelViewKit::sdkImageNamedHook() {
    static auto& hook = *new HookPoint<std::shared_ptr<UIImage>(const std::string&)>(
        "ChannelViewKit.sdkImageNamed",
        [](const std::string& name) { return UIImage::imageNamed(NSString_URLEncode::getImagePath(name)); });
    return hook;
}
