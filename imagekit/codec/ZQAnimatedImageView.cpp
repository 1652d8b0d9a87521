/*
 * Joins the platform's image view to a frame player. Changes of image, image array or highlight
 * lead to imageChanged(), which picks what to show and gives the player a single image that can
 * play, while arrays and stills stay with the base class. The player calls back into showFrame(),
 * which keeps the latest frame in shownFrame_ for displayedImage() and refreshes the layer. With
 * autoplay on, playback follows whether the view has both a superview and a window.
 */
#include "imagekit/codec/ZQAnimatedImageView.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/CATransaction.h"

RT_REGISTER(ZQAnimatedImageView);
RT_CLASS_DEFINED(ZQAnimatedImageView)

ZQAnimatedImageView::ZQAnimatedImageView() : player_(ZQAnimatedImagePlayer::create()) {
    setAutoPlayAnimatedImage(true);
    // The player lives with the view; it calls back only while the view does.
    player_->setRedraw([this] { showFrame(); });
}

// The redraw callback holds a bare pointer to this view, so it is removed before the player is
// stopped and can no longer reach an object being destroyed.
ZQAnimatedImageView::~ZQAnimatedImageView() {
    player_->setRedraw(nullptr);
    player_->stopAnimating();
}

// A highlighted view without highlighted pictures falls back to its normal ones, and at either
// level an array wins over a single image.
ZQAnimatedImageType ZQAnimatedImageView::currentImageType() const {
    if (isHighlighted()) {
        if (!highlightedAnimationImages().empty()) return ZQAnimatedImageTypeHighlightedImages;
        if (highlightedImage()) return ZQAnimatedImageTypeHighlightedImage;
    }
    if (!animationImages().empty()) return ZQAnimatedImageTypeImages;
    if (image()) return ZQAnimatedImageTypeImage;
    return ZQAnimatedImageTypeNone;
}

// An array kind is represented by its first picture, or null when the array is empty.
std::shared_ptr<UIImage> ZQAnimatedImageView::imageForType(ZQAnimatedImageType type) const {
    switch (type) {
        case ZQAnimatedImageTypeImage: return image();
        case ZQAnimatedImageTypeHighlightedImage: return highlightedImage();
        case ZQAnimatedImageTypeImages: return animationImages().empty() ? nullptr : animationImages().front();
        case ZQAnimatedImageTypeHighlightedImages:
            return highlightedAnimationImages().empty() ? nullptr : highlightedAnimationImages().front();
        default: return nullptr;
    }
}

namespace {

// These strings are part of the archive format, so changing one makes values saved under the old
// key unreadable.
constexpr const char* kRunloopModeKey = "runloopMode";
constexpr const char* kAutoPlayKey = "autoPlayAnimatedImage";
constexpr const char* kAnimatedImageKey = "ZQAnimatedImage";
constexpr const char* kHighlightedAnimatedImageKey = "ZQHighlightedAnimatedImage";

// Only images that play are archived under the view's own keys.
bool isPlayable(const std::shared_ptr<UIImage>& image) {
    // The cast gives null for a null image as well as for one that does not conform, so both count
    // as not playable.
    auto animated = std::dynamic_pointer_cast<ZQAnimatedImage>(image);
    return animated && animated->animatedImageFrameCount() >= 2;
}

// The kit's images that archive; the caller's allowed list adds its own.
const std::vector<std::string>& imageClassNames() {
    static const NeverDestroyed<std::vector<std::string>> names(
        std::vector<std::string>{"UIImage", "ZQImage", "ZQFrameImage", "ZQSpriteSheetImage"});
    return *names;
}

}  // namespace

void ZQAnimatedImageView::encodeWithCoder(NSCoder& coder) {
    UIImageView::encodeWithCoder(coder);
    coder.encodeObjectForKey(Value::string(runloopMode()), kRunloopModeKey);
    // As an object, the form the view's declared properties are read in.
    coder.encodeObjectForKey(Value::boolean(autoPlayAnimatedImage()), kAutoPlayKey);
    if (isPlayable(image())) coder.encodeObjectForKey(Value::object(image()), kAnimatedImageKey);
    if (isPlayable(highlightedImage())) {
        coder.encodeObjectForKey(Value::object(highlightedImage()), kHighlightedAnimatedImageKey);
    }
}

bool ZQAnimatedImageView::initWithCoder(NSCoder& coder) {
    if (!UIImageView::initWithCoder(coder)) return false;
    Value mode = coder.decodeObjectOfClassForKey("NSString", kRunloopModeKey);
    // A missing, empty or wrongly typed mode falls back to the common modes.
    setRunloopMode(mode.isString() && !mode.str().empty() ? mode.str() : std::string(NSRunLoopCommonModes));
    Value autoPlay = coder.decodeObjectForKey(kAutoPlayKey);
    // A missing value counts as on; only a stored false turns autoplay off. It is restored before
    // the images because imageChanged() ends in didMoved(), which reads it.
    setAutoPlayAnimatedImage(autoPlay.isNil() || autoPlay.boolValue());
    Value animated = coder.decodeObjectOfClassesForKey(imageClassNames(), kAnimatedImageKey);
    // When nothing was stored under this key, the image the base class decoded stays in place.
    if (auto img = animated.as<UIImage>()) setImage(img);
    Value highlighted = coder.decodeObjectOfClassesForKey(imageClassNames(), kHighlightedAnimatedImageKey);
    if (auto img = highlighted.as<UIImage>()) setHighlightedImage(img);
    // A decoding error reported along the way fails the whole call, even though the view's
    // properties have been set by then.
    return coder.error().isNil();
}

