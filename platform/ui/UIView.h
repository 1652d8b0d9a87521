// UIView: a rectangle of the screen that draws, lays out its subviews and
// receives touches. Every view is backed by a layer (layerClass()), made on
// first use, and is that layer's delegate; the view's geometry, alpha,
// hidden flag and clipping live in the layer, so view and layer never
// disagree.
//
// The parts and their extension points:
//  - Hierarchy: add/insert/remove/bring/send/exchange keep the layer tree in
//    the same order. Hooks, in the order they run for a move:
//    old superview's willRemoveSubview, willMoveToSuperview, willMoveToWindow
//    (whole subtree, parents first), the move, didMoveToWindow (subtree),
//    didMoveToSuperview, new superview's didAddSubview.
//  - Geometry: frame/bounds/center/transform as on the platform; a bounds
//    size change autoresizes the subviews (autoresizingMask, the size change
//    spread over the flexible parts in proportion to their sizes) and marks
//    the view for layout. Points and rectangles convert between any two
//    views through their layers, transforms included.
//  - Layout pass: setNeedsLayout marks; the main loop's update pass
//    (UIUpdateCycle) or layoutIfNeeded runs layoutSubviews top-down, with the
//    owning controller's viewWillLayoutSubviews/viewDidLayoutSubviews around
//    it. The base layoutSubviews hands the view to the installed
//    UIViewLayoutEngine (the constraint solver); without one it does nothing.
//    Constraint storage, priorities and the update-constraints pass are here
//    so that the solver only reads them.
//  - Display pass: setNeedsDisplay marks; drawRect: runs only while the view
//    is in a window, into the layer's backing store (its contents).
//  - Touches: hitTestWithEvent/pointInsideWithEvent (virtual) choose the
//    view; the window delivers touches to gesture recognisers and then up the
//    responder chain (UIResponder).
//  - Animation seam: a change of an animatable property makes the layer ask
//    this view for an action; inside an animation block the current
//    UIViewAnimationContext answers (the animation system records the change
//    there), otherwise nothing animates. Model values are always set at once.
//    The block API (animateWithDuration...) is declared here and implemented
//    in UIViewAnimation.cpp.
//  - Driving: shownTexts() lists the texts a view shows (labels, buttons,
//    cells override it), which TouchDriver::tapTitle searches.
//  - Keyed coding: initWithCoder sets every declared property the coder
//    holds (by property name) and adds "subviews"; nibs build views this way
//    and then call awakeFromNib.
//
// Making one in C++: makeView<UILabel>(frame) (make, then initWithFrame).
// Main thread only, as every object of this library (views, layers, windows,
// controllers, the application, recognisers, the touch driver); the few
// exceptions say so in their headers.
//
// What the library has today, and the seams through which the rest plugs in
// (each part in files of its own, installing itself through these):
//  - here: layers and their renderer, views, windows, the screen, the
//    application and its delegate, scenes, responders and first responder,
//    touches and events, the gesture recogniser base and its arbitration in
//    the window, view controllers (appearance, presentation, children),
//    navigation items, motion effects (stored), keyed coding, the once-per-
//    pass update cycle, rendering to PNG, the TouchDriver.
//  - in files of their own: the animation system (CAAnimationEngine.h,
//    UIViewAnimation.cpp) behind CALayer::setAnimationEngine and
//    UIViewAnimationContext; the constraint solver behind
//    UIView::setLayoutEngine; nibs and storyboards behind
//    UIViewController::nibViewLoaderHook and initWithCoder/awakeFromNib; the
//    keyboard behind UIResponder::firstResponderChangeHook; the installed-app
//    router behind UIApplication::setURLRouter; UIControl and the controls
//    (buttons, labels, text fields and views, image views, progress, page
//    control, activity indicator, refresh control, blur views); tap, pan and
//    screen-edge pan recognisers; scroll, table and collection views (with
//    UIReusePool); navigation, tab, split and alert controllers and the
//    older alert view; appearance proxies; shape and replicator layers;
//    pasteboards; the photo album; the contact sheet. Per-frame work
//    registers with UIUpdateCycle::addPassObserver.
//  - not here yet: zooming in scroll views; swipe, pinch, rotation and
//    long-press recognisers; following the keyboard interactively on a drag;
//    tinting template images in tab bar items; device motion for motion
//    effects; pickers, switches, sliders, steppers, segmented controls and
//    search bars; table editing (swipe to delete, reordering); layouts for
//    collection views other than the flow layout; safe-area adjustment of
//    scroll view insets.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSCoder.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIResponder.h"

