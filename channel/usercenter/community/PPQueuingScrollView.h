// PPQueuingScrollView: a horizontally paging scroll view over a sequence of
// pages of any length that keeps only three page views in place: the page
// on screen (centre) and its neighbours (left, right). The content is three
// pages wide with the centre slot at offset w; when the user settles on a
// neighbour the slots shift by one page and the offset moves back, so the
// same page stays on screen. Neighbours come from the delegate; views that
// leave the slots wait in a reuse queue per reuse identifier.
//
// The content inset closes a side without a neighbour (a negative inset of
// one page), so the user cannot scroll past the first or last page. A
// zero-width pager places nothing, and neither a slot shift nor a page turn
// ever centres an empty slot.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/UIScrollView.h"

// What a page view of the pager offers. An empty reuse identifier means
// none: such a view, like one marked nonreusable, is never queued.
class PPReusablePage {
public:
    virtual ~PPReusablePage() = default;
    virtual void prepareForReuse() = 0;
    virtual std::string reuseIdentifier() const = 0;
    virtual void setReuseIdentifier(const std::string& identifier) = 0;
    virtual bool nonreusable() const = 0;
    virtual void setNonreusable(bool nonreusable) = 0;
    virtual bool focused() const = 0;
    virtual void setFocused(bool focused) = 0;
    // Optional: told when the page becomes or stops being the focus page.
    virtual void didBecomeFocusPage() {}
    virtual void didResignFocusPage() {}
};

class PPQueuingScrollView;

// Supplies the neighbours (nothing at an end); also the scroll delegate.
class PPQueuingScrollViewDelegate : public UIScrollViewDelegate {
public:
    virtual std::shared_ptr<UIView> queuingScrollViewViewBeforeView(PPQueuingScrollView& scrollView,
                                                                    const std::shared_ptr<UIView>& view) = 0;
    virtual std::shared_ptr<UIView> queuingScrollViewViewAfterView(PPQueuingScrollView& scrollView,
                                                                   const std::shared_ptr<UIView>& view) = 0;
    // Optional.
    virtual void queuingScrollViewChangedFocusViewPreviousFocusView(PPQueuingScrollView& scrollView,
                                                                    const std::shared_ptr<UIView>& previous) {
        (void)scrollView, (void)previous;
    }
};

class PPQueuingScrollView : public UIScrollView {
    RT_CLASS_DECLARED(PPQueuingScrollView, UIScrollView)
    RT_PROPERTY(CGFloat, pagePadding, setPagePadding)  // 15

public:
    // Which neighbours the centre has; kUnknown until they were asked for.
    enum Location : int64_t { kUnknown = -1, kAlone = 0, kFirst = 1, kMiddle = 2, kLast = 3 };

    void initWithFrame(CGRect frame) override;

    std::shared_ptr<PPQueuingScrollViewDelegate> queuingDelegate() const { return delegate_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<PPQueuingScrollViewDelegate> delegate);

    // Starts the sequence anew at `view` (a page view); the neighbours are
    // asked for at the next layout.
    void displayView(const std::shared_ptr<UIView>& view);
    // A queued view of that identifier, prepared for reuse; null when none.
    std::shared_ptr<UIView> reusableViewWithIdentifer(const std::string& identifier);

    std::shared_ptr<UIView> leftView() const { return left_; }
    std::shared_ptr<UIView> centerView() const { return center_; }
    std::shared_ptr<UIView> rightView() const { return right_; }
    std::shared_ptr<UIView> focusView() const { return focus_; }
    // The slots that hold a view: left, centre, right.
    std::vector<std::shared_ptr<UIView>> allViews() const;
    int64_t location() const { return location_; }
    CGPoint targetContentOffset() const { return target_; }
    // (0, 0, width - 2 x padding, height).
    CGRect contentBounds() const;
    // How many views wait in the queue of an identifier.
    size_t queuedCount(const std::string& identifier) const;

    void layoutSubviews() override;

    // Turns one page when the offset rests on a slot and the slot turned to
    // holds a page.
    void scrollToNextPageAnimated(bool animated);
    void scrollToPreviousPageAnimated(bool animated);
    bool contentOffsetIsValid() const;
    void locateTargetContentOffset();

    CGRect centerViewFrameForBounds(CGRect bounds) const;

private:
    static PPReusablePage* pageOf(const std::shared_ptr<UIView>& view);
    std::shared_ptr<UIView> viewBeforeCenterView();
    std::shared_ptr<UIView> viewAfterCenterView();
    void recycleView(const std::shared_ptr<UIView>& view);
    void updateForBounds(CGRect bounds);
    void updateInsets(CGRect bounds, CGFloat translation, bool initialize);
    std::shared_ptr<UIView> calculateFocusView() const;
    void setFocusView(const std::shared_ptr<UIView>& view);
    void turnPage(CGFloat direction, bool animated);

    std::weak_ptr<PPQueuingScrollViewDelegate> delegate_;
    std::shared_ptr<UIView> left_, center_, right_, focus_;
    std::map<std::string, std::vector<std::shared_ptr<UIView>>> queues_;
    int64_t location_ = kUnknown;
    CGPoint target_{};
};
