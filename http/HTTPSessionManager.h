// HTTP session manager: the URL session manager with a base URL, a request
// serializer and one operation per HTTP verb. Each verb builds the request
// (form, JSON, property list or multipart), makes and resumes the task, and
// splits its completion into a success and a failure block.
//
// Relative URL strings resolve against the base URL, which gets a trailing
// "/" when its path is not empty. The CR verbs take per-request header
// fields, applied after serialization (the serializer's defaults stay
// unchanged); the SDP verbs have no headers and shortcuts without progress.
//
// Threads: verbs may be called from any thread; success and failure blocks
// run on the completion queue (main by default) inside the completion group;
// a request that cannot be built reports its error on the completion queue
// without the group, with no task.
#pragma once

#include "http/HTTPRequestSerializer.h"
#include "http/MultipartFormData.h"
#include "http/URLSessionManager.h"

template <class F>
class HTTPSessionManagerT : public URLSessionManagerT<F>, public NSCoding {
    RT_CLASS_NAMED(HTTPSessionManagerT, URLSessionManagerT<F>, ::http_detail::flavouredName<F>("HTTPSessionManager"))

    using Task = std::shared_ptr<NSURLSessionDataTask>;
    using Success = std::function<void(const Task& task, const Value& responseObject)>;
    using HeadSuccess = std::function<void(const Task& task)>;
    using Failure = std::function<void(const Task& task, const Value& error)>;
    using Progress = HTTPProgressBlock;
    using BodyBlock = std::function<void(StreamingMultipartFormDataT<F>& formData)>;
    using RequestSerializer = HTTPRequestSerializerT<F>;

    // A manager without base URL.
    static std::shared_ptr<HTTPSessionManagerT> manager();
    static std::shared_ptr<HTTPSessionManagerT> create(
        const Value& baseURL = {}, std::shared_ptr<NSURLSessionConfiguration> configuration = nullptr);

    HTTPSessionManagerT() = default;
    // make<> then this (nil URL and configuration allowed).
    virtual bool initWithBaseURLSessionConfiguration(const Value& baseURL,
                                                     std::shared_ptr<NSURLSessionConfiguration> configuration);
    bool initWithSessionConfiguration(std::shared_ptr<NSURLSessionConfiguration> configuration) override {
        return initWithBaseURLSessionConfiguration(Value(), std::move(configuration));
    }

    Value baseURL() const { return baseURL_; }
    std::shared_ptr<RequestSerializer> requestSerializer() const { return requestSerializer_; }
    void setRequestSerializer(std::shared_ptr<RequestSerializer> s) { requestSerializer_ = std::move(s); }
    // CR: a pinning policy needs an https base URL, else "Invalid Security Policy" is raised.
    void setSecurityPolicy(std::shared_ptr<SecurityPolicyT<F>> policy) override;

    // The core: builds the request and makes the data task, not resumed.
    Task dataTaskWithHTTPMethodURLStringParametersHeadersUploadProgressDownloadProgressSuccessFailure(
        const std::string& method, const std::string& URLString, const Value& parameters, const Value& headers,
        Progress uploadProgress, Progress downloadProgress, Success success, Failure failure);
    // The multipart POST: an upload task from a streamed request, resumed.
    std::shared_ptr<NSURLSessionUploadTask> multipartPOST(const std::string& URLString, const Value& parameters,
                                                          const Value& headers, BodyBlock body, Progress progress,
                                                          Success success, Failure failure);

    // --- CR verbs (with headers) ------------------------------------------------------
    Task GETParametersHeadersProgressSuccessFailure(const std::string& URLString, const Value& parameters,
                                                    const Value& headers, Progress progress, Success success,
                                                    Failure failure) requires(isCR<F>());
    Task HEADParametersHeadersSuccessFailure(const std::string& URLString, const Value& parameters,
                                             const Value& headers, HeadSuccess success,
                                             Failure failure) requires(isCR<F>());
    Task POSTParametersHeadersProgressSuccessFailure(const std::string& URLString, const Value& parameters,
                                                     const Value& headers, Progress progress, Success success,
                                                     Failure failure) requires(isCR<F>());
    std::shared_ptr<NSURLSessionUploadTask> POSTParametersHeadersConstructingBodyWithBlockProgressSuccessFailure(
        const std::string& URLString, const Value& parameters, const Value& headers, BodyBlock body, Progress progress,
        Success success, Failure failure) requires(isCR<F>());
    Task PUTParametersHeadersSuccessFailure(const std::string& URLString, const Value& parameters, const Value& headers,
                                            Success success, Failure failure) requires(isCR<F>());
    Task PATCHParametersHeadersSuccessFailure(const std::string& URLString, const Value& parameters,
                                              const Value& headers, Success success,
                                              Failure failure) requires(isCR<F>());
    Task DELETEParametersHeadersSuccessFailure(const std::string& URLString, const Value& parameters,
                                               const Value& headers, Success success,
                                               Failure failure) requires(isCR<F>());

    // --- SDP verbs -------------------------------------------------------------------
    Task GETParametersSuccessFailure(const std::string& URLString, const Value& parameters, Success success,
                                     Failure failure) requires(!isCR<F>());
    Task GETParametersProgressSuccessFailure(const std::string& URLString, const Value& parameters, Progress progress,
                                             Success success, Failure failure) requires(!isCR<F>());
    Task HEADParametersSuccessFailure(const std::string& URLString, const Value& parameters, HeadSuccess success,
                                      Failure failure) requires(!isCR<F>());
    Task POSTParametersSuccessFailure(const std::string& URLString, const Value& parameters, Success success,
                                      Failure failure) requires(!isCR<F>());
    Task POSTParametersProgressSuccessFailure(const std::string& URLString, const Value& parameters, Progress progress,
                                              Success success, Failure failure) requires(!isCR<F>());
    std::shared_ptr<NSURLSessionUploadTask> POSTParametersConstructingBodyWithBlockSuccessFailure(
        const std::string& URLString, const Value& parameters, BodyBlock body, Success success,
        Failure failure) requires(!isCR<F>());
    std::shared_ptr<NSURLSessionUploadTask> POSTParametersConstructingBodyWithBlockProgressSuccessFailure(
        const std::string& URLString, const Value& parameters, BodyBlock body, Progress progress, Success success,
        Failure failure) requires(!isCR<F>());
    Task PUTParametersSuccessFailure(const std::string& URLString, const Value& parameters, Success success,
                                     Failure failure) requires(!isCR<F>());
    Task PATCHParametersSuccessFailure(const std::string& URLString, const Value& parameters, Success success,
                                       Failure failure) requires(!isCR<F>());
    Task DELETEParametersSuccessFailure(const std::string& URLString, const Value& parameters, Success success,
                                        Failure failure) requires(!isCR<F>());

    std::string description() const override;
    // Archive: the base URL and the request serializer, response serializer
    // and security policy (the session configuration is not archivable here).
    static bool supportsSecureCoding() { return true; }
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
    // A new manager with the base URL, the configuration and copies of the
    // serializers and policy (no blocks, queues or tasks).
    std::shared_ptr<HTTPSessionManagerT> copy() const;

private:
    std::string resolve(const std::string& URLString) const;
    void reportBuildFailure(const Failure& failure, const Value& error);
    Value baseURL_;
    std::shared_ptr<RequestSerializer> requestSerializer_;
};

using CRHTTPSessionManager = HTTPSessionManagerT<CRFlavour>;
using SDPHTTPSessionManager = HTTPSessionManagerT<SDPFlavour>;