class UIWindow;
class UIViewController;
class UIGestureRecognizer;
class UIMotionEffect;
class NSLayoutConstraint;
class UIViewAnimationContext;
class UIViewLayoutEngine;

enum UIViewContentMode : int64_t {
    UIViewContentModeScaleToFill = 0,
    UIViewContentModeScaleAspectFit = 1,
    UIViewContentModeScaleAspectFill = 2,
    UIViewContentModeRedraw = 3,
    UIViewContentModeCenter = 4,
    UIViewContentModeTop = 5,
    UIViewContentModeBottom = 6,
    UIViewContentModeLeft = 7,
    UIViewContentModeRight = 8,
    UIViewContentModeTopLeft = 9,
    UIViewContentModeTopRight = 10,
    UIViewContentModeBottomLeft = 11,
    UIViewContentModeBottomRight = 12,
};

enum UIViewAutoresizing : uint64_t {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1u << 0,
    UIViewAutoresizingFlexibleWidth = 1u << 1,
    UIViewAutoresizingFlexibleRightMargin = 1u << 2,
    UIViewAutoresizingFlexibleTopMargin = 1u << 3,
    UIViewAutoresizingFlexibleHeight = 1u << 4,
    UIViewAutoresizingFlexibleBottomMargin = 1u << 5,
};

enum UIViewAnimationOptions : uint64_t {
    UIViewAnimationOptionLayoutSubviews = 1u << 0,
    UIViewAnimationOptionAllowUserInteraction = 1u << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1u << 2,
    UIViewAnimationOptionRepeat = 1u << 3,
    UIViewAnimationOptionAutoreverse = 1u << 4,
    UIViewAnimationOptionOverrideInheritedDuration = 1u << 5,
    UIViewAnimationOptionOverrideInheritedCurve = 1u << 6,
    UIViewAnimationOptionAllowAnimatedContent = 1u << 7,
    UIViewAnimationOptionShowHideTransitionViews = 1u << 8,
    UIViewAnimationOptionOverrideInheritedOptions = 1u << 9,
    UIViewAnimationOptionCurveEaseInOut = 0u << 16,
    UIViewAnimationOptionCurveEaseIn = 1u << 16,
    UIViewAnimationOptionCurveEaseOut = 2u << 16,
    UIViewAnimationOptionCurveLinear = 3u << 16,
    UIViewAnimationOptionTransitionNone = 0u << 20,
    UIViewAnimationOptionTransitionFlipFromLeft = 1u << 20,
    UIViewAnimationOptionTransitionFlipFromRight = 2u << 20,
    UIViewAnimationOptionTransitionCurlUp = 3u << 20,
    UIViewAnimationOptionTransitionCurlDown = 4u << 20,
    UIViewAnimationOptionTransitionCrossDissolve = 5u << 20,
    UIViewAnimationOptionTransitionFlipFromTop = 6u << 20,
    UIViewAnimationOptionTransitionFlipFromBottom = 7u << 20,
};

enum UIViewAnimationCurve : int64_t {
    UIViewAnimationCurveEaseInOut = 0,
    UIViewAnimationCurveEaseIn = 1,
    UIViewAnimationCurveEaseOut = 2,
    UIViewAnimationCurveLinear = 3,
};

enum UILayoutConstraintAxis : int64_t {
    UILayoutConstraintAxisHorizontal = 0,
    UILayoutConstraintAxisVertical = 1,
};

using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;
inline constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50;
inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;
inline constexpr CGSize UILayoutFittingCompressedSize{0, 0};
inline constexpr CGSize UILayoutFittingExpandedSize{1e9, 1e9};

using UIAccessibilityTraits = uint64_t;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitNone = 0;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitButton = 1ull << 0;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitLink = 1ull << 1;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitImage = 1ull << 2;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitSelected = 1ull << 3;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitStaticText = 1ull << 6;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitNotEnabled = 1ull << 8;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitHeader = 1ull << 16;

