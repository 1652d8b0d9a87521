// Remote images for buttons: the image or background image of a control
// state, fetched like the image view's (UIImageView+Corvane.h) through the
// class's own shared image downloader.
//
// Downloads are kept per slot: highlighted (1), disabled (2) and selected
// (4) have one each; every other state value (normal and all combinations)
// shares one, so loading one of those ends the running download of another.
// Images and background images have separate slots. A request without URL
// shows the placeholder and reports NSURLErrorBadURL (-1000) at once, as the
// image view does (the caller is never left without an answer).
//
// Main thread only; the blocks run on main.
#pragma once

#include <memory>

#include "http/ImageDownloader.h"
#include "platform/ui/UIButton.h"

namespace UIButton_Corvane {

std::shared_ptr<CRImageDownloader> sharedImageDownloader();
void setSharedImageDownloader(std::shared_ptr<CRImageDownloader> downloader);  // nullptr: the default again

void setImageForStateWithURL(UIButton& button, UIControlState state, const Value& url);
void setImageForStateWithURLPlaceholderImage(UIButton& button, UIControlState state, const Value& url,
                                             const std::shared_ptr<UIImage>& placeholder);
void setImageForStateWithURLRequestPlaceholderImageSuccessFailure(UIButton& button, UIControlState state,
                                                                  const std::shared_ptr<NSURLRequest>& request,
                                                                  const std::shared_ptr<UIImage>& placeholder,
                                                                  CRImageDownloadSuccess success,
                                                                  CRImageDownloadFailure failure);

void setBackgroundImageForStateWithURL(UIButton& button, UIControlState state, const Value& url);
void setBackgroundImageForStateWithURLPlaceholderImage(UIButton& button, UIControlState state, const Value& url,
                                                       const std::shared_ptr<UIImage>& placeholder);
void setBackgroundImageForStateWithURLRequestPlaceholderImageSuccessFailure(
    UIButton& button, UIControlState state, const std::shared_ptr<NSURLRequest>& request,
    const std::shared_ptr<UIImage>& placeholder, CRImageDownloadSuccess success, CRImageDownloadFailure failure);

void cancelImageDownloadTaskForState(UIButton& button, UIControlState state);
void cancelBackgroundImageDownloadTaskForState(UIButton& button, UIControlState state);

// The receipts of the slots' running downloads (nullptr when none runs).
std::shared_ptr<CRImageDownloadReceipt> imageDownloadReceiptForState(const UIButton& button, UIControlState state);
std::shared_ptr<CRImageDownloadReceipt> backgroundImageDownloadReceiptForState(const UIButton& button,
                                                                               UIControlState state);

}  // namespace UIButton_Corvane
