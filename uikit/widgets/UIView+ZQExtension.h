// Frame accessors on every view: each reads or replaces one part of the
// view's frame and keeps the rest (the refresh kit lays itself out with
// them).
//
// Main thread only.
#pragma once

#include "platform/ui/UIView.h"

namespace UIView_ZQExtension {
CGFloat ZQ_x(const UIView& view);
void setZQ_x(UIView& view, CGFloat x);
CGFloat ZQ_y(const UIView& view);
void setZQ_y(UIView& view, CGFloat y);
CGFloat ZQ_w(const UIView& view);
void setZQ_w(UIView& view, CGFloat width);
CGFloat ZQ_h(const UIView& view);
void setZQ_h(UIView& view, CGFloat height);
CGSize ZQ_size(const UIView& view);
void setZQ_size(UIView& view, CGSize size);
CGPoint ZQ_origin(const UIView& view);
void setZQ_origin(UIView& view, CGPoint origin);
}  // namespace UIView_ZQExtension
