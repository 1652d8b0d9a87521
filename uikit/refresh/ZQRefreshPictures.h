// The picture sequences of the gif header and footers: images and a
// duration per state, shown in one image view (still for one image,
// animated for more). Used by those components only.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/UIImageView.h"
#include "uikit/refresh/ZQRefreshComponent.h"

class ZQRefreshPictures {
public:
    using Images = std::vector<std::shared_ptr<UIImage>>;

    // Stores images and duration for the state (a missing array is ignored);
    // the component grows to the first image's height.
    void setImages(UIView& component, const std::optional<Images>& images, double duration, ZQRefreshState state);
    // 0.1 s per image.
    void setImages(UIView& component, const std::optional<Images>& images, ZQRefreshState state);
    // With idle images: the still image for the pull percentage.
    void showForPercent(UIImageView& view, CGFloat percent) const;
    // Stops the animation and shows the state's images; false when the state has none.
    bool play(UIImageView& view, ZQRefreshState state) const;

    const std::map<int64_t, Images>& stateImages() const { return images_; }
    const std::map<int64_t, double>& stateDurations() const { return durations_; }

private:
    std::map<int64_t, Images> images_;
    std::map<int64_t, double> durations_;
};
