// TQProgressView: the loading overlay laid over the game page while it loads:
// launch image, progress bar with a percentage label, busy indicator and the
// health-advice text. Its layout comes from the main bundle's nib
// "TQProgressView"; the code only styles it and follows the page's load
// progress ("TQWKWebviewProgressNotification", whose object is the
// percentage as decimal text).
//
// Main thread only. The launch image is fetched on an operation queue of its
// own and set on the main queue; the fetch is bounded (kLaunchImageTimeout for
// the whole of it, at most kLaunchImageMaxBytes; past either it is dropped and
// logged) and goes straight to its server, never through the asset cache, so a
// slow or endless picture holds neither the page nor memory. The overlay never
// shows 100 % on its own: only removeProgressView (the page reported in)
// completes it.
#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSOperation.h"
#include "platform/net/NSURLSession.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIView.h"
#include "shell/TQWebView.h"

inline constexpr const char* kTQWebViewProgressNotification = "TQWKWebviewProgressNotification";

class TQProgressView : public TQLoadingOverlay {
    RT_CLASS_DECLARED(TQProgressView, TQLoadingOverlay)
    // Outlets (the view tree owns them).
    RT_PROPERTY_WEAK(UIProgressView, progress, setProgress)
    RT_PROPERTY_WEAK(UILabel, title, setTitle)
    RT_PROPERTY_WEAK(UIImageView, lauch_image, setLauch_image)
    RT_PROPERTY_WEAK(UILabel, content, setContent)
    RT_PROPERTY_WEAK(UILabel, loadingLabel, setLoadingLabel)
    RT_PROPERTY_WEAK(UIActivityIndicatorView, activity, setActivity)
    RT_PROPERTY(int64_t, num, setNum)

public:
    static constexpr const char* kNibName = "TQProgressView";
    static constexpr double kRemoveDelay = 0.5;
    static constexpr double kLaunchImageTimeout = 10;
    static constexpr int64_t kLaunchImageMaxBytes = 8 << 20;
    static const char* const kHealthAdvice;

    ~TQProgressView() override;

    // The overlay from the main bundle's nib, styled and started; nil (and a
    // log line) when the nib is missing or its last object is no overlay.
    static std::shared_ptr<TQProgressView> loadFromNib();

    // Styles the overlay, starts the busy indicator and the launch-image
    // fetch, and starts following the page's load progress.
    void setUI();
    void downloadImage();
    // The notification's object: the percentage as text.
    void webViewProgressChange(const Value& percentage);
    // Shows 100 % and takes the overlay off the screen kRemoveDelay seconds later.
    void removeProgressView() override;
    void delayMethod();

    // Text helper: nil, null, "" or only white space and line breaks.
    static bool isBlankString(const Value& text);

private:
    std::shared_ptr<NSNotificationToken> progressToken_;
    std::shared_ptr<NSOperationQueue> imageQueue_;
    std::shared_ptr<NSURLSessionDataTask> imageTask_;
};
