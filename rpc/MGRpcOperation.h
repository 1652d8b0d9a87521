// MGRpcBaseOperation and MGRpcOperation: one RPC call as a URL request
// operation. The operation builds the form POST of the operation type and
// the JSON parameter array, asks the reply cache for an ETag, and when the
// transport ends (on the network thread) reads the reply: a JSON object
// whose "resultStatus" must be 1000 (as a number or a text) and whose
// "result" is decoded into the method's declared type. Every failure is an
// error of domain "MGRpcErrorDomain" on the operation (see MGRpcClient.h
// for the codes).
//
// The reply's body never reaches the log: a failure line names the
// operation type, the error and the number of bytes received.
//
// Thread safety: as DTURLRequestOperation; the readers may be called from
// any thread once the operation has finished.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "rpc/DTURLRequestOperation.h"
#include "rpc/MGRpcMethod.h"

inline constexpr const char* MGRpcErrorDomain = "MGRpcErrorDomain";
inline constexpr const char* kDTRpcErrorCauseError = "kDTRpcErrorCauseError";
inline constexpr const char* NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";

class MGRpcBaseOperation : public DTURLRequestOperation {
    RT_CLASS_DECLARED(MGRpcBaseOperation, DTURLRequestOperation)
public:
    // The parsed reply, read once; nil (and an error on the operation) when
    // the status is not 200, the reply is empty or not a JSON object.
    Value responseJSON();
    // Setting the parsed reply forgets the result read from it.
    void setResponseJSON(Value json);
    // The reply's "result" when its status is 1000; otherwise nil and the
    // gateway's status as the error.
    Value resultJSON();

    // An error of this client: code, failure reason and description (an
    // absent text is stored as ""), and the transport's error as its cause.
    static Value rpcError(int64_t code, const std::string& reason, const std::string& description,
                          const Value& cause = {});

protected:
    bool responseRead_ = false;
    bool resultRead_ = false;
    Value responseJSON_;
    Value resultJSON_;
};

class MGRpcOperation : public MGRpcBaseOperation {
    RT_CLASS_DECLARED(MGRpcOperation, MGRpcBaseOperation)
public:
    static constexpr double kDefaultTimeout = 10.0;
    // The gateway's replies are a few kilobytes: a longer one fails the call
    // (error code 0 with the transport's -1103 as its cause), its bytes
    // dropped as they come.
    static constexpr int64_t kMaximumReplyBytes = 4 * 1024 * 1024;

    static std::shared_ptr<MGRpcOperation> operationWithURLMethodParamsTimeout(const Value& url,
                                                                               std::shared_ptr<MGRpcMethod> method,
                                                                               const Value& params, double timeout);
    static std::shared_ptr<MGRpcOperation> operationWithURLMethodParams(const Value& url,
                                                                        std::shared_ptr<MGRpcMethod> method,
                                                                        const Value& params) {
        return operationWithURLMethodParamsTimeout(url, std::move(method), params, kDefaultTimeout);
    }
    // A new operation for the same URL, method and parameters (10 s).
    std::shared_ptr<MGRpcOperation> copy() const;

    // "operationType=<type>&requestData=<escaped JSON of the parameters>",
    // "[]" standing for an empty JSON text.
    static Value buildRequestDataWithMethodParams(const MGRpcMethod& method, const Value& params);

    void start() override;

    std::shared_ptr<MGRpcMethod> method() const { return method_; }
    Value params() const { return params_; }
    Value resultObject() const;
    Value responseObject() override { return resultObject(); }
    Value userInfo() const { return userInfo_; }
    double startTime() const { return startTime_.load(); }
    void setStartTime(double t) { startTime_ = t; }

    // Reads a reply handed in without a transport (tests, fuzzing) as the
    // end of a load reads the transport's, leaving the reply cache alone.
    void processReply(std::shared_ptr<NSURLResponse> response, Value data);

protected:
    void didStart() override;
    void didFinish() override;

private:
    void decodeResult();

    std::shared_ptr<MGRpcMethod> method_;
    Value params_;
    Value resultObject_;
    Value userInfo_ = Value::mutableDictionary();
    std::atomic<double> startTime_{0};
};
