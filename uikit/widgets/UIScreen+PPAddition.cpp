/*
 * Classes a screen by matching its sorted sides against a fixed table, and caches whether the main
 * screen falls in one of the classes.
 */
#include "uikit/widgets/UIScreen+PPAddition.h"

#include <algorithm>
#include <mutex>

namespace UIScreen_PPAddition {

int64_t zui_physicalSize(const UIScreen& screen) {
    const CGSize size = screen.bounds().size;
    const CGFloat shorter = std::min(size.width, size.height), longer = std::max(size.width, size.height);
    struct Class {
        CGFloat shorter, longer;
        int64_t value;
    } classes[] = {{320, 480, 0}, {320, 568, 1}, {375, 667, 2}, {414, 736, 3}, {375, 812, 4}};
    // Both sides must match exactly: 812 x 375 sorts to 375 x 812 and gives 4, while 414 x 896
    // gives -1.
    for (const auto& c : classes)
        if (shorter == c.shorter && longer == c.longer) return c.value;
    return -1;
}

bool pp_isIPhoneX() {
    static std::once_flag once;
    static bool value = false;
    std::call_once(once, [] { value = zui_physicalSize(*UIScreen::mainScreen()) == 4; });
    return value;
}

}  // namespace UIScreen_PPAddition
