/*
 * Chooses one picture at a time, from an animation frame, the highlighted image or the still
 * image, and puts it on the view's layer. Changes of image, highlight or frame all end in
 * refreshContents, which asks displayedImage what to show and either hands over the bitmap as it
 * is or draws it first. The frame is worked out from the time since the start, so late ticks skip
 * frames instead of slowing the animation. While playsImageFrames_ is set, frames and duration
 * come from image() and it loops; otherwise the view's own lists and settings apply.
 */
#include "platform/ui/UIImageView.h"

#include <cmath>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/graphics/CADisplayLink.h"
#include "platform/graphics/UIGraphics.h"

namespace {

// Whether the picture must be drawn before it can be the layer's contents.
bool needsDrawing(const UIImage& image) {
    // A bare bitmap on a layer carries no tint, orientation or caps, so each of these means
    // drawing first.
    return image.renderingMode() == UIImageRenderingModeAlwaysTemplate ||
           image.imageOrientation() != UIImageOrientationUp || image.capInsets().top != 0 ||
           image.capInsets().left != 0 || image.capInsets().bottom != 0 || image.capInsets().right != 0;
}

bool isResizable(const UIImage& image) {
    const UIEdgeInsets c = image.capInsets();
    return c.top != 0 || c.left != 0 || c.bottom != 0 || c.right != 0;
}

}  // namespace

UIImageView::UIImageView() { setUserInteractionEnabled(false); }

// The link's block holds the view weakly, so the view can go while still animating; the link is
// ended here.
UIImageView::~UIImageView() {
    if (link_) link_->invalidate();
}

void UIImageView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setOpaque(false);
}

void UIImageView::initWithImage(std::shared_ptr<UIImage> image) {
    initWithImageHighlightedImage(std::move(image), nullptr);
}

void UIImageView::initWithImageHighlightedImage(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlighted) {
    // This refers to one of the parameters, so the size must be read before the moves below empty
    // them.
    const auto& sizing = image ? image : highlighted;
    initWithFrame(sizing ? CGRect{CGPointZero, sizing->size()} : CGRectZero);
    setImage(std::move(image));
    setHighlightedImage(std::move(highlighted));
}

void UIImageView::imageDidChange() {
    // An animated image plays by itself; a still one stops that playing.
    const bool animatedImage = image() && image()->images().size() > 1;
    // Playback under way is not restarted: animationImages keep playing, and a new animated image
    // carries on from the old start time.
    if (animatedImage && !animating_) {
        playsImageFrames_ = true;
        startAnimating();
    } else if (!animatedImage && playsImageFrames_) {
        // The flag has to fall before playingFrames is asked again, since that dereferences
        // image(), which may be null by now.
        stopAnimating();
    }
    invalidateIntrinsicContentSize();
    refreshContents();
}

void UIImageView::highlightedDidChange() {
    // The other list may differ in length, so playback begins again at its first frame.
    if (animating_) animationStart_ = CACurrentMediaTime(), frame_ = 0;
    refreshContents();
}

void UIImageView::setAnimationImages(std::vector<std::shared_ptr<UIImage>> images) {
    // Nulls would take up time with nothing to show: {a, null, b} becomes two frames, each lasting
    // half the duration.
    std::erase(images, nullptr);
    animationImages_ = std::move(images);
    if (animationImages_.empty() && animating_ && !playsImageFrames_) stopAnimating();
    refreshContents();
}

void UIImageView::setHighlightedAnimationImages(std::vector<std::shared_ptr<UIImage>> images) {
    std::erase(images, nullptr);
    highlightedAnimationImages_ = std::move(images);
    refreshContents();
}

// Gives a reference, so callers must not keep it over a setter. While highlighted, an empty
// highlighted list falls back to animationImages_.
const std::vector<std::shared_ptr<UIImage>>& UIImageView::playingFrames() const {
    if (!playsImageFrames_) {
        if (highlighted() && !highlightedAnimationImages_.empty()) return highlightedAnimationImages_;
        return animationImages_;
    }
    return image()->images();
}

double UIImageView::frameDuration() const {
    const auto& frames = playingFrames();
    if (frames.empty()) return 0;
    double total = playsImageFrames_ ? image()->duration() : animationDuration();
    // Three images with no duration get a total of 3 / 30 = 0.1 s, so 1/30 s each.
    if (total <= 0) total = double(frames.size()) / 30.0;
    return total / double(frames.size());
}

