// CALayer: a rectangle of content in a tree of layers, the stuff every view
// is made of (a view is backed by a layer and is that layer's delegate).
//
// Geometry follows the platform: `bounds` is the layer's own coordinate
// space, `position` is where its `anchorPoint` (unit coordinates of the
// bounds, 0.5/0.5 by default) sits in the superlayer, `transform` turns the
// layer about its anchor point, and `frame` is derived from the three (the
// bounding box of the transformed bounds). 3-D transforms are kept whole but
// drawn, hit-tested and converted through their affine part (no perspective).
//
// Appearance: background colour, corner radius (clipping contents and
// sublayers with masksToBounds), border drawn above the sublayers, shadow
// (colour, opacity, offset, radius, optional path; none while masksToBounds),
// a mask layer whose alpha masks this layer, `contents` (a bitmap placed by
// contentsGravity and cut by contentsRect), opacity composited as a group.
//
// Display: setNeedsDisplay marks the layer; the main loop's update pass (or
// displayIfNeeded) then asks the delegate's displayLayer, or else draws a
// backing store through drawInContext into `contents`. Layout: setNeedsLayout
// marks it; the update pass (or layoutIfNeeded) runs layoutSublayers, which
// asks the delegate, top-down through the tree.
//
// Animation: every animatable property change looks up an action
// (actionForKey: delegate, `actions`, then the class default hook) unless the
// current CATransaction disables actions, and runs it after the model value
// changed. Animation objects added with addAnimationForKey are stored here;
// the installed CALayerAnimationEngine turns them into presentation values.
// Without animations the presentation is the model.
//
// Colours are CGColorRef and the contents a CGImageRef; as Values (KVC, KVO)
// they travel as UIColor and UIImage objects.
//
// Main thread only (as every UI object). Rendering draws into a context
// whose user space is top-left (an image context).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CATransform3D.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/CGPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/HookPoint.h"
#include "platform/runtime/Object.h"
#include "platform/ui/CALayerDelegate.h"

class CALayerAnimationEngine;

// How colours and bitmaps of layers travel as Values.
inline constexpr char kCGColorTypeCode[] = "^{CGColor=}";
namespace rt {
template <>
struct ValueTraits<CGColorRef> {
    static std::string typeCode() { return kCGColorTypeCode; }
    static const char* flag() { return ""; }
    static Value toValue(const CGColorRef& c) { return c ? Value(UIColor::colorWithCGColor(c)) : Value(); }
    static bool fromValue(const Value& v, CGColorRef& out) {
        if (v.isNilOrNull()) {
            out = nullptr;
            return true;
        }
        auto color = v.as<UIColor>();
        if (!color) return false;
        out = color->CGColor();
        return true;
    }
};
template <>
struct ValueTraits<CGImageRef> {
    static std::string typeCode() { return "@"; }
    static const char* flag() { return "&"; }
    static Value toValue(const CGImageRef& image) { return image ? Value(UIImage::imageWithCGImage(image)) : Value(); }
    static bool fromValue(const Value& v, CGImageRef& out) {
        if (v.isNilOrNull()) {
            out = nullptr;
            return true;
        }
        auto image = v.as<UIImage>();
        if (!image) return false;
        out = image->CGImage();
        return true;
    }
};
}  // namespace rt

// contentsGravity values.
inline constexpr const char* kCAGravityCenter = "center";
inline constexpr const char* kCAGravityTop = "top";
inline constexpr const char* kCAGravityBottom = "bottom";
inline constexpr const char* kCAGravityLeft = "left";
inline constexpr const char* kCAGravityRight = "right";
inline constexpr const char* kCAGravityTopLeft = "topLeft";
inline constexpr const char* kCAGravityTopRight = "topRight";
inline constexpr const char* kCAGravityBottomLeft = "bottomLeft";
inline constexpr const char* kCAGravityBottomRight = "bottomRight";
inline constexpr const char* kCAGravityResize = "resize";
inline constexpr const char* kCAGravityResizeAspect = "resizeAspect";
inline constexpr const char* kCAGravityResizeAspectFill = "resizeAspectFill";

class CALayer : public NSObject {
    RT_CLASS_DECLARED(CALayer, NSObject)

