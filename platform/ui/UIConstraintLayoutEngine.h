// UIConstraintLayoutEngine: the one layout solver, installed through
// UIView::setLayoutEngine (installIfNone: the first constraint made installs
// it; the application's start-up step does too).
//
// What it solves. A view whose translatesAutoresizingMaskIntoConstraints is
// false is *placed by constraints*: its edges and size are unknowns. Every
// other view is an input: its frame (as autoresizing left it) is fixed
// relative to its superview. For each placed view the engine adds, besides
// the constraints views hold:
//  - its intrinsic content size (UIView::intrinsicContentSize, per axis
//    unless UIViewNoIntrinsicMetric): size <= intrinsic at its hugging
//    priority, size >= intrinsic at its compression-resistance priority;
//  - a weakest "stay where you are" pull to its current frame relative to
//    its superview, so that what the constraints leave open keeps its value.
// Constraints are solved in groups of views linked by constraints (a group
// per table cell, one for a screen), each by LayoutSimplex with priorities
// strictly ordered; required constraints that conflict are logged ("Unable
// to simultaneously satisfy constraints") and the least violation is kept.
// Positions are in the coordinates of a layout root: the nearest ancestor
// placed by its frame that no constraint from above reaches into (a table
// cell, a controller's view), else the top of the tree; superview offsets are
// added, bounds origins (scroll offsets) left out. Frames are rounded to the
// screen's pixels; views with a transform get bounds and center instead.
//
// When. UIView::layoutSubviews (the base) asks the engine to lay out the
// subviews of a view: every group holding a placed subview of that view is
// solved (a group's last problem and answer are kept while its first view
// lives, so laying out the nested views of one screen solves it once) and
// all views of those groups get their frames. Changing a constraint's constant or priority, adding or
// removing constraints, or an intrinsic size change marks the superviews
// concerned for layout.
//
// systemLayoutSizeFittingSize: the view's own size becomes two unknowns
// pulled to the target at the given priorities; its subtree's constraints
// and intrinsic sizes decide the rest. Nothing is moved. Table cells take
// their automatic heights from this.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/UIViewLayoutEngine.h"

class StartupSequence;

class UIConstraintLayoutEngine : public UIViewLayoutEngine {
public:
    // Installs a new engine unless one is installed.
    static void installIfNone();
    // The step "UIConstraintLayoutEngine" (installIfNone) for the application.
    static void addStartupStep(StartupSequence& sequence);

    void layoutSubviewsOfView(UIView& view) override;
    void constraintsDidChange(UIView& view) override;
    void intrinsicContentSizeDidChange(UIView& view) override;
    std::optional<CGSize> fittingSize(UIView& view, CGSize target, float horizontalPriority,
                                      float verticalPriority) override;

    // How many groups were solved since the engine was made (the rest came
    // from the kept answers); for tests.
    uint64_t solveCount() const { return solves_; }
    // How many groups' answers are kept; for tests.
    size_t keptAnswerCount() const { return cache_.size(); }

    struct Problem;
    struct Solution;

private:
    struct Cached;
    void keepAnswersOfLiveViews();
    std::map<const void*, std::shared_ptr<Cached>> cache_;
    size_t sweepAt_ = 0;  // cache_ size at which answers of views gone are dropped
    uint64_t solves_ = 0;
};
