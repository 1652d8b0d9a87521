// FakeAggregator: the aggregator server, its server-list pages and its
// anti-addiction pages, on loopback, for tests and the demo.
//
// One state stands behind several hosts (each its own port, plain HTTP or
// HTTPS with the test certificates), so that a client rotating over a host
// list meets the same product, replies and records whichever host answers.
// A host is made to behave well or badly:
//   Normal     answers at once
//   Slow       answers after a real delay (slowDelay), still well inside a time-out
//   Stalled    accepts the connection and never answers
//   Closed     nothing listens (connections are refused)
//   Dropped    reads the request and closes without a reply
//   Html500    answers every request HTTP 500 with an HTML page
//   Empty200   answers every request HTTP 200 with an empty body
//   JsonArray  answers every request HTTP 200 with a JSON array
//   Garbage    answers with bytes that are not HTTP
//
// An API request (POST to a path of the API) is decoded with the fake's own
// code (AggregatorWire, the fakes' kit), never the client's: the body is split at
// "&" and "=", the sign is checked over the escaped E plus the product key,
// "%2B" turns back into "+", Base64 is decoded strictly, DES deciphered, JSON
// parsed, and the kinds of the public keys and of the call's own keys are
// checked. Every API request is recorded (host, path, JSON, verdict); one that
// fails a check is answered 400 {"result":false,...}. Accepted requests are
// answered from the replies scripted for their path (in order), else from the
// path's default reply.
//
// Pages: GET "/{code}-{channel}.html" (also reached as "//{code}-{channel}.html")
// is the server-list page, GET "/{code}/{channel}.html" the anti-addiction page,
// each as set; unknown pages are 404.
//
// Thread safety: every member may be called from any thread; requests are
// served on the hosts' own threads.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/kit/Json.h"

namespace sandbox {

enum class AggregatorHostBehaviour { Normal, Slow, Stalled, Closed, Dropped, Html500, Empty200, JsonArray, Garbage };

enum class AggregatorCertificate { None, Valid, WrongHost, SelfSigned };

// The API paths and the default replies the fake gives to them.
inline constexpr const char* kAggregatorInitPath = "/v1/api/init";
inline constexpr const char* kAggregatorCheckLoginPath = "/v2/users/checklogin";
inline constexpr const char* kAggregatorOrderPath = "/v1/order/orderpay";
inline constexpr const char* kAggregatorRolePath = "/v1/users/updateGameRoleInfo";
inline constexpr const char* kAggregatorCheckVersionPath = "/v2/users/checkversion";

struct AggregatorCall {
    std::string host;    // base URL of the host that received it
    std::string method;  // "POST"
    std::string path;
    std::string body;       // as received
    bool accepted = false;  // every check passed
    std::string failure;    // the first failed check, "" when accepted
    std::string productCode;
    std::string sign;
    std::string jsonText;           // the deciphered JSON text ("" when it could not be had)
    std::optional<kit::Json> json;  // the parsed object

    // The text or number of a JSON member as text ("" when absent).
    std::string field(std::string_view key) const;
};

struct AggregatorPageRequest {
    std::string host;
    std::string path;    // as received, "//" kept
    std::string target;  // with the query
};

struct FakeAggregatorOptions {
    std::string productCode = "demo-product-code";
    std::string productKey = "demo-product-key";
    std::chrono::milliseconds slowDelay{300};
    std::chrono::milliseconds lifetime{120000};
};

class FakeAggregator {
public:
    explicit FakeAggregator(FakeAggregatorOptions options = {});
    ~FakeAggregator();  // stops every host
    FakeAggregator(const FakeAggregator&) = delete;
    FakeAggregator& operator=(const FakeAggregator&) = delete;

    // Starts a host; its base URL ("http://127.0.0.1:<port>", https with a
    // certificate), or "" when it could not start.
    std::string addHost(AggregatorHostBehaviour behaviour = AggregatorHostBehaviour::Normal,
                        AggregatorCertificate certificate = AggregatorCertificate::None);

    void setProduct(const std::string& code, const std::string& key);

    // Replies to accepted API requests on `path`: scripted ones are used once
    // each, in order; then the default (also settable).
    void scriptReply(const std::string& path, std::string json, int status = 200);
    void setDefaultReply(const std::string& path, std::string json, int status = 200);

    // Pages. The body is sent as given (a JSON array for the server list, a
    // JSON object for the anti-addiction page, or anything a test wants).
    void setServerList(const std::string& code, const std::string& channel, std::string body, int status = 200);
    void setAntiAddiction(const std::string& code, const std::string& channel, std::string body, int status = 200);

    std::vector<AggregatorCall> calls() const;
    std::vector<AggregatorCall> callsTo(const std::string& path) const;
    std::vector<AggregatorPageRequest> pageRequests() const;
    // Requests that reached hosts that never answer (Stalled, Dropped, Garbage), counted
    // once the host has read the request's head (the client has sent it and waits).
    size_t silentConnections() const;
    // Real-time waits.
    bool waitForCalls(size_t count, std::chrono::milliseconds timeout) const;
    bool waitForSilentConnections(size_t count, std::chrono::milliseconds timeout) const;
    void clearRecords();

    // An enciphered configuration file: the archive's bytes under DES-ECB-PKCS#7
    // with the key text's first 8 bytes.
    static std::string encipherConfig(const std::string& archiveBytes, const std::string& keyText);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sandbox
