// UIBarButtonItem(Extension): a bar item around a custom button.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Object.h"

class UIBarButtonItem;

namespace UIBarButtonItem_Extension {
// A bar item whose custom view is a custom button calling `action` on
// `target` for touch-up-inside, with the named images (the platform's named
// images) as backgrounds for the normal and highlighted states, sized `size`,
// or the normal background's size when the width is 0.
std::shared_ptr<UIBarButtonItem> itemWithTargetActionImageHighImageSize(const std::shared_ptr<NSObject>& target,
                                                                        const std::string& action,
                                                                        const std::string& image,
                                                                        const std::string& highImage, CGSize size);
}  // namespace UIBarButtonItem_Extension
