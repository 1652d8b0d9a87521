/*
 * Runs the sublayer drawing callback once per visible copy, each time under its own saved graphics
 * state, transform, alpha and time shift. A count of zero or less draws nothing.
 */
#include "platform/ui/CAReplicatorLayer.h"

#include <algorithm>

#include "platform/ui/CAAnimationEngine.h"

CAReplicatorLayer::CAReplicatorLayer() { instanceCount_ = 1; }

void CAReplicatorLayer::drawSublayerInstances(const CGContextRef& c, const std::function<void()>& drawSublayers) const {
    const CGRect b = bounds();
    const CGPoint centre{CGRectGetMidX(b), CGRectGetMidY(b)};
    const CGAffineTransform step = CATransform3DGetAffineTransform(instanceTransform_);
    CGAffineTransform moved = CGAffineTransformIdentity;
    for (int64_t i = 0; i < instanceCount_; ++i) {
        // An offset of -0.25 gives 1, 0.75, 0.5, 0.25 and then 0, so the fifth copy is skipped.
        const float alpha = 1 + instanceAlphaOffset_ * static_cast<float>(i);
        if (alpha > 0) {
            CGContextSaveGState(c);
            CGContextTranslateCTM(c, centre.x, centre.y);
            CGContextConcatCTM(c, moved);
            CGContextTranslateCTM(c, -centre.x, -centre.y);
            if (alpha < 1) CGContextSetAlpha(c, alpha);
            // Named so that it lives through drawSublayers(); a temporary would be destroyed
            // before the call.
            CAAnimationEngine::TimeShift later(instanceDelay_ * static_cast<double>(i));
            drawSublayers();
            CGContextRestoreGState(c);
        }
        moved = CGAffineTransformConcat(moved, step);
    }
}

RT_REGISTER(CAReplicatorLayer);
RT_CLASS_DEFINED(CAReplicatorLayer)
