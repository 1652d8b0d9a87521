/*
 * Keeps a bar of segment buttons and a horizontally paging scroll view on one shared index: child
 * i lies at x = i * width, and its button carries tag 10 + i. A tap selects the button and
 * animates the offset; when a move ends, the child resting there is loaded if needed and its
 * button selected. Each layout pass places the bar before the pages, whose frame is worked out
 * from where the bar is. The views are built on first use and then reused.
 */
#include "channel/usercenter/ZQSegmentPagerVC.h"

#include <algorithm>
#include <cmath>

#include "channel/core/ShareVale.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/usercenter/ZQSuTabBarVC.h"
#include "platform/device/DeviceProfile.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIWindow.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"

CGRect ZQSegmentPagerVC::barFrame(CGFloat viewWidth, CGFloat y) const {
    return CGRectMake(32, y, viewWidth - 64, kBarHeight);
}

void ZQSegmentPagerVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    navigationItem()->setTitle(Value(pageTitle()));
    auto back = make<UIBarButtonItem>();
    back->initWithCustomView(backBtn());
    navigationItem()->setLeftBarButtonItem(back);
    view()->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#F9F9F9"));
    view()->addSubview(topView());
    // The children must be added before scrollView() is first called: building it sizes the
    // content by their count and loads the first child's view.
    addVcs();
    view()->addSubview(scrollView());
}

std::shared_ptr<UIButton> ZQSegmentPagerVC::backBtn() {
    if (!backBtn_) {
        backBtn_ = makeView<UIButton>(CGRectMake(0, 0, 25, 25));
        backBtn_->setNormalImage(UIImage_ZQColor::sdkImageNamed("ZQ_nav_back.png"));
        backBtn_->setAccessibilityLabel(Value("返回"));
        // The button is owned by this controller and keeps its action, so a strong capture would
        // be a cycle that keeps both alive.
        std::weak_ptr<ZQSegmentPagerVC> weak = std::static_pointer_cast<ZQSegmentPagerVC>(shared_from_this());
        backBtn_->addActionForControlEvents(
            [weak](UIControl&, UIEvent*) {
                if (auto self = weak.lock()) self->goBack();
            },
            UIControlEventTouchUpInside);
    }
    return backBtn_;
}

void ZQSegmentPagerVC::goBack() {
    // In the centre's tab bar, leaving the tab leaves the centre.
    if (auto tabBar = std::dynamic_pointer_cast<ZQSuTabBarVC>(tabBarController())) {
        tabBar->leave();
        return;
    }
    if (auto navigation = navigationController())
        navigation->dismissViewControllerAnimatedCompletion(true, [] {
            if (!ShareVale::sharedInstance()->isHideSuspend()) DUVHelperBtn::show();
        });
}

std::shared_ptr<UIView> ZQSegmentPagerVC::topView() {
    if (topView_) return topView_;
    const CGRect frame = barFrame(view()->bounds().size.width, CGRectGetMinY(ZQSuPages::roomUnderBars(*this)) + kGap);
    topView_ = makeView<UIView>(frame);
    topView_->setBackgroundColor(UIColor::whiteColor());
    topView_->layer()->setBorderWidth(1);
    topView_->layer()->setBorderColor(UIColor_XTExtention::colorWithHexString("6137E7")->CGColor());
    topView_->layer()->setCornerRadius(18);
    topView_->setClipsToBounds(true);
    std::weak_ptr<ZQSegmentPagerVC> weak = std::static_pointer_cast<ZQSegmentPagerVC>(shared_from_this());
    const auto titles = segmentTitles();
    // Three segments in a bar 326 wide get about 108.7 each; with no titles the division by zero
    // is skipped.
    const CGFloat width = titles.empty() ? 0 : frame.size.width / static_cast<CGFloat>(titles.size());
    for (size_t i = 0; i < titles.size(); ++i) {
        auto button = makeView<UIButton>(CGRectMake(static_cast<CGFloat>(i) * width, 0, width, kBarHeight));
        // Tag minus 10 is the page index, which placeBar, doBtnClick and the scroll end handler
        // all rely on.
        button->setTag(10 + static_cast<int64_t>(i));
        button->setTitleForState(Value(titles[i]), UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::systemFontOfSize(14));
        button->setTitleColorForState(UIColor_XTExtention::colorWithHexString("#333333"), UIControlStateNormal);
        button->setTitleColorForState(UIColor::whiteColor(), UIControlStateSelected);
        button->setBackgroundImageForState(UIImage_ZQColor::imageWithColor(UIColor::whiteColor()),
                                           UIControlStateNormal);
        button->setBackgroundImageForState(
            UIImage_ZQColor::imageWithColor(UIColor_XTExtention::colorWithHexString("6137E7")), UIControlStateSelected);
        button->addActionForControlEvents(
            [weak](UIControl& sender, UIEvent*) {
                auto self = weak.lock();
                if (self) self->doBtnClick(std::static_pointer_cast<UIButton>(sender.shared_from_this()));
            },
            UIControlEventTouchUpInside);
        // The first segment is selected directly, since doBtnClick would also start a scroll.
        if (i == 0) {
            button->setSelected(true);
            nowBtn_ = button;
        }
        topView_->addSubview(button);
    }
    return topView_;
}

