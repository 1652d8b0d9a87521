// UIImageView: a view that shows an image (or, while highlighted, its
// highlighted image), placed by the view's content mode, or plays a list of
// images as an animation on the platform clock.
//
// The picture goes into the layer's contents, so it shows (and renders to
// PNG) without a window. Images that need drawing first (template images,
// which take the tint colour; resizable images, which keep their caps;
// turned images) are drawn into a bitmap of the view's size.
//
// Animation: startAnimating shows animationImages (highlightedAnimationImages
// while highlighted) one after another, each for animationDuration / count
// seconds (1/30 s each when the duration is 0), repeating animationRepeatCount
// times (0: for ever), on the platform clock (a display link on the main run
// loop). currentAnimationFrame tells the frame shown. An animated UIImage
// set as `image` plays the same way by itself, as on the platform.
//
// Takes no touches unless told (userInteractionEnabled false).
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

class CADisplayLink;

class UIImageView : public UIView {
    RT_CLASS_DECLARED(UIImageView, UIView)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, image, setImage, imageDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, highlightedImage, setHighlightedImage, imageDidChange)
    RT_PROPERTY_DIDSET(bool, highlighted, setHighlighted, highlightedDidChange)
    RT_PROPERTY(double, animationDuration, setAnimationDuration)
    RT_PROPERTY(int64_t, animationRepeatCount, setAnimationRepeatCount)

public:
    UIImageView();
    ~UIImageView() override;
    void initWithFrame(CGRect frame) override;
    // Framed at the origin with the image's size (the highlighted image's
    // when there is no image).
    void initWithImage(std::shared_ptr<UIImage> image);
    void initWithImageHighlightedImage(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlighted);

    bool isHighlighted() const { return highlighted(); }

    const std::vector<std::shared_ptr<UIImage>>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<std::shared_ptr<UIImage>> images);
    const std::vector<std::shared_ptr<UIImage>>& highlightedAnimationImages() const {
        return highlightedAnimationImages_;
    }
    void setHighlightedAnimationImages(std::vector<std::shared_ptr<UIImage>> images);
    // Virtual: a subclass may play images of its own kind.
    virtual void startAnimating();
    virtual void stopAnimating();
    virtual bool isAnimating() const;
    // The image on screen now (an animation frame, the highlighted image or
    // the image), or null.
    virtual std::shared_ptr<UIImage> displayedImage() const;
    // Index of the animation frame shown (0 when not animating).
    size_t currentAnimationFrame() const { return frame_; }

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void tintColorDidChange() override;

protected:
    void boundsSizeDidChange(CGSize oldSize) override;
    // After `image` or `highlightedImage`, and after `highlighted`, changed.
    virtual void imageDidChange();
    virtual void highlightedDidChange();
    // Puts displayedImage() on the layer.
    void refreshContents();

private:
    void tick();
    const std::vector<std::shared_ptr<UIImage>>& playingFrames() const;
    double frameDuration() const;

    std::vector<std::shared_ptr<UIImage>> animationImages_;
    std::vector<std::shared_ptr<UIImage>> highlightedAnimationImages_;
    std::shared_ptr<CADisplayLink> link_;
    double animationStart_ = 0;
    size_t frame_ = 0;
    bool animating_ = false;
    bool playsImageFrames_ = false;  // an animated `image`, not animationImages
};
using UIImageViewRef = std::shared_ptr<UIImageView>;
