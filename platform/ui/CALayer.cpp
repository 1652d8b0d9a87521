/*
 * Implements the layer tree: geometry, property actions, display, layout, hit testing, and the
 * list of animations on each layer. Changes mostly leave marks: a layer sets its own flag, flags
 * its ancestors and notes the change with CATransaction, and a later pass walks down from the top
 * through flagged branches. Animations are kept here in order of adding, while a shared engine,
 * which may be null, is told of each one added or removed. Presentation copies are built on
 * request from the model's values and then handed to the engine to apply the animations. Tree
 * operations need layers owned by shared_ptr, because they call shared_from_this().
 */
#include "platform/ui/CALayer.h"

#include <algorithm>
#include <cmath>
#include <typeindex>
#include <unordered_set>

#include "platform/graphics/CADisplayLink.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/CAAction.h"
#include "platform/ui/CALayerAnimationEngine.h"
#include "platform/ui/CALayerRenderer.h"
#include "platform/ui/CATransaction.h"

namespace {

// One engine shared by all layers. The slot is built on first use, so a layer made during static
// initialisation finds it ready; it may hold null.
std::shared_ptr<CALayerAnimationEngine>& engineSlot() {
    static NeverDestroyed<std::shared_ptr<CALayerAnimationEngine>> engine;
    return *engine;
}

// Whether an engine was chosen (set, or the animation system's default
// installed when the first layer was made).
bool& engineChosen() {
    static bool chosen = false;
    return chosen;
}

// Drawing types (the delegate's class, or the layer's without one), by what
// their first display showed: painters draw into a backing store; silent
// types (most views draw nothing) are drawn into a 1-point scratch context
// instead, and need no backing store unless they start painting.
std::unordered_set<std::type_index>& paintingTypes() {
    static NeverDestroyed<std::unordered_set<std::type_index>> set;
    return *set;
}

// A type in neither set has not been displayed yet. A type can move from here to the painting set
// when it starts to draw, but display() does not move it back.
std::unordered_set<std::type_index>& silentTypes() {
    static NeverDestroyed<std::unordered_set<std::type_index>> set;
    return *set;
}

// Uses the run-time class, so all layers whose delegates are of one class share a single verdict.
std::type_index drawerType(const CALayer& layer, const CALayerDelegate* delegate) {
    if (delegate) return std::type_index(typeid(*delegate));
    return std::type_index(typeid(layer));
}

// Shared by all silent types. What is drawn here is thrown away; only the change in its paint
// count matters.
const CGContextRef& scratchContext() {
    static const NeverDestroyed<CGContextRef> context(CGContext::createImageContext({1, 1}, false, 1));
    return *context;
}

}  // namespace

// Paints nothing, so a delegate class that does not override it ends up among the silent types.
void CALayerDelegate::drawLayerInContext(CALayer& layer, const CGContextRef& context) {
    (void)layer;
    (void)context;
}

// The animation system (CAAnimationEngine.cpp) installs its engine and the
// layers' implicit actions.
void CAAnimationSystemInstall();

CALayer::CALayer() {
    if (!engineChosen()) {
        // Set before the install, so that a layer made while installing does not start the install
        // again.
        engineChosen() = true;
        CAAnimationSystemInstall();
    }
    // The fields are written directly and not through setters, so making a layer runs no actions.
    opacity_ = 1;
    anchorPoint_ = {0.5, 0.5};
    borderColor_ = CGColorCreateGenericGray(0, 1);
    shadowColor_ = CGColorCreateGenericGray(0, 1);
    shadowOffset_ = {0, -3};
    shadowRadius_ = 3;
    contentsRect_ = {{0, 0}, {1, 1}};
    contentsGravity_ = kCAGravityResize;
    contentsScale_ = 1;
    allowsGroupOpacity_ = true;
}

// Does not tell the engine about animations still attached; the engine finds layers that are gone
// on its own tick.
CALayer::~CALayer() = default;