    // --- geometry ------------------------------------------------------------
    RT_PROPERTY_DIDSET(CGRect, bounds, setBounds, boundsDidChange)
    RT_PROPERTY_DIDSET(CGPoint, position, setPosition, positionDidChange)
    RT_PROPERTY_DIDSET(CGFloat, zPosition, setZPosition, zPositionDidChange)
    RT_PROPERTY_DIDSET(CGPoint, anchorPoint, setAnchorPoint, anchorPointDidChange)
    RT_PROPERTY_DIDSET(CATransform3D, transform, setTransform, transformDidChange)
    CGRect frame() const;
    // Moves and sizes the layer so that its frame becomes `frame`: with an
    // identity (or scaling) transform exactly; with a rotation the bounds keep
    // their size and only the position follows.
    void setFrame(CGRect frame);
    RT_PROPERTY_ACCESSORS(frame, frame, setFrame)
    // The transform's affine part.
    CGAffineTransform affineTransform() const;
    void setAffineTransform(CGAffineTransform t);

    // --- appearance ----------------------------------------------------------
    RT_PROPERTY_DIDSET(bool, hidden, setHidden, hiddenDidChange)
    RT_PROPERTY_DIDSET(float, opacity, setOpacity, opacityDidChange)  // 1
    RT_PROPERTY(bool, opaque, setOpaque)
    RT_PROPERTY_DIDSET(bool, masksToBounds, setMasksToBounds, masksToBoundsDidChange)
    RT_PROPERTY_DIDSET(CGFloat, cornerRadius, setCornerRadius, cornerRadiusDidChange)
    RT_PROPERTY_DIDSET(CGFloat, borderWidth, setBorderWidth, borderWidthDidChange)
    RT_PROPERTY_DIDSET(CGColorRef, borderColor, setBorderColor, borderColorDidChange)  // opaque black
    RT_PROPERTY_DIDSET(CGColorRef, backgroundColor, setBackgroundColor, backgroundColorDidChange)
    RT_PROPERTY_DIDSET(CGColorRef, shadowColor, setShadowColor, shadowColorDidChange)  // opaque black
    RT_PROPERTY_DIDSET(float, shadowOpacity, setShadowOpacity, shadowOpacityDidChange)
    RT_PROPERTY_DIDSET(CGSize, shadowOffset, setShadowOffset, shadowOffsetDidChange)   // (0, -3): up
    RT_PROPERTY_DIDSET(CGFloat, shadowRadius, setShadowRadius, shadowRadiusDidChange)  // 3
    RT_PROPERTY_DIDSET(CGImageRef, contents, setContents, contentsDidChange)
    // Unit rectangle of the contents shown ((0, 0, 1, 1): all).
    RT_PROPERTY_DIDSET(CGRect, contentsRect, setContentsRect, contentsRectDidChange)
    RT_PROPERTY(std::string, contentsGravity, setContentsGravity)  // kCAGravityResize
    // Pixels per point of the contents (and of the backing store drawn).
    RT_PROPERTY(CGFloat, contentsScale, setContentsScale)  // 1
    RT_PROPERTY(bool, needsDisplayOnBoundsChange, setNeedsDisplayOnBoundsChange)
    RT_PROPERTY(bool, allowsGroupOpacity, setAllowsGroupOpacity)  // true
    // The mask's alpha masks this layer; the mask has no superlayer.
    RT_PROPERTY_DIDSET(std::shared_ptr<CALayer>, mask, setMask, maskDidChange)
    RT_PROPERTY_COPY(name, setName, rt::objectTypeCode("NSString"))
    // Key to action (CAAction objects, or the null object for "no action").
    RT_PROPERTY_COPY(actions, setActions, rt::objectTypeCode("NSDictionary"))

    // The shadow's shape (the layer's own space), instead of its content.
    CGPathRef shadowPath() const { return shadowPath_; }
    void setShadowPath(CGPathRef path);

public:
    CALayer();
    ~CALayer() override;

    // The class operation "layer": a new layer of the receiving class.
    static std::shared_ptr<CALayer> layer(rt::ReceivingClass cls);

    bool isHidden() const { return hidden(); }
    bool isOpaque() const { return opaque(); }

