/*
 * Connects image views, layers, annotation views and buttons to the shared web image loader. A
 * full form finds or makes the load state kept in an associated slot of the object, describes the
 * object as a ZQWebImageTarget of callbacks, and hands both to ZQWebImageSetter::loadIntoTarget.
 * Two macros generate the shorter forms, which only add defaults. Each kind of image has its own
 * slot key, and load, URL getter and cancel must name the same key to meet in the same state.
 * Buttons go one step further and keep a map of load states, one per control state.
 */
#include "imagekit/web/UIImageView+ZQWebImage.h"

#include <map>
#include <mutex>

#include "imagekit/web/ZQWebImageSetter.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/CAMediaTimingFunction.h"

namespace {

// One name serves every layer. A view's normal and highlighted image share a layer, so they also
// share this fade: adding one replaces the other, and removeFade of either target takes it off.
constexpr const char* kFadeKey = "ZQWebImageFade";

// One key per kind of load state a view keeps.
const char kImageSetterKey = 0;
// The values are all 0 and are never read; the addresses tell the slots apart. Each key must stay
// a variable of its own. With one key for the normal and the highlighted image, both would use a
// single setter, and a load for one would displace the load for the other.
const char kHighlightedSetterKey = 0;
const char kLayerSetterKey = 0;
const char kAnnotationSetterKey = 0;
const char kButtonImageSettersKey = 0;
const char kButtonBackgroundSettersKey = 0;

// Looks up the load state under `key`. Only the load path passes `create` as true; readers and
// cancel get null for an object that never loaded and leave it untouched. The object owns the
// setter through its slot, so the state lives on between requests.
std::shared_ptr<ZQWebImageSetter> setterOf(NSObject& object, const void* key, bool create) {
    auto setter = object.associatedValue(key).as<ZQWebImageSetter>();
    if (!setter && create) {
        setter = make<ZQWebImageSetter>();
        object.setAssociatedValue(key, Value(setter));
    }
    return setter;
}

// Nil stands both for "never asked" and for a last request without a URL; the caller cannot tell
// them apart.
Value urlOf(NSObject& object, const void* key) {
    auto setter = setterOf(object, key, false);
    return setter ? setter->imageURL() : Value();
}

// Does nothing when no load was ever started under this key. Otherwise the setter stays in the
// slot and serves the next load.
void cancelOf(NSObject& object, const void* key) {
    if (auto setter = setterOf(object, key, false)) setter->cancel();
}

// Shared by views and layers. Adding under the fixed key replaces a fade that is still running, so
// quick successive images do not pile up animations on the layer.
void addFade(CALayer& layer, double seconds) {
    auto fade = make<CATransition>();
    fade->setDuration(seconds);
    fade->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    fade->setType(kCATransitionFade);
    layer.addAnimationForKey(fade, kFadeKey);
}

// A view whose `image` is set, faded on its layer while its highlighted flag
// is `highlightedFades`.
template <class View>
ZQWebImageTarget imageTarget(const std::shared_ptr<View>& view, bool highlightedFades,
                             void (View::*set)(std::shared_ptr<UIImage>)) {
    // The callbacks capture this weak pointer and lock it on each call. A load that outlives the
    // view then finds null and does nothing, and the stored callbacks do not keep the view alive.
    std::weak_ptr<View> weak = view;
    ZQWebImageTarget t;
    t.owner = view;
    // `set` is a member function pointer, which lets one template serve setImage and
    // setHighlightedImage. It is captured by value because the callback runs after this function
    // has returned.
    t.setImage = [weak, set](const std::shared_ptr<UIImage>& image) {
        if (auto v = weak.lock()) ((*v).*set)(image);
    };
    t.removeFade = [weak] {
        if (auto v = weak.lock()) v->layer()->removeAnimationForKey(kFadeKey);
    };
    t.addFade = [weak](double seconds) {
        if (auto v = weak.lock()) addFade(*v->layer(), seconds);
    };
    // Compares the flag at the moment of asking. For the normal image `highlightedFades` is false,
    // so a highlighted view gives true == false and no fade; for the highlighted image it is true,
    // and the same view fades. The picture that is not on show thus changes without an animation.
    // A view that is gone answers false.
    t.fadeAllowed = [weak, highlightedFades] {
        auto v = weak.lock();
        return v && v->isHighlighted() == highlightedFades;
    };
    return t;
}

// The layer version of the target. A layer has no highlighted flag, so fadeAllowed is left as
// ZQWebImageTarget sets it up by default.
ZQWebImageTarget layerTarget(const std::shared_ptr<CALayer>& layer) {
    std::weak_ptr<CALayer> weak = layer;
    ZQWebImageTarget t;
    t.owner = layer;
    t.setImage = [weak](const std::shared_ptr<UIImage>& image) {
        // A layer takes the bare CGImage as its contents. A null image is turned into an empty
        // reference, which clears the layer instead of reading through a null pointer.
        if (auto l = weak.lock()) l->setContents(image ? image->CGImage() : CGImageRef());
    };
    t.removeFade = [weak] {
        if (auto l = weak.lock()) l->removeAnimationForKey(kFadeKey);
    };
    t.addFade = [weak](double seconds) {
        if (auto l = weak.lock()) addFade(*l, seconds);
    };
    return t;
}

}  // namespace