// Falls back to a plain CALayer when no instance of the asked class can be made, so callers get a
// layer either way.
std::shared_ptr<CALayer> CALayer::layer(rt::ReceivingClass cls) {
    auto layer = rt::makeInstance<CALayer>(cls);
    return layer ? layer : make<CALayer>();
}

// --- geometry ---------------------------------------------------------------

CGAffineTransform CALayer::affineTransform() const { return CATransform3DGetAffineTransform(transform_); }

// Replaces the whole 3-D transform, so any depth or perspective set before is lost.
void CALayer::setAffineTransform(CGAffineTransform t) { setTransform(CATransform3DMakeAffineTransform(t)); }

// Moves the anchor point to the origin, applies the transform there, then moves it to position.
// With bounds 100 by 100, anchor 0.5, position (10, 20) and no transform, the local point (50, 50)
// lands on (10, 20) and (0, 0) on (-40, -30). A shifted bounds origin moves the content the other
// way.
CGAffineTransform CALayer::transformToSuperlayer() const {
    const CGRect b = bounds_;
    const CGFloat ox = b.origin.x + anchorPoint_.x * b.size.width;
    const CGFloat oy = b.origin.y + anchorPoint_.y * b.size.height;
    CGAffineTransform m = CGAffineTransformMakeTranslation(-ox, -oy);
    m = CGAffineTransformConcat(m, affineTransform());
    return CGAffineTransformConcat(m, CGAffineTransformMakeTranslation(position_.x, position_.y));
}

CGAffineTransform CALayer::transformToRootSpace() const {
    CGAffineTransform m = transformToSuperlayer();
    for (auto p = superlayer(); p; p = p->superlayer()) m = CGAffineTransformConcat(m, p->transformToSuperlayer());
    return m;
}

// For a rotated layer this is the upright box around it, so it can be larger than the bounds.
CGRect CALayer::frame() const { return CGRectApplyAffineTransform(bounds_, transformToSuperlayer()); }

// A frame is not stored: it is turned into a bounds size and a position. With bounds 100 by 100, a
// centred anchor and no transform, frame (10, 20, 100, 100) gives at0 an origin of (-50, -50), and
// so position (60, 70).
void CALayer::setFrame(CGRect frame) {
    frame = CGRectStandardize(frame);
    const CGAffineTransform t = affineTransform();
    CGSize size = bounds_.size;
    // Without rotation or skew the size can be worked back: at scale 2, a frame 200 wide needs
    // bounds 100 wide. A zero scale cannot be undone, so the frame's size is taken as it is. With
    // rotation or skew the size stays and just the position changes.
    if (t.b == 0 && t.c == 0) {
        size.width = t.a != 0 ? frame.size.width / std::fabs(t.a) : frame.size.width;
        size.height = t.d != 0 ? frame.size.height / std::fabs(t.d) : frame.size.height;
    }
    // Where the frame would lie with the position at the origin, then moved.
    const CGFloat ox = bounds_.origin.x + anchorPoint_.x * size.width;
    const CGFloat oy = bounds_.origin.y + anchorPoint_.y * size.height;
    CGAffineTransform m = CGAffineTransformConcat(CGAffineTransformMakeTranslation(-ox, -oy), t);
    const CGRect at0 = CGRectApplyAffineTransform({bounds_.origin, size}, m);
    rtWillSet("frame");
    // Skipped when the size is the same, so merely moving a layer does not ask for layout or
    // display.
    if (size.width != bounds_.size.width || size.height != bounds_.size.height) setBounds({bounds_.origin, size});
    setPosition({frame.origin.x - at0.origin.x, frame.origin.y - at0.origin.y});
    rtDidSet("frame");
}

// Runs after bounds_ has its new value. A change of origin alone, as in scrolling, may animate but
// needs no new layout or drawing.
void CALayer::boundsDidChange(const CGRect& old) {
    animatableDidChange("bounds", old);
    if (old.size.width != bounds_.size.width || old.size.height != bounds_.size.height) {
        setNeedsLayout();
        if (needsDisplayOnBoundsChange_) setNeedsDisplay();
    }
}

