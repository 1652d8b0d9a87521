// Web images for the platform's image, button, layer and map-annotation
// views: each loads an image from a URL into the view through the web-image
// manager, with a placeholder first, memory-cache hits set at once, and only
// the latest request for a view (or button state) allowed to set it; an
// older request that finishes late is reported as cancelled.
//
// The view keeps its load state (a ZQWebImageSetter) in an associated slot;
// releasing the view cancels its load. A null manager means the shared one;
// `url` may be a URL or a text.
//
// Threads: the calls may be made on any thread; their first part runs
// synchronously on the main thread (a caller elsewhere waits for it), so they
// must not be called from a thread the main thread is waiting on. Views are
// only touched on the main thread; callbacks run on the main queue.
#pragma once

#include <memory>

#include "imagekit/web/ZQWebImageManager.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/MKAnnotationView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"

namespace UIImageView_ZQWebImage {

Value ZQ_imageURL(const std::shared_ptr<UIImageView>& view);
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
void ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<UIImageView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion);
void ZQ_cancelCurrentImageRequest(const std::shared_ptr<UIImageView>& view);

// The same for the highlighted image, with a load state of its own.
Value ZQ_highlightedImageURL(const std::shared_ptr<UIImageView>& view);
void setZQ_highlightedImageURL(const std::shared_ptr<UIImageView>& view, const Value& url);
void ZQ_setHighlightedImageWithURLPlaceholder(const std::shared_ptr<UIImageView>& view, const Value& url,
                                              const std::shared_ptr<UIImage>& placeholder);
void ZQ_setHighlightedImageWithURLOptions(const std::shared_ptr<UIImageView>& view, const Value& url,
                                          ZQWebImageOptions options);
void ZQ_setHighlightedImageWithURLPlaceholderOptionsCompletion(const std::shared_ptr<UIImageView>& view,
                                                               const Value& url,
                                                               const std::shared_ptr<UIImage>& placeholder,
                                                               ZQWebImageOptions options,
                                                               ZQWebImageCompletionBlock completion);
void ZQ_setHighlightedImageWithURLPlaceholderOptionsProgressTransformCompletion(
    const std::shared_ptr<UIImageView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform,
    ZQWebImageCompletionBlock completion);
void ZQ_setHighlightedImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<UIImageView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion);
void ZQ_cancelCurrentHighlightedImageRequest(const std::shared_ptr<UIImageView>& view);

}  // namespace UIImageView_ZQWebImage

// A button loads per single control state: a mask is split into highlighted
// (1), disabled (2), selected (4) and, when its low 8 bits are clear, normal
// (0); each single state has its own load state.
namespace UIButton_ZQWebImage {

// The URL of one state of the mask: highlighted, else disabled, else selected, else normal.
Value ZQ_imageURLForState(const std::shared_ptr<UIButton>& button, UIControlState state);
void ZQ_setImageWithURLForStatePlaceholder(const std::shared_ptr<UIButton>& button, const Value& url,
                                           UIControlState state, const std::shared_ptr<UIImage>& placeholder);
void ZQ_setImageWithURLForStateOptions(const std::shared_ptr<UIButton>& button, const Value& url, UIControlState state,
                                       ZQWebImageOptions options);
void ZQ_setImageWithURLForStatePlaceholderOptionsCompletion(const std::shared_ptr<UIButton>& button, const Value& url,
                                                            UIControlState state,
                                                            const std::shared_ptr<UIImage>& placeholder,
                                                            ZQWebImageOptions options,
                                                            ZQWebImageCompletionBlock completion);
void ZQ_setImageWithURLForStatePlaceholderOptionsProgressTransformCompletion(
    const std::shared_ptr<UIButton>& button, const Value& url, UIControlState state,
    const std::shared_ptr<UIImage>& placeholder, ZQWebImageOptions options, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion);
void ZQ_setImageWithURLForStatePlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<UIButton>& button, const Value& url, UIControlState state,
    const std::shared_ptr<UIImage>& placeholder, ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager,
    ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion);
void ZQ_cancelImageRequestForState(const std::shared_ptr<UIButton>& button, UIControlState state);