// The short forms only fill in defaults for the full form.
#define ZQ_WEBIMAGE_SHORT_FORMS(View, urlGetter, urlSetter, withPlaceholder, withOptions, withCompletion, \
                                withTransform, fullForm, key)                                             \
    Value urlGetter(const std::shared_ptr<View>& view) { return urlOf(*view, &key); }                     \
    void urlSetter(const std::shared_ptr<View>& view, const Value& url) {                                 \
        fullForm(view, url, nullptr, 0, nullptr, nullptr, nullptr, nullptr);                              \
    }                                                                                                     \
    void withPlaceholder(const std::shared_ptr<View>& view, const Value& url,                             \
                         const std::shared_ptr<UIImage>& placeholder) {                                   \
        fullForm(view, url, placeholder, 0, nullptr, nullptr, nullptr, nullptr);                          \
    }                                                                                                     \
    void withOptions(const std::shared_ptr<View>& view, const Value& url, ZQWebImageOptions options) {    \
        fullForm(view, url, nullptr, options, nullptr, nullptr, nullptr, nullptr);                        \
    }                                                                                                     \
    void withCompletion(const std::shared_ptr<View>& view, const Value& url,                              \
                        const std::shared_ptr<UIImage>& placeholder, ZQWebImageOptions options,           \
                        ZQWebImageCompletionBlock completion) {                                           \
        fullForm(view, url, placeholder, options, nullptr, nullptr, nullptr, std::move(completion));      \
    }                                                                                                     \
    void withTransform(const std::shared_ptr<View>& view, const Value& url,                               \
                       const std::shared_ptr<UIImage>& placeholder, ZQWebImageOptions options,            \
                       ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform,              \
                       ZQWebImageCompletionBlock completion) {                                            \
        fullForm(view, url, placeholder, options, nullptr, std::move(progress), std::move(transform),     \
                 std::move(completion));                                                                  \
    }

// --- image view ---------------------------------------------------------------------------

namespace UIImageView_ZQWebImage {

// The view is dereferenced at once to reach its slot, so it must not be null. Manager, progress,
// transform and completion were taken by value and are moved on, since this form starts just one
// load.
void ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<UIImageView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion) {
    ZQWebImageSetter::loadIntoTarget(
        setterOf(*view, &kImageSetterKey, true), imageTarget<UIImageView>(view, false, &UIImageView::setImage), url,
        placeholder, options, std::move(manager), std::move(progress), std::move(transform), std::move(completion));
}

