// LandscapeTestSupport: the landscape table's checks (test code only). The
// game is held in landscape, so every screen and dialog is checked as the
// player holds it, on both device profiles:
//
//  - holdInLandscape(profile): the profile's insets (none; or the notch with
//    the home indicator), the main screen turned to landscape and the shown
//    windows as large as it.
//  - LandscapeChecks, on a TouchDriver:
//    reachable(control)  the control is dragged into sight through the
//                        scroll views around it (never scrolled by code),
//                        then lies wholly on the screen, uncut by its
//                        clipping ancestors, clear of every obstacle, and a
//                        tap at its centre reaches it;
//    everyRowReachable   the same for each row of a list, dragged to in turn
//                        (a row may run under the notch's strips, as lists
//                        run edge to edge; the row's controls may not; no
//                        row may rest in the home indicator's band);
//    hasRoom(list)       with the keyboard down the list shows most of the
//                        room between the bar above it and what lies below
//                        it, at least one whole row, two where a row is less
//                        than half that room (a list carried by a scroll
//                        view counts what it shows once that has scrolled);
//    keyboardUpFor       a tap on the field brings the keyboard up and the
//                        field stays clear of it;
//    inside(view, page)  the view lies wholly inside the page on the screen;
//    reachableWithKeyboard  reachable, with the keyboard up before and
//                        still up after the drags that brought it in;
//    bandUnderBar        how far below the bar above it a view starts;
//    bandOverBottom      how far above the bar or the home indicator below
//                        it a view ends.
//    Obstacles are the shown navigation and tab bars drawn in front of the
//    view (not a bar it belongs to), the keyboard (unless the view is in it),
//    the notch's side strips, the home indicator's band along the screen's
//    bottom (its safe-area inset), and the controls that float over a scroll view
//    the view lies in (drawn in front of it in its window, not carried by
//    that scroll view's content): such a control stands wherever the player
//    can scroll the view under it.
//
// The checks answer ::testing::AssertionResult, so that a table of cases
// reports each failure with what stood in the way.
//
// Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/device/DeviceProfile.h"
#include "platform/ui/NSIndexPath.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIUpdateCycle.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace landscape_test {

// The two phones the game is held on.
enum class Profile {
    Plain,    // no insets: no notch, no home indicator
    Notched,  // the notch (47-point strips at both sides in landscape) and the home indicator
};
inline const Profile kProfiles[] = {Profile::Plain, Profile::Notched};
inline std::string nameOf(Profile profile) { return profile == Profile::Plain ? "Plain" : "Notched"; }
inline void PrintTo(Profile profile, std::ostream* out) { *out << nameOf(profile); }

// The profile's insets, the main screen in landscape, and the application's
// shown windows (not the keyboard's) as large as the screen.
inline void holdInLandscape(Profile profile) {
    const double top = profile == Profile::Plain ? 20 : 47, bottom = profile == Profile::Plain ? 0 : 34;
    DeviceProfile::shared()->setValue(
        "safeAreaInsets", Value::dictionary({{"top", top}, {"left", 0.0}, {"bottom", bottom}, {"right", 0.0}}));
    auto screen = UIScreen::mainScreen();
    screen->reloadFromDeviceProfile();
    screen->setInterfaceOrientation(UIInterfaceOrientationLandscapeRight);
    for (const auto& window : UIApplication::sharedApplication()->windows())
        if (!std::dynamic_pointer_cast<UIKeyboardWindow>(window)) window->setFrame(screen->bounds());
    UIUpdateCycle::runPass();
}

// Something that covers part of the screen.
struct Obstacle {
    std::string what;
    CGRect frame;
};

inline std::string rectText(CGRect r) {
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g x %g)", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return text;
}

// A view's rectangle on the screen (null when it is in no window).
inline CGRect onScreen(const UIView& view, CGRect rect) {
    auto window = view.window();
    if (!window) return CGRectNull;
    return CGRectApplyAffineTransform(view.convertRectToView(rect, window.get()),
                                      window->layer()->transformToSuperlayer());
}
inline CGRect onScreen(const std::shared_ptr<UIView>& view) {
    return view ? onScreen(*view, view->bounds()) : CGRectNull;
}

