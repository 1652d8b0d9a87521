// UIImageView(ZQWebImage): loads an image from a URL into an image view. The
// view keeps one load state (a ZQWebImageSetter in an associated slot), so
// only the latest request for the view may set its image: an older load that
// finishes late is reported as cancelled and leaves the view alone. The
// placeholder goes in first, a memory-cache hit is set before the call
// returns, and with ZQWebImageOptionFadeIn the image fades in while the view
// is not highlighted.
//
// The shorter forms fill in defaults (no placeholder, options 0, the shared
// manager, no progress, transform or completion) and call the full form.
//
// Main thread for the view; a call from another thread waits while its first
// part runs on the main thread. Reports arrive on the main queue.
#pragma once

#include <memory>

#include "imagekit/web/ZQWebImageManager.h"
#include "platform/ui/UIImageView.h"

namespace UIImageView_ZQWebImage {

// The URL last asked for (nil before any request).
Value ZQ_imageURL(const std::shared_ptr<UIImageView>& view);
// Loads `url` (a URL or a text; nil shows no image) with no placeholder.
void setZQ_imageURL(const std::shared_ptr<UIImageView>& view, const Value& url);
void ZQ_setImageWithURLPlaceholder(const std::shared_ptr<UIImageView>& view, const Value& url,
                                   const std::shared_ptr<UIImage>& placeholder);
void ZQ_setImageWithURLOptions(const std::shared_ptr<UIImageView>& view, const Value& url, ZQWebImageOptions options);
void ZQ_setImageWithURLPlaceholderOptionsCompletion(const std::shared_ptr<UIImageView>& view, const Value& url,
                                                    const std::shared_ptr<UIImage>& placeholder,
                                                    ZQWebImageOptions options, ZQWebImageCompletionBlock completion);
void ZQ_setImageWithURLPlaceholderOptionsProgressTransformCompletion(
    const std::shared_ptr<UIImageView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform,
    ZQWebImageCompletionBlock completion);
// The full form; a null manager means the shared one.
void ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<UIImageView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion);
// Cancels the view's load in flight (its report comes as cancelled).
void ZQ_cancelCurrentImageRequest(const std::shared_ptr<UIImageView>& view);

}  // namespace UIImageView_ZQWebImage