void UIImageView::startAnimating() {
    // When imageDidChange has set the flag, the image's own frames play even if animationImages_
    // is filled. With neither kind of frames the call does nothing.
    if (!playsImageFrames_ && animationImages_.empty()) {
        if (image() && image()->images().size() > 1) playsImageFrames_ = true;
        else return;
    }
    animating_ = true;
    animationStart_ = CACurrentMediaTime();
    frame_ = 0;
    if (!link_) {
        // shared_from_this needs the view to be owned by a shared_ptr already, so playback cannot
        // start from a constructor.
        std::weak_ptr<UIImageView> weak = std::static_pointer_cast<UIImageView>(shared_from_this());
        link_ = CADisplayLink::displayLinkWithBlock([weak](const std::shared_ptr<CADisplayLink>&) {
            if (auto self = weak.lock()) self->tick();
        });
        link_->addToRunLoopForMode(NSRunLoop::mainRunLoop(), NSRunLoopCommonModes);
    }
    refreshContents();
}

// May run inside the link's own callback, when tick finishes the last round; the block's locked
// pointer keeps the view alive until then.
void UIImageView::stopAnimating() {
    animating_ = false;
    playsImageFrames_ = false;
    frame_ = 0;
    if (link_) {
        link_->invalidate();
        link_.reset();
    }
    refreshContents();
}

bool UIImageView::isAnimating() const { return animating_; }

void UIImageView::tick() {
    if (!animating_) return;
    const auto& frames = playingFrames();
    const double each = frameDuration();
    if (frames.empty() || each <= 0) return;
    const double elapsed = CACurrentMediaTime() - animationStart_;
    // The small addition keeps rounding from showing the frame before: 0.3 / 0.1 comes out just
    // under 3 and would floor to 2.
    const auto step = static_cast<int64_t>(std::floor(elapsed / each + 1e-9));
    const int64_t repeats = playsImageFrames_ ? 0 : animationRepeatCount();
    if (repeats > 0 && step >= repeats * int64_t(frames.size())) {
        // Finished: back to the still image.
        stopAnimating();
        return;
    }
    const size_t frame = size_t(step % int64_t(frames.size()));
    if (frame != frame_) {
        frame_ = frame;
        refreshContents();
    }
}

std::shared_ptr<UIImage> UIImageView::displayedImage() const {
    if (animating_) {
        const auto& frames = playingFrames();
        // The list may have been replaced by a shorter one since the last tick, so the index is
        // clamped until tick works it out anew.
        if (!frames.empty()) return frames[std::min(frame_, frames.size() - 1)];
    }
    if (highlighted() && highlightedImage()) return highlightedImage();
    auto shown = image();
    if (shown && !shown->images().empty()) return shown->images().front();
    return shown;
}

void UIImageView::refreshContents() {
    auto shown = displayedImage();
    CALayer& l = *layer();
    if (!shown || !shown->CGImage()) {
        l.setContents(nullptr);
        return;
    }
    if (!needsDrawing(*shown)) {
        // The scale turns pixels into points: a bitmap 60 pixels wide at scale 2 covers 30 points.
        l.setContentsScale(shown->scale());
        l.setContents(shown->CGImage());
        return;
    }
    // Template, resizable or turned: draw it first. Resizable pictures fill
    // the bounds (their caps kept); the others are drawn at their size and
    // placed by the content mode.
    const bool fills = isResizable(*shown);
    const CGSize size = fills ? bounds().size : shown->size();
    // A resizable image in a view without a size shows nothing yet; boundsSizeDidChange draws it
    // once there is one. Returning before the context begins keeps begin and end paired.
    if (size.width <= 0 || size.height <= 0) {
        l.setContents(nullptr);
        return;
    }
    const CGFloat scale = GraphicsMainScreenScale();
    UIGraphicsBeginImageContextWithOptions(size, false, scale);
    const CGRect rect{CGPointZero, size};
    if (shown->renderingMode() == UIImageRenderingModeAlwaysTemplate)
        shown->drawInRectWithTint(rect, tintColor()->CGColor());
    else shown->drawInRect(rect);
    auto drawn = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    l.setContentsScale(scale);
    l.setContents(drawn ? drawn->CGImage() : nullptr);
}

void UIImageView::boundsSizeDidChange(CGSize) {
    if (auto shown = displayedImage(); shown && isResizable(*shown)) refreshContents();
}

void UIImageView::tintColorDidChange() {
    if (auto shown = displayedImage(); shown && shown->renderingMode() == UIImageRenderingModeAlwaysTemplate)
        refreshContents();
}

// Measured from image() and not displayedImage(), so highlighting or playing does not change the
// layout while an image is set.
CGSize UIImageView::sizeThatFits(CGSize) const {
    if (auto shown = image() ? image() : highlightedImage()) return shown->size();
    return CGSizeZero;
}

CGSize UIImageView::intrinsicContentSize() const {
    if (auto shown = image() ? image() : highlightedImage()) return shown->size();
    return CGSizeMake(UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric);
}

RT_REGISTER(UIImageView, RT_OP("startAnimating", &UIImageView::startAnimating),
            RT_OP("stopAnimating", &UIImageView::stopAnimating), RT_OP("isAnimating", &UIImageView::isAnimating));
RT_CLASS_DEFINED(UIImageView)
