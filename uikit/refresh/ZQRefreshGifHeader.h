// ZQRefreshGifHeader: the state header with a picture sequence per state
// left of the texts: idle shows the still picture for the pull, pulling and
// refreshing play theirs. Nothing in the system makes one; it is here for
// screens that want their own pictures.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "uikit/refresh/ZQRefreshPictures.h"
#include "uikit/refresh/ZQRefreshStateHeader.h"

class ZQRefreshGifHeader : public ZQRefreshStateHeader {
    RT_CLASS_DECLARED(ZQRefreshGifHeader, ZQRefreshStateHeader)

public:
    using Images = ZQRefreshPictures::Images;

    std::shared_ptr<UIImageView> gifView();
    // A missing array is ignored; the header grows to the first image's height.
    void setImagesDurationForState(const std::optional<Images>& images, double duration, ZQRefreshState state);
    // 0.1 s per image.
    void setImagesForState(const std::optional<Images>& images, ZQRefreshState state);
    const ZQRefreshPictures& pictures() const { return pictures_; }

    void prepare() override;
    void placeSubviews() override;
    void setState(ZQRefreshState state) override;
    void setPullingPercent(CGFloat percent) override;

private:
    std::shared_ptr<UIImageView> gifView_;
    ZQRefreshPictures pictures_;
};