void CALayer::setShadowPath(CGPathRef path) {
    CGPathRef old = shadowPath_;
    rtWillSet("shadowPath");
    shadowPath_ = std::move(path);
    rtDidSet("shadowPath");
    // The action receives nil as the previous value. Presentation copies run no actions, since
    // setting their values must not start animations.
    if (!presentation_) runActionForChange("shadowPath", [] { return Value(); });
    (void)old;
}

void CALayer::maskDidChange(const std::shared_ptr<CALayer>& old) {
    // A presentation copy must not become the owner of the model's mask.
    if (presentation_) return;
    // Another layer may have taken the old mask already; its link must then stay.
    if (old && old->maskOwner_.lock().get() == this) old->maskOwner_.reset();
    if (mask_) {
        mask_->maskOwner_ = std::static_pointer_cast<CALayer>(shared_from_this());
        // Marks made before the mask had an owner went no further than the mask itself, so they
        // are passed up now.
        if (mask_->needsDisplay_ || mask_->subtreeNeedsDisplay_) mask_->markAncestorsForDisplay();
    }
    animatableDidChange("mask", old);
}

// --- actions ------------------------------------------------------------------

HookPoint<Value(CALayer&, const std::string&)>& CALayer::defaultActionHook() {
    // Answers nil until the hook is given another implementation, so by default no change has an
    // action.
    static NeverDestroyed<HookPoint<Value(CALayer&, const std::string&)>> hook(
        "CALayer.defaultActionForKey", [](CALayer&, const std::string&) { return Value(); });
    return *hook;
}

// The delegate comes first, then the layer's own actions, then the default hook. Nil means keep
// looking. An answer that is not nil ends the search even if it is no action, and that is how a
// delegate can switch a key off.
Value CALayer::actionForKey(const std::string& key) {
    if (auto d = delegate()) {
        Value answer = d->actionForLayerForKey(*this, key);
        if (!answer.isNil()) return answer;
    }
    if (Value a = actions_[Value(key)]; !a.isNil()) return a;
    return defaultActionHook()(*this, key);
}

void CALayer::runActionForChange(const char* key, const std::function<Value()>& previous) {
    // Comes before the check for disabled actions, because the transaction must know of the change
    // even when nothing animates.
    CATransaction::noteChange();
    if (CATransaction::disableActions()) return;
    Value action = actionForKey(key);
    auto* runner = action.isObject() ? dynamic_cast<CAAction*>(action.obj().get()) : nullptr;
    if (!runner) return;
    // The previous value is worked out only here, once an action is known to want it.
    runner->runActionForKeyObjectArguments(key, *this, D({{"previousValue", previous()}}));
}

// --- the tree -------------------------------------------------------------------

CALayer* CALayer::markingParent() const {
    // A mask is in no sublayer list, so its marks travel to the layer it masks instead.
    if (auto s = superlayer_.lock()) return s.get();
    return maskOwner_.lock().get();
}

// Stops at the first ancestor already marked, counting on those above it being marked too. That is
// why a layer that joins a tree with pending marks has to pass them up again.
void CALayer::markAncestorsForLayout() {
    for (CALayer* p = markingParent(); p && !p->subtreeNeedsLayout_; p = p->markingParent())
        p->subtreeNeedsLayout_ = true;
}

void CALayer::markAncestorsForDisplay() {
    for (CALayer* p = markingParent(); p && !p->subtreeNeedsDisplay_; p = p->markingParent())
        p->subtreeNeedsDisplay_ = true;
}

// A layer counts as its own descendant. insertAt() uses this to refuse an insertion that would
// make a loop.
bool CALayer::isDescendantOfLayer(const CALayer* ancestor) const {
    for (const CALayer* p = this; p; p = p->superlayer_.lock().get())
        if (p == ancestor) return true;
    return false;
}

