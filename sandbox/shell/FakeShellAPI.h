// FakeShellAPI: the game shell's HTTP API on loopback, for tests and the demo.
//
// Two hosts, each HTTPS with the test certificates on a port of its own, stand
// for the API's two bases: the game-service base (the game details and the
// login check) and the data base (every report and the order). Both bases end
// in "/api/". A path sent to the base that does not serve it is answered 404,
// so a client that picks the wrong base is seen.
//
// Every POST is decoded with the fake's own form decoder ("&", "=", "+" as a
// space, %XX), its four headers ("deviceId" a UUID text, "platform" and
// "providerId" present, "romType" "2") and its content type checked, and
// recorded with the verdict; a request that fails a check is answered 400.
// Accepted requests are answered from the replies scripted for their path (in
// order, each once), else from the path's default: an envelope with code 1 and
// plausible data (each order a number of its own: "order-0001", "order-0002",
// ...). A scripted reply may hold the request until released (`stall`), so a
// client's time-out can be tested on virtual time.
//
// Thread safety: every member may be called from any thread; requests are
// served on the hosts' own threads.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sandbox/FakeServer.h"

namespace sandbox {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Decodes an application/x-www-form-urlencoded body; nullopt when an escape is broken.
std::optional<FormFields> decodeForm(std::string_view body);

struct ShellAPICall {
    std::string base;  // "game" or "data"
    std::string path;  // after "/api/"
    HeaderList headers;
    std::string body;     // as received
    FormFields form;      // decoded
    std::string failure;  // the first failed check, "" when accepted
    // When the fake had the whole request (see RecordedRequest).
    std::chrono::system_clock::time_point received;

    std::string header(std::string_view name) const { return headerValue(headers, name); }
    std::string field(std::string_view key) const;  // "" when absent
    bool hasField(std::string_view key) const;
    std::vector<std::string> keys() const;
};

struct ShellReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    bool stall = false;        // hold the request until releaseStalled() (or the fake stops)
    bool endlessBody = false;  // the body never ends: `body` repeated (see Reply::endless)
    // Non-zero: the body goes out one byte per this much real time.
    std::chrono::milliseconds drip{0};

    // {"code":<code>,"msg":<msg>,"data":<dataJson>}; dataJson "" leaves "data" out.
    static ShellReply envelope(const std::string& codeJson, const std::string& dataJson, const std::string& msg = "ok");
    static ShellReply raw(int status, std::string contentType, std::string body);
    static ShellReply stalled();
    // A body that never ends (the start of an envelope, again and again).
    static ShellReply endless();
    // A reply whose body of `bytes` bytes arrives one byte every `every`.
    static ShellReply dripping(size_t bytes, std::chrono::milliseconds every);
};

class FakeShellAPI {
public:
    FakeShellAPI();
    ~FakeShellAPI();  // releases stalled requests, stops both hosts
    FakeShellAPI(const FakeShellAPI&) = delete;
    FakeShellAPI& operator=(const FakeShellAPI&) = delete;

    bool start();
    // How long the hosts serve (tests: the server default; the demo: as long as it runs).
    // Set before start(); 0 keeps the default.
    void setLifetime(std::chrono::milliseconds lifetime) { lifetime_ = lifetime; }
    std::string gameServiceBase() const;  // "https://127.0.0.1:<port>/api/"
    std::string dataBase() const;

    void scriptReply(const std::string& path, ShellReply reply);
    void setDefaultReply(const std::string& path, ShellReply reply);
    // The default start URL of the game details.
    void setStartURL(std::string url, std::string launchImage = "");

    std::vector<ShellAPICall> calls() const;
    std::vector<ShellAPICall> callsTo(const std::string& path) const;
    bool waitForCalls(size_t count, std::chrono::milliseconds timeout) const;
    void clearCalls();

    size_t stalledCount() const;  // requests held now
    // Real-time wait until `count` requests are held.
    bool waitForStalled(size_t count, std::chrono::milliseconds timeout) const;
    void releaseStalled();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::vector<std::unique_ptr<FakeServer>> servers_;
    std::chrono::milliseconds lifetime_{0};
};

}  // namespace sandbox
