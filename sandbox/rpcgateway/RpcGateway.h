// RpcGateway: a fake of the payment provider's mobile RPC gateway and of the
// device id service, for tests and the demo. Each runs on a FakeServer on
// 127.0.0.1 (HTTPS with the test authority, or plain HTTP as the test
// gateways of environment modes 2 and 3 are), in process or in the
// `rpcgateway_server` child program.
//
// The gateway reads every request exactly as sent (ExactServer), checks it and
// records what it finds wrong as a fault: POST "/mgw.htm", the exact
// Content-Type, a fresh lower-case "uuid" each time, "Connection:
// Keep-Alive", a "Cookie" field, a Content-Length equal to the bytes sent,
// "Content-Encoding: gzip" exactly when the body is gzip, "If-None-Match"
// only on uncompressed bodies and equal to the ETag this gateway gave for
// that body, a fully escaped requestData holding a one-element JSON array.
//
// Operations it answers by itself: the static-data report (its request
// checked field by field; the apdid and token it issues are fixed per
// device identifier) and the error-log upload (payload unpacked, inflated
// and its lines checked; the result is the JSON text {"success":true}).
// Replies carry the ETag form chosen (right by default); a request whose
// If-None-Match is the ETag of what it would send gets a 304. Tests queue
// replies of their own for the next requests.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sandbox/FakeServer.h"
#include "sandbox/rpcgateway/ExactServer.h"

namespace sandbox {

class RpcGateway {
public:
    static constexpr const char* kReportOperation = "ambrepay.security.vkeyDFP.staticData.report";
    static constexpr const char* kErrorLogOperation = "ambrepay.security.errorLog.collect";

    enum class ETagForm { Right, Unquoted, None };

    struct Options {
        bool tls = true;
    };

    // One request as the gateway read it.
    struct Call {
        std::string operationType;
        std::string requestJSON;  // the element of the requestData array, as JSON text
        std::string kdid;         // report: ID4
        bool compressed = false;
        std::string ifNoneMatch;
        std::string uuid;
        int status = 0;  // of the reply sent
    };

    explicit RpcGateway(Options options);
    RpcGateway() : RpcGateway(Options{}) {}
    ~RpcGateway();
    RpcGateway(const RpcGateway&) = delete;
    RpcGateway& operator=(const RpcGateway&) = delete;

    bool start();
    void stop();
    int port() const;
    std::string gatewayURL() const;  // ".../mgw.htm"
    std::string baseURL() const;

    // Replies for the next requests, in order (checks still run).
    void queueReply(Reply reply);
    // The same for requests of one operation type only; others pass by.
    void queueReplyFor(const std::string& operationType, Reply reply);
    // {"resultStatus": status, "result": <resultJSON>, "memo", "tips"} (each
    // omitted when empty) as a 200 reply.
    static Reply resultReply(int status, const std::string& resultJSON, const std::string& memo = "",
                             const std::string& tips = "");

    void setETagForm(ETagForm form);
    // What the report's result says: its switches, and a token in place of
    // the issued one (nullopt: the issued one).
    void setSwitches(std::string vkeySwitch, std::string bugTrackSwitch);
    void setTokenOverride(std::optional<std::string> token);

    std::string apdidFor(const std::string& kdid) const;
    std::string tokenFor(const std::string& kdid) const;

    std::vector<std::string> faults() const;
    std::vector<Call> calls() const;
    size_t callCount() const;
    // The error texts of the uploaded logs, in order.
    std::vector<std::string> uploadedLogs() const;
    // Real-time wait for at least `count` calls.
    bool waitForCalls(size_t count, std::chrono::milliseconds timeout) const;

private:
    Reply handle(const RecordedRequest& request);
    Reply answer(const std::string& body, Call& call);
    Reply answerReport(const std::string& element, Call& call);
    Reply answerErrorLog(const std::string& element);
    void fault(std::string what);

    Options options_;
    std::unique_ptr<ExactServer> server_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> faults_;
    std::vector<Call> calls_;
    std::set<std::string> uuids_;
    std::map<std::string, std::string> etagOfBody_;     // uncompressed body -> ETag sent for it
    std::deque<std::pair<std::string, Reply>> queued_;  // operation type ("" = any), reply
    ETagForm etagForm_ = ETagForm::Right;
    std::string vkeySwitch_ = "101", bugTrackSwitch_ = "1";
    std::optional<std::string> tokenOverride_;
    std::vector<std::string> logs_;
};

// The device id service: POST "/<app>/get_aid/?auth[token]=..&type=kdid&id=..&aid=.."
// with the body "type=focus-c". Replies as the mode says.
class AidService {
public:
    // Endless: a reply body that never ends.
    enum class Mode { New, Changed, Unauthorized, NotFound, Malformed, Chunked, Endless };

    struct Call {
        std::string app, token, type, id, aid, body;
    };

    AidService();
    ~AidService();
    bool start();
    std::string baseURL() const;  // "https://127.0.0.1:<port>/"
    void setMode(Mode mode);
    std::vector<Call> calls() const;
    std::vector<std::string> faults() const;
    // The id the last "new" or "changed" reply issued.
    std::string lastIssued() const;
    size_t endlessBytesSent() const;

private:
    Reply handle(const RecordedRequest& request);

    std::unique_ptr<FakeServer> server_;
    mutable std::mutex mutex_;
    Mode mode_ = Mode::New;
    int issued_ = 0;
    std::string lastIssued_;
    std::vector<Call> calls_;
    std::vector<std::string> faults_;
};

}  // namespace sandbox
