// ZQRefreshComponent: the base of the pull-to-refresh headers and footers.
// Added to a scroll view, it takes the scroll view's width, records its
// content inset and observes its content offset, content size and pan state
// (with old and new values) until it leaves the scroll view or either of the
// two goes away; subclasses turn those observations into state changes. It
// holds the refresh state and the callbacks, fades with the pull when asked,
// and starts and ends refreshing.
//
// setState always defers the layout request to the main queue, and
// executeRefreshingCallback always runs the callbacks on a later turn of the
// main queue, even when called on it: a state's layout and the callbacks come
// after the current pass. Subclasses' setState ignore an equal state; this
// base does not compare.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIView.h"

enum ZQRefreshState : int64_t {
    ZQRefreshStateIdle = 1,
    ZQRefreshStatePulling = 2,
    ZQRefreshStateRefreshing = 3,
    ZQRefreshStateWillRefresh = 4,
    ZQRefreshStateNoMoreData = 5,
};

class ZQRefreshComponent : public UIView {
    RT_CLASS_DECLARED(ZQRefreshComponent, UIView)

public:
    using Block = std::function<void()>;

    ~ZQRefreshComponent() override;
    void initWithFrame(CGRect frame) override;
    void layoutSubviews() override;
    void willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview) override;
    void drawRect(CGRect rect) override;
    void observeValueForKeyPathOfObjectChangeContext(const std::string& keyPath, NSObject* object, const Value& change,
                                                     void* context) override;

    // --- for subclasses -------------------------------------------------------------------
    // Constants and subviews; the base makes the component stretch and clear.
    virtual void prepare();
    // Lays out subviews before the view's own layout.
    virtual void placeSubviews() {}
    virtual void scrollViewContentOffsetDidChange(const Value& change) { (void)change; }
    virtual void scrollViewContentSizeDidChange(const Value& change) { (void)change; }
    virtual void scrollViewPanStateDidChange(const Value& change) { (void)change; }

    // --- state --------------------------------------------------------------------------------
    ZQRefreshState state() const { return state_; }
    // Stores the state, then asks for a layout on a later turn of the main queue.
    virtual void setState(ZQRefreshState state);
    bool isRefreshing() const;

    virtual void beginRefreshing();
    void beginRefreshingWithCompletionBlock(Block block);
    // Back to idle (headers and back footers do it on a later main-queue turn).
    virtual void endRefreshing();
    void endRefreshingWithCompletionBlock(Block block);
    // The refreshing block, the target's action (when it still lives and
    // answers it) and the begin completion, in that order, on a later turn.
    void executeRefreshingCallback();

    // --- callbacks ----------------------------------------------------------------------------
    const Block& refreshingBlock() const { return refreshingBlock_; }
    void setRefreshingBlock(Block block) { refreshingBlock_ = std::move(block); }
    // The target is held weakly; the action ("refresh:") is sent with the component.
    void setRefreshingTargetRefreshingAction(const std::shared_ptr<NSObject>& target, const std::string& action);
    std::shared_ptr<NSObject> refreshingTarget() const { return refreshingTarget_.lock(); }
    const std::string& refreshingAction() const { return refreshingAction_; }
    const Block& beginRefreshingCompletionBlock() const { return beginRefreshingCompletionBlock_; }
    void setBeginRefreshingCompletionBlock(Block block) { beginRefreshingCompletionBlock_ = std::move(block); }
    const Block& endRefreshingCompletionBlock() const { return endRefreshingCompletionBlock_; }
    void setEndRefreshingCompletionBlock(Block block) { endRefreshingCompletionBlock_ = std::move(block); }

    // --- pull and fading ------------------------------------------------------------------------
    CGFloat pullingPercent() const { return pullingPercent_; }
    virtual void setPullingPercent(CGFloat percent);
    bool isAutomaticallyChangeAlpha() const { return automaticallyChangeAlpha_; }
    void setAutomaticallyChangeAlpha(bool on);
    bool isAutoChangeAlpha() const { return isAutomaticallyChangeAlpha(); }
    void setAutoChangeAlpha(bool on) { setAutomaticallyChangeAlpha(on); }

    UIEdgeInsets scrollViewOriginalInset() const { return scrollViewOriginalInset_; }
    std::shared_ptr<UIScrollView> scrollView() const { return scrollView_.lock(); }
    std::shared_ptr<UIPanGestureRecognizer> pan() const { return pan_; }

protected:
    void setScrollViewOriginalInset(UIEdgeInsets inset) { scrollViewOriginalInset_ = inset; }

private:
    void addObservers();
    void removeObservers();

    UIEdgeInsets scrollViewOriginalInset_{};
    std::weak_ptr<UIScrollView> scrollView_;
    bool automaticallyChangeAlpha_ = false;
    Block refreshingBlock_;
    std::weak_ptr<NSObject> refreshingTarget_;
    std::string refreshingAction_;
    Block beginRefreshingCompletionBlock_;
    Block endRefreshingCompletionBlock_;
    ZQRefreshState state_ = ZQRefreshStateIdle;
    CGFloat pullingPercent_ = 0;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    // What we registered with, so removal works after the scroll view changed or died.
    std::weak_ptr<UIScrollView> observed_;
    std::weak_ptr<UIPanGestureRecognizer> observedPan_;
};
