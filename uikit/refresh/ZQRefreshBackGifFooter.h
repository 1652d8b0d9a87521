// ZQRefreshBackGifFooter: the back state footer with a picture sequence per
// state left of the title: idle shows the still picture for the pull,
// pulling and refreshing play theirs, no-more-data hides it. Nothing in the
// system makes one.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "uikit/refresh/ZQRefreshBackStateFooter.h"
#include "uikit/refresh/ZQRefreshPictures.h"

class ZQRefreshBackGifFooter : public ZQRefreshBackStateFooter {
    RT_CLASS_DECLARED(ZQRefreshBackGifFooter, ZQRefreshBackStateFooter)

public:
    using Images = ZQRefreshPictures::Images;

    std::shared_ptr<UIImageView> gifView();
    void setImagesDurationForState(const std::optional<Images>& images, double duration, ZQRefreshState state);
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
