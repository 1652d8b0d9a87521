// UIPageControl: a row of dots, one per page, the current one lit. A tap
// on the right of the current dot moves to the next page, on its left to
// the previous one, and sends UIControlEventValueChanged (unless already at
// that end). With defersCurrentPageDisplay the dots keep showing the old
// page until updateCurrentPageDisplay.
//
// Main thread only.
#pragma once

#include "platform/ui/UIControl.h"

class UIPageControl : public UIControl {
    RT_CLASS_DECLARED(UIPageControl, UIControl)
    RT_PROPERTY_DIDSET(bool, hidesForSinglePage, setHidesForSinglePage, pagesDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, pageIndicatorTintColor, setPageIndicatorTintColor, lookDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, currentPageIndicatorTintColor, setCurrentPageIndicatorTintColor,
                       lookDidChange)
    RT_PROPERTY(bool, defersCurrentPageDisplay, setDefersCurrentPageDisplay)

public:
    static constexpr CGFloat kDotSize = 7;
    static constexpr CGFloat kDotSpacing = 9;

    void initWithFrame(CGRect frame) override;

    int64_t numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(int64_t pages);
    RT_PROPERTY_ACCESSORS(numberOfPages, numberOfPages, setNumberOfPages)
    // Clamped to the pages.
    int64_t currentPage() const { return currentPage_; }
    void setCurrentPage(int64_t page);
    RT_PROPERTY_ACCESSORS(currentPage, currentPage, setCurrentPage)
    // The page the dots show (differs from currentPage while deferred).
    int64_t displayedPage() const { return displayedPage_; }
    void updateCurrentPageDisplay();

    CGSize sizeForNumberOfPages(int64_t pages) const;
    // The rectangle of a page's dot in the bounds.
    CGRect dotRectForPage(int64_t page) const;
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void drawRect(CGRect rect) override;
    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;

private:
    void pagesDidChange();
    void lookDidChange() { setNeedsDisplay(); }

    int64_t numberOfPages_ = 0;
    int64_t currentPage_ = 0;
    int64_t displayedPage_ = 0;
};
