// Remote images for image views: the image of a URL, fetched through the
// class's shared image downloader (CRImageDownloader's default instance
// unless one was set), answered from its image cache when it holds the
// image, else downloaded while the placeholder shows.
//
// Per view one download runs: asking again for the URL being loaded starts
// nothing; asking for another URL (or cancelling) ends the running download,
// whose late completion then changes nothing on the view. With a success
// block the caller shows the image; without one the view shows it. A request
// without URL shows the placeholder and reports NSURLErrorBadURL (-1000) to
// the failure block at once.
//
// Main thread only; the blocks run on main (a cached image within the call).
#pragma once

#include <memory>

#include "http/ImageDownloader.h"
#include "platform/ui/UIImageView.h"

namespace UIImageView_Corvane {

std::shared_ptr<CRImageDownloader> sharedImageDownloader();
void setSharedImageDownloader(std::shared_ptr<CRImageDownloader> downloader);  // nullptr: the default again

void setImageWithURL(UIImageView& view, const Value& url);
void setImageWithURLPlaceholderImage(UIImageView& view, const Value& url, const std::shared_ptr<UIImage>& placeholder);
void setImageWithURLRequestPlaceholderImageSuccessFailure(UIImageView& view,
                                                          const std::shared_ptr<NSURLRequest>& request,
                                                          const std::shared_ptr<UIImage>& placeholder,
                                                          CRImageDownloadSuccess success,
                                                          CRImageDownloadFailure failure);
void cancelImageDownloadTask(UIImageView& view);
// The receipt of the running download (nullptr when none runs).
std::shared_ptr<CRImageDownloadReceipt> activeImageDownloadReceipt(const UIImageView& view);

}  // namespace UIImageView_Corvane
