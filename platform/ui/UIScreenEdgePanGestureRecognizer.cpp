/*
 * Adds two tests in front of an ordinary pan: where the first touch lands, and which way it has
 * moved once it passes the hysteresis distance. touchesBegan stores the start point and edge that
 * touchesMoved measures against, and reset clears the edge for the next gesture.
 */
#include "platform/ui/UIScreenEdgePanGestureRecognizer.h"

#include <cmath>

#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

void UIScreenEdgePanGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent& event) {
    // Read before the base handles the touches, so it describes the state prior to this event;
    // later fingers do not choose a new edge.
    const bool first = trackedTouches().empty();
    UIPanGestureRecognizer::touchesBegan(touches, event);
    if (!first || state() != UIGestureRecognizerStatePossible) return;
    auto touch = touches.anyObject();
    auto host = view();
    auto window = host ? host->window() : nullptr;
    if (!touch || !window) return setState(UIGestureRecognizerStateFailed);
    start_ = touch->locationInWindow();
    const CGRect b = window->bounds();
    // The nearest edge the recogniser watches, within reach of the touch.
    struct Candidate {
        UIRectEdge edge;
        CGFloat distance;
    };
    const Candidate candidates[] = {
        {UIRectEdgeLeft, start_.x - CGRectGetMinX(b)},
        {UIRectEdgeRight, CGRectGetMaxX(b) - start_.x},
        {UIRectEdgeTop, start_.y - CGRectGetMinY(b)},
        {UIRectEdgeBottom, CGRectGetMaxY(b) - start_.y},
    };
    startEdge_ = UIRectEdgeNone;
    CGFloat best = kEdgeWidth;
    // Negative distances lie outside the window and are skipped. With left and top watched, a
    // touch at (10, 15) picks left; at (10, 10) the tie goes to top, the later candidate.
    for (auto& c : candidates)
        if ((edges() & c.edge) && c.distance >= 0 && c.distance <= best) {
            best = c.distance;
            startEdge_ = c.edge;
        }
    if (startEdge_ == UIRectEdgeNone) setState(UIGestureRecognizerStateFailed);
}

void UIScreenEdgePanGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent& event) {
    if (state() == UIGestureRecognizerStatePossible && startEdge_ != UIRectEdgeNone) {
        if (auto touch = touches.anyObject()) {
            const CGPoint p = touch->locationInWindow();
            const CGFloat dx = p.x - start_.x, dy = p.y - start_.y;
            if (std::hypot(dx, dy) > kHysteresis) {
                // Away from the edge, more than across it.
                CGFloat out = 0, across = 0;
                switch (startEdge_) {
                    case UIRectEdgeLeft: out = dx, across = dy; break;
                    case UIRectEdgeRight: out = -dx, across = dy; break;
                    case UIRectEdgeTop: out = dy, across = dx; break;
                    default: out = -dy, across = dx; break;
                }
                // From the right edge, dx = -30 and dy = 10 give 30 out against 10 across and go
                // on to the pan; equal amounts fail.
                if (out <= std::abs(across)) {
                    // Bypasses the pan's own handler, so this move cannot begin the pan before the
                    // failure is set.
                    UIGestureRecognizer::touchesMoved(touches, event);
                    return setState(UIGestureRecognizerStateFailed);
                }
            }
        }
    }
    UIPanGestureRecognizer::touchesMoved(touches, event);
}

void UIScreenEdgePanGestureRecognizer::reset() {
    UIPanGestureRecognizer::reset();
    startEdge_ = UIRectEdgeNone;
}

RT_REGISTER(UIScreenEdgePanGestureRecognizer);
RT_CLASS_DEFINED(UIScreenEdgePanGestureRecognizer)