std::shared_ptr<UIScrollView> ZQSegmentPagerVC::scrollView() {
    if (scrollView_) return scrollView_;
    scrollView_ = makeView<UIScrollView>(pagesFrame());
    scrollView_->setContentSize(pagesSize(scrollView_->bounds().size.width));
    scrollView_->setPagingEnabled(true);
    scrollView_->setBounces(false);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setBackgroundColor(UIColor::clearColor());
    scrollView_->setDelegate(
        std::static_pointer_cast<UIScrollViewDelegate>(std::static_pointer_cast<ZQSegmentPagerVC>(shared_from_this())));
    // Nothing has scrolled yet, so the end handler is called by hand to load child 0. It must come
    // after scrollView_ is set, or a nested scrollView() call would build a second one.
    scrollViewDidEndScrollingAnimation(*scrollView_);
    return scrollView_;
}

CGRect ZQSegmentPagerVC::pagesFrame() {
    const CGRect room = ZQSuPages::roomUnderBars(*this);
    // As a title view the bar has a frame in the navigation bar's coordinates, which says nothing
    // about where the pages start.
    if (barIsTitle()) return room;
    // A bar ending at 150 puts the pages at 171. In a room too short for that, top stops at the
    // room's bottom, so the height becomes 0 and not negative.
    const CGFloat top = std::min(CGRectGetMaxY(topView()->frame()) + kGap, CGRectGetMaxY(room));
    return CGRectMake(CGRectGetMinX(room), top, room.size.width, CGRectGetMaxY(room) - top);
}

bool ZQSegmentPagerVC::barBelongsInNavigationBar() {
    const CGSize size = view()->bounds().size;
    auto navigation = navigationController();
    return size.width > size.height && navigation && !navigation->isNavigationBarHidden();
}

// Reads the field and not topView(), so that asking does not build the bar; the null test keeps a
// missing bar from matching a missing title view.
bool ZQSegmentPagerVC::barIsTitle() { return topView_ && navigationItem()->titleView() == topView_; }

void ZQSegmentPagerVC::placeBar() {
    auto bar = topView();
    const CGFloat width = view()->bounds().size.width;
    CGRect frame;
    if (barBelongsInNavigationBar()) {
        const CGFloat count = static_cast<CGFloat>(std::max<size_t>(bar->subviews().size(), 1));
        // With the default barFrame, a view 844 wide allows 780, but three segments are capped at
        // 3 * 120 = 360.
        frame = CGRectMake(0, 0, std::min(barFrame(width, 0).size.width, kTitleSegmentWidth * count), kBarHeight);
        if (!barIsTitle()) {
            bar->removeFromSuperview();
            navigationItem()->setTitleView(bar);
        }
    } else {
        frame = barFrame(width, CGRectGetMinY(ZQSuPages::roomUnderBars(*this)) + kGap);
        if (barIsTitle()) navigationItem()->setTitleView(nullptr);
        if (bar->superview() != view()) view()->addSubview(bar);
    }
    // Returning when nothing changed keeps repeated layout passes from setting frames again. For a
    // title view only the size counts, because the navigation bar decides its position.
    if (CGSizeEqualToSize(bar->frame().size, frame.size) && (barIsTitle() || CGRectEqualToRect(bar->frame(), frame)))
        return;
    bar->setFrame(frame);
    const auto buttons = bar->subviews();
    const CGFloat each = buttons.empty() ? 0 : frame.size.width / static_cast<CGFloat>(buttons.size());
    // Buttons are placed by tag, so the order of the subviews does not matter.
    for (const auto& button : buttons)
        button->setFrame(CGRectMake(static_cast<CGFloat>(button->tag() - 10) * each, 0, each, kBarHeight));
    // The bar can be the title here only through the first branch above, which required a
    // navigation controller.
    if (barIsTitle()) navigationController()->navigationBar()->setNeedsLayout();
}

