/*
 * Keeps images and a play time for each state and shows them in an image view passed in by the
 * caller. Pulling picks one idle image by percentage, while play() shows a single image still and
 * animates several. Both leave the view untouched when the state has no images.
 */
#include "uikit/refresh/ZQRefreshPictures.h"

#include "uikit/widgets/UIView+ZQExtension.h"

void ZQRefreshPictures::setImages(UIView& component, const std::optional<Images>& images, double duration,
                                  ZQRefreshState state) {
    if (!images) return;
    images_[state] = *images;
    durations_[state] = duration;
    const auto first = images->empty() ? nullptr : images->front();
    // The component only ever grows, so a smaller set for another state does not shrink it.
    if (first && first->size().height > UIView_ZQExtension::ZQ_h(component))
        UIView_ZQExtension::setZQ_h(component, first->size().height);
}

void ZQRefreshPictures::setImages(UIView& component, const std::optional<Images>& images, ZQRefreshState state) {
    setImages(component, images, images ? double(images->size()) * 0.1 : 0.0, state);
}

void ZQRefreshPictures::showForPercent(UIImageView& view, CGFloat percent) const {
    auto found = images_.find(ZQRefreshStateIdle);
    if (found == images_.end() || found->second.empty()) return;
    const Images& images = found->second;
    view.stopAnimating();
    const CGFloat scaled = CGFloat(images.size()) * percent;
    // Ten images at 0.35 give index 3; at 1.0 the 10 is cut to 9, and a negative pull gives 0.
    size_t index = scaled > 0 ? size_t(scaled) : 0;
    if (index >= images.size()) index = images.size() - 1;
    view.setImage(images[index]);
}

bool ZQRefreshPictures::play(UIImageView& view, ZQRefreshState state) const {
    auto found = images_.find(state);
    if (found == images_.end() || found->second.empty()) return false;
    view.stopAnimating();
    if (found->second.size() == 1) {
        view.setImage(found->second.front());
    } else {
        view.setAnimationImages(found->second);
        auto duration = durations_.find(state);
        view.setAnimationDuration(duration == durations_.end() ? 0.0 : duration->second);
        view.startAnimating();
    }
    return true;
}
