/*
 * Implements a view as the owner and delegate of a layer. Geometry, visibility and the layout and
 * display marks live in the layer, while the view keeps the hierarchy, constraints, recognisers
 * and responder behaviour. Frame and bounds changes meet in one step that autoresizes subviews and
 * marks layout; the layer later calls back to lay out, draw or look up an animation. The subview
 * and sublayer lists are changed together, with "will" hooks before a move and "did" hooks after
 * it. The layout engine, the animation state and the window entry observer are shared by all
 * views.
 */
#include "platform/ui/UIView.h"
#include "platform/runtime/NeverDestroyed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/dispatch/MainThreadCheck.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/CALayerRenderer.h"
#include "platform/ui/CATransaction.h"
#include "platform/ui/UICoding.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIMotionEffect.h"
#include "platform/ui/UIViewAnimationContext.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIViewLayoutEngine.h"
#include "platform/ui/UIWindow.h"

namespace {

// Handed out by reference so that the setter and getter share one slot. It is null until an engine
// is set, so callers test the result before using it.
std::shared_ptr<UIViewLayoutEngine>& layoutEngineSlot() {
    static NeverDestroyed<std::shared_ptr<UIViewLayoutEngine>> engine;
    return *engine;
}

// `contexts` is a stack: the last entry is the innermost animation block and the one that
// currentAnimationContext() answers.
struct AnimationState {
    bool enabled = true;
    std::vector<std::shared_ptr<UIViewAnimationContext>> contexts;
};

AnimationState& animationState() {
    static NeverDestroyed<AnimationState> state;
    return *state;
}

const char* gravityForContentMode(UIViewContentMode mode) {
    switch (mode) {
        case UIViewContentModeScaleToFill: return kCAGravityResize;
        case UIViewContentModeScaleAspectFit: return kCAGravityResizeAspect;
        case UIViewContentModeScaleAspectFill: return kCAGravityResizeAspectFill;
        // The same gravity as scale-to-fill. What sets this mode apart is the setNeedsDisplay() in
        // afterGeometryChange().
        case UIViewContentModeRedraw: return kCAGravityResize;
        case UIViewContentModeCenter: return kCAGravityCenter;
        case UIViewContentModeTop: return kCAGravityTop;
        case UIViewContentModeBottom: return kCAGravityBottom;
        case UIViewContentModeLeft: return kCAGravityLeft;
        case UIViewContentModeRight: return kCAGravityRight;
        case UIViewContentModeTopLeft: return kCAGravityTopLeft;
        case UIViewContentModeTopRight: return kCAGravityTopRight;
        case UIViewContentModeBottomLeft: return kCAGravityBottomLeft;
        case UIViewContentModeBottomRight: return kCAGravityBottomRight;
    }
    // Reached only when `mode` holds a number outside the enum's named values.
    return kCAGravityResize;
}

// The size change `delta` spread over the flexible parts of one axis, in
// proportion to their sizes (evenly when they are all zero).
void resizeAxis(CGFloat& start, CGFloat& length, CGFloat oldTotal, CGFloat delta, bool flexStart, bool flexLength,
                bool flexEnd) {
    // Example: start 10, length 80, old total 100, delta 50. With only the length flexible it
    // becomes 130. With the length and the end margin (10) flexible the sum is 90, so the length
    // gains 50 * 80 / 90, about 44.4, and the end margin takes the rest.
    const int parts = int(flexStart) + int(flexLength) + int(flexEnd);
    if (parts == 0 || delta == 0) return;
    // The end margin is never stored. It follows from the start and length, so its share of the
    // change is simply what those two do not take.
    const CGFloat end = oldTotal - start - length;
    // A negative margin, as when a subview sticks out of its parent, counts as zero; otherwise its
    // share would run against the change.
    const CGFloat s = flexStart ? std::max<CGFloat>(start, 0) : 0;
    const CGFloat l = flexLength ? std::max<CGFloat>(length, 0) : 0;
    const CGFloat e = flexEnd ? std::max<CGFloat>(end, 0) : 0;
    const CGFloat sum = s + l + e;
    CGFloat dStart = 0, dLength = 0;
    if (sum > 0) {
        dStart = delta * s / sum;
        dLength = delta * l / sum;
    } else {
        // Example: a parent growing from 0 to 30 around an empty subview at 0, all three parts
        // flexible, gives each part 10.
        dStart = flexStart ? delta / parts : 0;
        dLength = flexLength ? delta / parts : 0;
    }
    start += dStart;
    // Shrinking stops at zero, so a length cannot turn negative.
    length = std::max<CGFloat>(0, length + dLength);
}

// Escapes quotes and backslashes so that the end of a text can be told apart in description(): a"b
// comes out as "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

void UIViewLayoutEngine::intrinsicContentSizeDidChange(UIView& view) {
    // The view's own size may affect how its superview arranges things, so it is the superview
    // that gets marked.
    if (auto s = view.superview()) s->setNeedsLayout();
}

// Sets plain fields only. Making the layer needs shared_from_this(), which does not work inside a
// constructor, so layer() builds it on first use.
UIView::UIView() {
    userInteractionEnabled_ = true;
    autoresizesSubviews_ = true;
    translatesAutoresizingMaskIntoConstraints_ = true;
}

UIView::~UIView() {
    // Someone else may still hold the layer, which must not call back into a destroyed view.
    // Testing layer_ directly avoids creating a layer just to clear it.
    if (layer_) layer_->setDelegate({});
}

void UIView::initWithFrame(CGRect frame) { setFrame(frame); }

Class UIView::layerClass() const { return CALayer::staticClass(); }

// Creates the layer on first use, so even const getters such as frame() may build it. The class
// comes from the virtual layerClass().
const std::shared_ptr<CALayer>& UIView::layer() const {
    if (!layer_) {
        auto layer = rt::makeInstance<CALayer>(layerClass());
        // layer_ is assigned before the calls below, so a layerDidLoad() that asks for layer()
        // gets this one and does not start building another. A plain CALayer stands in when the
        // runtime yields no instance.
        layer_ = layer ? layer : make<CALayer>();
        auto self = std::const_pointer_cast<UIView>(std::static_pointer_cast<const UIView>(shared_from_this()));
        layer_->setDelegate(std::static_pointer_cast<CALayerDelegate>(self));
        layer_->setContentsScale(GraphicsMainScreenScale());
        layer_->setOpaque(true);  // views are opaque unless told otherwise
        // A view that draws does so on its first display.
        layer_->setNeedsDisplay();
        self->layerDidLoad(*layer_);
    }
    return layer_;
}

// --- geometry -------------------------------------------------------------------

CGRect UIView::frame() const { return layer()->frame(); }
CGRect UIView::bounds() const { return layer()->bounds(); }
CGPoint UIView::center() const { return layer()->position(); }
CGAffineTransform UIView::transform() const { return layer()->affineTransform(); }

// Common end of setFrame() and setBounds(); `oldSize` must have been read before the layer
// changed. A pure move stops at the first test. Subviews are resized by their masks before layout
// is marked, so a later layoutSubviews() starts from the adjusted frames and may override them.
void UIView::afterGeometryChange(CGSize oldSize) {
    const CGSize size = layer()->bounds().size;
    if (size.width == oldSize.width && size.height == oldSize.height) return;
    if (autoresizesSubviews_) resizeSubviewsWithOldSize(oldSize);
    setNeedsLayout();
    if (contentMode_ == UIViewContentModeRedraw) setNeedsDisplay();
    boundsSizeDidChange(oldSize);
}

void UIView::setFrame(CGRect frame) {
    MAIN_THREAD_ONLY();
    const CGSize old = layer()->bounds().size;
    rtWillSet("frame");
    // The layer changes between the two property calls, and subviews are resized only after the
    // second, when the new frame is already in place.
    layer()->setFrame(frame);
    rtDidSet("frame");
    afterGeometryChange(old);
}

void UIView::setBounds(CGRect bounds) {
    MAIN_THREAD_ONLY();
    const CGSize old = layer()->bounds().size;
    rtWillSet("bounds");
    // Standardizing turns negative sizes round: x 10 with width -4 becomes x 6 with width 4.
    layer()->setBounds(CGRectStandardize(bounds));
    rtDidSet("bounds");
    afterGeometryChange(old);
}

void UIView::setCenter(CGPoint center) {
    MAIN_THREAD_ONLY();
    rtWillSet("center");
    // Moving the centre leaves the bounds size alone, so there is no afterGeometryChange() here.
    layer()->setPosition(center);
    rtDidSet("center");
}

void UIView::setTransform(CGAffineTransform transform) {
    rtWillSet("transform");
    // A transform changes the frame but not the bounds, so subviews are neither autoresized nor
    // marked for layout.
    layer()->setAffineTransform(transform);
    rtDidSet("transform");
}

// --- appearance ------------------------------------------------------------------

CGFloat UIView::alpha() const { return layer()->opacity(); }

void UIView::setAlpha(CGFloat alpha) {
    rtWillSet("alpha");
    // Values outside 0 to 1 are pulled in, so 1.5 is kept as 1. The layer holds a float, so 0.1
    // does not read back as exactly the same double.
    layer()->setOpacity(static_cast<float>(std::clamp<CGFloat>(alpha, 0, 1)));
    rtDidSet("alpha");
}

bool UIView::hidden() const { return layer()->hidden(); }

void UIView::setHidden(bool hidden) {
    MAIN_THREAD_ONLY();
    // Setting the same value again does nothing at all: no property calls and no
    // hiddenDidChange().
    if (hidden == layer()->hidden()) return;
    rtWillSet("hidden");
    layer()->setHidden(hidden);
    rtDidSet("hidden");
    hiddenDidChange();
}

bool UIView::opaque() const { return layer()->opaque(); }

void UIView::setOpaque(bool opaque) {
    rtWillSet("opaque");
    layer()->setOpaque(opaque);
    rtDidSet("opaque");
}

bool UIView::clipsToBounds() const { return layer()->masksToBounds(); }

void UIView::setClipsToBounds(bool clips) {
    rtWillSet("clipsToBounds");
    layer()->setMasksToBounds(clips);
    rtDidSet("clipsToBounds");
}

void UIView::backgroundColorDidChange() {
    layer()->setBackgroundColor(backgroundColor_ ? backgroundColor_->CGColor() : nullptr);
}

void UIView::contentModeDidChange() { layer()->setContentsGravity(gravityForContentMode(contentMode_)); }

std::shared_ptr<UIColor> UIView::tintColor() const {
    // The nearest view with a tint of its own wins, starting with this one; the shared default
    // below is used when no view up to the root has one.
    for (const UIView* v = this; v; v = v->superview_.lock().get())
        if (v->tintColor_) return v->tintColor_;
    static const NeverDestroyed<std::shared_ptr<UIColor>> blue(
        UIColor::colorWithRedGreenBlueAlpha(0, 122.0 / 255, 1, 1));
    return *blue;
}

void UIView::setTintColor(std::shared_ptr<UIColor> color) {
    rtWillSet("tintColor");
    tintColor_ = std::move(color);
    rtDidSet("tintColor");
    tintDidChangeInTree();
}

void UIView::tintDidChangeInTree() {
    tintColorDidChange();
    // Walks a copy, because tintColorDidChange() may be overridden and change the tree. Subviews
    // with their own tint are skipped with everything below them, since what they show does not
    // depend on this one.
    auto list = subviews_;
    for (auto& s : list)
        if (!s->tintColor_) s->tintDidChangeInTree();
}

// --- hierarchy --------------------------------------------------------------------

std::shared_ptr<UIWindow> UIView::window() const {
    // This weak link is written by notifyDidMoveToWindow(), so during the "will" hooks it still
    // gives the old window.
    if (auto w = window_.lock()) return w;
    // A window is its own window.
    if (dynamic_cast<const UIWindow*>(this))
        return std::const_pointer_cast<UIWindow>(std::dynamic_pointer_cast<const UIWindow>(shared_from_this()));
    return nullptr;
}

// A view counts as its own descendant. insertSubviewAt() asks this about the view being added, to
// refuse one that is an ancestor.
bool UIView::isDescendantOfView(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview_.lock().get())
        if (v == view) return true;
    return false;
}

