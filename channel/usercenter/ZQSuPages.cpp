#include "channel/usercenter/ZQSuPages.h"

#include <algorithm>

#include "channel/core/NSString+URLEncode.h"
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/Class.h"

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

}  // namespace ZQSuPages
