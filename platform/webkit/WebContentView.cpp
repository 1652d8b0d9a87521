/*
 * Turns touches on the content view into taps, builds the scroll view and content pair, and puts
 * page pictures on the content layer. Pictures come either later through a callback or at once by
 * waiting, and both ways share one counter that decides which result may still be shown.
 */
#include "platform/webkit/WebContentView.h"

#include "platform/ui/UITouch.h"

void WebContentView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    // One touch is taken from the set, so several fingers lifted together make a single tap,
    // placed in this view's own coordinates.
    auto touch = touches.anyObject();
    if (touch && onTap) onTap(touch->locationInView(this));
}

void WebPagePicture::takeLater(WebPage& page, const std::shared_ptr<UIView>& content) {
    // Each request takes the next number. If requests 1 and 2 are both open, the answer to 1 finds
    // the counter at 2 and is dropped, whichever comes first.
    const uint64_t request = ++*latest_;
    // Weak pointers let the view and its counter go away while the engine still draws; the late
    // answer then does nothing.
    std::weak_ptr<uint64_t> latest = latest_;
    std::weak_ptr<UIView> weakContent = content;
    page.session()->snapshot([latest, weakContent, request](CGImageRef image) {
        auto current = latest.lock();
        auto view = weakContent.lock();
        if (!current || !view || request != *current) return;  // a later picture is on its way or taken
        // A null image leaves the old picture in place.
        if (image) view->layer()->setContents(image);
    });
}

bool WebPagePicture::takeNow(WebPage& page, UIView& content) {
    if (content.bounds().size.width <= 0 || content.bounds().size.height <= 0) return false;
    auto image = page.session()->snapshotNow(kWebPicturePatience);
    if (!image) return false;
    // Counted only after success: it makes open requests stale, while a failed attempt still lets
    // an earlier request deliver its picture.
    ++*latest_;
    content.layer()->setContents(image);
    return true;
}

WebViewTree buildWebViewTree(UIView& host, Class contentClass, std::function<void(CGPoint)> onTap) {
    const auto flexible =
        static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    CGRect bounds = host.bounds();
    WebViewTree tree;
    tree.scrollView = make<UIScrollView>();
    tree.scrollView->initWithFrame(bounds);
    tree.scrollView->setAutoresizingMask(flexible);
    tree.content = rt::makeInstance<WebContentView>(contentClass);
    // Falls back to the plain content view when the given class yields no instance, so the tree
    // always has a content view.
    if (!tree.content) tree.content = make<WebContentView>();
    tree.content->initWithFrame(CGRectMake(0, 0, bounds.size.width, bounds.size.height));
    tree.content->setAutoresizingMask(flexible);
    tree.content->onTap = std::move(onTap);
    tree.scrollView->addSubview(tree.content);
    host.addSubview(tree.scrollView);
    return tree;
}

RT_REGISTER(WebContentView);
RT_CLASS_DEFINED(WebContentView)
