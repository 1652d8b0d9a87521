/*
 * Maps a button and control state to a slot key, a downloader and a function that shows the image,
 * and leaves the loading to RemoteImageSlot. The shorter setters fill in a request and empty
 * blocks and end in the longest one, for images and background images alike. The downloader is
 * looked up anew at each load or cancel, so a replaced one serves the calls that follow.
 */
#include "http/ui/UIButton+Corvane.h"

#include "http/ui/RemoteImageSlot.h"

namespace UIButton_Corvane {

namespace {

// The address is the key, and the value is not read. The same holds for the two arrays below.
const char kDownloaderKey = 0;
// Slots: highlighted, disabled, selected, every other state.
const char kImageKeys[4] = {};
// A second array gives background images addresses of their own, so the same index never meets an
// image's slot.
const char kBackgroundKeys[4] = {};

// Compares the whole state value, not single bits. Highlighted with disabled is 1 | 2 = 3, which
// matches no case and gives &keys[3], the slot normal uses too.
const void* slot(const char (&keys)[4], UIControlState state) {
    switch (state) {
        case UIControlStateHighlighted: return &keys[0];
        case UIControlStateDisabled: return &keys[1];
        case UIControlStateSelected: return &keys[2];
        default: return &keys[3];
    }
}

// Keeps the full state rather than the slot, so an image loaded for a combined state is set for
// just that combination although its slot is shared.
RemoteImageSlot::Show showImage(UIControlState state) {
    return [state](NSObject& b, const std::shared_ptr<UIImage>& image) {
        static_cast<UIButton&>(b).setImageForState(image, state);
    };
}

RemoteImageSlot::Show showBackground(UIControlState state) {
    return [state](NSObject& b, const std::shared_ptr<UIImage>& image) {
        static_cast<UIButton&>(b).setBackgroundImageForState(image, state);
    };
}

}  // namespace

// The downloader hangs on the class object, so all buttons share it; with none set, the default
// instance is used.
std::shared_ptr<CRImageDownloader> sharedImageDownloader() {
    auto set = UIButton::staticClass()->associatedValue(&kDownloaderKey).as<CRImageDownloader>();
    return set ? set : CRImageDownloader::defaultInstance();
}

void setSharedImageDownloader(std::shared_ptr<CRImageDownloader> downloader) {
    UIButton::staticClass()->setAssociatedValue(&kDownloaderKey, Value(std::move(downloader)));
}

// Without a placeholder the button keeps its current image while the new one loads.
void setImageForStateWithURL(UIButton& button, UIControlState state, const Value& url) {
    setImageForStateWithURLPlaceholderImage(button, state, url, nullptr);
}

void setImageForStateWithURLPlaceholderImage(UIButton& button, UIControlState state, const Value& url,
                                             const std::shared_ptr<UIImage>& placeholder) {
    // With no success block given, load itself sets the arriving image on the button.
    setImageForStateWithURLRequestPlaceholderImageSuccessFailure(button, state, RemoteImageSlot::imageRequest(url),
                                                                 placeholder, nullptr, nullptr);
}

void setImageForStateWithURLRequestPlaceholderImageSuccessFailure(UIButton& button, UIControlState state,
                                                                  const std::shared_ptr<NSURLRequest>& request,
                                                                  const std::shared_ptr<UIImage>& placeholder,
                                                                  CRImageDownloadSuccess success,
                                                                  CRImageDownloadFailure failure) {
    // The key picks the download to replace, and showImage the state that gets the image; the two
    // differ in reach for states in the shared slot.
    RemoteImageSlot::load(button, slot(kImageKeys, state), sharedImageDownloader(), request, placeholder,
                          showImage(state), success, failure);
}

void setBackgroundImageForStateWithURL(UIButton& button, UIControlState state, const Value& url) {
    setBackgroundImageForStateWithURLPlaceholderImage(button, state, url, nullptr);
}

void setBackgroundImageForStateWithURLPlaceholderImage(UIButton& button, UIControlState state, const Value& url,
                                                       const std::shared_ptr<UIImage>& placeholder) {
    setBackgroundImageForStateWithURLRequestPlaceholderImageSuccessFailure(
        button, state, RemoteImageSlot::imageRequest(url), placeholder, nullptr, nullptr);
}

void setBackgroundImageForStateWithURLRequestPlaceholderImageSuccessFailure(
    UIButton& button, UIControlState state, const std::shared_ptr<NSURLRequest>& request,
    const std::shared_ptr<UIImage>& placeholder, CRImageDownloadSuccess success, CRImageDownloadFailure failure) {
    RemoteImageSlot::load(button, slot(kBackgroundKeys, state), sharedImageDownloader(), request, placeholder,
                          showBackground(state), success, failure);
}

// For a state in the shared slot this ends whichever download is there: cancelling normal also
// ends one started for focused.
void cancelImageDownloadTaskForState(UIButton& button, UIControlState state) {
    RemoteImageSlot::cancel(button, slot(kImageKeys, state), *sharedImageDownloader());
}

void cancelBackgroundImageDownloadTaskForState(UIButton& button, UIControlState state) {
    RemoteImageSlot::cancel(button, slot(kBackgroundKeys, state), *sharedImageDownloader());
}

// In the shared slot the receipt may belong to a load for another state, such as focused when
// normal is asked for.
std::shared_ptr<CRImageDownloadReceipt> imageDownloadReceiptForState(const UIButton& button, UIControlState state) {
    return RemoteImageSlot::receipt(button, slot(kImageKeys, state));
}

std::shared_ptr<CRImageDownloadReceipt> backgroundImageDownloadReceiptForState(const UIButton& button,
                                                                               UIControlState state) {
    return RemoteImageSlot::receipt(button, slot(kBackgroundKeys, state));
}

}  // namespace UIButton_Corvane
