/*
 * Turns a method, a URL string and parameters into a running session task and routes its outcome
 * to a success or a failure block. The verb methods are thin: they pass their method name and
 * blocks to one shared data-task builder or to multipartPOST. Those two resolve the string against
 * the base URL, let the request serializer build the request and give it to the URLSessionManagerT
 * base class. CR and SDP share these bodies, but only CR applies headers given per call and checks
 * a security policy against the base URL. Copying and decoding run the normal initialisation first
 * and then replace the default parts.
 */
#include "http/HTTPSessionManager.h"

#include "platform/runtime/NSURL.h"

RT_REGISTER(CRHTTPSessionManager);
RT_REGISTER(SDPHTTPSessionManager);

template <class F>
std::shared_ptr<HTTPSessionManagerT<F>> HTTPSessionManagerT<F>::manager() {
    return create();
}

// make only constructs the object. The session, base URL and serializers are set up by the init
// call, so it has to come before any other use.
template <class F>
std::shared_ptr<HTTPSessionManagerT<F>> HTTPSessionManagerT<F>::create(
    const Value& baseURL, std::shared_ptr<NSURLSessionConfiguration> configuration) {
    auto m = make<HTTPSessionManagerT>();
    m->initWithBaseURLSessionConfiguration(baseURL, std::move(configuration));
    return m;
}

// Sets up the session, then the base URL, then the default serializers. It returns false before
// touching any of its own fields when the base class cannot initialise. A base URL that is not a
// URL, such as nil, is stored as it is and means that nothing is resolved against it.
template <class F>
bool HTTPSessionManagerT<F>::initWithBaseURLSessionConfiguration(
    const Value& baseURL, std::shared_ptr<NSURLSessionConfiguration> configuration) {
    if (!URLSessionManagerT<F>::initWithSessionConfiguration(std::move(configuration))) return false;
    if (baseURL.isURL() && !NSURL::path(baseURL).empty() && !baseURL.absoluteString().ends_with("/"))
        baseURL_ = NSURL::URLByAppendingPathComponent(baseURL, "");
    else baseURL_ = baseURL;
    // URLByAppendingPathComponent keeps a query; the resolution base needs only the trailing "/".
    if (baseURL_.isURL() && !NSURL::path(baseURL_).empty() && !baseURL_.absoluteString().ends_with("/") &&
        !NSURL::query(baseURL_))
        baseURL_ = NSURL::URLWithString(baseURL_.absoluteString() + "/");
    requestSerializer_ = RequestSerializer::serializer();
    // JSON is the default for responses, so a caller who expects raw data, XML or images has to
    // set another serializer before making requests.
    this->setResponseSerializer(JSONResponseSerializerT<F>::serializer());
    return true;
}

// In CR, a policy that pins (mode other than 0) is refused with HTTPMisuseException unless the
// base URL is https. The throw comes before the base class is called, so the previous policy stays
// in force. SDP stores any policy without this check.
template <class F>
void HTTPSessionManagerT<F>::setSecurityPolicy(std::shared_ptr<SecurityPolicyT<F>> policy) {
    if constexpr (isCR<F>()) {
        // A base URL without a scheme counts as not https, so pinning needs a manager that was
        // created with a base URL.
        if (policy && policy->SSLPinningMode() != 0 && NSURL::scheme(baseURL_).value_or("") != "https") {
            throw HTTPMisuseException("Invalid Security Policy",
                                      "A security policy configured with `" +
                                          http_detail::pinningModeName(F::kPrefix, policy->SSLPinningMode()) +
                                          "` can only be applied on a manager with a secure base URL (i.e. https)");
        }
    }
    URLSessionManagerT<F>::setSecurityPolicy(std::move(policy));
}

template <class F>
std::string HTTPSessionManagerT<F>::resolve(const std::string& URLString) const {
    Value url =
        baseURL_.isURL() ? NSURL::URLWithStringRelativeToURL(URLString, baseURL_) : NSURL::URLWithString(URLString);
    return url.isURL() ? url.absoluteString() : URLString;
}