// Generates the URL getter, the URL setter and the four shorter load forms. The last argument must
// be the key used by the full form above, or the getter would read another slot than the one the
// loads write to. The macro takes the address itself, so the bare name is passed.
ZQ_WEBIMAGE_SHORT_FORMS(UIImageView, ZQ_imageURL, setZQ_imageURL, ZQ_setImageWithURLPlaceholder,
                        ZQ_setImageWithURLOptions, ZQ_setImageWithURLPlaceholderOptionsCompletion,
                        ZQ_setImageWithURLPlaceholderOptionsProgressTransformCompletion,
                        ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion, kImageSetterKey)

void ZQ_cancelCurrentImageRequest(const std::shared_ptr<UIImageView>& view) { cancelOf(*view, &kImageSetterKey); }

// Works like the normal image but with its own slot and with the highlighted setter. A view can
// therefore load both pictures at once, and a new request for one leaves the other running.
// Passing true lets the fade run only while the view is highlighted, when this picture is the one
// on show.
void ZQ_setHighlightedImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<UIImageView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion) {
    ZQWebImageSetter::loadIntoTarget(setterOf(*view, &kHighlightedSetterKey, true),
                                     imageTarget<UIImageView>(view, true, &UIImageView::setHighlightedImage), url,
                                     placeholder, options, std::move(manager), std::move(progress),
                                     std::move(transform), std::move(completion));
}

// The same macro with the highlighted names. The key and the full form change together, so these
// forms cannot touch the normal image's load.
ZQ_WEBIMAGE_SHORT_FORMS(UIImageView, ZQ_highlightedImageURL, setZQ_highlightedImageURL,
                        ZQ_setHighlightedImageWithURLPlaceholder, ZQ_setHighlightedImageWithURLOptions,
                        ZQ_setHighlightedImageWithURLPlaceholderOptionsCompletion,
                        ZQ_setHighlightedImageWithURLPlaceholderOptionsProgressTransformCompletion,
                        ZQ_setHighlightedImageWithURLPlaceholderOptionsManagerProgressTransformCompletion,
                        kHighlightedSetterKey)

void ZQ_cancelCurrentHighlightedImageRequest(const std::shared_ptr<UIImageView>& view) {
    // Stops the highlighted load only; a normal image load of the same view goes on.
    cancelOf(*view, &kHighlightedSetterKey);
}

}  // namespace UIImageView_ZQWebImage

// --- layer ------------------------------------------------------------------------------------

namespace CALayer_ZQWebImage {

// Uses layerTarget because a layer shows raw contents and has no image property to set. The layer
// must not be null, as its slot is read first.
void ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<CALayer>& layer, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion) {
    ZQWebImageSetter::loadIntoTarget(setterOf(*layer, &kLayerSetterKey, true), layerTarget(layer), url, placeholder,
                                     options, std::move(manager), std::move(progress), std::move(transform),
                                     std::move(completion));
}

// The function names repeat those of the image view; the enclosing namespace and the CALayer
// parameter keep them apart.
ZQ_WEBIMAGE_SHORT_FORMS(CALayer, ZQ_imageURL, setZQ_imageURL, ZQ_setImageWithURLPlaceholder, ZQ_setImageWithURLOptions,
                        ZQ_setImageWithURLPlaceholderOptionsCompletion,
                        ZQ_setImageWithURLPlaceholderOptionsProgressTransformCompletion,
                        ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion, kLayerSetterKey)

void ZQ_cancelCurrentImageRequest(const std::shared_ptr<CALayer>& layer) { cancelOf(*layer, &kLayerSetterKey); }

}  // namespace CALayer_ZQWebImage

// --- annotation view ----------------------------------------------------------------------------