CGSize ZQSegmentPagerVC::pagesSize(CGFloat width) const {
    // The zero height leaves nothing to scroll vertically; without children the content is still
    // one page wide.
    return CGSizeMake(static_cast<CGFloat>(std::max<size_t>(childViewControllers().size(), 1)) * width, 0);
}

void ZQSegmentPagerVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    placeBar();
    auto pages = scrollView();
    const CGRect pagesAt = pagesFrame();
    if (CGRectEqualToRect(pages->frame(), pagesAt)) return;
    // The page shown stays shown at the new width; loaded children follow.
    const auto shown = pageIndex(*pages);
    // The page shown had to be read before this line, while offset and width still matched. Offset
    // 780 at width 390 is page 2, but divided by a new width of 844 it would give page 0; the
    // offset set at the end is 2 * 844 = 1688.
    pages->setFrame(pagesAt);
    const CGFloat width = pagesAt.size.width;
    pages->setContentSize(pagesSize(width));
    const auto children = childViewControllers();
    for (size_t i = 0; i < children.size(); ++i)
        if (auto child = children[i]->viewIfLoaded())
            child->setFrame(CGRectMake(static_cast<CGFloat>(i) * width, 0, width, pagesAt.size.height));
    if (shown) pages->setContentOffset(CGPointMake(static_cast<CGFloat>(*shown) * width, 0));
}

std::optional<size_t> ZQSegmentPagerVC::pageIndex(const UIScrollView& scrollView) const {
    const CGFloat width = scrollView.bounds().size.width;
    // Written as a negation so that a NaN width is refused too.
    if (!(width > 0)) return std::nullopt;
    const double page = std::trunc(scrollView.contentOffset().x / width);
    // The range is checked before the cast, as converting a double outside size_t's range is
    // undefined. A small negative offset truncates to zero and counts as page 0.
    if (!(page >= 0) || page >= static_cast<double>(childViewControllers().size())) return std::nullopt;
    return static_cast<size_t>(page);
}

std::optional<size_t> ZQSegmentPagerVC::restingPage(const UIScrollView& scrollView) const {
    const CGFloat width = scrollView.bounds().size.width;
    if (!(width > 0)) return std::nullopt;
    const double x = scrollView.contentOffset().x;
    // At width 390, offset 390.4 rounds to page 1 and is 0.4 away, so it rests there; offset 600
    // rounds to page 2 at 780, 180 away, and gives none.
    const double page = std::round(x / width);
    // Less than half a point off a page is on it: a settle that short is
    // made at once.
    if (!(std::fabs(x - page * width) < 0.5)) return std::nullopt;
    if (!(page >= 0) || page >= static_cast<double>(childViewControllers().size())) return std::nullopt;
    return static_cast<size_t>(page);
}

void ZQSegmentPagerVC::scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) {
    // Stopped between pages by a finger, the pages settle when it lifts
    // and end again there.
    const auto index = restingPage(scrollView);
    if (!index) return;
    // restingPage has already checked the index against the number of children.
    auto child = childViewControllers()[*index];
    if (!child->isViewLoaded()) {
        const CGRect b = scrollView.bounds();
        // Asking for the view loads it: the page's first request starts now.
        child->view()->setFrame(
            CGRectMake(static_cast<CGFloat>(*index) * b.size.width, 0, b.size.width, b.size.height));
        scrollView.addSubview(child->view());
    }
    // A move a finger stopped on a page may have been bound for another
    // segment's: the segment follows the page.
    if (auto button = std::dynamic_pointer_cast<UIButton>(topView()->viewWithTag(static_cast<int64_t>(*index) + 10)))
        doBtnClick(button);
}

void ZQSegmentPagerVC::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
    scrollViewDidEndScrollingAnimation(scrollView);
}

void ZQSegmentPagerVC::doBtnClick(const std::shared_ptr<UIButton>& button) {
    auto now = nowBtn();
    // Stops the circle of tap, scroll and end handler: when the scroll a tap began arrives, its
    // button is already the current one and no new scroll starts.
    if (!button || button == now) return;
    button->setSelected(true);
    if (now) now->setSelected(false);
    // Set before the scroll begins, so that the end handler finds this button current.
    nowBtn_ = button;
    const CGPoint offset = scrollView()->contentOffset();
    // Tag 12 at width 390 scrolls to (12 - 10) * 390 = 780.
    scrollView()->setContentOffsetAnimated(
        CGPointMake(static_cast<CGFloat>(button->tag() - 10) * scrollView()->bounds().size.width, offset.y), true);
}

RT_REGISTER(ZQSegmentPagerVC);
RT_CLASS_DEFINED(ZQSegmentPagerVC)