// Erasing the list entry may drop the last reference to this layer, and the line after it still
// touches a field, so the caller must hold one. It does not note the change either; that is left
// to the callers.
void CALayer::detachFromSuperlayer() {
    auto parent = superlayer();
    if (!parent) return;
    auto& list = parent->sublayers_;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; });
    if (it != list.end()) list.erase(it);
    superlayer_.reset();
}

void CALayer::insertAt(const std::shared_ptr<CALayer>& layer, size_t index) {
    if (!layer || layer.get() == this || isDescendantOfLayer(layer.get())) return;
    auto keep = layer;  // removal may drop the last other reference
    layer->detachFromSuperlayer();
    // Limited after the removal, because a layer moved within the same parent has just shortened
    // the list: with three sublayers, index 3 becomes 2.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = std::static_pointer_cast<CALayer>(shared_from_this());
    // Marks set while the layer was outside this tree are unknown to its new ancestors, and a pass
    // skips branches that are not marked.
    if (keep->needsLayout_ || keep->subtreeNeedsLayout_) keep->markAncestorsForLayout();
    if (keep->needsDisplay_ || keep->subtreeNeedsDisplay_) keep->markAncestorsForDisplay();
    CATransaction::noteChange();
}

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) { insertAt(layer, sublayers_.size()); }

// The index counts in the list without the layer: in [a, b, c], putting a at 2 gives [b, c, a].
void CALayer::insertSublayerAtIndex(const std::shared_ptr<CALayer>& layer, size_t index) {
    // Taking the layer out first may shift the index when it was already here.
    insertAt(layer, index);
}

// Detaches first so that the sibling's index is still right at the insertion: in [a, b, c], a
// below c looks in [b, c], finds 1 and gives [b, a, c]. When the sibling is not here, the layer
// goes to the front.
void CALayer::insertSublayerBelow(const std::shared_ptr<CALayer>& layer, const std::shared_ptr<CALayer>& sibling) {
    if (!layer || layer == sibling) return;
    auto keep = layer;
    keep->detachFromSuperlayer();
    auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
    insertAt(keep, it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()));
}

void CALayer::insertSublayerAbove(const std::shared_ptr<CALayer>& layer, const std::shared_ptr<CALayer>& sibling) {
    if (!layer || layer == sibling) return;
    auto keep = layer;
    keep->detachFromSuperlayer();
    auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
    insertAt(keep, it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()) + 1);
}

// The replacement goes in just above the old layer, which is then removed, so it ends up in the
// old one's place. Nothing changes when old is not a sublayer or the replacement is null.
void CALayer::replaceSublayerWith(const std::shared_ptr<CALayer>& old, const std::shared_ptr<CALayer>& replacement) {
    auto it = std::find(sublayers_.begin(), sublayers_.end(), old);
    if (it == sublayers_.end() || !replacement) return;
    if (old == replacement) return;
    insertSublayerAbove(replacement, old);
    old->removeFromSuperlayer();
}

void CALayer::removeFromSuperlayer() {
    // The parent may hold the last reference; this one keeps the layer alive to the end of the
    // call.
    auto keep = std::static_pointer_cast<CALayer>(shared_from_this());
    detachFromSuperlayer();
    CATransaction::noteChange();
}

// --- display ----------------------------------------------------------------------

void CALayer::setNeedsDisplay() {
    needsDisplay_ = true;
    markAncestorsForDisplay();
    CATransaction::noteChange();
}

// The rectangle is ignored and the whole layer is drawn again.
void CALayer::setNeedsDisplayInRect(CGRect) { setNeedsDisplay(); }

void CALayer::displayIfNeeded() {
    if (!needsDisplay_) return;
    // A refusal leaves the mark in place, so the layer is displayed once its delegate allows it.
    if (auto d = delegate(); d && !d->layerMayDisplay(*this)) return;
    // Cleared before drawing, so a setNeedsDisplay() made while drawing holds for the next pass.
    needsDisplay_ = false;
    display();
}

