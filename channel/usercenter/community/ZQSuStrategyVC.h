// ZQSuStrategyVC: the user centre's strategy tab ("攻略"), found by the tab
// bar by its class name: a two-button segmented bar over a horizontally
// paging scroll view holding the guides (ZQStrategyVC) and the game
// comments (ZQPingVC). A page's view, and so its first request, is made
// when the page is first shown; the selected segment follows every tap and
// every swipe that ends on a page. Back leaves the whole user centre.
//
// An offset whose page is no child (or a scroll view of no width) shows
// nothing and selects nothing.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIViewController.h"

class ZQSuStrategyVC : public UIViewController, public UIScrollViewDelegate {
    RT_CLASS(ZQSuStrategyVC, UIViewController)

public:
    static constexpr CGFloat kBarWidth = 240, kBarHeight = 36;

    void viewDidLoad() override;
    void addVcs();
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

private:
    bool hasBottomInset() const;
    std::shared_ptr<UIView> topView_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIButton> backBtn_;
    std::weak_ptr<UIButton> nowBtn_;
};
