// The block animations of UIView, before an animation system exists: the
// changes take effect at once (the block runs with no animation context, so
// nothing is recorded) and the completion runs, finished, on the main run
// loop after the delay and duration on the platform clock. The animation
// system replaces this file.
#include <algorithm>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/ui/UIView.h"

namespace {

void runBlockAnimation(double duration, double delay, std::function<void()> animations,
                       std::function<void(bool)> completion) {
    if (animations) UIView::performWithoutAnimation(animations);
    if (!completion) return;
    const double wait = std::max(0.0, delay) + std::max(0.0, duration);
    auto finish = [completion = std::move(completion)] { completion(true); };
    if (wait > 0) NSRunLoop::mainRunLoop()->performAfterDelay(wait, std::move(finish), {NSRunLoopCommonModes});
    else NSRunLoop::mainRunLoop()->performBlock(std::move(finish));
}

}  // namespace

void UIView::animateWithDurationAnimations(double duration, std::function<void()> animations) {
    runBlockAnimation(duration, 0, std::move(animations), nullptr);
}

void UIView::animateWithDurationAnimationsCompletion(double duration, std::function<void()> animations,
                                                     std::function<void(bool)> completion) {
    runBlockAnimation(duration, 0, std::move(animations), std::move(completion));
}

void UIView::animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay,
                                                                 UIViewAnimationOptions options,
                                                                 std::function<void()> animations,
                                                                 std::function<void(bool)> completion) {
    (void)options;
    runBlockAnimation(duration, delay, std::move(animations), std::move(completion));
}

void UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
    double duration, double delay, CGFloat damping, CGFloat velocity, UIViewAnimationOptions options,
    std::function<void()> animations, std::function<void(bool)> completion) {
    (void)damping, (void)velocity, (void)options;
    runBlockAnimation(duration, delay, std::move(animations), std::move(completion));
}

void UIView::transitionWithViewDurationOptionsAnimationsCompletion(const std::shared_ptr<UIView>& view, double duration,
                                                                   UIViewAnimationOptions options,
                                                                   std::function<void()> animations,
                                                                   std::function<void(bool)> completion) {
    (void)view, (void)options;
    runBlockAnimation(duration, 0, std::move(animations), std::move(completion));
}
