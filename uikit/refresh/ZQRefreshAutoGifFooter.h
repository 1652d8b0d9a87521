// ZQRefreshAutoGifFooter: the auto state footer with a picture sequence
// left of the title while refreshing (hidden otherwise). Nothing in the
// system makes one.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "uikit/refresh/ZQRefreshAutoStateFooter.h"
#include "uikit/refresh/ZQRefreshPictures.h"

class ZQRefreshAutoGifFooter : public ZQRefreshAutoStateFooter {
    RT_CLASS_DECLARED(ZQRefreshAutoGifFooter, ZQRefreshAutoStateFooter)

public:
    using Images = ZQRefreshPictures::Images;

    std::shared_ptr<UIImageView> gifView();
    void setImagesDurationForState(const std::optional<Images>& images, double duration, ZQRefreshState state);
    void setImagesForState(const std::optional<Images>& images, ZQRefreshState state);
    const ZQRefreshPictures& pictures() const { return pictures_; }

    void prepare() override;
    void placeSubviews() override;
    void setState(ZQRefreshState state) override;

private:
    std::shared_ptr<UIImageView> gifView_;
    ZQRefreshPictures pictures_;
};
