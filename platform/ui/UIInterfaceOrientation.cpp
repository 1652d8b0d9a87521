/*
 * Picks one orientation out of a mask and turns names into orientations, answering unknown when
 * nothing matches.
 */
#include "platform/ui/UIInterfaceOrientation.h"

UIInterfaceOrientation UIInterfaceOrientationMaskFirst(uint64_t mask) {
    // Starts at 1 because 0 is the unknown orientation. Mask 24 has bits 3 and 4 set, so 3 is
    // returned.
    for (int64_t o = 1; o < 64; ++o)
        if (UIInterfaceOrientationMaskAllows(mask, o)) return static_cast<UIInterfaceOrientation>(o);
    return UIInterfaceOrientationUnknown;
}

UIInterfaceOrientation UIInterfaceOrientationFromName(const std::string& name) {
    if (name == "UIInterfaceOrientationPortrait") return UIInterfaceOrientationPortrait;
    if (name == "UIInterfaceOrientationPortraitUpsideDown") return UIInterfaceOrientationPortraitUpsideDown;
    if (name == "UIInterfaceOrientationLandscapeLeft") return UIInterfaceOrientationLandscapeLeft;
    if (name == "UIInterfaceOrientationLandscapeRight") return UIInterfaceOrientationLandscapeRight;
    return UIInterfaceOrientationUnknown;
}