// A delegate that implements displayLayer does the whole job. Otherwise the first display of a
// type draws into a full context and files the type as silent or painting; later displays of
// silent types try the scratch context first.
void CALayer::display() {
    auto d = delegate();
    if (d && d->displayLayer(*this).isImplemented()) return;
    const CGSize size = bounds_.size;
    // Written with a negation so that a size that is not a number is turned away along with zero
    // and negative ones.
    if (!(size.width > 0) || !(size.height > 0)) return;
    auto drawInto = [this](const CGContextRef& context) {
        UIGraphicsPushContext(context);
        CGContextSaveGState(context);
        // Brings the bounds origin to the corner of the image, so drawing code works in the
        // layer's own coordinates.
        CGContextTranslateCTM(context, -bounds_.origin.x, -bounds_.origin.y);
        drawInContext(context);
        CGContextRestoreGState(context);
        UIGraphicsPopContext();
    };
    const std::type_index type = drawerType(*this, d.get());
    if (silentTypes().count(type)) {
        const CGContextRef& probe = scratchContext();
        const uint64_t before = probe->paintCount();
        drawInto(probe);
        if (probe->paintCount() == before) return;  // drew nothing: the contents stay as they are
        // It paints now: draw again where it shows (the one display that draws twice).
        silentTypes().erase(type);
        paintingTypes().insert(type);
    }
    auto context = CGContext::createImageContext(size, false, contentsScale_ > 0 ? contentsScale_ : 1);
    if (!context) return;
    const uint64_t before = context->paintCount();
    drawInto(context);
    if (!paintingTypes().count(type)) {
        // First display and nothing painted: the image is dropped, and contents set by other means
        // are kept.
        if (context->paintCount() == before) {
            silentTypes().insert(type);
            return;
        }
        paintingTypes().insert(type);
    }
    // A type known to paint gets here even when this pass painted nothing, so the old picture is
    // replaced by an empty one instead of staying on show.
    setContents(CGContext::imageEndingContext(std::move(context)));
}

void CALayer::drawInContext(const CGContextRef& context) {
    if (auto d = delegate()) d->drawLayerInContext(*this, context);
}

void CALayer::displayTreeIfNeeded() {
    displayIfNeeded();
    if (!subtreeNeedsDisplay_) return;
    // Cleared before the walk, because a descendant that may not display yet sets it again on its
    // way up.
    subtreeNeedsDisplay_ = false;
    if (mask_) mask_->displayTreeIfNeeded();
    // A copy, since drawing may add or remove sublayers during the loop.
    auto list = sublayers_;
    for (auto& s : list) s->displayTreeIfNeeded();
    // Layers that may not display yet (a view outside a window) keep their
    // mark; the subtree mark stays with them.
    if (needsDisplay_) markAncestorsForDisplay();
}

// --- layout -------------------------------------------------------------------

void CALayer::setNeedsLayout() {
    needsLayout_ = true;
    markAncestorsForLayout();
    CATransaction::noteChange();
}

void CALayer::layoutIfNeeded() {
    CALayer* top = this;
    // Climbs while each superlayer in turn needs layout, since their layout may place this layer.
    // The first one that does not ends the climb, even if a higher one does.
    for (auto p = superlayer(); p && p->needsLayout_; p = p->superlayer()) top = p.get();
    top->layoutTreeIfNeeded();
}

void CALayer::layoutSublayers() {
    if (auto d = delegate()) d->layoutSublayersOfLayer(*this);
}

void CALayer::layoutTreeIfNeeded() {
    // Layout code may take this layer out of its parent in the middle of the pass.
    auto keep = std::static_pointer_cast<CALayer>(shared_from_this());
    if (needsLayout_) {
        // Cleared first, so a request made during layout is kept. The subtree mark is read only
        // after layoutSublayers(), so sublayers marked there are laid out in this same pass.
        needsLayout_ = false;
        layoutSublayers();
    }
    if (!subtreeNeedsLayout_) return;
    subtreeNeedsLayout_ = false;
    auto list = sublayers_;
    for (auto& s : list)
        if (s->needsLayout_ || s->subtreeNeedsLayout_) s->layoutTreeIfNeeded();
}