void ZQAnimatedImageView::setAnimationImages(std::vector<std::shared_ptr<UIImage>> images) {
    // Compares pointers, not pixels, so equal pictures in new objects count as a change.
    if (images == animationImages()) return;
    // Stops before the swap, while the old images are still set; imageChanged() then starts
    // playback again if autoplay allows it.
    stopAnimating();
    UIImageView::setAnimationImages(std::move(images));
    imageChanged();
}

void ZQAnimatedImageView::setHighlightedAnimationImages(std::vector<std::shared_ptr<UIImage>> images) {
    if (images == highlightedAnimationImages()) return;
    stopAnimating();
    UIImageView::setHighlightedAnimationImages(std::move(images));
    imageChanged();
}

void ZQAnimatedImageView::imageDidChange() {
    UIImageView::imageDidChange();
    imageChanged();
}

// Highlighting can change which image is chosen. If the choice stays the same, imageChanged()
// leaves the player running where it was.
void ZQAnimatedImageView::highlightedDidChange() {
    UIImageView::highlightedDidChange();
    imageChanged();
}

void ZQAnimatedImageView::imageChanged() {
    if (!player_) return;  // during construction
    const ZQAnimatedImageType type = currentImageType();
    // Image arrays are the platform's to play; the player takes single images.
    std::shared_ptr<UIImage> img =
        type == ZQAnimatedImageTypeImage || type == ZQAnimatedImageTypeHighlightedImage ? imageForType(type) : nullptr;
    auto animated = std::dynamic_pointer_cast<ZQAnimatedImage>(img);
    const bool plays = animated && animated->animatedImageFrameCount() >= 2;
    // A new image (or kind) starts from its first frame.
    if (plays != playsAnimated_ || player_->image() != img) {
        player_->stopAnimating();
        // A still image is not passed on; null clears the previous animation and the base class
        // draws the still.
        player_->setImage(plays ? img : nullptr);
    }
    // Updated only after the comparison above, which needs the old value, and before showFrame(),
    // which needs the new one.
    playsAnimated_ = plays;
    // Starts with the image itself, so there is a picture to show even if the player has no frame
    // yet.
    shownFrame_ = plays ? img : nullptr;
    // A rectangle left by a sprite sheet, say a quarter of the width, would otherwise crop the
    // next still image.
    if (!plays) applyContentsRect(CGRectMake(0, 0, 1, 1));
    showFrame();
    // Playback stopped for a new image is resumed here, provided autoplay is on and the view is in
    // a window.
    didMoved();
}

void ZQAnimatedImageView::showFrame() {
    if (playsAnimated_) {
        // A frame that could not be made keeps the previous picture.
        if (auto frame = player_->currentFrame()) shownFrame_ = frame;
        if (player_->hasContentsRect()) applyContentsRect(player_->currentContentsRect());
    }
    // Comes last, so the frame and its rectangle are both up to date when the contents are
    // refreshed.
    refreshContents();
}

void ZQAnimatedImageView::applyContentsRect(CGRect rect) {
    if (CGRectEqualToRect(layer()->contentsRect(), rect)) return;
    CATransaction::begin();
    // Layers can animate a change of contentsRect implicitly, which would make a sprite sheet
    // slide between frames instead of switching.
    CATransaction::setDisableActions(true);
    layer()->setContentsRect(rect);
    CATransaction::commit();
}

std::shared_ptr<UIImage> ZQAnimatedImageView::displayedImage() const {
    if (playsAnimated_ && shownFrame_) return shownFrame_;
    return UIImageView::displayedImage();
}

void ZQAnimatedImageView::startAnimating() {
    const ZQAnimatedImageType type = currentImageType();
    if (type == ZQAnimatedImageTypeImages || type == ZQAnimatedImageTypeHighlightedImages) {
        UIImageView::startAnimating();
        return;
    }
    player_->startAnimating();
}

// Stops both sides without asking for the current kind, since highlighting may have changed it
// after playback began.
void ZQAnimatedImageView::stopAnimating() {
    if (UIImageView::isAnimating()) UIImageView::stopAnimating();
    if (player_) player_->stopAnimating();
}

bool ZQAnimatedImageView::isAnimating() const {
    return UIImageView::isAnimating() || (player_ && player_->isAnimating());
}

void ZQAnimatedImageView::didMoveToWindow() {
    UIImageView::didMoveToWindow();
    didMoved();
}

void ZQAnimatedImageView::didMoveToSuperview() {
    UIImageView::didMoveToSuperview();
    didMoved();
}

// Runs after either kind of move and after image changes, so the order of the two move calls does
// not matter. With autoplay off it neither starts nor stops anything, and a manually started
// animation is left alone.
void ZQAnimatedImageView::didMoved() {
    if (!autoPlayAnimatedImage()) return;
    if (superview() && window()) startAnimating();
    else stopAnimating();
}
