// RemoteImageSlot: one remote image of a view (an image view's image, a
// button's image or background image for a group of states): the receipt of
// its running download kept in an associated slot of the view under `key`.
//
// Only the latest request of a slot may change the view: each download
// carries its own id and its callbacks do nothing once the slot's receipt is
// another one (a later request or a cancel). A request without URL shows the
// placeholder, ends the running download and reports NSURLErrorBadURL to the
// failure block at once.
//
// Main thread only; the downloader's callbacks arrive on main.
#pragma once

#include <functional>
#include <memory>

#include "http/ImageDownloader.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/NSURLRequest.h"

namespace RemoteImageSlot {

// Shows an image (nil clears) in the slot's place on the view.
using Show = std::function<void(NSObject& view, const std::shared_ptr<UIImage>& image)>;

// A GET for the URL asking for images ("Accept: image/*").
std::shared_ptr<NSURLRequest> imageRequest(const Value& url);

std::shared_ptr<CRImageDownloadReceipt> receipt(const NSObject& view, const void* key);
// Cancels the slot's download in `downloader` and clears the slot.
void cancel(NSObject& view, const void* key, CRImageDownloader& downloader);
// `view` must be owned by a shared_ptr (held weakly by the callbacks).
void load(NSObject& view, const void* key, const std::shared_ptr<CRImageDownloader>& downloader,
          const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<UIImage>& placeholder, const Show& show,
          const CRImageDownloadSuccess& success, const CRImageDownloadFailure& failure);

}  // namespace RemoteImageSlot