// The view must already stand at `index` in subviews_, since its neighbour is looked up at index +
// 1. In [A, B, C], B at 1 goes below C's layer, while C at 2 goes on top.
void UIView::placeLayerOf(const std::shared_ptr<UIView>& view, size_t index) {
    // The frontmost subview's layer goes on top of all sublayers; any other
    // goes just below the layer of the subview in front of it, so plain
    // sublayers keep their places relative to the subviews.
    if (index + 1 >= subviews_.size()) layer()->addSublayer(view->layer());
    else layer()->insertSublayerBelow(view->layer(), subviews_[index + 1]->layer());
}

void UIView::reorderSubview(const std::shared_ptr<UIView>& view, size_t index) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    // `view` may refer to the very list element erased next, so a copy keeps the object alive and
    // the pointer usable.
    auto keep = *it;
    subviews_.erase(it);
    // The index counts in the list without the view: moving A to 2 in [A, B, C] gives [B, C, A].
    // Larger values are cut to the end, which bringSubviewToFront() relies on.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    placeLayerOf(keep, index);
}

namespace {
// One plain function pointer: setting another observer replaces the first, and null turns the call
// off.
UIView::WindowEntryObserver gWindowEntryObserver = nullptr;
}  // namespace

void UIView::setWindowEntryObserver(WindowEntryObserver observer) { gWindowEntryObserver = observer; }

