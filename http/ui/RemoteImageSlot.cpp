/*
 * Puts one remote image into a view and drops answers that are no longer wanted. load ends or
 * keeps the download the slot holds, then tries the downloader's cache, and last starts a download
 * whose receipt goes into the slot. The callbacks look that receipt up again by key and compare
 * its id with their own, so clearing or replacing it is enough to silence them. A caller's success
 * block takes the place of show.
 */
#include "http/ui/RemoteImageSlot.h"

#include "platform/net/NSURLError.h"

namespace RemoteImageSlot {

std::shared_ptr<NSURLRequest> imageRequest(const Value& url) {
    auto request = NSMutableURLRequest::requestWithURL(url);
    request->setValueForHTTPHeaderField(Value("image/*"), "Accept");
    return request;
}

std::shared_ptr<CRImageDownloadReceipt> receipt(const NSObject& view, const void* key) {
    return view.associatedValue(key).as<CRImageDownloadReceipt>();
}

void cancel(NSObject& view, const void* key, CRImageDownloader& downloader) {
    if (auto running = receipt(view, key)) {
        downloader.cancelTaskForImageDownloadReceipt(running);
        // With the slot empty, isCurrent fails for the cancelled download, so a callback that
        // arrives later calls no block.
        view.setAssociatedValue(key, Value());
    }
}

namespace {

// Compares the absolute URL strings and nothing else of the two requests. A slot without receipt,
// task or original request counts as different, so load goes on.
bool sameURL(const std::shared_ptr<CRImageDownloadReceipt>& running, const std::shared_ptr<NSURLRequest>& request) {
    if (!running || !running->task()) return false;
    auto original = running->task()->originalRequest();
    return original && original->URL().absoluteString() == request->URL().absoluteString();
}

bool isCurrent(const NSObject& view, const void* key, const NSUUID& downloadID) {
    auto current = receipt(view, key);
    return current && current->receiptID() == downloadID;
}

}  // namespace

void load(NSObject& view, const void* key, const std::shared_ptr<CRImageDownloader>& downloader,
          const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<UIImage>& placeholder, const Show& show,
          const CRImageDownloadSuccess& success, const CRImageDownloadFailure& failure) {
    if (!request || request->URL().isNil()) {
        // A download still running would later put the previous URL's image in place of this placeholder.
        cancel(view, key, *downloader);
        // Runs for a null placeholder too and so clears the image, whereas the download path below
        // leaves the old image when there is no placeholder.
        show(view, placeholder);
        if (failure) failure(request, nullptr, NSURLErrorMake(NSURLErrorBadURL, Value()));
        return;
    }
    // The running download goes on with the blocks it was started with.
    if (sameURL(receipt(view, key), request)) return;
    cancel(view, key, *downloader);

    auto cache = downloader->imageCache();
    if (auto cached = cache ? cache->imageforRequestWithAdditionalIdentifier(request, Value()) : nullptr) {
        // An image from the cache comes without a response, so the block gets nullptr for it.
        if (success) success(request, nullptr, cached);
        else show(view, cached);
        view.setAssociatedValue(key, Value());
        return;
    }

    if (placeholder) show(view, placeholder);
    NSUUID downloadID = NSUUID::UUID();
    // Weak, so that a running download does not keep the view alive.
    std::weak_ptr<NSObject> weak = std::static_pointer_cast<NSObject>(view.shared_from_this());
    auto receipt = downloader->downloadImageForURLRequestWithReceiptIDSuccessFailure(
        request, downloadID,
        [weak, key, downloadID, show, success](const std::shared_ptr<NSURLRequest>& r,
                                               const std::shared_ptr<NSHTTPURLResponse>& response,
                                               const std::shared_ptr<UIImage>& image) {
            auto v = weak.lock();
            if (!v || !isCurrent(*v, key, downloadID)) return;
            if (success) success(r, response, image);
            else if (image) show(*v, image);
            v->setAssociatedValue(key, Value());
        },
        [weak, key, downloadID, failure](const std::shared_ptr<NSURLRequest>& r,
                                         const std::shared_ptr<NSHTTPURLResponse>& response, const Value& error) {
            auto v = weak.lock();
            if (!v || !isCurrent(*v, key, downloadID)) return;
            if (failure) failure(r, response, error);
            v->setAssociatedValue(key, Value());
        });
    // Until this line the slot is empty, and isCurrent would turn away a callback of the new
    // download.
    view.setAssociatedValue(key, Value(receipt));
}

}  // namespace RemoteImageSlot
