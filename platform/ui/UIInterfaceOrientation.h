// Interface orientations and the masks of supported orientations, with the
// helpers the application, the screen and the controllers share.
//
// Plain values; any thread. An orientation's mask bit is 1 << orientation:
// portrait 2, upside down 4, landscape right 8, landscape left 16; the usual
// masks are portrait (2), landscape (24), all but upside down (26) and all (30).
#pragma once

#include <cstdint>
#include <string>

enum UIInterfaceOrientation : int64_t {
    UIInterfaceOrientationUnknown = 0,
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeLeft = 4,
    UIInterfaceOrientationLandscapeRight = 3,
};

enum UIInterfaceOrientationMask : uint64_t {
    UIInterfaceOrientationMaskPortrait = 1u << UIInterfaceOrientationPortrait,
    UIInterfaceOrientationMaskLandscapeLeft = 1u << UIInterfaceOrientationLandscapeLeft,
    UIInterfaceOrientationMaskLandscapeRight = 1u << UIInterfaceOrientationLandscapeRight,
    UIInterfaceOrientationMaskPortraitUpsideDown = 1u << UIInterfaceOrientationPortraitUpsideDown,
    UIInterfaceOrientationMaskLandscape =
        UIInterfaceOrientationMaskLandscapeLeft | UIInterfaceOrientationMaskLandscapeRight,
    UIInterfaceOrientationMaskAll = UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskLandscapeLeft |
                                    UIInterfaceOrientationMaskLandscapeRight |
                                    UIInterfaceOrientationMaskPortraitUpsideDown,
    UIInterfaceOrientationMaskAllButUpsideDown = UIInterfaceOrientationMaskPortrait |
                                                 UIInterfaceOrientationMaskLandscapeLeft |
                                                 UIInterfaceOrientationMaskLandscapeRight,
};

inline bool UIInterfaceOrientationIsPortrait(int64_t o) {
    return o == UIInterfaceOrientationPortrait || o == UIInterfaceOrientationPortraitUpsideDown;
}
inline bool UIInterfaceOrientationIsLandscape(int64_t o) {
    return o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight;
}
// Whether the mask allows the orientation.
inline bool UIInterfaceOrientationMaskAllows(uint64_t mask, int64_t orientation) {
    return orientation > 0 && orientation < 64 && (mask & (uint64_t{1} << orientation)) != 0;
}
// The mask's first orientation (lowest bit): 24 gives landscape right;
// unknown for an empty mask.
UIInterfaceOrientation UIInterfaceOrientationMaskFirst(uint64_t mask);
// Info.plist names ("UIInterfaceOrientationPortrait", ...) to orientations;
// unknown for anything else.
UIInterfaceOrientation UIInterfaceOrientationFromName(const std::string& name);
