// UIScrollView(ZQKeyboard): a scroll view that makes room for the keyboard,
// for the screens whose forms the keyboard would cover on a landscape
// screen (a card taller than the room above the keyboard).
//
// While the keyboard is up, the scroll view's bottom inset grows by the part
// of the scroll view the keyboard covers, so a drag brings what lies behind
// the keyboard above it; a first responder inside the scroll view is
// scrolled into the room above the keyboard when the keyboard comes up or
// moves to another field. When the keyboard goes down the inset is what it
// was before and the offset falls back inside the content.
//
// Main thread only.
#pragma once

#include <memory>

class UIScrollView;

namespace UIScrollView_ZQKeyboard {

// Starts following the keyboard (again: nothing more). The scroll view is
// held weakly; the following ends with it.
void avoidKeyboard(const std::shared_ptr<UIScrollView>& scrollView);
// The part of the scroll view the keyboard covers now (0 when it is down).
double keyboardOverlap(const UIScrollView& scrollView);

}  // namespace UIScrollView_ZQKeyboard