    // Held weakly (a view is its layer's delegate).
    std::shared_ptr<CALayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CALayerDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- the tree --------------------------------------------------------------
    std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }
    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    // Each of these first takes the layer out of its current superlayer.
    void addSublayer(const std::shared_ptr<CALayer>& layer);
    void insertSublayerAtIndex(const std::shared_ptr<CALayer>& layer, size_t index);
    // Next to `sibling` (a sublayer of this layer); appended when it is not one.
    void insertSublayerBelow(const std::shared_ptr<CALayer>& layer, const std::shared_ptr<CALayer>& sibling);
    void insertSublayerAbove(const std::shared_ptr<CALayer>& layer, const std::shared_ptr<CALayer>& sibling);
    void replaceSublayerWith(const std::shared_ptr<CALayer>& old, const std::shared_ptr<CALayer>& replacement);
    void removeFromSuperlayer();
    bool isDescendantOfLayer(const CALayer* ancestor) const;

    // --- display ---------------------------------------------------------------
    void setNeedsDisplay();
    void setNeedsDisplayInRect(CGRect rect);  // the whole layer is redrawn
    bool needsDisplay() const { return needsDisplay_; }
    // Displays when marked and the delegate allows it now.
    void displayIfNeeded();
    // The delegate's displayLayer, or a backing store drawn through
    // drawInContext and stored in `contents` (left alone when nothing drew).
    virtual void display();
    // Draws the layer's content; the base asks the delegate.
    virtual void drawInContext(const CGContextRef& context);
    // The update pass: displays every marked layer of this tree (and masks).
    void displayTreeIfNeeded();

    // --- layout ----------------------------------------------------------------
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out from the highest marked ancestor down through this subtree.
    void layoutIfNeeded();
    // The base asks the delegate (layoutSublayersOfLayer).
    virtual void layoutSublayers();
    // The update pass: lays out every marked layer of this tree, top-down.
    void layoutTreeIfNeeded();

    // --- points ----------------------------------------------------------------
    // In this layer's own space (the base: inside the bounds).
    virtual bool containsPoint(CGPoint point) const;
    // `point` in the superlayer's space: the deepest visible layer containing
    // it (sublayers front to back), else this layer, or null.
    std::shared_ptr<CALayer> hitTest(CGPoint point);
    // Conversions between layers of one tree or of different trees (through
    // their roots' superlayer space: the screen for windows). A null layer
    // stands for that root space.
    CGPoint convertPointFromLayer(CGPoint point, const CALayer* layer) const;
    CGPoint convertPointToLayer(CGPoint point, const CALayer* layer) const;
    CGRect convertRectFromLayer(CGRect rect, const CALayer* layer) const;
    CGRect convertRectToLayer(CGRect rect, const CALayer* layer) const;
    // Maps this layer's space into its superlayer's.
    CGAffineTransform transformToSuperlayer() const;
    // Maps this layer's space into its root's superlayer space.
    CGAffineTransform transformToRootSpace() const;

    // --- drawing the tree ------------------------------------------------------
    // Draws this layer and its sublayers with their presentation values into
    // `context`, in this layer's own space (its position and transform are
    // not applied; its opacity is). Marked layers display first.
    void renderInContext(const CGContextRef& context);

    // --- actions ---------------------------------------------------------------
    // The delegate's answer, then `actions`, then defaultActionHook; nil or
    // the null object mean no action.
    virtual Value actionForKey(const std::string& key);
    // The class default ("defaultActionForKey:"): nil unless the animation
    // system installs its implicit animations here.
    static HookPoint<Value(CALayer&, const std::string&)>& defaultActionHook();

    // --- animations --------------------------------------------------------------
    // Stores the animation (a key "" is never replaced; another key replaces
    // the animation stored under it) and tells the engine.
    void addAnimationForKey(const std::shared_ptr<NSObject>& animation, const std::string& key);
    std::shared_ptr<NSObject> animationForKey(const std::string& key) const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    // Takes off one stored animation, keyed or not (the animation system
    // removes finished animations this way); false when it is not here.
    bool removeAnimation(const std::shared_ptr<NSObject>& animation);
    std::vector<std::string> animationKeys() const;  // keys other than ""
    bool hasAnimations() const { return !animations_.empty(); }
    static void setAnimationEngine(std::shared_ptr<CALayerAnimationEngine> engine);
    static std::shared_ptr<CALayerAnimationEngine> animationEngine();

    // --- presentation ----------------------------------------------------------
    // A detached copy holding the values shown now (model values with the
    // engine's animations applied). Never null.
    std::shared_ptr<CALayer> presentationLayer();
    // The layer a presentation copy was made from (itself for a model layer).
    std::shared_ptr<CALayer> modelLayer();
    bool isPresentationCopy() const { return presentation_; }
    // What rendering reads: this layer itself while it has no animations (or
    // no engine is installed), else presentationLayer().
    std::shared_ptr<const CALayer> presentationForRendering();
    // Copies the model values into a presentation copy: every writable
    // declared property but `mask`, and the shadow path. Subclasses with
    // state outside declared properties extend it.
    virtual void copyPresentationValuesFrom(const CALayer& model);

    // --- drawing hooks for layer classes (called by the renderer) ----------------
    // Called on the layer shown (a presentation copy or the model itself)
    // after its background and contents, before its sublayers, in the layer's
    // own space: shape layers stroke their path here. The base draws nothing.
    virtual void drawPresentedContent(const CGContextRef& context) const { (void)context; }
    // Draws the sublayers: the base calls `drawSublayers` once; a replicator
    // calls it once per instance, with its instance transform applied.
    virtual void drawSublayerInstances(const CGContextRef& context, const std::function<void()>& drawSublayers) const {
        (void)context;
        drawSublayers();
    }