// The view named for a failure: its class, what it shows or its identifier,
// and where it lies.
inline std::string describe(const std::shared_ptr<UIView>& view) {
    if (!view) return "(no view)";
    std::string text = view->getClass()->name;
    const auto texts = view->shownTexts();
    if (!texts.empty() && !texts.front().empty()) text += " \"" + texts.front() + "\"";
    else if (view->accessibilityIdentifier().isString()) text += " #" + view->accessibilityIdentifier().str();
    return text + " at " + rectText(onScreen(view));
}

// Whether the view and all its ancestors show.
inline bool isShown(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview().get())
        if (v->isHidden() || v->layer()->opacity() < 0.01f) return false;
    return view.window() != nullptr;
}

// Whether `a` is drawn in front of `b`: in a later window (the application's
// windows go back to front), or later among the subviews of the nearest
// view that holds both; a view is drawn in front of its ancestors.
inline bool drawnInFront(const UIView& a, const UIView& b) {
    auto windowA = a.window(), windowB = b.window();
    if (!windowA || !windowB) return false;
    if (windowA != windowB) {
        const auto windows = UIApplication::sharedApplication()->windows();
        const auto ia = std::find(windows.begin(), windows.end(), windowA);
        const auto ib = std::find(windows.begin(), windows.end(), windowB);
        return ia > ib;
    }
    std::vector<const UIView*> pathA, pathB;  // from the window down
    for (const UIView* v = &a; v; v = v->superview().get()) pathA.insert(pathA.begin(), v);
    for (const UIView* v = &b; v; v = v->superview().get()) pathB.insert(pathB.begin(), v);
    size_t common = 0;
    while (common < pathA.size() && common < pathB.size() && pathA[common] == pathB[common]) ++common;
    if (common == pathA.size()) return false;  // a holds b
    if (common == pathB.size()) return true;   // b holds a
    const auto siblings = pathA[common - 1]->subviews();
    auto index = [&](const UIView* v) {
        return std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == v; });
    };
    return index(pathA[common]) > index(pathB[common]);
}

class LandscapeChecks {
public:
    explicit LandscapeChecks(TouchDriver& driver) : driver_(driver) {}

    // What must not cover the view (see the file's comment); the notch's
    // strips only when asked (a list's rows may run under them, their
    // controls may not), the home indicator's band always.
    std::vector<Obstacle> obstaclesFor(const std::shared_ptr<UIView>& view, bool strips = true) const {
        std::vector<Obstacle> out;
        for (const auto& bar : shownBars())
            if (bar != view && !view->isDescendantOfView(bar.get()) && drawnInFront(*bar, *view))
                out.push_back({describe(bar), onScreen(bar)});
        if (UIKeyboardManager::isShown() && !std::dynamic_pointer_cast<UIKeyboardWindow>(view->window())) {
            const CGRect keyboard = UIKeyboardManager::frame();
            if (!CGRectIsEmpty(keyboard)) out.push_back({"the keyboard at " + rectText(keyboard), keyboard});
        }
        addFloatingControls(view, out);
        const CGRect screen = UIScreen::mainScreen()->bounds();
        const UIEdgeInsets insets = UIScreen::mainScreen()->safeAreaInsets();
        // A touch there goes to the system's home gesture: nothing rests in it.
        if (insets.bottom > 0)
            out.push_back({"the home indicator's band",
                           CGRectMake(0, screen.size.height - insets.bottom, screen.size.width, insets.bottom)});
        if (!strips) return out;
        if (insets.left > 0)
            out.push_back({"the notch's left strip", CGRectMake(0, 0, insets.left, screen.size.height)});
        if (insets.right > 0)
            out.push_back({"the notch's right strip",
                           CGRectMake(screen.size.width - insets.right, 0, insets.right, screen.size.height)});
        return out;
    }

