#include "channel/usercenter/ZQSuPages.h"

#include <algorithm>

#include "channel/core/NSString+URLEncode.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/Class.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UITabBarController.h"

namespace ZQSuPages {

std::shared_ptr<UIStoryboard> storyboard() {
    return UIStoryboard::storyboardWithNameBundle("ZQSuTabBarVC",
                                                  NSBundle::bundleWithPath(NSString_URLEncode::getBundlePath()));
}

std::shared_ptr<UIViewController> pageNamed(const std::string& name) {
    if (Class cls = NSClassFromString(name)) {
        if (auto page = std::dynamic_pointer_cast<UIViewController>(cls->createInstance())) {
            page->init();
            return page;
        }
    }
    return placeholderPage();
}

std::shared_ptr<UIViewController> placeholderPage() {
    auto page = make<UIViewController>();
    page->init();
    page->view()->setBackgroundColor(UIColor::whiteColor());
    return page;
}

std::shared_ptr<UIViewController> storyboardPage(const std::string& identifier) {
    if (auto board = storyboard()) {
        const auto scenes = board->sceneIdentifiers();
        if (std::binary_search(scenes.begin(), scenes.end(), identifier))
            if (auto page = board->instantiateViewControllerWithIdentifier(identifier)) return page;
    }
    return pageNamed(identifier);
}

bool isPlaceholder(const std::shared_ptr<UIViewController>& page) {
    return page && page->getClass() == UIViewController::staticClass();
}

Value refusalMessage(const Value& reply, const char* key) {
    const std::string said = reply.isDictionary() ? NSString_URLEncode::textString(reply[key]) : "";
    return Value(said.empty() ? "服务器错误" : said);
}

CGRect roomUnderBars(UIViewController& page) {
    auto view = page.view();
    const CGRect bounds = view->bounds();
    CGFloat top = CGRectGetMinY(bounds), bottom = CGRectGetMaxY(bounds);
    auto window = view->window();
    if (!window) return bounds;
    if (auto navigation = page.navigationController(); navigation && !navigation->isNavigationBarHidden()) {
        auto bar = navigation->navigationBar();
        if (bar && !bar->isHidden() && bar->window() == window)
            top = std::clamp<CGFloat>(CGRectGetMaxY(bar->convertRectToView(bar->bounds(), view.get())), top, bottom);
    }
    if (auto tabs = page.tabBarController()) {
        auto bar = tabs->tabBar();
        if (bar && !bar->isHidden() && bar->window() == window) {
            const CGRect frame = bar->convertRectToView(bar->bounds(), view.get());
            if (CGRectIntersectsRect(frame, bounds)) bottom = std::clamp<CGFloat>(frame.origin.y, top, bottom);
        }
    }
    return CGRectMake(bounds.origin.x, top, bounds.size.width, bottom - top);
}

}  // namespace ZQSuPages
