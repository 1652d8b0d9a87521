/*
 * Reads and writes single parts of a view's frame. Getters pick a field out of frame(), and the
 * setters all go through one helper that takes a copy of the frame, edits it and stores it back
 * with setFrame.
 */
#include "uikit/widgets/UIView+ZQExtension.h"

namespace UIView_ZQExtension {
namespace {
// The edit gets the copy by reference and changes just its own field. Each call is one full
// setFrame, so setting x and then y sets two frames where the origin setter sets one.
template <class Edit>
void editFrame(UIView& view, Edit edit) {
    CGRect frame = view.frame();
    edit(frame);
    view.setFrame(frame);
}
}  // namespace

CGFloat ZQ_x(const UIView& view) { return view.frame().origin.x; }
void setZQ_x(UIView& view, CGFloat x) {
    editFrame(view, [&](CGRect& f) { f.origin.x = x; });
}
CGFloat ZQ_y(const UIView& view) { return view.frame().origin.y; }
void setZQ_y(UIView& view, CGFloat y) {
    editFrame(view, [&](CGRect& f) { f.origin.y = y; });
}
CGFloat ZQ_w(const UIView& view) { return view.frame().size.width; }
void setZQ_w(UIView& view, CGFloat width) {
    editFrame(view, [&](CGRect& f) { f.size.width = width; });
}
CGFloat ZQ_h(const UIView& view) { return view.frame().size.height; }
void setZQ_h(UIView& view, CGFloat height) {
    editFrame(view, [&](CGRect& f) { f.size.height = height; });
}
CGSize ZQ_size(const UIView& view) { return view.frame().size; }
void setZQ_size(UIView& view, CGSize size) {
    editFrame(view, [&](CGRect& f) { f.size = size; });
}
CGPoint ZQ_origin(const UIView& view) { return view.frame().origin; }
void setZQ_origin(UIView& view, CGPoint origin) {
    editFrame(view, [&](CGRect& f) { f.origin = origin; });
}

}  // namespace UIView_ZQExtension