// Tells the caller that no request could be built, so there is no task and the block gets a null
// one. Without a failure block the error is dropped.
template <class F>
void HTTPSessionManagerT<F>::reportBuildFailure(const Failure& failure, const Value& error) {
    if (!failure) return;
    dispatch_queue_t queue = this->completionQueue() ? this->completionQueue() : dispatch_get_main_queue();
    // Posted rather than called directly, so the block does not run inside the caller's own verb
    // call, just as with a network failure. The lambda holds copies of the block and the error but
    // not the manager, which may be gone by then.
    dispatch_async(queue, [failure, error] { failure(nullptr, error); });
}

namespace {
// Runs after the request serializer has built the request, so a header given for this call
// replaces one of the same name that is already there.
void applyHeaders(NSMutableURLRequest& request, const Value& headers) {
    for (const auto& [field, value] : headers.entries()) request.setValueForHTTPHeaderField(value, field.description());
}
}  // namespace

// The shared path of the verbs that send no multipart body. It returns a task it has not resumed,
// or null when the request could not be built; in that case the failure block is told through
// reportBuildFailure. Whoever calls it has to resume the task, which the verbs do with resumed().
template <class F>
typename HTTPSessionManagerT<F>::Task
HTTPSessionManagerT<F>::dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
    const std::string& method, const std::string& URLString, const Value& parameters, const Value& headers,
    Progress uploadProgress, Progress downloadProgress, Success success, Failure failure) {
    Value error;
    auto request =
        requestSerializer_->requestWithMethodURLStringParametersError(method, resolve(URLString), parameters, &error);
    // SDP ignores the headers argument, so its verbs can pass an empty Value.
    if (request && isCR<F>()) applyHeaders(*request, headers);
    // Either sign of failure is enough. An error stops the call even when a request came back with
    // it.
    if (!error.isNil() || !request) {
        reportBuildFailure(failure, error);
        return nullptr;
    }
    // The completion handler has to exist before the task does, so it cannot capture the task
    // itself. It captures this holder, which is filled once the task has been made. The pointer
    // inside is weak so that the handler does not keep its own task alive.
    auto holder = std::make_shared<std::weak_ptr<NSURLSessionDataTask>>();
    auto task = this->dataTaskWithRequestUploadProgressDownloadProgressCompletionHandler(
        request, std::move(uploadProgress), std::move(downloadProgress),
        [holder, success = std::move(success), failure = std::move(failure)](std::shared_ptr<NSURLResponse>,
                                                                             const Value& object, const Value& error) {
            // Null when the task has already been released, so a block must be ready for a null
            // task.
            auto t = holder->lock();
            // The error decides. A response serializer may return both an object and an error, as
            // JSON does for a 500 with a readable body; then only the failure block runs, and the
            // object is not passed to it.
            if (!error.isNil()) {
                if (failure) failure(t, error);
            } else if (success) {
                success(t, object);
            }
        });
    *holder = task;
    // The holder is filled by now. Resuming the task any earlier could let a quick completion find
    // the holder still empty.
    return task;
}

// The multipart counterpart of the data-task builder, with the method fixed to POST and an upload
// task that streams its body. Unlike that builder it starts the task itself, so its callers must
// not wrap it in resumed(). A request that cannot be built gives null and a posted failure here
// too.
template <class F>
std::shared_ptr<NSURLSessionUploadTask> HTTPSessionManagerT<F>::multipartPOST(const std::string& URLString,
                                                                              const Value& parameters,
                                                                              const Value& headers, BodyBlock body,
                                                                              Progress progress, Success success,
                                                                              Failure failure) {
    Value error;
    auto request = requestSerializer_->multipartFormRequestWithMethodURLStringParametersConstructingBodyWithBlockError(
        "POST", resolve(URLString), parameters, body, &error);
    if (request && isCR<F>()) applyHeaders(*request, headers);
    if (!error.isNil() || !request) {
        reportBuildFailure(failure, error);
        return nullptr;
    }
    // The same late-filled weak holder as in the data-task builder, typed for an upload task.
    auto holder = std::make_shared<std::weak_ptr<NSURLSessionUploadTask>>();
    auto task = this->uploadTaskWithStreamedRequestProgressCompletionHandler(
        request, std::move(progress),
        [holder, success = std::move(success), failure = std::move(failure)](std::shared_ptr<NSURLResponse>,
                                                                             const Value& object, const Value& error) {
            auto t = holder->lock();
            if (!error.isNil()) {
                if (failure) failure(t, error);
            } else if (success) {
                success(t, object);
            }
        });
    *holder = task;
    // Started only after the holder has been filled, so the handler can find its task however soon
    // it runs.
    if (task) task->resume();
    return task;
}

