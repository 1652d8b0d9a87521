// WKPreferences and WKWebViewConfiguration: the settings a web page is made
// with. Plain models; read by the page at creation. Main thread.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"
#include "platform/webkit/WKUserContentController.h"

// Holds the settings for a web page, with script switched on from the start. A
// WKWebViewConfiguration refers to its preferences and its user content controller by shared
// pointer, so configurations given the same object see each other's changes to it.
class WKPreferences : public NSObject {
    RT_CLASS_DECLARED(WKPreferences, NSObject)
    RT_PROPERTY(double, minimumFontSize, setMinimumFontSize)
    RT_PROPERTY(bool, javaScriptEnabled, setJavaScriptEnabled)
    RT_PROPERTY(bool, javaScriptCanOpenWindowsAutomatically, setJavaScriptCanOpenWindowsAutomatically)
public:
    WKPreferences() { setJavaScriptEnabled(true); }
};

// The values are bits: audio (1) and video (2) together make All (3).
enum WKAudiovisualMediaTypes : int64_t {
    WKAudiovisualMediaTypeNone = 0,
    WKAudiovisualMediaTypeAudio = 1,
    WKAudiovisualMediaTypeVideo = 2,
    WKAudiovisualMediaTypeAll = 3,
};

class WKWebViewConfiguration : public NSObject {
    RT_CLASS_DECLARED(WKWebViewConfiguration, NSObject)
    RT_PROPERTY(std::shared_ptr<WKPreferences>, preferences, setPreferences)
    RT_PROPERTY(std::shared_ptr<WKUserContentController>, userContentController, setUserContentController)
    RT_PROPERTY(int64_t, mediaTypesRequiringUserActionForPlayback, setMediaTypesRequiringUserActionForPlayback)
    RT_PROPERTY(bool, requiresUserActionForMediaPlayback, setRequiresUserActionForMediaPlayback)
    RT_PROPERTY(bool, allowsInlineMediaPlayback, setAllowsInlineMediaPlayback)
    RT_PROPERTY(bool, allowsAirPlayForMediaPlayback, setAllowsAirPlayForMediaPlayback)
    RT_PROPERTY(bool, allowsPictureInPictureMediaPlayback, setAllowsPictureInPictureMediaPlayback)
public:
    // Creates the preferences and the content controller, so both are present before the caller
    // sets anything.
    WKWebViewConfiguration();
    // Media plays without a gesture when no type requires one.
    bool autoplaysMedia() const {
        // Both settings have to permit it. The constructor's value of All (3) makes this false,
        // and so does Audio (1) alone, even though video is then not listed; None (0) still needs
        // the separate flag to be off.
        return mediaTypesRequiringUserActionForPlayback() == WKAudiovisualMediaTypeNone &&
               !requiresUserActionForMediaPlayback();
    }
};
