// MMPTools: the payment SDK's small tools: the screen's portrait rectangle,
// hex colours, JSON to and from dictionaries, URL escaping. The window and
// image helpers arrive with the UI layer.
//
// Stateless; any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/Value.h"

class MMPTools {
public:
    // The main screen's bounds, taller than wide (height cut to a whole number).
    static CGRect screenRect();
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