void UIView::notifyWillMoveToWindow(const std::shared_ptr<UIWindow>& newWindow) {
    // A view leaving its window must not keep the focus, so a refusal to resign is overruled by
    // clearing the first responder directly.
    if (!newWindow && isFirstResponder() && !resignFirstResponder()) UIResponder::clearFirstResponderForTesting();
    willMoveToWindow(newWindow);
    if (auto vc = viewController()) vc->viewWillMoveToWindow(newWindow);
    // A copy, since the hooks just called may add or remove subviews. The same holds in
    // notifyDidMoveToWindow().
    auto list = subviews_;
    for (auto& s : list) s->notifyWillMoveToWindow(newWindow);
}

void UIView::notifyDidMoveToWindow(const std::shared_ptr<UIWindow>& newWindow) {
    // Stored before the hooks run, so that didMoveToWindow() already sees the new window. Each
    // view is told before its subviews.
    window_ = newWindow;
    if (newWindow && gWindowEntryObserver) gWindowEntryObserver(*this);
    didMoveToWindow();
    if (auto vc = viewController()) vc->viewDidMoveToWindow(newWindow);
    auto list = subviews_;
    for (auto& s : list) s->notifyDidMoveToWindow(newWindow);
}

void UIView::insertSubviewAt(const std::shared_ptr<UIView>& view, size_t index) {
    MAIN_THREAD_ONLY();
    // Adding a view to itself or to one of its own descendants would make a loop in the tree, and
    // the walks up to the root would never end.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    // The argument may refer to an element of the old superview's list, which is erased further
    // down.
    auto keep = view;
    auto oldSuper = keep->superview();
    if (oldSuper.get() == this) {
        // Example: in [A, B, C], inserting A at 2 means "before C". Taking A out moves C to 1, so
        // the index drops to 1 and the result is [B, A, C].
        auto it = std::find(subviews_.begin(), subviews_.end(), keep);
        // Moving within the list: the index counts without the view itself.
        if (it != subviews_.end() && static_cast<size_t>(it - subviews_.begin()) < index && index > 0) --index;
        reorderSubview(keep, index);
        return;
    }
    const std::shared_ptr<UIWindow> newWindow = window();
    const std::shared_ptr<UIWindow> oldWindow = keep->window();
    // Both windows are read before anything moves. A move within one window, or between two trees
    // outside any window, skips the window hooks.
    const bool windowChanges = newWindow != oldWindow;
    if (oldSuper) oldSuper->willRemoveSubview(keep);
    keep->willMoveToSuperview(self);
    if (windowChanges) keep->notifyWillMoveToWindow(newWindow);
    // The old list is edited here and not through removeFromSuperview(), so the view hears of one
    // move and not of a stop without a superview in between.
    if (oldSuper) {
        auto& list = oldSuper->subviews_;
        list.erase(std::remove(list.begin(), list.end(), keep), list.end());
        oldSuper->setNeedsLayout();
    }
    // Clamped only now, because the hooks above may have changed the list since the caller chose
    // its index.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superview_ = self;
    placeLayerOf(keep, index);
    // Marks set while the view was elsewhere did not reach these ancestors. Without this,
    // updateConstraintsIfNeeded() from the root would not descend to the view.
    if (keep->needsUpdateConstraints_ || keep->subtreeNeedsUpdateConstraints_) keep->markAncestorsForConstraints();
    if (windowChanges) keep->notifyDidMoveToWindow(newWindow);
    keep->didMoveToSuperview();
    didAddSubview(keep);
    setNeedsLayout();
    // A view without its own tint may inherit a different one under the new superview.
    if (!keep->tintColor_) keep->tintDidChangeInTree();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { insertSubviewAt(view, subviews_.size()); }

void UIView::insertSubviewAtIndex(const std::shared_ptr<UIView>& view, int64_t index) {
    // Negative indexes mean the back; those past the end are cut to the front by
    // insertSubviewAt().
    insertSubviewAt(view, index < 0 ? 0 : static_cast<size_t>(index));
}

void UIView::insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    MAIN_THREAD_ONLY();
    if (!view || view == sibling) return;
    if (view->superview().get() == this) {
        auto keep = view;
        // Taken out first, so the sibling's position is found in the shortened list: A below C in
        // [A, B, C] gives [B, C], C at 1, and so [B, A, C]. If the sibling is not a subview, the
        // view goes to the back.
        subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), keep), subviews_.end());
        auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
        const size_t index = it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
        placeLayerOf(keep, index);
        return;
    }
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    insertSubviewAt(view, it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}