// --- points -------------------------------------------------------------------

bool CALayer::containsPoint(CGPoint point) const { return CGRectContainsPoint(bounds_, point); }

// The point is in the superlayer's coordinates. Sublayers are tried from the last, which is in
// front, and can be hit outside this layer's bounds unless it masks to them. A hidden layer takes
// its whole subtree out of the search.
std::shared_ptr<CALayer> CALayer::hitTest(CGPoint point) {
    if (hidden_) return nullptr;
    const CGPoint local = CGPointApplyAffineTransform(point, CGAffineTransformInvert(transformToSuperlayer()));
    const bool inside = containsPoint(local);
    if (masksToBounds_ && !inside) return nullptr;
    for (auto it = sublayers_.rbegin(); it != sublayers_.rend(); ++it)
        if (auto hit = (*it)->hitTest(local)) return hit;
    return inside ? std::static_pointer_cast<CALayer>(shared_from_this()) : nullptr;
}

// Goes through the root's space. A null layer means the root's coordinates, and two layers in
// separate trees are treated as if their roots coincided.
CGPoint CALayer::convertPointToLayer(CGPoint point, const CALayer* layer) const {
    const CGPoint root = CGPointApplyAffineTransform(point, transformToRootSpace());
    if (!layer) return root;
    return CGPointApplyAffineTransform(root, CGAffineTransformInvert(layer->transformToRootSpace()));
}

CGPoint CALayer::convertPointFromLayer(CGPoint point, const CALayer* layer) const {
    const CGPoint root = layer ? CGPointApplyAffineTransform(point, layer->transformToRootSpace()) : point;
    return CGPointApplyAffineTransform(root, CGAffineTransformInvert(transformToRootSpace()));
}

// The two mappings are joined before use, so the rectangle is boxed once; boxing at each step
// could make it grow under rotation.
CGRect CALayer::convertRectToLayer(CGRect rect, const CALayer* layer) const {
    CGAffineTransform m = transformToRootSpace();
    if (layer) m = CGAffineTransformConcat(m, CGAffineTransformInvert(layer->transformToRootSpace()));
    return CGRectApplyAffineTransform(rect, m);
}

CGRect CALayer::convertRectFromLayer(CGRect rect, const CALayer* layer) const {
    CGAffineTransform m = layer ? layer->transformToRootSpace() : CGAffineTransformIdentity;
    m = CGAffineTransformConcat(m, CGAffineTransformInvert(transformToRootSpace()));
    return CGRectApplyAffineTransform(rect, m);
}

// --- drawing ------------------------------------------------------------------

void CALayer::renderInContext(const CGContextRef& context) {
    // Brings the contents up to date first, as the renderer may be called before the next update
    // pass. No layout is run here.
    displayTreeIfNeeded();
    CALayerRenderer::renderLayer(*this, context);
}

// --- animations -----------------------------------------------------------------

void CALayer::setAnimationEngine(std::shared_ptr<CALayerAnimationEngine> engine) {
    // Also holds for a null engine: the first layer will then not install the default over that
    // choice.
    engineChosen() = true;
    engineSlot() = std::move(engine);
}

std::shared_ptr<CALayerAnimationEngine> CALayer::animationEngine() { return engineSlot(); }

// A key in use is freed first, so the engine hears of the removal before the addition. The new
// entry is in the list before the engine is told, so the engine can already find it there.
void CALayer::addAnimationForKey(const std::shared_ptr<NSObject>& animation, const std::string& key) {
    if (!animation) return;
    if (!key.empty()) removeAnimationForKey(key);
    animations_.push_back({key, animation});
    CATransaction::noteChange();
    if (auto engine = animationEngine()) engine->layerDidAddAnimation(*this, key, animation);
}

std::shared_ptr<NSObject> CALayer::animationForKey(const std::string& key) const {
    if (key.empty()) return nullptr;
    for (auto& e : animations_)
        if (e.key == key) return e.animation;
    return nullptr;
}

