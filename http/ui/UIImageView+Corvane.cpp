/*
 * Loads remote images into image views by passing loads, cancels and receipt lookups on to
 * RemoteImageSlot. The two URL setters lead into the request setter, filling in a null placeholder
 * or null blocks, so loads take one path. Loading, cancelling and the receipt getter must share
 * one receipt key, or they would not find the same download.
 */
#include "http/ui/UIImageView+Corvane.h"

#include "http/ui/RemoteImageSlot.h"

namespace UIImageView_Corvane {

namespace {
// Only the addresses of these keys count: distinct objects have distinct addresses, so the equal
// values do no harm.
const char kReceiptKey = 0;
const char kDownloaderKey = 0;

void show(NSObject& view, const std::shared_ptr<UIImage>& image) { static_cast<UIImageView&>(view).setImage(image); }
}  // namespace

std::shared_ptr<CRImageDownloader> sharedImageDownloader() {
    // The downloader hangs on the class object, not on a view, so one setting serves image views
    // together; an empty slot falls back to the default instance.
    auto set = UIImageView::staticClass()->associatedValue(&kDownloaderKey).as<CRImageDownloader>();
    return set ? set : CRImageDownloader::defaultInstance();
}

void setSharedImageDownloader(std::shared_ptr<CRImageDownloader> downloader) {
    UIImageView::staticClass()->setAssociatedValue(&kDownloaderKey, Value(std::move(downloader)));
}

void setImageWithURL(UIImageView& view, const Value& url) { setImageWithURLPlaceholderImage(view, url, nullptr); }

void setImageWithURLPlaceholderImage(UIImageView& view, const Value& url, const std::shared_ptr<UIImage>& placeholder) {
    setImageWithURLRequestPlaceholderImageSuccessFailure(view, RemoteImageSlot::imageRequest(url), placeholder, nullptr,
                                                         nullptr);
}

void setImageWithURLRequestPlaceholderImageSuccessFailure(UIImageView& view,
                                                          const std::shared_ptr<NSURLRequest>& request,
                                                          const std::shared_ptr<UIImage>& placeholder,
                                                          CRImageDownloadSuccess success,
                                                          CRImageDownloadFailure failure) {
    RemoteImageSlot::load(view, &kReceiptKey, sharedImageDownloader(), request, placeholder, show, success, failure);
}

void cancelImageDownloadTask(UIImageView& view) {
    RemoteImageSlot::cancel(view, &kReceiptKey, *sharedImageDownloader());
}

std::shared_ptr<CRImageDownloadReceipt> activeImageDownloadReceipt(const UIImageView& view) {
    return RemoteImageSlot::receipt(view, &kReceiptKey);
}

}  // namespace UIImageView_Corvane