void UIView::insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    MAIN_THREAD_ONLY();
    if (!view || view == sibling) return;
    if (view->superview().get() == this) {
        auto keep = view;
        // As in the "below" case, but one place further: C above A in [A, B, C] gives [A, B], A at
        // 0, and so [A, C, B]. If the sibling is not a subview, the view goes to the front.
        subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), keep), subviews_.end());
        auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
        const size_t index = it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1;
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
        placeLayerOf(keep, index);
        return;
    }
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    insertSubviewAt(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void UIView::removeFromSuperview() {
    MAIN_THREAD_ONLY();
    auto oldSuper = superview();
    if (!oldSuper) return;
    // The superview's list may hold the last other reference, so this one keeps the view alive
    // through the hooks that follow.
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    // window() answers a window itself, so the type test keeps a window from being told that it
    // leaves its own window.
    const bool windowChanges = window() != nullptr && !dynamic_cast<UIWindow*>(this);
    oldSuper->willRemoveSubview(self);
    willMoveToSuperview(nullptr);
    if (windowChanges) notifyWillMoveToWindow(nullptr);
    auto& list = oldSuper->subviews_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    // Both the link and the layer are cut before the "did" hooks, which therefore see a detached
    // view.
    superview_.reset();
    layer()->removeFromSuperlayer();
    if (windowChanges) notifyDidMoveToWindow(nullptr);
    didMoveToSuperview();
    oldSuper->setNeedsLayout();
    if (!tintColor_) tintDidChangeInTree();
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    MAIN_THREAD_ONLY();
    if (view && view->superview().get() == this) reorderSubview(view, subviews_.size());
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
    MAIN_THREAD_ONLY();
    if (view && view->superview().get() == this) reorderSubview(view, 0);
}

void UIView::exchangeSubviewAtIndexWithSubviewAtIndex(int64_t index1, int64_t index2) {
    MAIN_THREAD_ONLY();
    const int64_t n = static_cast<int64_t>(subviews_.size());
    // Out-of-range or equal indexes leave everything as it is.
    if (index1 < 0 || index2 < 0 || index1 >= n || index2 >= n || index1 == index2) return;
    const size_t lo = static_cast<size_t>(std::min(index1, index2)), hi = static_cast<size_t>(std::max(index1, index2));
    auto a = subviews_[lo], b = subviews_[hi];
    std::swap(subviews_[lo], subviews_[hi]);
    // Their layers swap places too.
    auto& sub = layer()->sublayers();
    // Looked up in the sublayers because plain sublayers may stand between the views' layers, so
    // subview indexes do not apply there.
    auto ia = std::find(sub.begin(), sub.end(), a->layer()), ib = std::find(sub.begin(), sub.end(), b->layer());
    if (ia == sub.end() || ib == sub.end()) return;
    // Turned into numbers before the inserts, which change the list the iterators point into.
    const size_t la = static_cast<size_t>(ia - sub.begin()), lb = static_cast<size_t>(ib - sub.begin());
    // The lower place is filled first: layers a, x, b become b, a, x and then b, x, a, so x keeps
    // its place.
    layer()->insertSublayerAtIndex(b->layer(), la);
    layer()->insertSublayerAtIndex(a->layer(), lb);
}

// Searches depth first, the view itself before its subviews and those from back to front, so the
// first match in that order wins when tags repeat.
std::shared_ptr<UIView> UIView::viewWithTag(int64_t tag) {
    if (tag_ == tag) return std::static_pointer_cast<UIView>(shared_from_this());
    for (auto& s : subviews_)
        if (auto found = s->viewWithTag(tag)) return found;
    return nullptr;
}

// --- layout ---------------------------------------------------------------------------

void UIView::setNeedsLayout() {
    MAIN_THREAD_ONLY();
    layer()->setNeedsLayout();
}

bool UIView::needsLayout() const { return layer()->needsLayout(); }

void UIView::layoutIfNeeded() {
    MAIN_THREAD_ONLY();
    // Constraints are updated from the root, because those held by an ancestor can decide this
    // view's frame. This must come before the layout that uses them.
    UIView* top = this;
    for (auto s = superview(); s; s = s->superview()) top = s.get();
    top->updateConstraintsIfNeeded();
    layer()->layoutIfNeeded();
}

void UIView::layoutSubviews() {
    // Does nothing without an engine, so frames then stay as autoresizing or a subclass set them.
    if (auto engine = layoutEngine()) engine->layoutSubviewsOfView(*this);
}

// Answers the current size, so sizeToFit() leaves an untransformed view as it is unless a subclass
// overrides this.
CGSize UIView::sizeThatFits(CGSize) const { return bounds().size; }

void UIView::sizeToFit() {
    const CGSize size = sizeThatFits(bounds().size);
    CGRect f = frame();
    f.size = size;
    setFrame(f);
}

CGSize UIView::intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }

