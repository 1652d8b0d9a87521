// Web views that load their page through the HTTP library: the request runs
// as a data task of the view's session manager (by default one shared
// CRHTTPSessionManager with plain request and response serializers), and
// the received page is then loaded into the view with the task's current
// URL (after any redirects) as base URL.
//
// A new load cancels the view's running (or suspended) task. The navigation
// given is the one the delegate hears of: did-start-provisional when the task
// starts, did-finish after the page was handed to the view (the view's own
// loading of it is reported as usual). Failures (transport errors, statuses
// the serializer refuses) go to the failure block only.
//
// The text form decodes the page in the response's text encoding (UTF-8 when
// it names none or one not known), lets the success block replace the text,
// and loads it encoded again in that encoding, telling the view which one.
// A page that does not decode is loaded as it came (the success block gets
// nil and a text it returns is still used).
//
// `responseSerializer` is kept for callers; decoding is the session
// manager's serializer's.
//
// Main thread only; the blocks run on the session manager's completion
// queue (main by default).
#pragma once

#include <functional>
#include <memory>

#include "http/HTTPResponseSerializer.h"
#include "http/HTTPSessionManager.h"
#include "platform/webkit/WKWebView.h"

namespace WKWebView_Corvane {

// Returns the page data to load (nil: nothing is loaded, the delegate is still told).
using DataSuccess = std::function<Value(const std::shared_ptr<NSHTTPURLResponse>& response, const Value& data)>;
// Gets the page as text (nil when it did not decode); returns the text to load.
using TextSuccess = std::function<Value(const std::shared_ptr<NSHTTPURLResponse>& response, const Value& text)>;
using Failure = std::function<void(const Value& error)>;

std::shared_ptr<CRHTTPSessionManager> sessionManager(WKWebView& view);
void setSessionManager(WKWebView& view, std::shared_ptr<CRHTTPSessionManager> manager);  // nullptr: the shared one
std::shared_ptr<CRHTTPResponseSerializer> responseSerializer(WKWebView& view);
void setResponseSerializer(WKWebView& view, std::shared_ptr<CRHTTPResponseSerializer> serializer);

// `progress` (may be null) receives the task's download progress.
void loadRequestNavigationProgressSuccessFailure(WKWebView& view, const std::shared_ptr<NSURLRequest>& request,
                                                 const std::shared_ptr<WKNavigation>& navigation,
                                                 std::shared_ptr<NSProgress>* progress, TextSuccess success,
                                                 Failure failure);
// "" MIME type or encoding name: the view's defaults (text/html, UTF-8).
void loadRequestNavigationMIMETypeTextEncodingNameProgressSuccessFailure(
    WKWebView& view, const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<WKNavigation>& navigation,
    const std::string& MIMEType, const std::string& textEncodingName, std::shared_ptr<NSProgress>* progress,
    DataSuccess success, Failure failure);

// The view's running data task (nullptr before the first load).
std::shared_ptr<NSURLSessionDataTask> URLSessionTask(const WKWebView& view);

}  // namespace WKWebView_Corvane
