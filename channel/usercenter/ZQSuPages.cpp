/*
 * Makes the user centre's pages and fits their content between the bars and above the keyboard. A
 * page asked for by storyboard identifier is looked up as a scene, then as a class, and ends as a
 * white placeholder when neither is found. The layout functions compare the current frames of
 * views in one coordinate space and so need a window; without one they give the plain bounds or do
 * nothing.
 */
#include "channel/usercenter/ZQSuPages.h"

#include <algorithm>

#include "channel/core/NSString+URLEncode.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/Class.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIResponder.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

namespace ZQSuPages {

std::shared_ptr<UIStoryboard> storyboard() {
    return UIStoryboard::storyboardWithNameBundle("ZQSuTabBarVC",
                                                  NSBundle::bundleWithPath(NSString_URLEncode::getBundlePath()));
}

std::shared_ptr<UIViewController> pageNamed(const std::string& name) {
    if (Class cls = NSClassFromString(name)) {
        // A class that is no view controller fails the cast and ends in the placeholder as well.
        if (auto page = std::dynamic_pointer_cast<UIViewController>(cls->createInstance())) {
            page->init();
            return page;
        }
    }
    return placeholderPage();
}

std::shared_ptr<UIViewController> placeholderPage() {
    auto page = make<UIViewController>();
    page->init();
    page->view()->setBackgroundColor(UIColor::whiteColor());
    return page;
}

std::shared_ptr<UIViewController> storyboardPage(const std::string& identifier) {
    if (auto board = storyboard()) {
        const auto scenes = board->sceneIdentifiers();
        // Checked first because UIKit raises an exception for an identifier the storyboard lacks;
        // the binary search relies on the identifiers being sorted.
        if (std::binary_search(scenes.begin(), scenes.end(), identifier))
            if (auto page = board->instantiateViewControllerWithIdentifier(identifier)) return page;
    }
    return pageNamed(identifier);
}

bool isPlaceholder(const std::shared_ptr<UIViewController>& page) {
    // Compares the exact class, so a subclass does not count.
    return page && page->getClass() == UIViewController::staticClass();
}

Value refusalMessage(const Value& reply, const char* key) {
    const std::string said = reply.isDictionary() ? NSString_URLEncode::textString(reply[key]) : "";
    return Value(said.empty() ? "服务器错误" : said);
}

// Starts from the view's bounds and moves the two edges inwards, clamping each so that the height
// cannot become negative. With bounds from 0 to 800, a navigation bar ending at 91, an inset of 34
// and no tab bar, the room runs from 91 to 766, a height of 675.
CGRect roomUnderBars(UIViewController& page) {
    auto view = page.view();
    const CGRect bounds = view->bounds();
    CGFloat top = CGRectGetMinY(bounds), bottom = CGRectGetMaxY(bounds);
    auto window = view->window();
    if (!window) return bounds;
    if (auto navigation = page.navigationController(); navigation && !navigation->isNavigationBarHidden()) {
        auto bar = navigation->navigationBar();
        // A bar in another window, or in none, has no place in this view's coordinates.
        if (bar && !bar->isHidden() && bar->window() == window)
            top = std::clamp<CGFloat>(CGRectGetMaxY(bar->convertRectToView(bar->bounds(), view.get())), top, bottom);
    }
    // Nothing rests in the home indicator's band; the view's colour runs on into it.
    bottom = std::clamp<CGFloat>(bottom - view->safeAreaInsets().bottom, top, bottom);
    if (auto tabs = page.tabBarController()) {
        auto bar = tabs->tabBar();
        if (bar && !bar->isHidden() && bar->window() == window) {
            const CGRect frame = bar->convertRectToView(bar->bounds(), view.get());
            // The bottom already excludes the inset, so the clamp keeps whichever edge is higher;
            // a tab bar outside the view is ignored.
            if (CGRectIntersectsRect(frame, bounds)) bottom = std::clamp<CGFloat>(frame.origin.y, top, bottom);
        }
    }
    return CGRectMake(bounds.origin.x, top, bounds.size.width, bottom - top);
}

void scrollAboveKeyboard(const std::shared_ptr<UIViewController>& page, const std::shared_ptr<UIScrollView>& scroll,
                         std::function<std::shared_ptr<UIView>()> keep) {
    if (!page || !scroll) return;
    std::weak_ptr<UIScrollView> weak = scroll;
    auto follow = [weak, keep](const NSNotification& note) {
        auto scroll = weak.lock();
        auto window = scroll ? scroll->window() : nullptr;
        if (!window) return;
        CGFloat reach = 0;
        const bool up = note.name != UIKeyboardWillHideNotification && note.userInfo.isDictionary();
        if (up) {
            const CGRect keyboard = NSValue_UIGeometry::CGRectValue(note.userInfo[UIKeyboardFrameEndUserInfoKey]);
            // The keyboard's frame is in screen coordinates, so the scroll view's rectangle is
            // taken through the window and out of it before the two are compared. A scroll view
            // ending at 700 over a keyboard starting at 500 gives a reach of 200.
            const CGRect shown = CGRectApplyAffineTransform(scroll->convertRectToView(scroll->bounds(), window.get()),
                                                            window->layer()->transformToSuperlayer());
            if (!CGRectIsEmpty(keyboard)) reach = std::max<CGFloat>(0, CGRectGetMaxY(shown) - keyboard.origin.y);
        }
        UIEdgeInsets insets = scroll->contentInset();
        if (insets.bottom != reach) {
            insets.bottom = reach;
            scroll->setContentInset(insets);
        }
        auto kept = up && reach > 0 && keep ? keep() : nullptr;
        if (!kept || !kept->isDescendantOfView(scroll.get())) return;
        // Its bottom just above the keyboard, its top not above the view's.
        constexpr CGFloat kMargin = 8;
        const CGRect r = kept->convertRectToView(kept->bounds(), scroll.get());
        const CGFloat visible = scroll->bounds().size.height - reach;
        const CGFloat most = std::max<CGFloat>(0, scroll->contentSize().height + reach - scroll->bounds().size.height);
        // With a height of 600, a reach of 200 and a content height of 600, 400 stays visible; a
        // field from 450 to 490 asks for 490 + 8 - 400 = 98, within the limit of 200. For a field
        // taller than the visible part, the second term is the smaller one and keeps its top in
        // sight.
        const CGFloat y =
            std::clamp<CGFloat>(std::min(CGRectGetMaxY(r) + kMargin - visible, CGRectGetMinY(r) - kMargin), 0, most);
        // Scrolls further down but not back, so content that is already far enough stays put.
        if (y > scroll->contentOffset().y) scroll->setContentOffset(CGPointMake(scroll->contentOffset().x, y));
    };
    auto center = NSNotificationCenter::defaultCenter();
    for (const char* name :
         {UIKeyboardWillShowNotification, UIKeyboardWillChangeFrameNotification, UIKeyboardWillHideNotification})
        center->addObserverSelectorNameObject(page, follow, name);
}

std::shared_ptr<UIView> firstResponderIn(const std::shared_ptr<UIView>& view) {
    auto responder = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
    return responder && view && responder->isDescendantOfView(view.get()) ? responder : nullptr;
}

}  // namespace ZQSuPages
