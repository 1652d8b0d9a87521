// UIImageView(ZQExtension): the channel screens' one way to show a picture
// the server names either by URL or by the name of an SDK bundle image.
//
// setGameIconWithUrlStrPlaceIcon: a text that passes isURL is loaded into
// the view through the image kit's web loading, with the named placeholder
// when a name is given (none otherwise); any other text shows the named SDK
// image at once when a name is given, and cancels the view's load in flight
// so that it cannot replace that image later; with neither the view keeps
// its image (and its load). A later load for the view supersedes an earlier.
//
// Main thread only; loaded images arrive later on the main thread.
#pragma once

#include <memory>

#include "platform/runtime/Value.h"

class UIImageView;

namespace UIImageView_ZQExtension {
void setGameIconWithUrlStrPlaceIcon(const std::shared_ptr<UIImageView>& view, const Value& urlText,
                                    const Value& placeholderName);
}  // namespace UIImageView_ZQExtension