namespace {
// Starts a task and hands it back, so a verb can be a single return statement. Null goes straight
// through, because the builder returns null when there is no request.
template <class T>
T resumed(T task) {
    if (task) task->resume();
    return task;
}
}  // namespace

// --- CR verbs -----------------------------------------------------------------------

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::GETParametersHeadersProgressSuccessFailure(
    const std::string& URLString, const Value& parameters, const Value& headers, Progress progress, Success success,
    Failure failure) requires(isCR<F>()) {
    // The builder takes upload progress first and download progress second. A GET receives its
    // data, so the caller's block goes into the second place.
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "GET", URLString, parameters, headers, nullptr, std::move(progress), std::move(success), std::move(failure)));
}

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::HEADParametersHeadersSuccessFailure(
    const std::string& URLString, const Value& parameters, const Value& headers, HeadSuccess success,
    Failure failure) requires(isCR<F>()) {
    // A HEAD response has no body to report, so the caller's block takes the task alone and this
    // adapter drops the object. The test for an empty block has to be in here: the adapter itself
    // is never empty, so the builder's own test does not catch it.
    Success own = [success](const Task& task, const Value&) {
        if (success) success(task);
    };
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "HEAD", URLString, parameters, headers, nullptr, nullptr, own, std::move(failure)));
}

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::POSTParametersHeadersProgressSuccessFailure(
    const std::string& URLString, const Value& parameters, const Value& headers, Progress progress, Success success,
    Failure failure) requires(isCR<F>()) {
    // A POST reports on the body being sent, so here the progress block goes into the first,
    // upload place.
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "POST", URLString, parameters, headers, std::move(progress), nullptr, std::move(success), std::move(failure)));
}

template <class F>
std::shared_ptr<NSURLSessionUploadTask>
HTTPSessionManagerT<F>::POSTParametersHeadersConstructingBodyWithBlockProgressSuccessFailure(
    const std::string& URLString, const Value& parameters, const Value& headers, BodyBlock body, Progress progress,
    Success success, Failure failure) requires(isCR<F>()) {
    // Not wrapped in resumed(), since multipartPOST has already started the task.
    return multipartPOST(URLString, parameters, headers, std::move(body), std::move(progress), std::move(success),
                         std::move(failure));
}

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::PUTParametersHeadersSuccessFailure(
    const std::string& URLString, const Value& parameters, const Value& headers, Success success,
    Failure failure) requires(isCR<F>()) {
    // PUT, PATCH and DELETE offer no progress block in either copy, so both progress places stay
    // null.
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "PUT", URLString, parameters, headers, nullptr, nullptr, std::move(success), std::move(failure)));
}

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::PATCHParametersHeadersSuccessFailure(
    const std::string& URLString, const Value& parameters, const Value& headers, Success success,
    Failure failure) requires(isCR<F>()) {
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "PATCH", URLString, parameters, headers, nullptr, nullptr, std::move(success), std::move(failure)));
}

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::DELETEParametersHeadersSuccessFailure(
    const std::string& URLString, const Value& parameters, const Value& headers, Success success,
    Failure failure) requires(isCR<F>()) {
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "DELETE", URLString, parameters, headers, nullptr, nullptr, std::move(success), std::move(failure)));
}

// --- SDP verbs ----------------------------------------------------------------------

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::GETParametersSuccessFailure(
    const std::string& URLString, const Value& parameters, Success success, Failure failure) requires(!isCR<F>()) {
    // Spelled out rather than through the progress form: clang 14 instantiates
    // these bodies for both copies and refuses the call to a constrained member.
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "GET", URLString, parameters, Value(), nullptr, nullptr, std::move(success), std::move(failure)));
}

