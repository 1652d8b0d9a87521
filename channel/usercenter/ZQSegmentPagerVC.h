// ZQSegmentPagerVC: the base of the user centre's segmented tabs: a rounded
// bar of segment buttons under the navigation bar over a horizontally paging
// scroll view with one child controller a page. A child's view, and so its
// first request, is made when its page is first shown, and stays; the
// selected segment follows every tap and every swipe that ends on a page.
// A page is shown, and its segment selected, only once the pages rest on
// it: a finger that stops them between pages (a segment's move or a swipe's
// glide) leaves them to settle on a page when it lifts.
// The back button leaves the whole user centre.
//
// The bar sits kGap under the navigation bar and the pages fill the room
// from kGap under the bar down to the tab bar, laid out again whenever the
// view is (so on any screen and orientation). On a screen wider than tall
// (the game's landscape) the bar keeps its look but becomes the navigation
// bar's title view (kTitleSegmentWidth a segment at most), so that the pages
// get the whole room under the navigation bar: a guide's or an activity's
// row shows whole there, which under the bar and its gaps it cannot.
//
// A subclass names its segments and page title, adds its children in
// addVcs (one per segment, in order) and may place the bar. An offset whose
// page is no child, or a scroll view of no width, shows and selects nothing.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIViewController.h"

class ZQSegmentPagerVC : public UIViewController, public UIScrollViewDelegate {
    RT_CLASS_DECLARED(ZQSegmentPagerVC, UIViewController)

public:
    static constexpr CGFloat kBarHeight = 36;
    static constexpr CGFloat kGap = 21;
    static constexpr CGFloat kTitleSegmentWidth = 120;

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    virtual void addVcs() {}
    // The navigation title and the segments' titles (tags 10, 11, ...).
    virtual std::string pageTitle() const { return ""; }
    virtual std::vector<std::string> segmentTitles() const { return {}; }
    // The bar's frame in a view of the width given, at the height given.
    virtual CGRect barFrame(CGFloat viewWidth, CGFloat y) const;

    std::shared_ptr<UIView> topView();
    std::shared_ptr<UIScrollView> scrollView();
    std::shared_ptr<UIButton> backBtn();
    std::shared_ptr<UIButton> nowBtn() const { return nowBtn_.lock(); }

    void goBack();
    void doBtnClick(const std::shared_ptr<UIButton>& button);
    void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

    // The child index the offset shows; none for no width or no such child.
    std::optional<size_t> pageIndex(const UIScrollView& scrollView) const;
    // The child whose page the offset rests on; none between pages too.
    std::optional<size_t> restingPage(const UIScrollView& scrollView) const;

private:
    CGRect pagesFrame();
    bool barBelongsInNavigationBar();
    bool barIsTitle();
    // The bar under the navigation bar, or in it as its title view.
    void placeBar();
    CGSize pagesSize(CGFloat width) const;

    std::shared_ptr<UIView> topView_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIButton> backBtn_;
    std::weak_ptr<UIButton> nowBtn_;
};
