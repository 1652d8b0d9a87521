/*
 * Creates interpolating motion effects from a key path and a type, and registers the effect
 * classes with the runtime.
 */
#include "platform/ui/UIMotionEffect.h"

// The minimum and maximum relative values are left for the caller.
std::shared_ptr<UIInterpolatingMotionEffect> UIInterpolatingMotionEffect::effectWithKeyPathType(
    const std::string& keyPath, UIInterpolatingMotionEffectType type) {
    auto effect = make<UIInterpolatingMotionEffect>();
    effect->setKeyPath(Value(keyPath));
    effect->setType(type);
    return effect;
}

RT_REGISTER(UIMotionEffect);
RT_CLASS_DEFINED(UIMotionEffect)
RT_REGISTER(UIInterpolatingMotionEffect);
RT_CLASS_DEFINED(UIInterpolatingMotionEffect)
RT_REGISTER(UIMotionEffectGroup);
RT_CLASS_DEFINED(UIMotionEffectGroup)