    // The view as it lies now (no drags): wholly on the screen, not cut by a
    // clipping ancestor, clear of every obstacle.
    ::testing::AssertionResult clear(const std::shared_ptr<UIView>& view, bool strips = true) const {
        if (!view) return ::testing::AssertionFailure() << "no view";
        UIUpdateCycle::runPass();
        if (!isShown(*view)) return ::testing::AssertionFailure() << describe(view) << " is not shown";
        const CGRect frame = onScreen(view);
        const CGRect screen = UIScreen::mainScreen()->bounds();
        if (!CGRectContainsRect(CGRectInset(screen, -0.5, -0.5), frame))
            return ::testing::AssertionFailure() << describe(view) << " reaches off the screen " << rectText(screen);
        for (auto v = view->superview(); v; v = v->superview()) {
            if (!v->clipsToBounds()) continue;
            if (!CGRectContainsRect(CGRectInset(onScreen(v), -0.5, -0.5), frame))
                return ::testing::AssertionFailure() << describe(view) << " is cut off by " << describe(v);
        }
        for (const auto& obstacle : obstaclesFor(view, strips)) {
            const CGRect overlap = CGRectIntersection(frame, obstacle.frame);
            if (!CGRectIsNull(overlap) && overlap.size.width > 0.5 && overlap.size.height > 0.5)
                return ::testing::AssertionFailure() << describe(view) << " lies under " << obstacle.what;
        }
        return ::testing::AssertionSuccess();
    }

    // The view lies wholly inside `page` on the screen (a page's content
    // within its page, not wider than it).
    ::testing::AssertionResult inside(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& page) const {
        if (!view || !page) return ::testing::AssertionFailure() << "no view";
        UIUpdateCycle::runPass();
        if (!CGRectContainsRect(CGRectInset(onScreen(page), -0.5, -0.5), onScreen(view)))
            return ::testing::AssertionFailure() << describe(view) << " reaches out of " << describe(page);
        return ::testing::AssertionSuccess();
    }

    // The control as the player reaches it: dragged into sight, then clear,
    // and a tap at its centre reaches it.
    ::testing::AssertionResult reachable(const std::shared_ptr<UIView>& control) {
        if (!control) return ::testing::AssertionFailure() << "no control";
        if (auto dragged = driver_.dragIntoSight(control); !dragged)
            return ::testing::AssertionFailure() << dragged.reason;
        dragAboveBand(control);
        if (auto c = clear(control); !c) return c;
        if (auto reached = driver_.reach(control); !reached)
            return ::testing::AssertionFailure() << describe(control) << ": " << reached.reason;
        return ::testing::AssertionSuccess();
    }

