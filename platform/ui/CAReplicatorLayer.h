// CAReplicatorLayer: draws its sublayers `instanceCount` times. Each copy
// is moved by instanceTransform once more than the one before (applied about
// the replicator's centre, so a rotation lays copies round a ring), shows its
// animations instanceDelay seconds later than the one before (a shrinking
// dot becomes a wave going round), and is instanceAlphaOffset more opaque.
// The copies are drawn only; hit testing and the tree see one sublayer.
//
// Main thread only.
#pragma once

#include "platform/ui/CALayer.h"

class CAReplicatorLayer : public CALayer {
    RT_CLASS_DECLARED(CAReplicatorLayer, CALayer)

    RT_PROPERTY(int64_t, instanceCount, setInstanceCount)  // 1
    RT_PROPERTY(double, instanceDelay, setInstanceDelay)
    RT_PROPERTY_DIDSET(CATransform3D, instanceTransform, setInstanceTransform, instanceTransformDidChange)
    RT_PROPERTY(float, instanceAlphaOffset, setInstanceAlphaOffset)
    RT_PROPERTY(bool, preservesDepth, setPreservesDepth)

public:
    CAReplicatorLayer();

    void drawSublayerInstances(const CGContextRef& context, const std::function<void()>& drawSublayers) const override;

private:
    void instanceTransformDidChange(const CATransform3D& old) { animatableDidChange("instanceTransform", old); }
};
