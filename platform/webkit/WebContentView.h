// WebContentView: the view a web view shows its page's picture in, the first
// subview of the web view's scroll view; a touch that ends on it is a tap on
// the page at that point. Both web views build the same tree around it with
// buildWebViewTree and differ only in the content's runtime class (the touch
// rules of the apps look for it by name).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIView.h"
#include "platform/webkit/WebPage.h"

class WebContentView : public UIView {
    RT_CLASS_DECLARED(WebContentView, UIView)
public:
    std::function<void(CGPoint)> onTap;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
};

// How long a picture of a web view waits for its page's picture of that moment
// (real seconds; the browser draws in its own time).
inline constexpr double kWebPicturePatience = 5;

// The page's picture on a web view's content layer. A picture asked for
// earlier never replaces a later one.
class WebPagePicture {
public:
    // Asks the page for its picture; it is shown when it comes, unless a
    // later one was asked for or taken meanwhile.
    void takeLater(WebPage& page, const std::shared_ptr<UIView>& content);
    // The page's picture of this moment, at once, for a picture of a tree the
    // web view is in (UIView::prepareForPicture); false, and the contents
    // kept, when the page gave none in time.
    bool takeNow(WebPage& page, UIView& content);

private:
    std::shared_ptr<uint64_t> latest_ = std::make_shared<uint64_t>(0);
};

struct WebViewTree {
    std::shared_ptr<UIScrollView> scrollView;
    std::shared_ptr<WebContentView> content;
};

// Adds to `host` a scroll view filling its bounds whose first subview is a new
// `contentClass` (WebContentView or a subclass) of the same size, both
// following the host's size.
WebViewTree buildWebViewTree(UIView& host, Class contentClass, std::function<void(CGPoint)> onTap);

// The tree for a web view (anything with page()), built once: nothing when
// `scrollView` is already set. Taps on the content go to the view's page.
template <class View>
void buildWebViewTreeOnce(View& view, Class contentClass, std::shared_ptr<UIScrollView>& scrollView,
                          std::shared_ptr<UIView>& content) {
    if (scrollView) return;
    std::weak_ptr<View> weak = std::static_pointer_cast<View>(view.shared_from_this());
    auto tree = buildWebViewTree(view, contentClass, [weak](CGPoint p) {
        if (auto v = weak.lock()) v->page()->session()->tap(p.x, p.y);
    });
    scrollView = std::move(tree.scrollView);
    content = std::move(tree.content);
}