void UIView::invalidateIntrinsicContentSize() {
    // With an engine the engine decides what to mark; without one the superview is marked
    // directly.
    if (auto engine = layoutEngine()) engine->intrinsicContentSizeDidChange(*this);
    else if (auto s = superview()) s->setNeedsLayout();
}

void UIView::resizeSubviewsWithOldSize(CGSize oldSize) {
    // A copy, because setFrame() on a subview runs overridable hooks that may change the list.
    auto list = subviews_;
    for (auto& s : list) s->resizeWithOldSuperviewSize(oldSize);
}

// `oldSize` is the parent's size before its change; the new one is read from the parent, so its
// bounds must already be set. The mask says which margins and sizes may give on each axis, and a
// view with no mask keeps its frame.
void UIView::resizeWithOldSuperviewSize(CGSize oldSize) {
    auto parent = superview();
    const UIViewAutoresizing mask = autoresizingMask_;
    if (!parent || mask == UIViewAutoresizingNone) return;
    const CGSize size = parent->bounds().size;
    CGRect f = frame();
    const CGRect before = f;
    resizeAxis(f.origin.x, f.size.width, oldSize.width, size.width - oldSize.width,
               mask & UIViewAutoresizingFlexibleLeftMargin, mask & UIViewAutoresizingFlexibleWidth,
               mask & UIViewAutoresizingFlexibleRightMargin);
    resizeAxis(f.origin.y, f.size.height, oldSize.height, size.height - oldSize.height,
               mask & UIViewAutoresizingFlexibleTopMargin, mask & UIViewAutoresizingFlexibleHeight,
               mask & UIViewAutoresizingFlexibleBottomMargin);
    if (f == before) return;
    // Without a transform the frame and the bounds have the same size, so the frame can be set as
    // it is.
    if (CGAffineTransformIsIdentity(transform())) {
        setFrame(f);
    } else {
        // Keep the transform: move the centre, grow the bounds.
        CGPoint c = center();
        // Half the growth goes to the centre: x from 10 to 20 and width from 40 to 60 move it by
        // 10 + 10, from 30 to 50.
        c.x += (f.origin.x - before.origin.x) + (f.size.width - before.size.width) / 2;
        c.y += (f.origin.y - before.origin.y) + (f.size.height - before.size.height) / 2;
        CGRect b = bounds();
        b.size.width += f.size.width - before.size.width;
        b.size.height += f.size.height - before.size.height;
        setBounds(b);
        setCenter(c);
    }
}

UIEdgeInsets UIView::safeAreaInsets() const {
    auto w = window();
    if (!w) return {};
    if (w.get() == this) return w->windowSafeAreaInsets();
    const UIEdgeInsets insets = w->windowSafeAreaInsets();
    const CGRect wb = w->bounds();
    const CGRect r = convertRectToView(bounds(), w.get());
    UIEdgeInsets out;
    // The window's inset shrinks by the view's distance from that edge: with a top inset of 50, a
    // view starting 30 points down still has 20 to avoid, and one starting at 50 or lower has
    // none.
    out.top = std::max<CGFloat>(0, insets.top - (r.origin.y - wb.origin.y));
    out.left = std::max<CGFloat>(0, insets.left - (r.origin.x - wb.origin.x));
    out.bottom = std::max<CGFloat>(0, insets.bottom - (CGRectGetMaxY(wb) - CGRectGetMaxY(r)));
    out.right = std::max<CGFloat>(0, insets.right - (CGRectGetMaxX(wb) - CGRectGetMaxX(r)));
    return out;
}

