/*
 * Loads web images into an image view by handing ZQWebImageSetter a bundle of callbacks that act
 * on the view. The setter and the setter URL form fill in defaults and end in the full form, which
 * finds or makes the view's setter in an associated slot, builds the callbacks and starts the
 * load. Reading the URL and cancelling look in the same slot but make nothing, so a view that
 * never loaded stays without a setter.
 */
#include "imagekit/views/UIImageView+ZQWebImage.h"

#include "imagekit/web/ZQWebImageSetter.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/CAMediaTimingFunction.h"

namespace UIImageView_ZQWebImage {
namespace {

// Adding and removing must use the same key, or a running fade could not be taken off. The view's
// test looks the animation up by this literal text.
constexpr const char* kFadeKey = "ZQWebImageFade";
// Only the address serves as the slot's key; the value is not read.
const char kSetterKey = 0;

// With `make` false a missing setter comes back as null, and callers treat that as "nothing was
// ever asked for".
std::shared_ptr<ZQWebImageSetter> setterOf(UIImageView& view, bool make) {
    auto setter = view.associatedValue(&kSetterKey).as<ZQWebImageSetter>();
    if (!setter && make) {
        // The leading `::` is needed because the bool parameter `make` hides the function of that
        // name.
        setter = ::make<ZQWebImageSetter>();
        view.setAssociatedValue(&kSetterKey, Value(setter));
    }
    return setter;
}

// The callbacks hold the view weakly, so storing them does not keep it alive. Once the view is
// gone they do nothing, and fadeAllowed answers false.
ZQWebImageTarget targetFor(const std::shared_ptr<UIImageView>& view) {
    std::weak_ptr<UIImageView> weak = view;
    ZQWebImageTarget target;
    target.owner = view;
    target.setImage = [weak](const std::shared_ptr<UIImage>& image) {
        if (auto v = weak.lock()) v->setImage(image);
    };
    target.removeFade = [weak] {
        if (auto v = weak.lock()) v->layer()->removeAnimationForKey(kFadeKey);
    };
    target.addFade = [weak](double seconds) {
        auto v = weak.lock();
        if (!v) return;
        auto fade = make<CATransition>();
        fade->setDuration(seconds);
        fade->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
        fade->setType(kCATransitionFade);
        v->layer()->addAnimationForKey(fade, kFadeKey);
    };
    // The highlight is read when the question is asked, not when the load starts, so a view
    // highlighted during the download gets no fade.
    target.fadeAllowed = [weak] {
        auto v = weak.lock();
        return v && !v->isHighlighted();
    };
    return target;
}

}  // namespace

Value ZQ_imageURL(const std::shared_ptr<UIImageView>& view) {
    auto setter = view ? setterOf(*view, false) : nullptr;
    return setter ? setter->imageURL() : Value();
}

// Assigning nil is a request like any other: it runs through the full form with no placeholder and
// does not empty the slot.
void setZQ_imageURL(const std::shared_ptr<UIImageView>& view, const Value& url) {
    ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(view, url, nullptr, 0, nullptr, nullptr,
                                                                           nullptr, nullptr);
}

void ZQ_setImageWithURLPlaceholder(const std::shared_ptr<UIImageView>& view, const Value& url,
                                   const std::shared_ptr<UIImage>& placeholder) {
    ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(view, url, placeholder, 0, nullptr, nullptr,
                                                                           nullptr, nullptr);
}

void ZQ_setImageWithURLOptions(const std::shared_ptr<UIImageView>& view, const Value& url, ZQWebImageOptions options) {
    ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(view, url, nullptr, options, nullptr,
                                                                           nullptr, nullptr, nullptr);
}

void ZQ_setImageWithURLPlaceholderOptionsCompletion(const std::shared_ptr<UIImageView>& view, const Value& url,
                                                    const std::shared_ptr<UIImage>& placeholder,
                                                    ZQWebImageOptions options, ZQWebImageCompletionBlock completion) {
    ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(view, url, placeholder, options, nullptr,
                                                                           nullptr, nullptr, std::move(completion));
}

void ZQ_setImageWithURLPlaceholderOptionsProgressTransformCompletion(
    const std::shared_ptr<UIImageView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform,
    ZQWebImageCompletionBlock completion) {
    ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
        view, url, placeholder, options, nullptr, std::move(progress), std::move(transform), std::move(completion));
}

void ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<UIImageView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion) {
    // A null view ends the call here, so neither progress nor completion is ever called for it.
    if (!view) return;
    ZQWebImageSetter::loadIntoTarget(setterOf(*view, true), targetFor(view), url, placeholder, options,
                                     std::move(manager), std::move(progress), std::move(transform),
                                     std::move(completion));
}

void ZQ_cancelCurrentImageRequest(const std::shared_ptr<UIImageView>& view) {
    if (!view) return;
    // The setter stays in its slot after the cancel, and the next load of this view uses it again.
    if (auto setter = setterOf(*view, false)) setter->cancel();
}

}  // namespace UIImageView_ZQWebImage
