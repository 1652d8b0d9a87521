// CAAction: what a layer runs when one of its animatable properties changes
// (the platform's action protocol). The animation system's animations are
// actions; a layer finds the action for a key through its delegate, its
// `actions` dictionary and the class default (CALayer::actionForKey).
//
// Main thread only. The model value has already changed when the action runs;
// "previousValue" in `arguments` holds the value before the change, so that
// an animation can start from what was shown.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

class CALayer;

class CAAction {
public:
    virtual ~CAAction() = default;
    virtual void runActionForKeyObjectArguments(const std::string& key, CALayer& layer, const Value& arguments) = 0;
};