namespace MKAnnotationView_ZQWebImage {

// An annotation view has one image here, so one slot is enough. It shares the image view's target
// template and fades only while it is not highlighted.
void ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion(
    const std::shared_ptr<MKAnnotationView>& view, const Value& url, const std::shared_ptr<UIImage>& placeholder,
    ZQWebImageOptions options, std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,
    ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion) {
    ZQWebImageSetter::loadIntoTarget(setterOf(*view, &kAnnotationSetterKey, true),
                                     imageTarget<MKAnnotationView>(view, false, &MKAnnotationView::setImage), url,
                                     placeholder, options, std::move(manager), std::move(progress),
                                     std::move(transform), std::move(completion));
}

// Repeats the pairing rule of the other kinds: getter and loads meet through kAnnotationSetterKey.
ZQ_WEBIMAGE_SHORT_FORMS(MKAnnotationView, ZQ_imageURL, setZQ_imageURL, ZQ_setImageWithURLPlaceholder,
                        ZQ_setImageWithURLOptions, ZQ_setImageWithURLPlaceholderOptionsCompletion,
                        ZQ_setImageWithURLPlaceholderOptionsProgressTransformCompletion,
                        ZQ_setImageWithURLPlaceholderOptionsManagerProgressTransformCompletion, kAnnotationSetterKey)

void ZQ_cancelCurrentImageRequest(const std::shared_ptr<MKAnnotationView>& view) {
    // Must name the key that the full form loads under; with another key the lookup would find no
    // setter and the load would run on.
    cancelOf(*view, &kAnnotationSetterKey);
}

}  // namespace MKAnnotationView_ZQWebImage

// --- button -----------------------------------------------------------------------------------------

