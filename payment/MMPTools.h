// MMPTools: the payment SDK's small tools: the screen's portrait rectangle,
// the window SDK screens go on, hex colours, plain-colour images, JSON to and
// from dictionaries, URL escaping.
//
// Stateless; any thread, except screenRect and keyWindow (main thread).
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Value.h"

class UIWindow;

class MMPTools {
public:
    // The main screen's bounds, taller than wide (when turned, the height is
    // the width cut to a whole number). Main thread.
    static CGRect screenRect();
    // The frontmost window the player sees: shown, opaque and as large as the
    // main screen (the highest level, then the one shown last; never the
    // keyboard's); the key window when none is. Main thread.
    static std::shared_ptr<UIWindow> keyWindow();
    // An image of `size` points at scale 1, filled with the colour.
    static std::shared_ptr<UIImage> imageWithColorSize(const std::shared_ptr<UIColor>& color, CGSize size);
    // "#RRGGBB" (7 characters; the first is not examined); null otherwise.
    static std::shared_ptr<UIColor> colorWithHexStr(const std::string& text);
    // The leading hex number over 255 (0 when there is none).
    static double floatWithHexStr(const std::string& text);
    static Value dictFromStr(const Value& text);
    // Whatever JSON value the bytes hold; nil when not data or not JSON.
    static Value dictFromData(const Value& data);
    // Compact JSON bytes of a dictionary; nil otherwise.
    static Value dataFromDict(const Value& dict);
    static std::string urlEncode(const std::string& text);
};
