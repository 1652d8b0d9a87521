// ZQSuPages: how the user centre makes its pages: a scene of the storyboard
// "ZQSuTabBarVC" in the SDK bundle, a page class by its name, or, for a page
// this build does not have yet, a plain white placeholder page (so that a
// tab or a push still shows something and can be left); where a page's list
// goes between its bars; and what a refusal says.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIViewController.h"

namespace ZQSuPages {

// The centre's storyboard (null when the bundle has none).
std::shared_ptr<UIStoryboard> storyboard();
// A new page of the class `name` (a class of this library, or below it),
// initialised; a placeholder when there is no such class.
std::shared_ptr<UIViewController> pageNamed(const std::string& name);
// A plain white page.
std::shared_ptr<UIViewController> placeholderPage();
// The storyboard's scene `identifier`, else pageNamed(identifier).
std::shared_ptr<UIViewController> storyboardPage(const std::string& identifier);
// True for a placeholder page (one of no class of its own).
bool isPlaceholder(const std::shared_ptr<UIViewController>& page);
// The part of the page's view between the bars as they are laid out now, in
// the view's coordinates: from under its navigation bar (when shown in the
// page's window) to the top of its tab bar (when shown over the view), else
// to the view's bottom above the home indicator's band (its bottom safe-area
// inset). So a page fits either orientation and any device without
// measuring bar heights of its own. The view's bounds when it is in no
// window yet.
CGRect roomUnderBars(UIViewController& page);
// While the keyboard is up, the scroll view's bottom content inset is as deep
// as the keyboard reaches into it (0 again when it goes down), so that the
// player can drag every control of the page above the keyboard; and when
// the keyboard comes up, the content scrolls so that the view `keep` answers
// (when it answers one inside the scroll view) ends above the keyboard, as
// far as its top stays in sight. The page observes the keyboard for its own
// lifetime (it is held weakly).
void scrollAboveKeyboard(const std::shared_ptr<UIViewController>& page, const std::shared_ptr<UIScrollView>& scroll,
                         std::function<std::shared_ptr<UIView>()> keep = nullptr);
// The first responder when it lies in `view` (a field being typed into), else null.
std::shared_ptr<UIView> firstResponderIn(const std::shared_ptr<UIView>& view);
// What a refusing reply says to the player: its `key` ("b") as text, or
// "服务器错误" when it says nothing (or is no dictionary), so that a refusal
// is never silent.
Value refusalMessage(const Value& reply, const char* key = "b");

}  // namespace ZQSuPages