namespace {

// A button's load states, one per single control state.
class ZQWebImageSetterDicForButton : public NSObject {
    // The runtime name has a leading underscore that the C++ name lacks. The class derives from
    // NSObject so that the whole map can be stored in one associated slot of the button.
    RT_CLASS_NAMED(ZQWebImageSetterDicForButton, NSObject, "_ZQWebImageSetterDicForButton")
public:
    // Uses find and not operator[], so that asking for a state that never loaded returns null
    // without leaving an empty entry in the map.
    std::shared_ptr<ZQWebImageSetter> setterForState(uint64_t state) {
        std::lock_guard lock(mutex_);
        auto it = dic_.find(state);
        return it == dic_.end() ? nullptr : it->second;
    }
    std::shared_ptr<ZQWebImageSetter> lazySetterForState(uint64_t state) {
        std::lock_guard lock(mutex_);
        // operator[] adds a null entry for a new state, and the next line fills it under the same
        // lock. Two callers asking for one state therefore get the same setter, and no other
        // caller sees the null.
        auto& setter = dic_[state];
        if (!setter) setter = make<ZQWebImageSetter>();
        return setter;
    }

private:
    // Guards the map only. The setters are handed out as shared pointers and used after the lock
    // is released, so a load or a cancel does not hold up lookups.
    std::mutex mutex_;
    // Keyed by a single state, never by a combined mask: the callers split masks with singleStates
    // or firstSingleState first.
    std::map<uint64_t, std::shared_ptr<ZQWebImageSetter>> dic_;
};

// Makes the map on first use, even for a getter or a cancel, so callers need no null check. The
// new map is empty, so those calls still find no setter and do nothing.
std::shared_ptr<ZQWebImageSetterDicForButton> settersOf(UIButton& button, const void* key) {
    auto dic = button.associatedValue(key).as<ZQWebImageSetterDicForButton>();
    if (!dic) {
        dic = make<ZQWebImageSetterDicForButton>();
        button.setAssociatedValue(key, Value(dic));
    }
    return dic;
}

// Splits a mask into the states that each get a load of their own. Highlighted (1) with selected
// (4) is mask 5 and gives {1, 4}; a mask of 0 gives {0}, the normal state.
std::vector<uint64_t> singleStates(UIControlState mask) {
    std::vector<uint64_t> states;
    if (mask & UIControlStateHighlighted) states.push_back(UIControlStateHighlighted);
    if (mask & UIControlStateDisabled) states.push_back(UIControlStateDisabled);
    if (mask & UIControlStateSelected) states.push_back(UIControlStateSelected);
    // Normal has no bit of its own, so it is recognised by an empty low byte. Bits above that byte
    // are ignored: 0x10000 also counts as normal.
    if ((mask & 0xFF) == 0) states.push_back(UIControlStateNormal);
    return states;
}

// Picks the one state whose URL answers for a mask, testing in the same order as singleStates. For
// mask 5 that is highlighted, even if selected was later given another URL by a request of its
// own.
uint64_t firstSingleState(UIControlState mask) {
    if (mask & UIControlStateHighlighted) return UIControlStateHighlighted;
    if (mask & UIControlStateDisabled) return UIControlStateDisabled;
    if (mask & UIControlStateSelected) return UIControlStateSelected;
    return UIControlStateNormal;
}

using ButtonSetImage = void (UIButton::*)(std::shared_ptr<UIImage>, UIControlState);

// Starts one load for each state in the mask, all with the same URL and options. For mask 5 there
// are two loads, and the progress and completion blocks are passed to both, so a caller must
// expect a final report per state and not per call.
void loadButton(const std::shared_ptr<UIButton>& button, const void* key, ButtonSetImage set, const Value& url,
                UIControlState mask, const std::shared_ptr<UIImage>& placeholder, ZQWebImageOptions options,
                const std::shared_ptr<ZQWebImageManager>& manager, const ZQWebImageProgressBlock& progress,
                const ZQWebImageTransformBlock& transform, const ZQWebImageCompletionBlock& completion) {
    auto setters = settersOf(*button, key);
    for (uint64_t state : singleStates(mask)) {
        std::weak_ptr<UIButton> weak = button;
        // A new target is built in each round, because the callback must remember its own state
        // and the target is moved away below. Only owner and setImage are filled in, so this code
        // gives the loader no means to fade a button.
        ZQWebImageTarget t;
        t.owner = button;
        // The state is captured by value; each load then writes only to the state it was started
        // for, in whatever order the loads finish.
        t.setImage = [weak, set, state](const std::shared_ptr<UIImage>& image) {
            if (auto b = weak.lock()) ((*b).*set)(image, UIControlState(state));
        };
        // Manager, progress, transform and completion are passed without a move, because the next
        // round needs them again; a move would leave later states with emptied blocks.
        ZQWebImageSetter::loadIntoTarget(setters->lazySetterForState(state), std::move(t), url, placeholder, options,
                                         manager, progress, transform, completion);
    }
}

// Cancels state by state, so a mask of 5 stops the highlighted and the selected load and leaves a
// normal one running. States without a setter are skipped.
void cancelButton(const std::shared_ptr<UIButton>& button, const void* key, UIControlState mask) {
    auto setters = settersOf(*button, key);
    for (uint64_t state : singleStates(mask))
        if (auto setter = setters->setterForState(state)) setter->cancel();
}

// A mask can cover several URLs but only one can be returned, so the first matching state decides.
// Nil comes back if that state has no setter, even when another state in the mask has one.
Value buttonURL(const std::shared_ptr<UIButton>& button, const void* key, UIControlState mask) {
    auto setter = settersOf(*button, key)->setterForState(firstSingleState(mask));
    return setter ? setter->imageURL() : Value();
}

}  // namespace

// Registers the class declared above with RT_CLASS_NAMED. It stands outside the unnamed namespace,
// as the registration of the watcher class in the tests does.
RT_REGISTER(ZQWebImageSetterDicForButton);

