/*
 * Raises a scroll view's bottom inset by the height the keyboard covers and lowers it again when
 * the keyboard goes. avoidKeyboard ties a follower object to the scroll view; each frame
 * notification then makes the follower measure the overlap, adjust the inset, correct the offset
 * and bring the focused view into sight. The follower's record of what it added is what
 * keyboardOverlap reports.
 */
#include "channel/views/UIScrollView+ZQKeyboard.h"

#include <algorithm>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/ui/UIResponder.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"

namespace {

// The address of the static serves as the key, so its value does not matter and no other key can
// equal it.
const void* followerKey() {
    static const char key = 0;
    return &key;
}

// Kept on the scroll view: what the keyboard added to its inset.
class KeyboardFollower : public NSObject {
    RT_CLASS(KeyboardFollower, NSObject)

public:
    // Weak because the scroll view holds this object as an associated value; a strong pointer back
    // would keep both alive for good.
    std::weak_ptr<UIScrollView> scrollView;
    CGRect keyboard{};  // on screen; empty while down
    double added = 0;   // added to the bottom inset

    // For a view shown from y 100 to 700, a keyboard top at 500 gives 200. A top at 50 is raised
    // to the view's own 100 and gives 600, the whole height; a top at 800 gives 0.
    double overlap() const {
        auto scroll = scrollView.lock();
        if (!scroll || keyboard.size.height <= 0 || !scroll->window()) return 0;
        const CGRect shown = scroll->convertRectToView(scroll->bounds(), nullptr);
        return std::max<double>(0, CGRectGetMaxY(shown) - std::max(keyboard.origin.y, shown.origin.y));
    }

    void keyboardMoved(const NSNotification& note) {
        auto scroll = scrollView.lock();
        if (!scroll) return;
        keyboard = NSValue_UIGeometry::CGRectValue(note.userInfo[Value(UIKeyboardFrameEndUserInfoKey)]);
        if (keyboard.origin.y >= CGRectGetMaxY(UIScreen::mainScreen()->bounds())) keyboard = CGRectZero;  // going down
        const double now = overlap();
        UIEdgeInsets inset = scroll->contentInset();
        // Only the difference is applied, so the bottom inset set by others survives: with 20 of
        // their own, an overlap of 200 makes 220, a change to 250 makes 270, and hiding returns it
        // to 20.
        inset.bottom += now - added;
        added = now;
        scroll->setContentInset(inset);
        const CGPoint offset = scroll->contentOffset();
        const CGPoint highest = scroll->maximumContentOffset();
        // A smaller inset can leave the view scrolled past its new end, so it is pulled back. The
        // lower bound -inset.top keeps content shorter than the view resting at its top.
        if (offset.y > highest.y) scroll->setContentOffset({offset.x, std::max(highest.y, -inset.top)});
        if (now > 0) showFirstResponder(*scroll);
    }

    static void showFirstResponder(UIScrollView& scroll) {
        auto view = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
        // The focused view may belong to another part of the screen, in which case this scroll
        // view stays where it is.
        if (!view || !view->isDescendantOfView(&scroll)) return;
        scroll.scrollRectToVisibleAnimated(view->convertRectToView(view->bounds(), &scroll), false);
    }
};

}  // namespace

RT_REGISTER(KeyboardFollower);

void UIScrollView_ZQKeyboard::avoidKeyboard(const std::shared_ptr<UIScrollView>& scrollView) {
    // A second call for the same view changes nothing; two followers would each add the overlap to
    // the inset.
    if (!scrollView || scrollView->associatedValue(followerKey()).as<KeyboardFollower>()) return;
    auto follower = make<KeyboardFollower>();
    follower->scrollView = scrollView;
    scrollView->setAssociatedValue(followerKey(), Value(follower));
    // The block captures the follower weakly, so it does not keep it alive, and a notification
    // that comes after its end is ignored.
    std::weak_ptr<KeyboardFollower> weak = follower;
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        follower,
        [weak](const NSNotification& note) {
            if (auto me = weak.lock()) me->keyboardMoved(note);
        },
        UIKeyboardWillChangeFrameNotification);
}

double UIScrollView_ZQKeyboard::keyboardOverlap(const UIScrollView& scrollView) {
    auto follower = scrollView.associatedValue(followerKey()).as<KeyboardFollower>();
    return follower ? follower->added : 0;
}
