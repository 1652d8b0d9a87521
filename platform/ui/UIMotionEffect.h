// Motion effects: what a view would do as the device tilts. Nothing tilts
// here; views keep the effects added to them (UIView::addMotionEffect) so
// that code that adds and inspects them works.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/runtime/Object.h"

class UIMotionEffect : public NSObject {
    RT_CLASS_DECLARED(UIMotionEffect, NSObject)
};

enum UIInterpolatingMotionEffectType : int64_t {
    UIInterpolatingMotionEffectTypeTiltAlongHorizontalAxis = 0,
    UIInterpolatingMotionEffectTypeTiltAlongVerticalAxis = 1,
};

class UIInterpolatingMotionEffect : public UIMotionEffect {
    RT_CLASS_DECLARED(UIInterpolatingMotionEffect, UIMotionEffect)
    RT_PROPERTY_COPY(keyPath, setKeyPath, rt::objectTypeCode("NSString"))
    RT_PROPERTY(UIInterpolatingMotionEffectType, type, setType)
    RT_PROPERTY(Value, minimumRelativeValue, setMinimumRelativeValue)
    RT_PROPERTY(Value, maximumRelativeValue, setMaximumRelativeValue)

public:
    static std::shared_ptr<UIInterpolatingMotionEffect> effectWithKeyPathType(const std::string& keyPath,
                                                                              UIInterpolatingMotionEffectType type);
};

class UIMotionEffectGroup : public UIMotionEffect {
    RT_CLASS_DECLARED(UIMotionEffectGroup, UIMotionEffect)

public:
    const std::vector<std::shared_ptr<UIMotionEffect>>& motionEffects() const { return effects_; }
    void setMotionEffects(std::vector<std::shared_ptr<UIMotionEffect>> effects) { effects_ = std::move(effects); }

private:
    std::vector<std::shared_ptr<UIMotionEffect>> effects_;
};
