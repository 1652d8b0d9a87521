/*
 * Loads a web view's page through an HTTP session manager, then hands the finished bytes to the
 * view. Both public load functions end in load(), which keeps one task per view, starts it and
 * makes the navigation delegate's start and finish calls. The text form wraps the caller's block
 * in a data block that decodes the page, lets the caller replace the text and encodes it again.
 * The encoding name travels in a shared string, written by that block and read right after it.
 */
#include "http/ui/WKWebView+Corvane.h"

#include "http/HTTPRequestSerializer.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/StringEncodingNames.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/NeverDestroyed.h"

namespace WKWebView_Corvane {

namespace {

const char kTaskKey = 0;
const char kManagerKey = 0;
const char kSerializerKey = 0;

std::shared_ptr<CRHTTPSessionManager> sharedSessionManager() {
    // Never destroyed: tasks may still complete on it while the process exits.
    static const NeverDestroyed<std::shared_ptr<CRHTTPSessionManager>> shared([] {
        auto manager = CRHTTPSessionManager::create(Value(), NSURLSessionConfiguration::defaultSessionConfiguration());
        manager->setRequestSerializer(CRHTTPRequestSerializer::serializer());
        manager->setResponseSerializer(CRHTTPResponseSerializer::serializer());
        return manager;
    }());
    return *shared;
}

struct Encoding {
    uint32_t code;
    std::string name;
};

// The response's encoding when the platform converts it, else UTF-8.
Encoding encodingNamed(const Value& ianaName) {
    uint32_t code = StringEncodingNames::encodingForIANACharSetName(ianaName.str());
    // A code of 0 means no usable encoding was found. The name returned is derived from the final
    // code, not copied from the response, so that the bytes and the name given to the view agree.
    if (code == 0) code = NSUTF8StringEncoding;
    return {code, StringEncodingNames::IANACharSetNameOfEncoding(code)};
}

void tellDidFinish(WKWebView& view, const std::shared_ptr<WKNavigation>& navigation) {
    if (auto delegate = view.navigationDelegate()) delegate->webViewDidFinishNavigation(view, navigation);
}

}  // namespace

std::shared_ptr<CRHTTPSessionManager> sessionManager(WKWebView& view) {
    auto set = view.associatedValue(&kManagerKey).as<CRHTTPSessionManager>();
    return set ? set : sharedSessionManager();
}

void setSessionManager(WKWebView& view, std::shared_ptr<CRHTTPSessionManager> manager) {
    view.setAssociatedValue(&kManagerKey, Value(std::move(manager)));
}

std::shared_ptr<CRHTTPResponseSerializer> responseSerializer(WKWebView& view) {
    static const NeverDestroyed<std::shared_ptr<CRHTTPResponseSerializer>> shared(
        CRHTTPResponseSerializer::serializer());
    auto set = view.associatedValue(&kSerializerKey).as<CRHTTPResponseSerializer>();
    return set ? set : *shared;
}

void setResponseSerializer(WKWebView& view, std::shared_ptr<CRHTTPResponseSerializer> serializer) {
    view.setAssociatedValue(&kSerializerKey, Value(std::move(serializer)));
}

// The task stays in its slot after it ends, until the next load clears it, so the one returned
// here need not be running.
std::shared_ptr<NSURLSessionDataTask> URLSessionTask(const WKWebView& view) {
    return view.associatedValue(&kTaskKey).as<NSURLSessionDataTask>();
}

namespace {

// `textEncodingName` is read when the page is handed to the view (the text
// form learns it from the response).
void load(WKWebView& view, const std::shared_ptr<NSURLRequest>& request,
          const std::shared_ptr<WKNavigation>& navigation, const std::string& MIMEType,
          std::shared_ptr<const std::string> textEncodingName, std::shared_ptr<NSProgress>* progress,
          DataSuccess success, Failure failure) {
    if (auto running = URLSessionTask(view)) {
        // Only an unfinished task is cancelled; one that is completed or already cancelling is
        // just dropped from the slot.
        if (running->state() == NSURLSessionTaskStateRunning || running->state() == NSURLSessionTaskStateSuspended)
            running->cancel();
        view.setAssociatedValue(&kTaskKey, Value());
    }

    auto manager = sessionManager(view);
    std::weak_ptr<WKWebView> weak = std::static_pointer_cast<WKWebView>(view.shared_from_this());
    // The handler needs the task for its URL, but must be given before the task exists. This slot
    // closes the gap: it is filled before resume(). Being weak, it keeps the task and its handler
    // from holding each other.
    auto taskSlot = std::make_shared<std::weak_ptr<NSURLSessionDataTask>>();
    auto task = manager->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
        request, nullptr, nullptr,
        [weak, taskSlot, navigation, MIMEType, textEncodingName, success, failure](
            std::shared_ptr<NSURLResponse> response, const Value& responseObject, const Value& error) {
            if (!error.isNil()) {
                if (failure) failure(error);
                return;
            }
            auto v = weak.lock();
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
            // The block runs first, and even when the view is gone: it may replace the data and,
            // in the text form, it sets the encoding name read below.
            Value data = success ? success(http, responseObject) : responseObject;
            if (!v) return;
            auto task = taskSlot->lock();
            // The current request follows redirects, so relative links in the page resolve against
            // the URL that answered.
            auto current = task ? task->currentRequest() : nullptr;
            // A result that is not data loads nothing, yet the delegate is still told of the
            // finish.
            if (data.isData())
                v->loadDataMIMETypeCharacterEncodingNameBaseURL(data, MIMEType, *textEncodingName,
                                                                current ? current->URL() : Value());
            tellDidFinish(*v, navigation);
        });
    if (!task) return;
    *taskSlot = task;
    // The slot and the progress are filled before resume(), while the task has not started and its
    // handler has nothing to report.
    view.setAssociatedValue(&kTaskKey, Value(task));
    if (progress) *progress = manager->downloadProgressForTask(task);
    task->resume();
    if (auto delegate = view.navigationDelegate()) delegate->webViewDidStartProvisionalNavigation(view, navigation);
}

}  // namespace