// --- constraints ------------------------------------------------------------------------

void UIView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    // Null and repeated constraints are ignored, so a single removeConstraint() is enough to undo
    // repeated adds.
    if (!constraint || std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end()) return;
    constraints_.push_back(constraint);
    setNeedsUpdateConstraints();
    setNeedsLayout();
    // Told last, so that the engine finds the list already up to date.
    if (auto engine = layoutEngine()) engine->constraintsDidChange(*this);
}

void UIView::addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (auto& c : constraints) addConstraint(c);
}

void UIView::removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    if (it == constraints_.end()) return;
    constraints_.erase(it);
    setNeedsLayout();
    if (auto engine = layoutEngine()) engine->constraintsDidChange(*this);
}

void UIView::removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (auto& c : constraints) removeConstraint(c);
}

UILayoutPriority UIView::contentHuggingPriorityForAxis(UILayoutConstraintAxis axis) const {
    // Slot 0 is horizontal and slot 1 vertical, here and in the three accessors below.
    return hugging_[axis == UILayoutConstraintAxisVertical ? 1 : 0];
}

void UIView::setContentHuggingPriorityForAxis(UILayoutPriority priority, UILayoutConstraintAxis axis) {
    hugging_[axis == UILayoutConstraintAxisVertical ? 1 : 0] = priority;
    invalidateIntrinsicContentSize();
}

UILayoutPriority UIView::contentCompressionResistancePriorityForAxis(UILayoutConstraintAxis axis) const {
    return compression_[axis == UILayoutConstraintAxisVertical ? 1 : 0];
}

void UIView::setContentCompressionResistancePriorityForAxis(UILayoutPriority priority, UILayoutConstraintAxis axis) {
    compression_[axis == UILayoutConstraintAxisVertical ? 1 : 0] = priority;
    invalidateIntrinsicContentSize();
}

void UIView::markAncestorsForConstraints() {
    // Stops at the first ancestor already marked, counting on those above it being marked as well.
    // That keeps repeated marking cheap.
    for (auto p = superview(); p && !p->subtreeNeedsUpdateConstraints_; p = p->superview())
        p->subtreeNeedsUpdateConstraints_ = true;
}

void UIView::setNeedsUpdateConstraints() {
    needsUpdateConstraints_ = true;
    markAncestorsForConstraints();
    CATransaction::noteChange();
}

void UIView::updateConstraintsIfNeeded() {
    // An updateConstraints() override may drop the last reference to this view, so it is held
    // until the end.
    auto keep = shared_from_this();
    if (subtreeNeedsUpdateConstraints_) {
        // Cleared before descending, so a mark made while the subviews update is not lost.
        // Subviews go before the view itself.
        subtreeNeedsUpdateConstraints_ = false;
        auto list = subviews_;
        for (auto& s : list) s->updateConstraintsIfNeeded();
    }
    if (needsUpdateConstraints_) updateConstraints();
}

void UIView::updateConstraints() {
    // Cleared here and not by the caller, so an override that leaves out the base implementation
    // keeps the view marked.
    needsUpdateConstraints_ = false;
    if (auto engine = layoutEngine()) engine->updateConstraintsOfView(*this);
}

CGSize UIView::systemLayoutSizeFittingSize(CGSize target) {
    return systemLayoutSizeFittingSizeWithHorizontalFittingPriorityVerticalFittingPriority(
        target, UILayoutPriorityFittingSizeLevel, UILayoutPriorityFittingSizeLevel);
}

CGSize UIView::systemLayoutSizeFittingSizeWithHorizontalFittingPriorityVerticalFittingPriority(
    CGSize target, UILayoutPriority horizontal, UILayoutPriority vertical) {
    // The engine may answer with no size, in which case sizeThatFits() decides just as it does
    // without an engine.
    if (auto engine = layoutEngine())
        if (auto size = engine->fittingSize(*this, target, horizontal, vertical)) return *size;
    return sizeThatFits(target);
}

void UIView::setLayoutEngine(std::shared_ptr<UIViewLayoutEngine> engine) { layoutEngineSlot() = std::move(engine); }

std::shared_ptr<UIViewLayoutEngine> UIView::layoutEngine() { return layoutEngineSlot(); }

// --- display --------------------------------------------------------------------------

void UIView::setNeedsDisplay() {
    MAIN_THREAD_ONLY();
    layer()->setNeedsDisplay();
}

void UIView::setNeedsDisplayInRect(CGRect rect) {
    MAIN_THREAD_ONLY();
    layer()->setNeedsDisplayInRect(rect);
}

void UIView::drawRect(CGRect) {}

void UIView::prepareTreeForPicture() {
    // A hidden view is left out with its whole subtree.
    if (hidden()) return;
    auto keep = shared_from_this();
    prepareForPicture();
    auto list = subviews_;  // a view may change the tree while it prepares
    for (auto& subview : list) subview->prepareTreeForPicture();
}

