// ChannelServer: the fake channel API on 127.0.0.1 (HTTP, or HTTPS with the
// test certificates), for tests in-process and for the demo as a child
// process (channel_server). It is given the wire coding's key table and
// shares no code with the client.
//
// Every request under "/sdkapicoupon2/" is checked: a coded route must be a
// POST to a path of its list (case kept) with "Content-Type: text/html", a
// gzip body whose text is "x" numbers "y" (no sign, no leading zeros), the
// numbers less the key giving Base64 in lines of 64 joined by CR LF, the
// Base64 giving compact JSON of texts with only the route's keys; a plain
// route must be a form post. A request that fails its check is answered 400
// and recorded (checkFailures()).
//
// Replies: a reply queued for the route (enqueue) or its handler (handle), or
// else the built-in behaviour over a small state of SMS codes, accounts,
// sub-accounts and orders. A coded reply can go out as gzip or zlib, with or
// without line breaks in its Base64, under any status; the raw forms cover
// the broken servers (500 HTML, empty 200, garbage, a truncated body, slow).
//
// Thread safety: every member may be called from any thread; handlers run on
// the server's threads.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sandbox/FakeServer.h"
#include "sandbox/channel/ChannelCodec.h"

namespace sandbox::channel {

inline constexpr const char* kBasePath = "/sdkapicoupon2/";

// One request as the fake read it.
struct ChannelRequest {
    std::string route;  // the path after kBasePath
    bool coded = false;
    std::map<std::string, std::string> params;  // decoded texts
    RecordedRequest raw;
};

struct ChannelReply {
    enum class Form {
        Coded,      // the JSON in the wire coding
        PlainJSON,  // the JSON as it is (plain routes)
        Raw,        // `raw` as it is
        Truncated,  // the coded body cut in half
    } form = Form::Coded;
    Json json = Json::object();
    Wrapper wrapper = Wrapper::Gzip;
    bool lineBreaks = false;  // Base64 in lines of 64 (the client must refuse it)
    int status = 200;
    std::string raw;
    std::string contentType = "text/html";
    std::chrono::milliseconds delay{0};

    static ChannelReply coded(Json json, int status = 200) {
        ChannelReply r;
        r.json = std::move(json);
        r.status = status;
        return r;
    }
    static ChannelReply plain(Json json) {
        ChannelReply r;
        r.form = Form::PlainJSON;
        r.json = std::move(json);
        r.contentType = "application/json";
        return r;
    }
    static ChannelReply rawBody(int status, std::string body, std::string type = "text/html") {
        ChannelReply r;
        r.form = Form::Raw;
        r.status = status;
        r.raw = std::move(body);
        r.contentType = std::move(type);
        return r;
    }
};

struct ChannelServerOptions {
    bool tls = false;
    Key key{};
    std::string updateUrl;                       // named by the SDK information ("" for none)
    int payPollsUntilPaid = 3;                   // "Pay/getUserSuccess" turns to 1 after this many polls
    std::chrono::milliseconds lifetime{120000};  // the server stops by itself after this long
};

class ChannelServer {
public:
    explicit ChannelServer(ChannelServerOptions options);
    ~ChannelServer();
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    bool start();
    void stop();
    int port() const;
    std::string baseURL() const;  // "http(s)://127.0.0.1:<port>"
    std::string apiBase() const;  // baseURL + kBasePath

    // The next request to `route` gets `reply` (queued replies go first, in order).
    void enqueue(const std::string& route, ChannelReply reply);
    // Every request to `route` is answered by `handler` (while no reply is queued).
    void handle(const std::string& route, std::function<ChannelReply(const ChannelRequest&)> handler);
    void setUpdateUrl(std::string url);

    // State the built-in behaviour keeps.
    void addAccount(const std::string& name, const std::string& password);
    std::string smsCodeFor(const std::string& phone) const;  // "" when none was sent
    void markOrderPaid(const std::string& orderId);
    std::vector<std::string> orders() const;

    std::vector<ChannelRequest> requests() const;  // the ones that passed their checks
    std::vector<ChannelRequest> requestsTo(const std::string& route) const;
    std::vector<std::string> checkFailures() const;
    size_t requestCount() const;

    // The body a coded reply of `json` is sent as (also the fuzz target's seeds).
    static std::string encodeReply(const Json& json, const Key& key, Wrapper wrapper = Wrapper::Gzip,
                                   bool lineBreaks = false);
    // A request body decoded as the server does; nullopt with the reason.
    static std::optional<Json> decodeRequest(const std::string& body, const Key& key, std::string* reason);

private:
    Reply serve(const RecordedRequest& request);
    Reply render(const ChannelReply& reply) const;
    ChannelReply builtIn(const ChannelRequest& request);

    ChannelServerOptions options_;
    FakeServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<ChannelReply>> queued_;
    std::map<std::string, std::function<ChannelReply(const ChannelRequest&)>> handlers_;
    std::vector<ChannelRequest> requests_;
    std::vector<std::string> failures_;
    std::map<std::string, std::string> accounts_;
    std::map<std::string, std::string> smsCodes_;
    std::map<std::string, std::vector<std::string>> subAccounts_;
    struct Order {
        bool paid = false;
        int polls = 0;
    };
    std::map<std::string, Order> orders_;
    int nextOrder_ = 1000;
    int nextUser_ = 1;
};

}  // namespace sandbox::channel
