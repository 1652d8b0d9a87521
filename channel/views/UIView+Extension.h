// UIView(Extension) and UIView(LabelHeight): frame and layer conveniences for
// every view. Each frame setter replaces one part of the frame (or of the
// centre) and keeps the rest; `right` and `bottom` move the view so that
// that edge lands on the value, keeping the size.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/runtime/Object.h"

class UIView;

namespace UIView_Extension {

CGFloat x(const UIView& view);
void setX(UIView& view, CGFloat value);
CGFloat y(const UIView& view);
void setY(UIView& view, CGFloat value);
CGFloat centerX(const UIView& view);
void setCenterX(UIView& view, CGFloat value);
CGFloat centerY(const UIView& view);
void setCenterY(UIView& view, CGFloat value);
CGFloat width(const UIView& view);
void setWidth(UIView& view, CGFloat value);
CGFloat height(const UIView& view);
void setHeight(UIView& view, CGFloat value);
CGSize size(const UIView& view);
void setSize(UIView& view, CGSize value);
CGPoint origin(const UIView& view);
void setOrigin(UIView& view, CGPoint value);
inline CGFloat left(const UIView& view) { return x(view); }
inline void setLeft(UIView& view, CGFloat value) { setX(view, value); }
inline CGFloat top(const UIView& view) { return y(view); }
inline void setTop(UIView& view, CGFloat value) { setY(view, value); }
CGFloat right(const UIView& view);
void setRight(UIView& view, CGFloat value);
CGFloat bottom(const UIView& view);
void setBottom(UIView& view, CGFloat value);

void setLayerBorderWidthBorderColor(UIView& view, CGFloat width, const std::shared_ptr<UIColor>& color);
// Corner radius, and clipping to the bounds.
void setLayerCornerRadius(UIView& view, CGFloat radius);
// Masks the layer with the current bounds rounded at `corners` (UIRectCorner
// bits); later size changes do not update the mask.
void setCornerRadiusCorners(UIView& view, CGFloat radius, unsigned corners);
// A light grey shadow (230/255), no clipping, shadow radius 3, corner radius 5, no offset, opacity 0.9.
void setShadow(UIView& view);
void setShadowWithCornerRadiusShadowRadiusShadowOffset(UIView& view, CGFloat cornerRadius, CGFloat shadowRadius,
                                                       CGSize offset);
// The call above with shadow radius 3 and no offset.
void setShadowWithRadius(UIView& view, CGFloat cornerRadius);

// The nib named after the class from the SDK bundle (getBundlePath), made
// with no owner: its last top-level object when that is a view (of `cls` or
// any other class), else null. A missing or broken nib gives null.
std::shared_ptr<UIView> ViewFromXib(rt::ReceivingClass cls);

}  // namespace UIView_Extension

namespace UIView_LabelHeight {
// The height of a label `width` wide holding `text` in `font` on any number
// of lines, once sized to fit.
CGFloat getLabelHeightByWidthTitleFont(CGFloat width, const Value& text, const std::shared_ptr<UIFont>& font);
}  // namespace UIView_LabelHeight