class UIView : public UIResponder, public CALayerDelegate, public NSCoding {
    RT_CLASS_DECLARED(UIView, UIResponder)

public:
    UIView();
    ~UIView() override;

    // The designated initialiser: sets the frame (subclasses set themselves
    // up here, calling the base first). init() is initWithFrame(CGRectZero).
    virtual void initWithFrame(CGRect frame);
    void init() { initWithFrame(CGRectZero); }
    // After a nib made the view through initWithCoder and connected it.
    virtual void awakeFromNib() {}

    // --- the layer -------------------------------------------------------------
    // The class of the backing layer (subclasses return a CALayer subclass).
    virtual Class layerClass() const;
    const std::shared_ptr<CALayer>& layer() const;

    // --- geometry (kept in the layer; each setter tells observers of its key) ---
    CGRect frame() const;
    // Virtual: a subclass that lays itself out from its frame overrides it
    // (calling the base first); layout passes and key-value setting reach it.
    virtual void setFrame(CGRect frame);
    RT_PROPERTY_ACCESSORS(frame, frame, setFrame)
    CGRect bounds() const;
    void setBounds(CGRect bounds);
    RT_PROPERTY_ACCESSORS(bounds, bounds, setBounds)
    CGPoint center() const;
    void setCenter(CGPoint center);
    RT_PROPERTY_ACCESSORS(center, center, setCenter)
    CGAffineTransform transform() const;
    void setTransform(CGAffineTransform transform);
    RT_PROPERTY_ACCESSORS(transform, transform, setTransform)