Value ZQ_backgroundImageURLForState(const std::shared_ptr<UIButton>& button, UIControlState state);
void ZQ_setBackgroundImageWithURLForStatePlaceholder(const std::shared_ptr<UIButton>& button, const Value& url,
                                                     UIControlState state, const std::shared_ptr<UIImage>& placeholder);
void ZQ_setBackgroundImageWithURLForStateOptions(const std::shared_ptr<UIButton>& button, const Value& url,
                                                 UIControlState state, ZQWebImageOptions options);
void ZQ_setBackgroundImageWithURLForStatePlaceholderOptionsCompletion(const std::shared_ptr<UIButton>& button,
                                                                      const Value& url, UIControlState state,
                                                                      const std::shared_ptr<UIImage>& placeholder,
                                                                      ZQWebImageOptions options,
                                                                      ZQWebImageCompletionBlock completion);
void ZQ_setBackgroundImageWithURLForStatePlaceholderOptionsProgressTransformCompletion(
    const std::shared_ptr<UIButton>& button, const Value& url, UIControlState state,
    const std::shared_ptr<UIImage>& placeholder, ZQWebImageOptions options, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion);
void ZQ_setBackgroundImageWithURLForStatePlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<UIButton>& button, const Value& url, UIControlState state,
    const std::shared_ptr<UIImage>& placeholder, ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager,
    ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion);
void ZQ_cancelBackgroundImageRequestForState(const std::shared_ptr<UIButton>& button, UIControlState state);

}  // namespace UIButton_ZQWebImage

// The layer's contents become the image's bitmap.
namespace CALayer_ZQWebImage {

Value ZQ_imageURL(const std::shared_ptr<CALayer>& layer);
void setZQ_imageURL(const std::shared_ptr<CALayer>& layer, const Value& url);
void ZQ_setImageWithURLPlaceholder(const std::shared_ptr<CALayer>& layer, const Value& url,
                                   const std::shared_ptr<UIImage>& placeholder);
void ZQ_setImageWithURLOptions(const std::shared_ptr<CALayer>& layer, const Value& url, ZQWebImageOptions options);
void ZQ_setImageWithURLPlaceholderOptionsCompletion(const std::shared_ptr<CALayer>& layer, const Value& url,
                                                    const std::shared_ptr<UIImage>& placeholder,
                                                    ZQWebImageOptions options, ZQWebImageCompletionBlock completion);
void ZQ_setImageWithURLPlaceholderOptionsProgressTransformCompletion(
    const std::shared_ptr<CALayer>& layer, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform,
    ZQWebImageCompletionBlock completion);
void ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<CALayer>& layer, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion);
void ZQ_cancelCurrentImageRequest(const std::shared_ptr<CALayer>& layer);

}  // namespace CALayer_ZQWebImage

namespace MKAnnotationView_ZQWebImage {

Value ZQ_imageURL(const std::shared_ptr<MKAnnotationView>& view);
void setZQ_imageURL(const std::shared_ptr<MKAnnotationView>& view, const Value& url);
void ZQ_setImageWithURLPlaceholder(const std::shared_ptr<MKAnnotationView>& view, const Value& url,
                                   const std::shared_ptr<UIImage>& placeholder);
void ZQ_setImageWithURLOptions(const std::shared_ptr<MKAnnotationView>& view, const Value& url,
                               ZQWebImageOptions options);
void ZQ_setImageWithURLPlaceholderOptionsCompletion(const std::shared_ptr<MKAnnotationView>& view, const Value& url,
                                                    const std::shared_ptr<UIImage>& placeholder,
                                                    ZQWebImageOptions options, ZQWebImageCompletionBlock completion);
void ZQ_setImageWithURLPlaceholderOptionsProgressTransformCompletion(
    const std::shared_ptr<MKAnnotationView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform,
    ZQWebImageCompletionBlock completion);
void ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<MKAnnotationView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion);
void ZQ_cancelCurrentImageRequest(const std::shared_ptr<MKAnnotationView>& view);

}  // namespace MKAnnotationView_ZQWebImage
