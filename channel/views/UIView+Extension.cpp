/*
 * Free functions that move, style, load and measure views, keeping no state of their own between
 * calls. The frame and centre setters copy the current value, change one part and assign the whole
 * back, and the edge helpers are built on them. The corner radius helper turns clipping on while
 * the shadow helpers turn it off, so on one view the later call decides both the clipping and the
 * radius.
 */
#include "channel/views/UIView+Extension.h"

#include "channel/core/NSString+URLEncode.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/CGPath.h"
#include "platform/ui/CAShapeLayer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIView.h"

namespace UIView_Extension {

CGFloat x(const UIView& view) { return view.frame().origin.x; }
void setX(UIView& view, CGFloat value) {
    CGRect f = view.frame();
    f.origin.x = value;
    view.setFrame(f);
}
CGFloat y(const UIView& view) { return view.frame().origin.y; }
void setY(UIView& view, CGFloat value) {
    CGRect f = view.frame();
    f.origin.y = value;
    view.setFrame(f);
}
CGFloat centerX(const UIView& view) { return view.center().x; }
void setCenterX(UIView& view, CGFloat value) {
    // Moving the centre keeps the size: a view 30 wide at x 10 has centre 25, and setting 100 puts
    // its left edge at 85.
    CGPoint c = view.center();
    c.x = value;
    view.setCenter(c);
}
CGFloat centerY(const UIView& view) { return view.center().y; }
void setCenterY(UIView& view, CGFloat value) {
    CGPoint c = view.center();
    c.y = value;
    view.setCenter(c);
}
CGFloat width(const UIView& view) { return view.frame().size.width; }
void setWidth(UIView& view, CGFloat value) {
    CGRect f = view.frame();
    f.size.width = value;
    view.setFrame(f);
}
CGFloat height(const UIView& view) { return view.frame().size.height; }
void setHeight(UIView& view, CGFloat value) {
    CGRect f = view.frame();
    f.size.height = value;
    view.setFrame(f);
}
CGSize size(const UIView& view) { return view.frame().size; }
void setSize(UIView& view, CGSize value) {
    CGRect f = view.frame();
    f.size = value;
    view.setFrame(f);
}
CGPoint origin(const UIView& view) { return view.frame().origin; }
void setOrigin(UIView& view, CGPoint value) {
    CGRect f = view.frame();
    f.origin = value;
    view.setFrame(f);
}
CGFloat right(const UIView& view) { return x(view) + width(view); }
// Uses the width at the time of the call: 100 with a width of 30 gives x 70. Set the width first,
// since setWidth keeps x and so moves the right edge.
void setRight(UIView& view, CGFloat value) { setX(view, value - width(view)); }
CGFloat bottom(const UIView& view) { return y(view) + height(view); }
void setBottom(UIView& view, CGFloat value) { setY(view, value - height(view)); }

void setLayerBorderWidthBorderColor(UIView& view, CGFloat width, const std::shared_ptr<UIColor>& color) {
    view.layer()->setBorderWidth(width);
    // A null colour becomes an empty CGColorRef, so the pointer is not dereferenced.
    view.layer()->setBorderColor(color ? color->CGColor() : CGColorRef());
}

void setLayerCornerRadius(UIView& view, CGFloat radius) {
    view.layer()->setCornerRadius(radius);
    view.layer()->setMasksToBounds(true);
}

void setCornerRadiusCorners(UIView& view, CGFloat radius, unsigned corners) {
    auto mask = make<CAShapeLayer>();
    // A mask is placed in the layer's own coordinates, hence bounds; the frame's origin would
    // shift it.
    mask->setFrame(view.bounds());
    mask->setPath(CGPathCreateWithRoundedRectCorners(view.bounds(), corners, CGSize{radius, radius}));
    view.layer()->setMask(mask);
}

void setShadowWithCornerRadiusShadowRadiusShadowOffset(UIView& view, CGFloat cornerRadius, CGFloat shadowRadius,
                                                       CGSize offset) {
    auto layer = view.layer();
    const CGFloat grey = 0.9019607901573181;
    layer->setShadowColor(UIColor::colorWithRedGreenBlueAlpha(grey, grey, grey, 1)->CGColor());
    // A clipping layer cuts off its own shadow, which falls outside the bounds.
    layer->setMasksToBounds(false);
    layer->setShadowRadius(shadowRadius);
    layer->setCornerRadius(cornerRadius);
    layer->setShadowOffset(offset);
    layer->setShadowOpacity(0.9f);
}

void setShadow(UIView& view) { setShadowWithCornerRadiusShadowRadiusShadowOffset(view, 5.0, 3.0, CGSize{0, 0}); }

void setShadowWithRadius(UIView& view, CGFloat cornerRadius) {
    setShadowWithCornerRadiusShadowRadiusShadowOffset(view, cornerRadius, 3.0, CGSize{0, 0});
}

std::shared_ptr<UIView> ViewFromXib(rt::ReceivingClass cls) {
    if (!cls) return nullptr;
    // The file is looked up by the runtime name of the class, which may differ from its C++ name.
    auto nib = UINib::nibWithNibNameBundle(cls->name, NSBundle::bundleWithPath(NSString_URLEncode::getBundlePath()));
    if (!nib) return nullptr;
    Value objects = nib->instantiateWithOwnerOptions(Value(), Value());
    // The count is checked before the index below, which has no last element to reach in an empty
    // array.
    if (!objects.isArray() || objects.count() == 0) return nullptr;
    return objects[objects.count() - 1].as<UIView>();
}

}  // namespace UIView_Extension

namespace UIView_LabelHeight {
CGFloat getLabelHeightByWidthTitleFont(CGFloat width, const Value& text, const std::shared_ptr<UIFont>& font) {
    auto label = makeView<UILabel>(CGRectMake(0, 0, width, 0));
    label->setText(text);
    label->setFont(font);
    // Zero means no line limit, so the text wraps at the given width. Text, font and this limit
    // must be set before sizeToFit measures them.
    label->setNumberOfLines(0);
    label->sizeToFit();
    return label->frame().size.height;
}
}  // namespace UIView_LabelHeight