    // --- appearance ----------------------------------------------------------------
    CGFloat alpha() const;
    void setAlpha(CGFloat alpha);
    RT_PROPERTY_ACCESSORS(alpha, alpha, setAlpha)
    bool hidden() const;
    bool isHidden() const { return hidden(); }
    void setHidden(bool hidden);
    RT_PROPERTY_ACCESSORS(hidden, hidden, setHidden)
    // True by default (a hint for drawing; the renderer does not rely on it).
    bool opaque() const;
    bool isOpaque() const { return opaque(); }
    void setOpaque(bool opaque);
    RT_PROPERTY_ACCESSORS(opaque, opaque, setOpaque)
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    RT_PROPERTY_ACCESSORS(clipsToBounds, clipsToBounds, setClipsToBounds)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, backgroundColor, setBackgroundColor, backgroundColorDidChange)
    RT_PROPERTY_DIDSET(UIViewContentMode, contentMode, setContentMode, contentModeDidChange)
    // Own tint, or the superview's, or the default blue.
    std::shared_ptr<UIColor> tintColor() const;
    void setTintColor(std::shared_ptr<UIColor> color);
    RT_PROPERTY_ACCESSORS(tintColor, tintColor, setTintColor)
    // After the tint this view shows changed (its own or an inherited one).
    virtual void tintColorDidChange() {}

    // --- behaviour -------------------------------------------------------------------
    RT_PROPERTY(int64_t, tag, setTag)
    RT_PROPERTY(bool, userInteractionEnabled, setUserInteractionEnabled)  // true
    bool isUserInteractionEnabled() const { return userInteractionEnabled(); }
    RT_PROPERTY(bool, multipleTouchEnabled, setMultipleTouchEnabled)
    RT_PROPERTY(bool, exclusiveTouch, setExclusiveTouch)
    bool isExclusiveTouch() const { return exclusiveTouch(); }
    RT_PROPERTY(UIViewAutoresizing, autoresizingMask, setAutoresizingMask)
    RT_PROPERTY(bool, autoresizesSubviews, setAutoresizesSubviews)  // true
    RT_PROPERTY(bool, translatesAutoresizingMaskIntoConstraints,
                setTranslatesAutoresizingMaskIntoConstraints)  // true

    // --- accessibility -------------------------------------------------------------
    RT_PROPERTY_COPY(accessibilityLabel, setAccessibilityLabel, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(accessibilityIdentifier, setAccessibilityIdentifier, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(accessibilityHint, setAccessibilityHint, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(accessibilityValue, setAccessibilityValue, rt::objectTypeCode("NSString"))
    RT_PROPERTY(UIAccessibilityTraits, accessibilityTraits, setAccessibilityTraits)
    RT_PROPERTY(bool, isAccessibilityElement, setIsAccessibilityElement)

    // --- hierarchy -------------------------------------------------------------------
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    // The window this view is in (itself for a window), or null.
    std::shared_ptr<UIWindow> window() const;
    // Each takes the view out of its current superview first (hooks above);
    // adding a view that is already a subview only moves it to the front.
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubviewAtIndex(const std::shared_ptr<UIView>& view, int64_t index);
    // Next to `sibling`; appended (below: at the back) when it is not a subview.
    void insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    void sendSubviewToBack(const std::shared_ptr<UIView>& view);
    void exchangeSubviewAtIndexWithSubviewAtIndex(int64_t index1, int64_t index2);
    bool isDescendantOfView(const UIView* view) const;
    // This view when its tag matches, else the first match depth-first.
    std::shared_ptr<UIView> viewWithTag(int64_t tag);

    virtual void willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(const std::shared_ptr<UIWindow>& newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(const std::shared_ptr<UIView>& subview) { (void)subview; }
    virtual void willRemoveSubview(const std::shared_ptr<UIView>& subview) { (void)subview; }
    // Told of each view of a subtree that entered a window (linked in, before
    // its didMoveToWindow; appearance proxies give their values there). One
    // observer; null removes it.
    using WindowEntryObserver = void (*)(UIView& view);
    static void setWindowEntryObserver(WindowEntryObserver observer);

    // --- layout ------------------------------------------------------------------------
    void setNeedsLayout();
    bool needsLayout() const;
    // Updates constraints, then lays out from the highest marked ancestor.
    void layoutIfNeeded();
    // The base hands the view to the layout engine (constraints), if any.
    virtual void layoutSubviews();
    // The base answers the current bounds size.
    virtual CGSize sizeThatFits(CGSize size) const;
    // Resizes to sizeThatFits(bounds size), keeping the frame's origin.
    void sizeToFit();
    // The base has none (UIViewNoIntrinsicMetric both ways).
    virtual CGSize intrinsicContentSize() const;
    // Tells the layout engine, or without one marks the superview for layout.
    void invalidateIntrinsicContentSize();
    // Autoresizes this view for its superview's size change from `oldSize`.
    void resizeWithOldSuperviewSize(CGSize oldSize);
    void resizeSubviewsWithOldSize(CGSize oldSize);
    // The window's safe area (from the device profile) that overlaps this view.
    virtual UIEdgeInsets safeAreaInsets() const;

    // --- constraints (read by the layout engine) ------------------------------------------
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    UILayoutPriority contentHuggingPriorityForAxis(UILayoutConstraintAxis axis) const;
    void setContentHuggingPriorityForAxis(UILayoutPriority priority, UILayoutConstraintAxis axis);
    UILayoutPriority contentCompressionResistancePriorityForAxis(UILayoutConstraintAxis axis) const;
    void setContentCompressionResistancePriorityForAxis(UILayoutPriority priority, UILayoutConstraintAxis axis);
    void setNeedsUpdateConstraints();
    bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
    // Runs updateConstraints on every marked view of this subtree, subviews first.
    void updateConstraintsIfNeeded();
    // The base clears the mark and lets the engine update (call it last).
    virtual void updateConstraints();
    // The engine's fitting size, or without one sizeThatFits(target).
    CGSize systemLayoutSizeFittingSize(CGSize target);
    CGSize systemLayoutSizeFittingSizeWithHorizontalFittingPriorityVerticalFittingPriority(CGSize target,
                                                                                           UILayoutPriority horizontal,
                                                                                           UILayoutPriority vertical);
    static void setLayoutEngine(std::shared_ptr<UIViewLayoutEngine> engine);
    static std::shared_ptr<UIViewLayoutEngine> layoutEngine();

    // --- display -------------------------------------------------------------------------
    void setNeedsDisplay();
    void setNeedsDisplayInRect(CGRect rect);
    // Draws the view's content (user space: the bounds; the current
    // UIGraphics context is the backing store). The base draws nothing.
    virtual void drawRect(CGRect rect);
    // Renders this view's tree into the current UIGraphics context, its
    // bounds scaled into `rect`; false without a current context.
    bool drawViewHierarchyInRectAfterScreenUpdates(CGRect rect, bool afterUpdates);
    // Before a picture of a tree (ViewRendering, drawViewHierarchy...) each
    // shown view of it is asked to bring its layer's contents up to this
    // moment: a view whose content is drawn elsewhere (a web view's page, by
    // its engine) takes it again here, which may wait (bounded) for it. The
    // base does nothing.
    virtual void prepareForPicture() {}
    // prepareForPicture on this view and its shown subviews, back to front.
    void prepareTreeForPicture();

    // --- points and touches --------------------------------------------------------------
    // The deepest view under `point` (this view's space) that takes touches:
    // none when this view is hidden, has alpha below 0.01, takes no touches,
    // is animating without user interaction or the point is not inside;
    // subviews are asked front to back.
    virtual std::shared_ptr<UIView> hitTestWithEvent(CGPoint point, UIEvent* event);
    virtual bool pointInsideWithEvent(CGPoint point, UIEvent* event) const;
    // Between this view and `view` (null: this view's window, or its topmost
    // superview outside a window).
    CGPoint convertPointToView(CGPoint point, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
    CGRect convertRectToView(CGRect rect, const UIView* view) const;
    CGRect convertRectFromView(CGRect rect, const UIView* view) const;

    // --- gesture recognisers ---------------------------------------------------------------
    // Takes the recogniser from the view it was on.
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // Asked before a recogniser on this view begins (the base allows it).
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
        (void)recognizer;
        return true;
    }

    // --- motion effects (stored; nothing moves the device) ----------------------------------
    void addMotionEffect(const std::shared_ptr<UIMotionEffect>& effect);
    void removeMotionEffect(const std::shared_ptr<UIMotionEffect>& effect);
    const std::vector<std::shared_ptr<UIMotionEffect>>& motionEffects() const { return motionEffects_; }

    // --- animation -------------------------------------------------------------------------
    // Runs the block with animations off: its changes take effect at once.
    static void performWithoutAnimation(const std::function<void()>& block);
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);
    // The animation system's seam: while a context is pushed, changes of
    // views' animatable properties ask it for their actions.
    static void pushAnimationContext(std::shared_ptr<UIViewAnimationContext> context);
    static void popAnimationContext();
    static std::shared_ptr<UIViewAnimationContext> currentAnimationContext();
    // Block animations (UIViewAnimation.cpp). The block's changes take effect
    // at once in the model; what is shown follows the clock (presentation
    // values). The completion runs on the main run loop once every animation
    // the block started has stopped, `finished` false when one was removed
    // or replaced first; a block that animated nothing (or duration 0)
    // completes on the loop's next turn. Controllers' transitions use these.
    static void animateWithDurationAnimations(double duration, std::function<void()> animations);
    static void animateWithDurationAnimationsCompletion(double duration, std::function<void()> animations,
                                                        std::function<void(bool finished)> completion);
    static void animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay,
                                                                    UIViewAnimationOptions options,
                                                                    std::function<void()> animations,
                                                                    std::function<void(bool finished)> completion);
    static void animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
        double duration, double delay, CGFloat damping, CGFloat velocity, UIViewAnimationOptions options,
        std::function<void()> animations, std::function<void(bool finished)> completion);
    static void transitionWithViewDurationOptionsAnimationsCompletion(const std::shared_ptr<UIView>& view,
                                                                      double duration, UIViewAnimationOptions options,
                                                                      std::function<void()> animations,
                                                                      std::function<void(bool finished)> completion);
    // Puts `toView` in `fromView`'s place (same superview, just above it) and
    // takes `fromView` out when the transition ends (with
    // UIViewAnimationOptionShowHideTransitionViews: shows and hides them
    // instead); a cross-dissolve option fades between the two.
    static void transitionFromViewToViewDurationOptionsCompletion(const std::shared_ptr<UIView>& fromView,
                                                                  const std::shared_ptr<UIView>& toView,
                                                                  double duration, UIViewAnimationOptions options,
                                                                  std::function<void(bool finished)> completion);
    // The older begin/commit form: changes between the two animate together
    // with the settings made before commit (duration 0.2 s unless set).
    // Begin/commit pairs nest; each commit closes the innermost.
    static void beginAnimationsContext(const std::string& animationID, const Value& context);
    static void commitAnimations();
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(UIViewAnimationCurve curve);
    static void setAnimationRepeatCount(float repeatCount);
    static void setAnimationRepeatAutoreverses(bool autoreverses);
    static void setAnimationBeginsFromCurrentState(bool fromCurrentState);
    // Whether a block animation made without
    // UIViewAnimationOptionAllowUserInteraction is moving this view now (its
    // delay included): hit testing then passes over the view and its subviews.
    bool isAnimatingWithoutUserInteraction() const;

    // --- driving ------------------------------------------------------------------------------
    // The texts this view shows (a label's text, a button's title, a cell's
    // text). The base shows none. TouchDriver::tapTitle searches these.
    virtual std::vector<std::string> shownTexts() const { return {}; }
    // Whether the view and its ancestors are all shown (not hidden, alpha at
    // least 0.01) and it is in a window that is not hidden.
    bool isShownOnScreen() const;

    // --- responders and controllers -------------------------------------------------------------
    std::shared_ptr<UIResponder> nextResponder() const override;
    // A view may become first responder only in a window.
    bool becomeFirstResponder() override;
    // Makes the first responder give up its status when it is this view or
    // one of its subviews (the keyboard then goes down). With `force` the
    // responder's delegate is not asked whether editing may end. True when,
    // afterwards, no view of this subtree is the first responder.
    bool endEditing(bool force);
    // The controller whose view this is (null for other views).
    std::shared_ptr<UIViewController> viewController() const { return viewController_.lock(); }
    // For UIViewController: links its view to it.
    void setViewController(std::weak_ptr<UIViewController> controller) { viewController_ = std::move(controller); }

    // --- keyed coding ---------------------------------------------------------------------------
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;

    // --- layer delegate -------------------------------------------------------------------------
    void drawLayerInContext(CALayer& layer, const CGContextRef& context) override;
    void layoutSublayersOfLayer(CALayer& layer) override;
    Value actionForLayerForKey(CALayer& layer, const std::string& key) override;
    bool layerMayDisplay(CALayer& layer) override;

    // "<UILabel: 0x...; frame = (x y; w h); texts; label>": for logs and the
    // TouchDriver's failure reasons.
    std::string description() const override;

protected:
    // After the backing layer was made (on first use), before it is used.
    virtual void layerDidLoad(CALayer& layer) { (void)layer; }
    // After the hidden flag changed (windows show and hide here).
    virtual void hiddenDidChange() {}
    // After the bounds size changed (autoresizing and layout already marked).
    virtual void boundsSizeDidChange(CGSize oldSize) { (void)oldSize; }

private:
    void backgroundColorDidChange();
    void contentModeDidChange();
    void afterGeometryChange(CGSize oldSize);
    void insertSubviewAt(const std::shared_ptr<UIView>& view, size_t index);
    void reorderSubview(const std::shared_ptr<UIView>& view, size_t index);
    void placeLayerOf(const std::shared_ptr<UIView>& view, size_t index);
    void notifyWillMoveToWindow(const std::shared_ptr<UIWindow>& newWindow);
    void notifyDidMoveToWindow(const std::shared_ptr<UIWindow>& newWindow);
    void tintDidChangeInTree();
    const CALayer* conversionTarget(const UIView* view) const;
    void markAncestorsForConstraints();

    mutable std::shared_ptr<CALayer> layer_;
    std::weak_ptr<UIView> superview_;
    std::weak_ptr<UIWindow> window_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::weak_ptr<UIViewController> viewController_;
    std::shared_ptr<UIColor> tintColor_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    std::vector<std::shared_ptr<UIMotionEffect>> motionEffects_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
    UILayoutPriority hugging_[2] = {UILayoutPriorityDefaultLow, UILayoutPriorityDefaultLow};
    UILayoutPriority compression_[2] = {UILayoutPriorityDefaultHigh, UILayoutPriorityDefaultHigh};
    bool needsUpdateConstraints_ = false;
    bool subtreeNeedsUpdateConstraints_ = false;
};
using UIViewRef = std::shared_ptr<UIView>;

// make<V>() followed by initWithFrame(frame): the usual way to make a view.
template <class V = UIView>
std::shared_ptr<V> makeView(CGRect frame = CGRectZero) {
    auto view = make<V>();
    view->initWithFrame(frame);
    return view;
}
