/*
 * Divides one point by the main screen's scale under a once flag; scale 2 gives 0.5.
 */
#include "uikit/widgets/PPPixelLineWidth.h"

#include <mutex>

#include "platform/ui/UIScreen.h"

namespace PPPixelLineWidth {

CGFloat value() {
    static std::once_flag once;
    static CGFloat width = 1;
    std::call_once(once, [] { width = 1.0 / UIScreen::mainScreen()->scale(); });
    return width;
}

}  // namespace PPPixelLineWidth