    // Each row (table) or item (collection) in turn, at most `most`: dragged
    // into sight, clear (it may run under the notch's strips) and reached by
    // a tap; and each of the row's controls (`controlsOf`, when given) clear,
    // strips included, and reached.
    using ControlsOf = std::function<std::vector<std::shared_ptr<UIView>>(const std::shared_ptr<UIView>& row)>;
    ::testing::AssertionResult everyRowReachable(const std::shared_ptr<UIScrollView>& list, size_t most = 60,
                                                 const ControlsOf& controlsOf = nullptr) {
        if (!list) return ::testing::AssertionFailure() << "no list";
        const auto paths = rowsOf(*list, most);
        if (paths.empty()) return ::testing::AssertionFailure() << describe(list) << " shows no rows";
        for (const auto& path : paths) {
            const std::string row = "row " + std::to_string(path->row()) + " of section " +
                                    std::to_string(path->section()) + " of " + describe(list);
            if (auto dragged = driver_.dragRectIntoSight(list, rectOf(*list, path)); !dragged)
                return ::testing::AssertionFailure() << row << ": " << dragged.reason;
            auto cell = cellOf(*list, path);
            if (!cell) return ::testing::AssertionFailure() << row << " is not made while it shows";
            // A row sized by its content may come out taller than estimated.
            if (auto dragged = driver_.dragIntoSight(cell); !dragged)
                return ::testing::AssertionFailure() << row << ": " << dragged.reason;
            dragAboveBand(cell);
            if (auto c = clear(cell, false); !c) return ::testing::AssertionFailure() << row << ": " << c.message();
            if (auto reached = driver_.reach(cell); !reached)
                return ::testing::AssertionFailure() << row << ": " << reached.reason;
            if (!controlsOf) continue;
            for (const auto& control : controlsOf(cell)) {
                if (auto c = clear(control); !c) return ::testing::AssertionFailure() << row << ": " << c.message();
                if (auto reached = driver_.reach(control); !reached)
                    return ::testing::AssertionFailure() << row << ": " << reached.reason;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // With the keyboard down: the list shows more than half of its room (from
    // the bar above it, else the screen's top, to `below`, else the bar below
    // it, else the screen's bottom), and enough of it for one whole row, two
    // where a row is less than half the room.
    ::testing::AssertionResult hasRoom(const std::shared_ptr<UIScrollView>& list,
                                       const std::shared_ptr<UIView>& below = nullptr) const {
        if (!list) return ::testing::AssertionFailure() << "no list";
        UIUpdateCycle::runPass();
        if (!isShown(*list)) return ::testing::AssertionFailure() << describe(list) << " is not shown";
        const CGRect shown = visiblePart(list);
        const CGFloat top = barEdgeAbove(list), bottom = below ? CGRectGetMinY(onScreen(below)) : barEdgeBelow(list);
        const CGFloat room = bottom - top;
        CGFloat showing = std::min(CGRectGetMaxY(shown), bottom) - std::max(CGRectGetMinY(shown), top);
        // A list carried by a scroll view (on a card under a header) gets
        // what that scroll view shows once it has scrolled the header away.
        for (auto v = list->superview(); v; v = v->superview()) {
            auto outer = std::dynamic_pointer_cast<UIScrollView>(v);
            if (!outer || outer->contentSize().height <= outer->bounds().size.height + 0.5) continue;
            const CGRect o = visiblePart(outer);
            const CGFloat reach = std::min(CGRectGetMaxY(o), bottom) - std::max(CGRectGetMinY(o), top);
            showing = std::max(showing, std::min(list->bounds().size.height, reach));
            break;
        }
        if (showing <= room / 2)
            return ::testing::AssertionFailure() << describe(list) << " shows " << showing << " of the " << room
                                                 << " points between " << top << " and " << bottom;
        const auto paths = rowsOf(*list, 1);
        if (paths.empty()) return ::testing::AssertionSuccess();
        const CGFloat row = rectOf(*list, paths.front()).size.height;
        const CGFloat needed = row < room / 2 ? 2 * row : row;
        if (showing < needed - 0.5)
            return ::testing::AssertionFailure() << describe(list) << " shows " << showing << " points, less than "
                                                 << (row < room / 2 ? "two rows" : "one row") << " of " << row;
        return ::testing::AssertionSuccess();
    }

    // A tap on the field (dragged into sight first) brings the keyboard up,
    // and the field is clear of it.
    ::testing::AssertionResult keyboardUpFor(const std::shared_ptr<UIView>& field) {
        if (auto r = reachable(field); !r) return r;
        if (auto tapped = driver_.tap(field); !tapped) return ::testing::AssertionFailure() << tapped.reason;
        driver_.wait(UIKeyboardManager::kAnimationDuration + 0.05);
        UIUpdateCycle::runPass();
        if (!UIKeyboardManager::isShown())
            return ::testing::AssertionFailure() << "a tap on " << describe(field) << " brought no keyboard up";
        return clear(field);
    }

    // With the keyboard up: the control is reachable, and the drags that
    // brought it into sight left the keyboard up.
    ::testing::AssertionResult reachableWithKeyboard(const std::shared_ptr<UIView>& control) {
        if (!UIKeyboardManager::isShown())
            return ::testing::AssertionFailure()
                   << "the keyboard is down before " << describe(control) << " is reached";
        if (auto r = reachable(control); !r) return r;
        if (!UIKeyboardManager::isShown())
            return ::testing::AssertionFailure() << "the keyboard went down on the way to " << describe(control);
        return ::testing::AssertionSuccess();
    }

    // How far below the bar above it (else the screen's top) the view starts.
    CGFloat bandUnderBar(const std::shared_ptr<UIView>& view) const {
        UIUpdateCycle::runPass();
        return CGRectGetMinY(onScreen(view)) - barEdgeAbove(view);
    }
    // How far above what lies below it the view ends: the bar below it, else
    // the screen's bottom less the home indicator's inset (a bar at the
    // bottom of a page sits on either).
    CGFloat bandOverBottom(const std::shared_ptr<UIView>& view) const {
        UIUpdateCycle::runPass();
        const CGFloat screenBottom =
            UIScreen::mainScreen()->bounds().size.height - UIScreen::mainScreen()->safeAreaInsets().bottom;
        return std::min(barEdgeBelow(view), screenBottom) - CGRectGetMaxY(onScreen(view));
    }

    // The part of the view inside its clipping ancestors and the screen.
    static CGRect visiblePart(const std::shared_ptr<UIView>& view) {
        CGRect r = CGRectIntersection(onScreen(view), UIScreen::mainScreen()->bounds());
        for (auto v = view->superview(); v; v = v->superview())
            if (v->clipsToBounds()) r = CGRectIntersection(r, onScreen(v));
        return r;
    }

    // The shown navigation and tab bars of the application's windows.
    static std::vector<std::shared_ptr<UIView>> shownBars() {
        std::vector<std::shared_ptr<UIView>> bars;
        std::function<void(const std::shared_ptr<UIView>&)> walk = [&](const std::shared_ptr<UIView>& v) {
            if (v->isHidden() || v->layer()->opacity() < 0.01f) return;
            if (std::dynamic_pointer_cast<UINavigationBar>(v) || std::dynamic_pointer_cast<UITabBar>(v)) {
                if (!CGRectIsEmpty(CGRectIntersection(onScreen(v), UIScreen::mainScreen()->bounds())))
                    bars.push_back(v);
                return;
            }
            for (const auto& sub : v->subviews()) walk(sub);
        };
        for (const auto& window : UIApplication::sharedApplication()->windows())
            if (!window->isHidden()) walk(window);
        return bars;
    }

private:
    // A touch in the home indicator's band still lands, so a drag into sight
    // may leave the view resting in it: the player drags the scroll view
    // around it on until the view ends above the band, as far as the
    // content goes (what is left in the band, clear() names).
    void dragAboveBand(const std::shared_ptr<UIView>& view) {
        const CGFloat inset = UIScreen::mainScreen()->safeAreaInsets().bottom;
        if (inset <= 0) return;
        UIUpdateCycle::runPass();
        const CGFloat bandTop = UIScreen::mainScreen()->bounds().size.height - inset;
        if (CGRectGetMaxY(onScreen(view)) <= bandTop + 0.5) return;
        for (auto v = view->superview(); v; v = v->superview()) {
            auto scroll = std::dynamic_pointer_cast<UIScrollView>(v);
            if (!scroll || !scroll->isScrollEnabled() ||
                scroll->maximumContentOffset().y <= scroll->minimumContentOffset().y + 0.5)
                continue;
            // Brought into sight with this much more below it, it ends at the band's top.
            const CGFloat depth = CGRectGetMaxY(visiblePart(scroll)) - bandTop;
            if (depth <= 0) return;
            CGRect wanted = view->convertRectToView(view->bounds(), scroll.get());
            wanted.size.height += depth;
            driver_.dragRectIntoSight(scroll, wanted);
            return;
        }
    }

    // The shown controls of the window that take touches, outside the bars
    // (obstacles of their own).
    static std::vector<std::shared_ptr<UIView>> shownControls(const std::shared_ptr<UIView>& root) {
        std::vector<std::shared_ptr<UIView>> controls;
        std::function<void(const std::shared_ptr<UIView>&)> walk = [&](const std::shared_ptr<UIView>& v) {
            if (v->isHidden() || v->layer()->opacity() < 0.01f || !v->userInteractionEnabled()) return;
            if (std::dynamic_pointer_cast<UINavigationBar>(v) || std::dynamic_pointer_cast<UITabBar>(v)) return;
            if (std::dynamic_pointer_cast<UIControl>(v)) {
                controls.push_back(v);
                return;
            }
            for (const auto& sub : v->subviews()) walk(sub);
        };
        walk(root);
        return controls;
    }

    // Each control floating over a scroll view around the view, stretched
    // along the scroll view's axes by as far as its content can still move
    // either way: where the view comes to lie under it when scrolled.
    static void addFloatingControls(const std::shared_ptr<UIView>& view, std::vector<Obstacle>& out) {
        auto window = view->window();
        if (!window) return;
        const auto controls = shownControls(window);
        for (auto v = view->superview(); v; v = v->superview()) {
            auto scroll = std::dynamic_pointer_cast<UIScrollView>(v);
            if (!scroll || !scroll->isScrollEnabled()) continue;
            const CGPoint now = scroll->contentOffset();
            const CGPoint lo = scroll->minimumContentOffset(), hi = scroll->maximumContentOffset();
            for (const auto& control : controls) {
                if (control == view || control->isDescendantOfView(scroll.get()) ||
                    view->isDescendantOfView(control.get()) || control->isDescendantOfView(view.get()) ||
                    !drawnInFront(*control, *view))
                    continue;
                CGRect over =
                    CGRectIntersection(control->convertRectToView(control->bounds(), scroll.get()), scroll->bounds());
                if (CGRectIsNull(over) || CGRectIsEmpty(over)) continue;
                // The content moving by d moves the view under a place d back.
                if (hi.y > lo.y) {
                    over.origin.y -= now.y - lo.y;
                    over.size.height += hi.y - lo.y;
                }
                if (hi.x > lo.x) {
                    over.origin.x -= now.x - lo.x;
                    over.size.width += hi.x - lo.x;
                }
                out.push_back(
                    {"the floating " + describe(control) + " over " + describe(scroll), onScreen(*scroll, over)});
            }
        }
    }

    // The lowest bottom of the bars in front of the view that lie above its
    // middle across its width; the top of its room.
    CGFloat barEdgeAbove(const std::shared_ptr<UIView>& view) const {
        const CGRect frame = onScreen(view);
        CGFloat edge = 0;
        for (const auto& bar : shownBars()) {
            const CGRect b = onScreen(bar);
            if (drawnInFront(*bar, *view) && overlapsAcross(b, frame) && CGRectGetMidY(b) < CGRectGetMidY(frame))
                edge = std::max(edge, CGRectGetMaxY(b));
        }
        return edge;
    }
    CGFloat barEdgeBelow(const std::shared_ptr<UIView>& view) const {
        const CGRect frame = onScreen(view);
        CGFloat edge = UIScreen::mainScreen()->bounds().size.height;
        for (const auto& bar : shownBars()) {
            const CGRect b = onScreen(bar);
            if (drawnInFront(*bar, *view) && overlapsAcross(b, frame) && CGRectGetMidY(b) > CGRectGetMidY(frame))
                edge = std::min(edge, CGRectGetMinY(b));
        }
        return edge;
    }
    static bool overlapsAcross(CGRect a, CGRect b) {
        return std::min(CGRectGetMaxX(a), CGRectGetMaxX(b)) - std::max(CGRectGetMinX(a), CGRectGetMinX(b)) > 0.5;
    }

    // The rows of a table or the items of a collection, in order, at most `most`.
    static std::vector<NSIndexPathRef> rowsOf(UIScrollView& list, size_t most) {
        std::vector<NSIndexPathRef> paths;
        if (auto table = dynamic_cast<UITableView*>(&list)) {
            for (int64_t s = 0; s < table->numberOfSections(); ++s)
                for (int64_t r = 0; r < table->numberOfRowsInSection(s) && paths.size() < most; ++r)
                    paths.push_back(NSIndexPath::indexPathForRowInSection(r, s));
        } else if (auto collection = dynamic_cast<UICollectionView*>(&list)) {
            for (int64_t s = 0; s < collection->numberOfSections(); ++s)
                for (int64_t i = 0; i < collection->numberOfItemsInSection(s) && paths.size() < most; ++i)
                    paths.push_back(NSIndexPath::indexPathForItemInSection(i, s));
        }
        return paths;
    }
    static CGRect rectOf(UIScrollView& list, const NSIndexPathRef& path) {
        if (auto table = dynamic_cast<UITableView*>(&list)) return table->rectForRowAtIndexPath(path);
        if (auto collection = dynamic_cast<UICollectionView*>(&list))
            if (auto attributes = collection->layoutAttributesForItemAtIndexPath(path)) return attributes->frame();
        return CGRectNull;
    }
    static std::shared_ptr<UIView> cellOf(UIScrollView& list, const NSIndexPathRef& path) {
        if (auto table = dynamic_cast<UITableView*>(&list)) return table->cellForRowAtIndexPath(path);
        if (auto collection = dynamic_cast<UICollectionView*>(&list)) return collection->cellForItemAtIndexPath(path);
        return nullptr;
    }

    TouchDriver& driver_;
};

}  // namespace landscape_test
