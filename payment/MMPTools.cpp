#include "payment/MMPTools.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "payment/NSString+APEX.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSScanner.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

CGRect MMPTools::screenRect() {
    // The screen as the interface shows it now (turned in landscape).
    CGRect r = UIScreen::mainScreen()->bounds();
    if (r.size.width > r.size.height) {
        double width = r.size.width;
        r.size.width = r.size.height;
        r.size.height = std::trunc(width);
    }
    return r;
}

std::shared_ptr<UIWindow> MMPTools::keyWindow() {
    auto app = UIApplication::sharedApplication();
    // The application lists its windows by level, then in the order they were
    // shown: the last full-screen one shown is what the player sees. The
    // first window is the game's, at the lowest level, under any screen the
    // game's SDKs raise; a page laid there would be hidden and never tapped.
    auto windows = app->windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const auto& window = *it;
        if (!window || window->isHidden() || !window->isOpaque()) continue;
        if (std::dynamic_pointer_cast<UIKeyboardWindow>(window)) continue;
        if (CGSizeEqualToSize(window->bounds().size, UIScreen::mainScreen()->bounds().size)) return window;
    }
    return app->keyWindow();
}

std::shared_ptr<UIImage> MMPTools::imageWithColorSize(const std::shared_ptr<UIColor>& color, CGSize size) {
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    auto context = UIGraphicsGetCurrentContext();
    if (context && color) {
        CGContextSetFillColorWithColor(context, color->CGColor());
        CGContextFillRect(context, CGRectMake(0, 0, size.width, size.height));
    }
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

double MMPTools::floatWithHexStr(const std::string& text) {
    uint32_t value = 0;
    NSScanner scanner(text);
    if (!scanner.scanHexInt(&value)) value = 0;
    return value / 255.0;
}

std::shared_ptr<UIColor> MMPTools::colorWithHexStr(const std::string& text) {
    if (text.size() != 7) return nullptr;
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return UIColor::colorWithRedGreenBlueAlpha(floatWithHexStr(lower.substr(1, 2)), floatWithHexStr(lower.substr(3, 2)),
                                               floatWithHexStr(lower.substr(5, 2)), 1);
}

Value MMPTools::dictFromStr(const Value& text) {
    if (!text.isString() || text.str().empty()) return {};
    const std::string& s = text.str();
    return dictFromData(Value::data(Bytes(s.begin(), s.end())));
}

Value MMPTools::dictFromData(const Value& data) {
    if (!data.isData()) return {};
    return NSJSONSerialization::JSONObjectWithDataOptionsError(data);
}

Value MMPTools::dataFromDict(const Value& dict) {
    if (!dict.isDictionary()) return {};
    return NSJSONSerialization::dataWithJSONObjectOptionsError(dict);
}

std::string MMPTools::urlEncode(const std::string& text) { return NSString_APEX::urlStrWithUnencode(text); }
