// UIViewLayoutEngine: where the constraint solver plugs into views. The base
// UIView::layoutSubviews hands the view to the installed engine, which sets
// the frames of the subviews that constraints decide; views tell it when
// their constraints or intrinsic sizes change and when the update-constraints
// pass reaches them. Without an engine views lay out only by autoresizing
// and their own layoutSubviews.
//
// One engine for the process (UIView::setLayoutEngine, at start-up). Main
// thread only.
#pragma once

#include <optional>

#include "platform/graphics/CGGeometry.h"

class UIView;

class UIViewLayoutEngine {
public:
    virtual ~UIViewLayoutEngine() = default;
    // Places the subviews of `view` (and `view` itself, when it is the
    // constraints' root) from the constraints.
    virtual void layoutSubviewsOfView(UIView& view) = 0;
    // A constraint was added to or removed from `view`.
    virtual void constraintsDidChange(UIView& view) { (void)view; }
    // `view`'s intrinsic content size changed (the base marks the superview
    // for layout).
    virtual void intrinsicContentSizeDidChange(UIView& view);
    // The update-constraints pass reached `view` (UIView::updateConstraints).
    virtual void updateConstraintsOfView(UIView& view) { (void)view; }
    // The size the constraints give `view` for the target size and fitting
    // priorities; nullopt when the view has no constraints to say.
    virtual std::optional<CGSize> fittingSize(UIView& view, CGSize target, float horizontalPriority,
                                              float verticalPriority) {
        (void)view, (void)target, (void)horizontalPriority, (void)verticalPriority;
        return std::nullopt;
    }
};
