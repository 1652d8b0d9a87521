// UIImage(ZQImageCoder): the image class's decoded-for-display copy and mark,
// and its encoded bytes, as the kit's caches and loaders use them.
//
// The decoded mark is a per-image slot (an associated number). An animated
// platform image (2 or more frames) and a sprite sheet count as decoded
// already.
//
// Thread safety: any thread (images are immutable; the slot is locked).
#pragma once

#include <functional>
#include <memory>

#include "platform/graphics/UIImage.h"

namespace UIImage_ZQImageCoder {

bool ZQ_isDecodedForDisplay(const std::shared_ptr<UIImage>& image);
void setZQ_isDecodedForDisplay(const std::shared_ptr<UIImage>& image, bool decoded);

// The image itself when marked decoded or without a bitmap; else a new image
// of the same class over the decoded bitmap, with the same scale and
// orientation, marked decoded. When no decoded bitmap can be made, the image
// itself, unmarked.
std::shared_ptr<UIImage> ZQ_imageByDecoded(const std::shared_ptr<UIImage>& image);

// Encoded bytes: a kit image's own animated bytes as they are; otherwise the
// bitmap, upright, as PNG when it has alpha or JPEG at 0.9; at last the
// platform's PNG representation. nil when nothing works.
Value ZQ_imageDataRepresentation(const std::shared_ptr<UIImage>& image);
// The same choice for the photo album: only GIF and PNG bytes are kept as they are.
Value ZQ_dataRepresentationForSystem(const std::shared_ptr<UIImage>& image, bool forSystem);

// Saves the image's album bytes to the saved-photos album, off the calling
// thread (a global queue). The block gets the asset URL, or nil and the
// album's error, on the main thread.
using ZQAlbumCompletionBlock = std::function<void(const Value& assetURL, const Value& error)>;
void ZQ_saveToAlbumWithCompletionBlock(const std::shared_ptr<UIImage>& image, ZQAlbumCompletionBlock completion);

}  // namespace UIImage_ZQImageCoder
