// AMPayProcessor: the payment gateway protocol. It builds the four kinds of
// gateway request ("pay"/"auth" to the cashier's main call, "tid", "info" for
// the SDK configuration) and the log upload, frames them ("%05d" + proto JSON
// + the envelope of the gzip-compressed param JSON), posts them through
// AMPayNetwork, takes the reply apart (framed and enciphered when it carries
// "Msp-Gzip", else plain JSON), stores what the reply hands back (a new
// gateway key, the tid and client key, the end code) and turns the reply's
// command text into a command dictionary for the caller's block.
//
// Failures reach the block as {"error": e}: an unusable reply as the error of
// domain "系统繁忙，请稍后再试" code 1000, a transport failure as its own
// error. A reply that names a new gateway key is answered by the same request
// once, under a new session key, and only when the key is 1024-bit RSA; a
// second key in a row ends in code 1000. A framed part of 100000 bytes or
// more cannot be expressed in its length field and is not sent (code 1000).
// When the random generator fails there is no session key: nothing is sent
// and the block gets randomFailureError().
//
// Threads: the entries are called on the main thread (the log upload on a
// global queue); replies, retries and blocks run on the main queue. One
// request of each kind is outstanding at a time: a newer one replaces the
// older one's block.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "payment/AMPaySecurity.h"
#include "platform/runtime/Object.h"

class AMPayAuthInfo;

inline constexpr const char* AMPayBusyErrorDomain = "系统繁忙，请稍后再试";
inline constexpr int64_t AMPayBusyErrorCode = 1000;

class AMPayProcessor : public NSObject {
    RT_CLASS_DECLARED(AMPayProcessor, NSObject)
public:
    using ResultBlock = std::function<void(const Value& result)>;

    void processOrderCallback(const Value& order, ResultBlock block);
    void processAuthInfoCallback(const std::shared_ptr<AMPayAuthInfo>& info, ResultBlock block);
    void processGenTid(ResultBlock block);
    void processGetConfigInfo(ResultBlock block);
    // {"proto_data", "param_data"}; false (and no call of the block) when the
    // body cannot be framed.
    bool processLogCallback(const Value& log, ResultBlock block);

    void procBizReqInfoReqTypeCallback(const Value& business, const std::string& kind, ResultBlock block);

    // --- pieces, public for tests ------------------------------------------
    static Value busyError();
    // The platform's random generator failed: no session key, so nothing is sent.
    static Value randomFailureError();
    // 0 without a "msp-gzip" header (or without a value), 1 for false, 2 for true.
    static int getZipTypeFromHeader(const Value& headers);
    static Value gzipCompressWithData(const Value& data);
    static Value gzipDecompressWithData(const Value& data);
    // The reply object of a body, nil when it gives none. `trackErrors`: report
    // decipher and inflate failures to the tracking manager.
    static Value processRepDataZipTypeInfoData(const Value& body, int zipType, const AMPaySessionKey& key,
                                               bool trackErrors);
    static Value parseResponseDict(const Value& object);
    // Writes "amb_endcode" and reads the command at "form"."onload"."name".
    static Value processDataWithJson(const Value& object);
    static Value analyseJSCommand(const Value& text);
    static Value processJSCommand(const std::string& text);
    // Framing of proto and param parts: nil when a part cannot be framed.
    static Value reqDataWithProtoAndParamAndZipType(const Value& proto, const Value& param, int* zipType,
                                                    const AMPaySessionKey& key);
    static std::string appId();
    static std::string kdid();
    static std::string defaultDownloadURL();

private:
    struct Request;
    void send(const std::shared_ptr<Request>& request);
    void deliver(const std::string& kind, const ResultBlock& fallback, const Value& result);
    void setBlock(const std::string& kind, ResultBlock block);
    Value paramPart(const Request& request);

    std::mutex mutex_;
    ResultBlock routeBlock_, tidrouteBlock_, inforouteBlock_;
};

// The H5 cashier's bridge script "<main bundle>/<bundleName>/bridge.js", read
// once and kept for the process (a failed read is tried again next time).
std::string bridgeScriptContent(const std::string& bundleName);