bool UIView::drawViewHierarchyInRectAfterScreenUpdates(CGRect rect, bool) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    // Draws into the current graphics context and answers false when there is none.
    if (!c) return false;
    prepareTreeForPicture();
    const CGRect b = bounds();
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, rect.origin.x, rect.origin.y);
    // Stretches the view over `rect`: bounds of 100 by 50 drawn into 200 by 100 scale by 2. Empty
    // bounds skip this, as it would divide by zero.
    if (b.size.width > 0 && b.size.height > 0)
        CGContextScaleCTM(c, rect.size.width / b.size.width, rect.size.height / b.size.height);
    layer()->renderInContext(c);
    CGContextRestoreGState(c);
    return true;
}

void UIView::drawLayerInContext(CALayer& layer, const CGContextRef& context) {
    // A view may serve as delegate to other layers as well; only its own is drawn with drawRect().
    if (&layer != layer_.get()) return;
    (void)context;
    // The whole bounds are passed, even when setNeedsDisplayInRect() marked only a part.
    drawRect(bounds());
}

void UIView::layoutSublayersOfLayer(CALayer& layer) {
    if (&layer != layer_.get()) return;
    // Layout code may remove this view or change its controller, so both are held; the "did" call
    // then reaches the same controller as the "will" call.
    auto keep = shared_from_this();
    auto vc = viewController();
    if (vc) vc->viewWillLayoutSubviews();
    layoutSubviews();
    if (vc) vc->viewDidLayoutSubviews();
}

bool UIView::layerMayDisplay(CALayer& layer) {
    (void)layer;
    // A view outside a window does not display its layer.
    return window() != nullptr;
}

// --- points and touches ------------------------------------------------------------------

bool UIView::pointInsideWithEvent(CGPoint point, UIEvent*) const { return CGRectContainsPoint(bounds(), point); }

std::shared_ptr<UIView> UIView::hitTestWithEvent(CGPoint point, UIEvent* event) {
    // Alpha is kept in single precision, as the platform keeps it.
    if (!userInteractionEnabled_ || hidden() || layer()->opacity() < 0.01f) return nullptr;
    if (isAnimatingWithoutUserInteraction()) return nullptr;
    // Tested before the subviews, so the part of a subview outside these bounds is not hit by
    // default, whether or not it is clipped.
    if (!pointInsideWithEvent(point, event)) return nullptr;
    auto list = subviews_;
    // Goes from the last subview to the first, since later ones are in front, and the first hit
    // ends the search.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        // The point is moved into the subview's space by undoing the transform that takes the
        // subview to this view.
        const CGAffineTransform toChild = CGAffineTransformInvert((*it)->layer()->transformToSuperlayer());
        if (auto hit = (*it)->hitTestWithEvent(CGPointApplyAffineTransform(point, toChild), event)) return hit;
    }
    return std::static_pointer_cast<UIView>(shared_from_this());
}

// Chooses the layer that the convert methods measure against: the given view's, for null the
// window's, and outside any window that of the topmost ancestor.
const CALayer* UIView::conversionTarget(const UIView* view) const {
    if (view) return view->layer().get();
    if (auto w = window()) return w->layer().get();
    const UIView* top = this;
    while (auto s = top->superview()) top = s.get();
    return top->layer().get();
}

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
    return layer()->convertPointToLayer(point, conversionTarget(view));
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
    return layer()->convertPointFromLayer(point, conversionTarget(view));
}

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
    return layer()->convertRectToLayer(rect, conversionTarget(view));
}

CGRect UIView::convertRectFromView(CGRect rect, const UIView* view) const {
    return layer()->convertRectFromLayer(rect, conversionTarget(view));
}

// --- gesture recognisers ------------------------------------------------------------------

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recogniser belongs to one view at a time, so adding it here takes it off its former view;
    // adding it again to the same view changes nothing.
    if (auto old = recognizer->view()) {
        if (old.get() == this) return;
        old->removeGestureRecognizer(recognizer);
    }
    recognizers_.push_back(recognizer);
    recognizer->attachToView(std::static_pointer_cast<UIView>(shared_from_this()));
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    // `recognizer` may refer to the element erased next, so the copy is what gets detached.
    auto keep = *it;
    recognizers_.erase(it);
    keep->attachToView(nullptr);
}

// --- motion effects -------------------------------------------------------------------------

void UIView::addMotionEffect(const std::shared_ptr<UIMotionEffect>& effect) {
    if (effect && std::find(motionEffects_.begin(), motionEffects_.end(), effect) == motionEffects_.end())
        motionEffects_.push_back(effect);
}

void UIView::removeMotionEffect(const std::shared_ptr<UIMotionEffect>& effect) {
    motionEffects_.erase(std::remove(motionEffects_.begin(), motionEffects_.end(), effect), motionEffects_.end());
}

// --- animation --------------------------------------------------------------------------------

void UIView::performWithoutAnimation(const std::function<void()>& block) {
    auto& state = animationState();
    // The earlier value is put back and not simply true, so the end of a nested call does not
    // switch animations on for the rest of the outer block.
    const bool was = state.enabled;
    state.enabled = false;
    if (block) block();
    state.enabled = was;
}

bool UIView::areAnimationsEnabled() { return animationState().enabled; }

