#include "platform/webkit/WebContentView.h"

#include "platform/ui/UITouch.h"

void WebContentView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    auto touch = touches.anyObject();
    if (touch && onTap) onTap(touch->locationInView(this));
}

bool takePagePictureNow(WebPage& page, UIView& content) {
    if (content.bounds().size.width <= 0 || content.bounds().size.height <= 0) return false;
    auto image = page.session()->snapshotNow(kWebPicturePatience);
    if (!image) return false;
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
