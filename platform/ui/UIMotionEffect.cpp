#include "platform/ui/UIMotionEffect.h"

std::shared_ptr<UIInterpolatingMotionEffect> UIInterpolatingMotionEffect::effectWithKeyPathType(
    const std::string& keyPath, UIInterpolatingMotionEffectType type) {
    auto effect = make<UIInterpolatingMotionEffect>();
    effect->setKeyPath(Value(keyPath));
    effect->setType(type);
    return effect;
}

RT_REGISTER(UIMotionEffect);
RT_REGISTER(UIInterpolatingMotionEffect);
RT_REGISTER(UIMotionEffectGroup);