void UIView::setAnimationsEnabled(bool enabled) { animationState().enabled = enabled; }

void UIView::pushAnimationContext(std::shared_ptr<UIViewAnimationContext> context) {
    animationState().contexts.push_back(std::move(context));
}

void UIView::popAnimationContext() {
    auto& contexts = animationState().contexts;
    // A pop without a matching push is ignored.
    if (!contexts.empty()) contexts.pop_back();
}

std::shared_ptr<UIViewAnimationContext> UIView::currentAnimationContext() {
    auto& contexts = animationState().contexts;
    return contexts.empty() ? nullptr : contexts.back();
}

Value UIView::actionForLayerForKey(CALayer& layer, const std::string& key) {
    // A view's layer animates only inside an animation block, never implicitly.
    if (&layer == layer_.get() && areAnimationsEnabled())
        if (auto context = currentAnimationContext())
            if (Value action = context->actionForLayerOfViewForKey(*this, layer, key); !action.isNilOrNull())
                return action;
    // This explicit null, which Core Animation tells apart from nil, stands for "do not animate".
    return Value::null();
}

// --- driving --------------------------------------------------------------------------------

bool UIView::isShownOnScreen() const {
    auto w = window();
    if (!w) return false;
    // One hidden or nearly transparent ancestor is enough to hide the view. Position and clipping
    // are not considered, so a view beyond the window's edge still counts as shown.
    for (const UIView* v = this; v; v = v->superview_.lock().get())
        if (v->hidden() || v->layer()->opacity() < 0.01f) return false;
    return true;
}

// --- responders -------------------------------------------------------------------------------

std::shared_ptr<UIResponder> UIView::nextResponder() const {
    // A view's controller comes between the view and its superview in the chain.
    if (auto vc = viewController()) return vc;
    return superview();
}

bool UIView::becomeFirstResponder() {
    // Focus needs a window, which matches notifyWillMoveToWindow() taking it away when a view
    // leaves one.
    if (!window()) return false;
    return UIResponder::becomeFirstResponder();
}

bool UIView::endEditing(bool force) {
    auto editing = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
    // True also when nothing under this view is being edited, as there is nothing to end.
    if (!editing || !editing->isDescendantOfView(this)) return true;
    if (!force) return editing->resignFirstResponder();
    // Must be alive during the call below, so it is a named local and lasts to the end of the
    // function.
    UIResponder::ForcedResignation forced;
    return editing->resignFirstResponder();
}

// --- keyed coding --------------------------------------------------------------------------------

void UIView::encodeWithCoder(NSCoder& coder) {
    // Only a tint set on this view: an inherited one (or the default) would be
    // frozen into the copy and no longer follow its new superview.
    UICoding::encodeDeclaredProperties(*this, coder, {"tintColor"});
    if (tintColor_) coder.encodeObjectForKey(Value::object(tintColor_), "tintColor");
    std::vector<Value> subs;
    // Stored from back to front, so that initWithCoder() rebuilds the same stacking by adding them
    // in turn.
    for (auto& s : subviews_) subs.push_back(Value(s));
    coder.encodeObjectForKey(Value::array(std::move(subs)), "subviews");
}

bool UIView::initWithCoder(NSCoder& coder) {
    // Properties are restored before any subview is added, and a failure here ends the decoding.
    if (!UICoding::decodeDeclaredProperties(*this, coder)) return false;
    Value subs = coder.decodeObjectForKey("subviews");
    for (const Value& s : subs.items()) {
        auto view = s.as<UIView>();
        if (!view) {
            coder.failWithError(Value::error("UICoding", 2, D({{"NSDebugDescription", "a subview is not a view"}})));
            return false;
        }
        addSubview(view);
    }
    return true;
}

// --- description --------------------------------------------------------------------------------

std::string UIView::description() const {
    const CGRect f = frame();
    char head[160];
    // snprintf cuts the head to the buffer. Texts and labels of any length are added to the string
    // afterwards.
    std::snprintf(head, sizeof head, "<%s: %p; frame = (%g %g; %g %g)", className().c_str(),
                  static_cast<const void*>(this), f.origin.x, f.origin.y, f.size.width, f.size.height);
    std::string out = head;
    if (hidden()) out += "; hidden = YES";
    for (auto& text : shownTexts()) out += "; text = " + quoted(text);
    if (accessibilityLabel_.isString()) out += "; label = " + quoted(accessibilityLabel_.str());
    // A tag of 0 is left out, as are a missing label and the hidden note of a visible view.
    if (tag_ != 0) out += "; tag = " + std::to_string(tag_);
    return out + ">";
}

// Makes these methods callable by name through the runtime. The colon in "endEditing:" is part of
// the name and marks its one argument.
RT_REGISTER(UIView, RT_OP("setNeedsLayout", &UIView::setNeedsLayout), RT_OP("layoutIfNeeded", &UIView::layoutIfNeeded),
            RT_OP("setNeedsDisplay", &UIView::setNeedsDisplay),
            RT_OP("removeFromSuperview", &UIView::removeFromSuperview), RT_OP("sizeToFit", &UIView::sizeToFit),
            RT_OP("layoutSubviews", &UIView::layoutSubviews), RT_OP("endEditing:", &UIView::endEditing));
RT_CLASS_DEFINED(UIView)