#define ZQ_WEBIMAGE_BUTTON_FORMS(urlGetter, withPlaceholder, withOptions, withCompletion, withTransform, fullForm, \
                                 cancelForm, key, setMethod)                                                       \
    Value urlGetter(const std::shared_ptr<UIButton>& button, UIControlState state) {                               \
        return buttonURL(button, &key, state);                                                                     \
    }                                                                                                              \
    void fullForm(const std::shared_ptr<UIButton>& button, const Value& url, UIControlState state,                 \
                  const std::shared_ptr<UIImage>& placeholder, ZQWebImageOptions options,                          \
                  std::shared_ptr<ZQWebImageManager> manager, ZQWebImageProgressBlock progress,                    \
                  ZQWebImageTransformBlock transform, ZQWebImageCompletionBlock completion) {                      \
        loadButton(button, &key, setMethod, url, state, placeholder, options, manager, progress, transform,        \
                   completion);                                                                                    \
    }                                                                                                              \
    void withPlaceholder(const std::shared_ptr<UIButton>& button, const Value& url, UIControlState state,          \
                         const std::shared_ptr<UIImage>& placeholder) {                                            \
        fullForm(button, url, state, placeholder, 0, nullptr, nullptr, nullptr, nullptr);                          \
    }                                                                                                              \
    void withOptions(const std::shared_ptr<UIButton>& button, const Value& url, UIControlState state,              \
                     ZQWebImageOptions options) {                                                                  \
        fullForm(button, url, state, nullptr, options, nullptr, nullptr, nullptr, nullptr);                        \
    }                                                                                                              \
    void withCompletion(const std::shared_ptr<UIButton>& button, const Value& url, UIControlState state,           \
                        const std::shared_ptr<UIImage>& placeholder, ZQWebImageOptions options,                    \
                        ZQWebImageCompletionBlock completion) {                                                    \
        fullForm(button, url, state, placeholder, options, nullptr, nullptr, nullptr, std::move(completion));      \
    }                                                                                                              \
    void withTransform(const std::shared_ptr<UIButton>& button, const Value& url, UIControlState state,            \
                       const std::shared_ptr<UIImage>& placeholder, ZQWebImageOptions options,                     \
                       ZQWebImageProgressBlock progress, ZQWebImageTransformBlock transform,                       \
                       ZQWebImageCompletionBlock completion) {                                                     \
        fullForm(button, url, state, placeholder, options, nullptr, std::move(progress), std::move(transform),     \
                 std::move(completion));                                                                           \
    }                                                                                                              \
    void cancelForm(const std::shared_ptr<UIButton>& button, UIControlState state) {                               \
        cancelButton(button, &key, state);                                                                         \
    }

namespace UIButton_ZQWebImage {

// Generates the whole set for the button's image: URL getter, full form, four shorter forms and
// cancel. The key and the setter method belong together. The background set that follows has its
// own pair, so the image and the background of one state load side by side, and cancelling one
// does not stop the other.
ZQ_WEBIMAGE_BUTTON_FORMS(ZQ_imageURLForState, ZQ_setImageWithURLForStatePlaceholder, ZQ_setImageWithURLForStateOptions,
                         ZQ_setImageWithURLForStatePlaceholderOptionsCompletion,
                         ZQ_setImageWithURLForStatePlaceholderOptionsProgressTransformCompletion,
                         ZQ_setImageWithURLForStatePlaceholderOptionsManagerProgressTransformCompletion,
                         ZQ_cancelImageRequestForState, kButtonImageSettersKey, &UIButton::setImageForState)

ZQ_WEBIMAGE_BUTTON_FORMS(ZQ_backgroundImageURLForState, ZQ_setBackgroundImageWithURLForStatePlaceholder,
                         ZQ_setBackgroundImageWithURLForStateOptions,
                         ZQ_setBackgroundImageWithURLForStatePlaceholderOptionsCompletion,
                         ZQ_setBackgroundImageWithURLForStatePlaceholderOptionsProgressTransformCompletion,
                         ZQ_setBackgroundImageWithURLForStatePlaceholderOptionsManagerProgressTransformCompletion,
                         ZQ_cancelBackgroundImageRequestForState, kButtonBackgroundSettersKey,
                         &UIButton::setBackgroundImageForState)

}  // namespace UIButton_ZQWebImage