void CALayer::removeAnimationForKey(const std::string& key) {
    if (key.empty()) return;
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& e) { return e.key == key; });
    if (it == animations_.end()) return;
    // Taken out of the list before the engine is told, so the layer no longer shows the animation,
    // while the entry stays alive for the call.
    AnimationEntry gone = std::move(*it);
    animations_.erase(it);
    if (auto engine = animationEngine()) engine->layerDidRemoveAnimation(*this, gone.key, gone.animation);
}

void CALayer::removeAllAnimations() {
    // The loop runs over the moved list, so animations added in answer to a removal go into the
    // layer's own list and do not disturb it.
    auto gone = std::move(animations_);
    animations_.clear();
    if (auto engine = animationEngine())
        for (auto& e : gone) engine->layerDidRemoveAnimation(*this, e.key, e.animation);
}

// Finds the animation by identity, which also works for one added without a key. False means it
// was no longer on the layer.
bool CALayer::removeAnimation(const std::shared_ptr<NSObject>& animation) {
    auto it =
        std::find_if(animations_.begin(), animations_.end(), [&](const auto& e) { return e.animation == animation; });
    if (it == animations_.end()) return false;
    AnimationEntry gone = std::move(*it);
    animations_.erase(it);
    if (auto engine = animationEngine()) engine->layerDidRemoveAnimation(*this, gone.key, gone.animation);
    return true;
}

// In order of adding. An empty result does not mean that nothing is running, since animations
// without a key are left out.
std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& e : animations_)
        if (!e.key.empty()) keys.push_back(e.key);
    return keys;
}

// --- presentation -------------------------------------------------------------

void CALayer::copyPresentationValuesFrom(const CALayer& model) {
    // Through the accessors, not key-value coding: KVC refuses (and logs) a
    // nil colour, which is a colour's ordinary "none".
    for (const PropertyInfo* p : getClass()->allProperties()) {
        // The frame follows from bounds and position, which are copied themselves, and a mask
        // belongs to the model.
        if (p->readOnly || p->name == "mask" || p->name == "frame") continue;
        if (!model.getClass()->propertyNamed(p->name)) continue;
        p->set(*this, p->get(model));
    }
    // Written to the field, so no change is announced and no action runs.
    shadowPath_ = model.shadowPath_;
}

// Each call on a model makes a new copy, fixed at the current time; asking a copy returns the copy
// itself. The copy has values but no sublayers.
std::shared_ptr<CALayer> CALayer::presentationLayer() {
    if (presentation_) return std::static_pointer_cast<CALayer>(shared_from_this());
    auto copy = rt::makeInstance<CALayer>(getClass());
    if (!copy) copy = make<CALayer>();
    // Set before any value is copied, so that the setters know not to run actions.
    copy->presentation_ = true;
    copy->model_ = std::static_pointer_cast<CALayer>(shared_from_this());
    copy->copyPresentationValuesFrom(*this);
    if (auto engine = animationEngine(); engine && !animations_.empty())
        engine->applyAnimations(*this, *copy, CACurrentMediaTime());
    return copy;
}

std::shared_ptr<CALayer> CALayer::modelLayer() {
    // A model layer answers with itself, and so does a copy whose model is gone.
    if (auto m = model_.lock()) return m;
    return std::static_pointer_cast<CALayer>(shared_from_this());
}

std::shared_ptr<const CALayer> CALayer::presentationForRendering() {
    // Nothing is animating, so the model itself can be drawn and the cost of a copy is saved.
    if (animations_.empty() || !animationEngine()) return std::static_pointer_cast<const CALayer>(shared_from_this());
    return presentationLayer();
}

RT_REGISTER(CALayer, RT_CLASS_OP("layer", &CALayer::layer), RT_OP("setNeedsDisplay", &CALayer::setNeedsDisplay),
            RT_OP("setNeedsLayout", &CALayer::setNeedsLayout),
            RT_OP("removeFromSuperlayer", &CALayer::removeFromSuperlayer));
RT_CLASS_DEFINED(CALayer)
