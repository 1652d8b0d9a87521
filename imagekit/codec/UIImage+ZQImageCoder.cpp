/*
 * Makes decoded copies of images and turns images into encoded bytes. The decoded mark is kept on
 * the image object and is tested before any decoding, so a copy made here is handed back as it is
 * the next time. All encoding goes through ZQ_dataRepresentationForSystem; its flag only narrows
 * which original bytes may be reused. Saving calls it on a global queue, picks the file extension
 * from the resulting bytes and leaves the writing to the album.
 */
#include "imagekit/codec/UIImage+ZQImageCoder.h"

#include "imagekit/codec/ZQImage.h"
#include "imagekit/codec/ZQImageDecoder.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/ui/UIPhotoAlbum.h"

namespace UIImage_ZQImageCoder {

namespace {
// Only the address serves as the key of the associated value; the content is not read.
const char kDecodedKey = 0;
}

bool ZQ_isDecodedForDisplay(const std::shared_ptr<UIImage>& image) {
    if (!image) return false;
    if (image->images().size() >= 2) return true;
    if (dynamic_cast<const ZQSpriteSheetImage*>(image.get())) return true;
    return image->associatedValue(&kDecodedKey).boolValue();
}

void setZQ_isDecodedForDisplay(const std::shared_ptr<UIImage>& image, bool decoded) {
    if (image) image->setAssociatedValue(&kDecodedKey, Value(decoded));
}

std::shared_ptr<UIImage> ZQ_imageByDecoded(const std::shared_ptr<UIImage>& image) {
    if (!image || ZQ_isDecodedForDisplay(image) || !image->CGImage()) return image;
    CGImageRef decoded = ZQImageCopyDecoded(image->CGImage(), true);
    if (!decoded) return image;  // not marked: it was not decoded
    // Creating the copy from the image's runtime class keeps a subclass intact. If that yields no
    // UIImage, a plain one is used.
    auto made = image->getClass()->createInstance();
    auto copy = std::dynamic_pointer_cast<UIImage>(made);
    if (!copy) copy = make<UIImage>();
    copy->initWithCGImage(decoded, image->scale(), image->imageOrientation());
    // Only the copy is marked. Passing the source image again decodes it again, so callers should
    // keep the copy.
    setZQ_isDecodedForDisplay(copy, true);
    return copy;
}

Value ZQ_dataRepresentationForSystem(const std::shared_ptr<UIImage>& image, bool forSystem) {
    if (!image) return Value();
    if (auto kit = std::dynamic_pointer_cast<ZQImage>(image)) {
        Value data = kit->animatedImageData();
        ZQImageType type = kit->animatedImageType();
        // For the album, original bytes of another type are passed over, and the image's single
        // bitmap is encoded below instead.
        if (data.isData() && (!forSystem || type == ZQImageTypeGIF || type == ZQImageTypePNG)) return data;
    }
    Value data;
    if (CGImageRef cg = image->CGImage()) {
        // The encoders receive only the bitmap, so the orientation must be worked into the pixels
        // here or it would be lost.
        if (image->imageOrientation() != UIImageOrientationUp) {
            if (auto upright = ZQImageCopyWithOrientation(cg, image->imageOrientation(), cg->bitmapInfo()))
                cg = upright;
        }
        CGImageAlphaInfo alpha = cg->alphaInfo();
        // Layouts such as kCGImageAlphaNoneSkipLast have a fourth byte but no transparency, so
        // they count as opaque and go to JPEG.
        bool hasAlpha = alpha == kCGImageAlphaPremultipliedLast || alpha == kCGImageAlphaPremultipliedFirst ||
                        alpha == kCGImageAlphaLast || alpha == kCGImageAlphaFirst;
        data =
            hasAlpha ? ZQImageEncodeWithType(cg, ZQImageTypePNG, 1.0) : ZQImageEncodeWithType(cg, ZQImageTypeJPEG, 0.9);
    }
    // Reached both when there is no bitmap and when the chosen encoder produced nothing.
    if (!data.isData()) data = UIImagePNGRepresentation(image);
    return data;
}

Value ZQ_imageDataRepresentation(const std::shared_ptr<UIImage>& image) {
    return ZQ_dataRepresentationForSystem(image, false);
}

void ZQ_saveToAlbumWithCompletionBlock(const std::shared_ptr<UIImage>& image, ZQAlbumCompletionBlock completion) {
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [image, completion] {
        // Holds its own copy of the completion, since it runs after the outer function has
        // returned. It calls directly when already on the main thread and hops there otherwise.
        auto tell = [completion](const Value& assetURL, const Value& error) {
            if (!completion) return;
            if (NSThread::isMainThread()) completion(assetURL, error);
            else dispatch_async(dispatch_get_main_queue(), [=] { completion(assetURL, error); });
        };
        const Value data = image ? ZQ_dataRepresentationForSystem(image, true) : Value();
        if (!data.isData() || data.bytes().empty()) {
            // Nothing to save is a failure, never an empty photo.
            dispatch_async(dispatch_get_main_queue(), [tell] {
                tell(Value(),
                     Value::error(kPhotoAlbumErrorDomain, -3302, D({{"NSLocalizedDescription", "Invalid data"}})));
            });
            return;
        }
        const ZQImageType type = ZQImageDetectType(data);
        const char* extension = type == ZQImageTypeGIF ? "gif" : type == ZQImageTypeJPEG ? "jpg" : "png";
        UIPhotoAlbum::writeImageDataToSavedPhotosAlbum(data.bytes(), extension, tell);
    });
}

}  // namespace UIImage_ZQImageCoder