protected:
    // Called by the setters after an animatable property changed.
    template <class T>
    void animatableDidChange(const char* key, const T& previous) {
        if (presentation_) return;
        runActionForChange(key, [&] { return rt::toValue(previous); });
    }
    // After the bounds changed (size and origin).
    virtual void boundsDidChange(const CGRect& old);

private:
    void runActionForChange(const char* key, const std::function<Value()>& previous);
    void positionDidChange(const CGPoint& old) { animatableDidChange("position", old); }
    void zPositionDidChange(const CGFloat& old) { animatableDidChange("zPosition", old); }
    void anchorPointDidChange(const CGPoint& old) { animatableDidChange("anchorPoint", old); }
    void transformDidChange(const CATransform3D& old) { animatableDidChange("transform", old); }
    void hiddenDidChange(const bool& old) { animatableDidChange("hidden", old); }
    void opacityDidChange(const float& old) { animatableDidChange("opacity", old); }
    void masksToBoundsDidChange(const bool& old) { animatableDidChange("masksToBounds", old); }
    void cornerRadiusDidChange(const CGFloat& old) { animatableDidChange("cornerRadius", old); }
    void borderWidthDidChange(const CGFloat& old) { animatableDidChange("borderWidth", old); }
    void borderColorDidChange(const CGColorRef& old) { animatableDidChange("borderColor", old); }
    void backgroundColorDidChange(const CGColorRef& old) { animatableDidChange("backgroundColor", old); }
    void shadowColorDidChange(const CGColorRef& old) { animatableDidChange("shadowColor", old); }
    void shadowOpacityDidChange(const float& old) { animatableDidChange("shadowOpacity", old); }
    void shadowOffsetDidChange(const CGSize& old) { animatableDidChange("shadowOffset", old); }
    void shadowRadiusDidChange(const CGFloat& old) { animatableDidChange("shadowRadius", old); }
    void contentsDidChange(const CGImageRef& old) { animatableDidChange("contents", old); }
    void contentsRectDidChange(const CGRect& old) { animatableDidChange("contentsRect", old); }
    void maskDidChange(const std::shared_ptr<CALayer>& old);
    void insertAt(const std::shared_ptr<CALayer>& layer, size_t index);
    void detachFromSuperlayer();
    // The layer whose tree this one belongs to for marking: the superlayer, or
    // for a mask the layer it masks.
    CALayer* markingParent() const;
    void markAncestorsForLayout();
    void markAncestorsForDisplay();

    struct AnimationEntry {
        std::string key;
        std::shared_ptr<NSObject> animation;
    };

    std::weak_ptr<CALayerDelegate> delegate_;
    std::weak_ptr<CALayer> superlayer_;
    std::weak_ptr<CALayer> maskOwner_;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    CGPathRef shadowPath_;
    std::vector<AnimationEntry> animations_;
    std::weak_ptr<CALayer> model_;
    bool presentation_ = false;
    bool needsDisplay_ = false;
    bool needsLayout_ = false;
    bool subtreeNeedsDisplay_ = false;
    bool subtreeNeedsLayout_ = false;
};
using CALayerRef = std::shared_ptr<CALayer>;