// The empty Value stands in the headers place, which the builder does not read for SDP. The
// progress block reports the download, as in the CR form.
template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::GETParametersProgressSuccessFailure(
    const std::string& URLString, const Value& parameters, Progress progress, Success success,
    Failure failure) requires(!isCR<F>()) {
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "GET", URLString, parameters, Value(), nullptr, std::move(progress), std::move(success), std::move(failure)));
}

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::HEADParametersSuccessFailure(
    const std::string& URLString, const Value& parameters, HeadSuccess success, Failure failure) requires(!isCR<F>()) {
    // The same adapter as in the CR HEAD, again with the test for an empty block inside it.
    Success own = [success](const Task& task, const Value&) {
        if (success) success(task);
    };
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "HEAD", URLString, parameters, Value(), nullptr, nullptr, own, std::move(failure)));
}

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::POSTParametersSuccessFailure(
    const std::string& URLString, const Value& parameters, Success success, Failure failure) requires(!isCR<F>()) {
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "POST", URLString, parameters, Value(), nullptr, nullptr, std::move(success), std::move(failure)));
}

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::POSTParametersProgressSuccessFailure(
    const std::string& URLString, const Value& parameters, Progress progress, Success success,
    Failure failure) requires(!isCR<F>()) {
    // Upload progress, as for the CR POST; the download place stays null.
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "POST", URLString, parameters, Value(), std::move(progress), nullptr, std::move(success), std::move(failure)));
}

template <class F>
std::shared_ptr<NSURLSessionUploadTask> HTTPSessionManagerT<F>::POSTParametersConstructingBodyWithBlockSuccessFailure(
    const std::string& URLString, const Value& parameters, BodyBlock body, Success success,
    Failure failure) requires(!isCR<F>()) {
    // No progress block in this form, so null is passed on; the task comes back already started.
    return multipartPOST(URLString, parameters, Value(), std::move(body), nullptr, std::move(success),
                         std::move(failure));
}

template <class F>
std::shared_ptr<NSURLSessionUploadTask>
HTTPSessionManagerT<F>::POSTParametersConstructingBodyWithBlockProgressSuccessFailure(
    const std::string& URLString, const Value& parameters, BodyBlock body, Progress progress, Success success,
    Failure failure) requires(!isCR<F>()) {
    return multipartPOST(URLString, parameters, Value(), std::move(body), std::move(progress), std::move(success),
                         std::move(failure));
}

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::PUTParametersSuccessFailure(
    const std::string& URLString, const Value& parameters, Success success, Failure failure) requires(!isCR<F>()) {
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "PUT", URLString, parameters, Value(), nullptr, nullptr, std::move(success), std::move(failure)));
}

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::PATCHParametersSuccessFailure(
    const std::string& URLString, const Value& parameters, Success success, Failure failure) requires(!isCR<F>()) {
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "PATCH", URLString, parameters, Value(), nullptr, nullptr, std::move(success), std::move(failure)));
}

template <class F>
typename HTTPSessionManagerT<F>::Task HTTPSessionManagerT<F>::DELETEParametersSuccessFailure(
    const std::string& URLString, const Value& parameters, Success success, Failure failure) requires(!isCR<F>()) {
    return resumed(dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        "DELETE", URLString, parameters, Value(), nullptr, nullptr, std::move(success), std::move(failure)));
}

// Builds one line of the form "<class: tasks, baseURL: ..., session: ..., operationQueue: ...>",
// with "(null)" for a base URL or a session that is not there.
template <class F>
std::string HTTPSessionManagerT<F>::description() const {
    // session() is called through a non-const pointer, although the method itself is const.
    auto self = const_cast<HTTPSessionManagerT*>(this);
    auto s = self->session();
    std::string out = "<";
    out += this->className();
    out += ": ";
    out += this->taskDescriptionForSessionTasks();
    out += ", baseURL: ";
    out += baseURL_.isURL() ? baseURL_.absoluteString() : std::string("(null)");
    out += ", session: ";
    out += s ? s->description() : std::string("(null)");
    out += ", operationQueue: ";
    out += this->operationQueue()->description();
    out += ">";
    return out;
}

