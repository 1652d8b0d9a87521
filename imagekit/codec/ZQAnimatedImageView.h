// ZQAnimatedImageView: an image view that plays the kit's animated images
// (those conforming to ZQAnimatedImage with 2 or more frames) frame by frame
// on the display's refresh, with frames decoded ahead off the main thread
// (ZQAnimatedImagePlayer does the playing). Ordinary images and image arrays
// behave as in the platform's image view. The highlighted image and the
// highlighted animation images are kept apart from the normal ones; the view
// plays whichever kind is on screen.
//
// With autoPlayAnimatedImage (the default) an animated image plays while the
// view has a superview and a window, and stops otherwise; every image change
// decides again. A frame that cannot be made leaves the previous picture.
//
// Keyed archiving: the view's own keys are "runloopMode", "autoPlayAnimatedImage"
// and, for animated images of 2 or more frames only, "ZQAnimatedImage" and
// "ZQHighlightedAnimatedImage"; the rest is the platform view's. Unarchiving
// needs the image classes in the allowed list (e.g. "ZQImage").
//
// Main thread only. Frames are decoded on the player's own queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imagekit/codec/ZQAnimatedImagePlayer.h"
#include "platform/ui/UIImageView.h"

enum ZQAnimatedImageType : int64_t {
    ZQAnimatedImageTypeNone = 0,
    ZQAnimatedImageTypeImage = 1,
    ZQAnimatedImageTypeHighlightedImage = 2,
    ZQAnimatedImageTypeImages = 3,
    ZQAnimatedImageTypeHighlightedImages = 4,
};

class ZQAnimatedImageView : public UIImageView {
    RT_CLASS_DECLARED(ZQAnimatedImageView, UIImageView)
    RT_PROPERTY(bool, autoPlayAnimatedImage, setAutoPlayAnimatedImage)  // true
public:
    ZQAnimatedImageView();
    ~ZQAnimatedImageView() override;

    // Archiving (see above). Decoding: an absent or empty mode is the common
    // modes, an absent auto-play flag is on.
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;

    // The image arrays (the platform's own play them); the view decides again
    // what it plays. Not virtual in the platform view: set them through this
    // class (nothing else in the system makes this view).
    void setAnimationImages(std::vector<std::shared_ptr<UIImage>> images);
    void setHighlightedAnimationImages(std::vector<std::shared_ptr<UIImage>> images);

    // The kind on screen: the highlighted kinds while highlighted (when set),
    // else the animation images, the image, or none.
    ZQAnimatedImageType currentImageType() const;
    // The image of a kind (1, 2); the arrays' first image for 3, 4; null otherwise.
    std::shared_ptr<UIImage> imageForType(ZQAnimatedImageType type) const;

    void startAnimating() override;
    void stopAnimating() override;
    bool isAnimating() const override;
    bool currentIsPlayingAnimation() const { return isAnimating(); }

    // Observable through the player ("currentAnimatedImageIndex").
    size_t currentAnimatedImageIndex() const { return player_->currentAnimatedImageIndex(); }
    void setCurrentAnimatedImageIndex(size_t index) { player_->setCurrentAnimatedImageIndex(index); }
    const std::shared_ptr<ZQAnimatedImagePlayer>& player() const { return player_; }

    // The run-loop mode of the display link (common modes by default).
    std::string runloopMode() const { return player_->runloopMode(); }
    void setRunloopMode(const std::string& mode) { player_->setRunloopMode(mode); }
    // Upper bound of the frame buffer in bytes; 0 is none.
    uint64_t maxBufferSize() const { return player_->maxBufferSize(); }
    void setMaxBufferSize(uint64_t bytes) { player_->setMaxBufferSize(bytes); }

    std::shared_ptr<UIImage> displayedImage() const override;
    void didMoveToWindow() override;
    void didMoveToSuperview() override;

protected:
    void imageDidChange() override;
    void highlightedDidChange() override;

private:
    void imageChanged();
    void didMoved();
    void showFrame();
    void applyContentsRect(CGRect rect);

    std::shared_ptr<ZQAnimatedImagePlayer> player_;
    std::shared_ptr<UIImage> shownFrame_;  // the last frame put on screen
    bool playsAnimated_ = false;
};
