// UIScreenEdgePanGestureRecognizer: a pan that must start at an edge of the
// screen. A touch that goes down farther than kEdgeWidth points from every
// edge in `edges` (measured in its window, which spans the screen) fails it
// at once; one that does begin there must then move away from that edge,
// more along the way out than across it, before the pan's hysteresis is
// passed, or the recogniser fails. From then on it is a UIPanGestureRecognizer
// (translation, velocity, the delegate asked before it begins).
//
// The navigation controller's back swipe is one of these on the left edge.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui/UIPanGestureRecognizer.h"

enum UIRectEdge : uint64_t {
    UIRectEdgeNone = 0,
    UIRectEdgeTop = 1 << 0,
    UIRectEdgeLeft = 1 << 1,
    UIRectEdgeBottom = 1 << 2,
    UIRectEdgeRight = 1 << 3,
    UIRectEdgeAll = 0xF,
};
inline UIRectEdge operator|(UIRectEdge a, UIRectEdge b) { return static_cast<UIRectEdge>(uint64_t(a) | uint64_t(b)); }

class UIScreenEdgePanGestureRecognizer : public UIPanGestureRecognizer {
    RT_CLASS_DECLARED(UIScreenEdgePanGestureRecognizer, UIPanGestureRecognizer)
    RT_PROPERTY(UIRectEdge, edges, setEdges)

public:
    static constexpr CGFloat kEdgeWidth = 24;

    // The edge the current gesture started at (None while none).
    UIRectEdge startEdge() const { return startEdge_; }

    void touchesBegan(const UITouchSet& touches, UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent& event) override;
    void reset() override;

private:
    CGPoint start_{};  // window coordinates
    UIRectEdge startEdge_ = UIRectEdgeNone;
};
using UIScreenEdgePanGestureRecognizerRef = std::shared_ptr<UIScreenEdgePanGestureRecognizer>;