// Makes an independent manager with its own session over the same configuration. The serializers
// and the policy are copied as well, so changing a setting on one manager later does not affect
// the other. Tasks already running stay with the original.
template <class F>
std::shared_ptr<HTTPSessionManagerT<F>> HTTPSessionManagerT<F>::copy() const {
    auto self = const_cast<HTTPSessionManagerT*>(this);
    auto s = self->session();
    // The live session's configuration is preferred, and the stored one serves when there is no
    // session.
    auto other = create(baseURL_, s ? s->configuration() : this->sessionConfiguration());
    // A missing serializer or policy is not carried over as missing: the new manager then keeps
    // the default that create gave it.
    if (requestSerializer_) other->requestSerializer_ = requestSerializer_->copy();
    if (auto r = this->responseSerializer()) other->setResponseSerializer(r->copy());
    // Calls the base class setter by name, so the CR check for https is not repeated. The policy
    // is one this manager already holds, and the base URL is the same.
    if (auto p = this->securityPolicy()) other->URLSessionManagerT<F>::setSecurityPolicy(p->copy());
    return other;
}

// The keys for the base URL, serializers and policy must match those in initWithCoder. Absent
// parts are written as nil, which makes decoding fall back to the defaults. Blocks, queues and
// running tasks are not stored.
template <class F>
void HTTPSessionManagerT<F>::encodeWithCoder(NSCoder& coder) {
    coder.encodeObjectForKey(baseURL_, "baseURL");
    // Written only when the configuration has an identifier; otherwise the key is left out and not
    // stored as an empty string.
    if (auto identifier = this->sessionConfiguration()->identifier(); !identifier.empty())
        coder.encodeObjectForKey(Value(identifier), "identifier");
    coder.encodeObjectForKey(requestSerializer_ ? Value(requestSerializer_) : Value(), "requestSerializer");
    auto response = this->responseSerializer();
    coder.encodeObjectForKey(response ? Value(response) : Value(), "responseSerializer");
    auto policy = this->securityPolicy();
    coder.encodeObjectForKey(policy ? Value(policy) : Value(), "securityPolicy");
}

// Runs the ordinary initialisation with the decoded base URL and no configuration, then replaces
// the defaults one by one with what the archive holds. A part that is nil or of another type
// leaves its default in place. The base URL has to be set before the policy, because the policy
// setter checks against it.
template <class F>
bool HTTPSessionManagerT<F>::initWithCoder(NSCoder& coder) {
    using http_detail::flavouredName;
    Value url = coder.decodeObjectOfClassForKey("NSURL", "baseURL");
    if (!initWithBaseURLSessionConfiguration(url, nullptr)) return false;
    // Decoding accepts only the classes named here, so a new serializer class has to be added to
    // its list before it can be restored. The names carry the copy's prefix, which keeps CR and
    // SDP archives apart.
    std::vector<std::string> requestClasses = {flavouredName<F>("HTTPRequestSerializer"),
                                               flavouredName<F>("JSONRequestSerializer"),
                                               flavouredName<F>("PropertyListRequestSerializer")};
    if (auto r =
            coder.decodeObjectOfClassesForKey(requestClasses, "requestSerializer").template as<RequestSerializer>())
        requestSerializer_ = r;
    std::vector<std::string> responseClasses = {flavouredName<F>("HTTPResponseSerializer"),
                                                flavouredName<F>("JSONResponseSerializer"),
                                                flavouredName<F>("XMLParserResponseSerializer"),
                                                flavouredName<F>("PropertyListResponseSerializer"),
                                                flavouredName<F>("ImageResponseSerializer"),
                                                flavouredName<F>("CompoundResponseSerializer"),
                                                "NSArray"};
    if (auto r = coder.decodeObjectOfClassesForKey(responseClasses, "responseSerializer")
                     .template as<HTTPResponseSerializerT<F>>())
        this->setResponseSerializer(r);
    // Goes through this class's own setter, unlike copy(). In CR an archive that combines a
    // pinning policy with a base URL other than https therefore throws HTTPMisuseException out of
    // the decoding.
    if (auto p =
            coder.decodeObjectOfClassesForKey({flavouredName<F>("SecurityPolicy"), "NSSet", "NSData"}, "securityPolicy")
                .template as<SecurityPolicyT<F>>())
        setSecurityPolicy(p);
    return true;
}

// The member bodies live in this source file and not in the header, so other files link against
// these two instantiations. Another flavour would need its own line here.
template class HTTPSessionManagerT<CRFlavour>;
template class HTTPSessionManagerT<SDPFlavour>;
