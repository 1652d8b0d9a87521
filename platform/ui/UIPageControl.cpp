/*
 * Keeps a page count, a current page and the page the dots show, and turns them into dot geometry,
 * drawing and touch handling. Both setters leave the current page clamped to the count. One width
 * formula serves layout, drawing and the side test of a tap, so the three agree. A tap goes
 * through setCurrentPage and may then put the old displayed page back before the action is sent.
 */
#include "platform/ui/UIPageControl.h"

#include <algorithm>

#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UITouch.h"

void UIPageControl::initWithFrame(CGRect frame) {
    UIControl::initWithFrame(frame);
    setOpaque(false);
}

void UIPageControl::setNumberOfPages(int64_t pages) {
    rtWillSet("numberOfPages");
    numberOfPages_ = std::max<int64_t>(0, pages);
    rtDidSet("numberOfPages");
    // Clamps the current page again to the new count: index 3 of 4 pages becomes 1 when the count
    // drops to 2. This also sets displayedPage_, so a deferred display ends here.
    setCurrentPage(currentPage_);
    pagesDidChange();
}

void UIPageControl::setCurrentPage(int64_t page) {
    // With no pages the upper bound has to be 0, not -1: std::clamp is undefined when the low
    // bound exceeds the high one.
    const int64_t clamped = std::clamp<int64_t>(page, 0, std::max<int64_t>(0, numberOfPages_ - 1));
    rtWillSet("currentPage");
    currentPage_ = clamped;
    rtDidSet("currentPage");
    displayedPage_ = clamped;
    setNeedsDisplay();
}

void UIPageControl::updateCurrentPageDisplay() {
    displayedPage_ = currentPage_;
    setNeedsDisplay();
}

void UIPageControl::pagesDidChange() {
    setHidden(hidesForSinglePage() && numberOfPages_ <= 1);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

CGSize UIPageControl::sizeForNumberOfPages(int64_t pages) const {
    if (pages <= 0) return CGSizeZero;
    // Spacing lies only between dots: 3 pages give 3 * 7 + 2 * 9 = 39.
    return CGSizeMake(pages * kDotSize + (pages - 1) * kDotSpacing, 37);
}

CGSize UIPageControl::sizeThatFits(CGSize) const { return sizeForNumberOfPages(numberOfPages_); }
CGSize UIPageControl::intrinsicContentSize() const { return sizeForNumberOfPages(numberOfPages_); }

CGRect UIPageControl::dotRectForPage(int64_t page) const {
    const CGRect b = bounds();
    const CGFloat width = sizeForNumberOfPages(numberOfPages_).width;
    // Centres the row: 3 pages in a width of 320 start at (320 - 39) / 2 = 140.5, and page 2 lies
    // 2 * 16 further, at 172.5.
    const CGFloat x = b.origin.x + (b.size.width - width) / 2 + page * (kDotSize + kDotSpacing);
    return CGRectMake(x, b.origin.y + (b.size.height - kDotSize) / 2, kDotSize, kDotSize);
}

void UIPageControl::drawRect(CGRect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    auto off = pageIndicatorTintColor() ? pageIndicatorTintColor() : UIColor::colorWithWhiteAlpha(1, 0.3);
    auto on = currentPageIndicatorTintColor() ? currentPageIndicatorTintColor() : UIColor::whiteColor();
    for (int64_t page = 0; page < numberOfPages_; ++page) {
        CGContextSetFillColorWithColor(c, (page == displayedPage_ ? on : off)->CGColor());
        CGContextFillEllipseInRect(c, dotRectForPage(page));
    }
}

void UIPageControl::endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) {
    UIControl::endTrackingWithTouchWithEvent(touch, event);
    if (!touch || !CGRectContainsPoint(bounds(), touch->locationInView(this))) return;
    const CGFloat x = touch->locationInView(this).x;
    // The side is judged from the current page's dot, not the displayed one, so taps during a
    // deferral keep moving from the real page.
    const int64_t step = x > CGRectGetMidX(dotRectForPage(currentPage_)) ? 1 : -1;
    const int64_t next = std::clamp<int64_t>(currentPage_ + step, 0, std::max<int64_t>(0, numberOfPages_ - 1));
    if (next == currentPage_) return;
    const int64_t shown = displayedPage_;
    setCurrentPage(next);
    // Must come before the action is sent: a handler may call updateCurrentPageDisplay, which a
    // later restore would undo.
    if (defersCurrentPageDisplay()) displayedPage_ = shown;
    sendActionsForControlEventsWithEvent(UIControlEventValueChanged, event);
}

RT_REGISTER(UIPageControl, RT_OP("updateCurrentPageDisplay", &UIPageControl::updateCurrentPageDisplay));
RT_CLASS_DEFINED(UIPageControl)