void loadRequestNavigationMIMETypeTextEncodingNameProgressSuccessFailure(
    WKWebView& view, const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<WKNavigation>& navigation,
    const std::string& MIMEType, const std::string& textEncodingName, std::shared_ptr<NSProgress>* progress,
    DataSuccess success, Failure failure) {
    load(view, request, navigation, MIMEType, std::make_shared<const std::string>(textEncodingName), progress,
         std::move(success), std::move(failure));
}

void loadRequestNavigationProgressSuccessFailure(WKWebView& view, const std::shared_ptr<NSURLRequest>& request,
                                                 const std::shared_ptr<WKNavigation>& navigation,
                                                 std::shared_ptr<NSProgress>* progress, TextSuccess success,
                                                 Failure failure) {
    // The page's encoding is known only with the response: the data step names it.
    auto encodingName = std::make_shared<std::string>();
    // Passed to load() even when the caller gave no success block, because the encoding name is
    // set here.
    auto decode = [success, encodingName](const std::shared_ptr<NSHTTPURLResponse>& response,
                                          const Value& data) -> Value {
        Encoding encoding = encodingNamed(response ? response->textEncodingName() : Value());
        *encodingName = encoding.name;
        const Bytes& bytes = data.bytes();
        auto decoded = NSString::stringWithBytesEncoding(bytes.data(), bytes.size(), encoding.code);
        // Bytes that do not decode give a nil text; the caller's block is still called with it and
        // may supply a text of its own.
        Value text = decoded ? Value(*decoded) : Value();
        if (success) text = success(response, text);
        if (!text.isString()) return data;  // undecodable and not replaced: the bytes as they came
        // For example, a euro sign in the replacement text of an ISO-8859-1 page has no code in
        // that set, so the text goes out as UTF-8, with the sign as the bytes E2 82 AC.
        auto encoded = NSString::dataUsingEncoding(std::string(text.str()), encoding.code);
        if (!encoded) {
            // A replacement text the page's encoding cannot hold goes as UTF-8.
            *encodingName = "UTF-8";
            return Value::data(text.str().data(), text.str().size());
        }
        return Value::data(std::move(*encoded));
    };
    load(view, request, navigation, "", encodingName, progress, decode, std::move(failure));
}

}  // namespace WKWebView_Corvane
