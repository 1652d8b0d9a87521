/*
 * Answers RPC posts and device id requests with fixed or queued JSON and records the protocol
 * errors it sees. A request enters RpcGateway::handle(), which checks the headers, inflates the
 * body and passes it to answer(); that method splits the form and picks a queued reply, the report
 * or error-log handler, or an echo, after which handle() adds the ETag and records the call. Many
 * faults do not stop the request. mutex_ guards the records and settings that handlers share with
 * test threads, and must be released before calling a method that locks it. AidService does its
 * work in one handler under one lock.
 */
#include "sandbox/rpcgateway/RpcGateway.h"

#include <chrono>

#include "sandbox/TestCertificates.h"
#include "sandbox/kit/Json.h"
#include "sandbox/rpcgateway/GatewayCodecs.h"

namespace sandbox {

using namespace gateway;

namespace {

constexpr const char* kContentType = "application/x-www-form-urlencoded; charset=utf-8";

// Tells a field with an empty value from a missing one, which the Cookie check in handle() needs:
// a blank Cookie is accepted. The sizes are compared first because this form of std::equal takes
// no end for the second range.
bool hasField(const RecordedRequest& request, std::string_view name) {
    for (auto& [k, v] : request.headers)
        if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
    return false;
}

// Accepts the 8-4-4-4-12 layout, with dashes at 8, 13, 18 and 23. An upper-case digit fails; the
// version and variant digits are not looked at.
bool isLowerUUID(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Refuses "=" as well as the "-_" alphabet, so text that passes has no padding. An empty text
// passes, hence the length check beside the call in answerReport().
bool isStandardBase64Text(std::string_view text) {
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    return true;
}

// Wall-clock time, which goes into each report result: two reports in different milliseconds get
// different bodies and so different ETags.
std::string nowMillis() {
    using namespace std::chrono;
    return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

ExactServer::Options serverOptions(bool tls) {
    ExactServer::Options options;
    if (tls) {
        const auto& certs = TestCertificates::shared();
        options.tls = true;
        options.certFile = certs.serverCertFile;
        options.keyFile = certs.serverKeyFile;
    }
    return options;
}

}  // namespace

// --- the gateway ------------------------------------------------------------------

RpcGateway::RpcGateway(Options options)
    : options_(options),
      server_(std::make_unique<ExactServer>(serverOptions(options.tls),
                                            [this](const RecordedRequest& request) { return handle(request); })) {}

// server_ is declared ahead of mutex_ and the records its handler uses, so it would be destroyed
// after them. Stopping here comes before any member goes away.
RpcGateway::~RpcGateway() { stop(); }

bool RpcGateway::start() { return server_->start(); }

void RpcGateway::stop() { server_->stop(); }

int RpcGateway::port() const { return server_->port(); }

std::string RpcGateway::baseURL() const { return server_->baseURL(); }

std::string RpcGateway::gatewayURL() const { return server_->baseURL() + "/mgw.htm"; }

void RpcGateway::queueReply(Reply reply) { queueReplyFor("", std::move(reply)); }

void RpcGateway::queueReplyFor(const std::string& operationType, Reply reply) {
    std::lock_guard lock(mutex_);
    queued_.emplace_back(operationType, std::move(reply));
}

// resultJSON is pasted in as it stands, so it must already be valid JSON, while memo and tips are
// quoted here. For example (3000, "", "bad report") gives {"resultStatus":3000,"memo":"bad
// report"}.
Reply RpcGateway::resultReply(int status, const std::string& resultJSON, const std::string& memo,
                              const std::string& tips) {
    std::string body = "{\"resultStatus\":" + std::to_string(status);
    if (!resultJSON.empty()) body += ",\"result\":" + resultJSON;
    if (!memo.empty()) body += ",\"memo\":" + jsonQuote(memo);
    if (!tips.empty()) body += ",\"tips\":" + jsonQuote(tips);
    return Reply::text(200, body + "}", "application/json;charset=UTF-8");
}

void RpcGateway::setETagForm(ETagForm form) {
    std::lock_guard lock(mutex_);
    etagForm_ = form;
}

void RpcGateway::setSwitches(std::string vkeySwitch, std::string bugTrackSwitch) {
    std::lock_guard lock(mutex_);
    vkeySwitch_ = std::move(vkeySwitch);
    bugTrackSwitch_ = std::move(bugTrackSwitch);
}

void RpcGateway::setTokenOverride(std::optional<std::string> token) {
    std::lock_guard lock(mutex_);
    tokenOverride_ = std::move(token);
}

// Derived from kdid alone, so a test can work out the expected value and another gateway instance
// issues the same one. The "apdid:" and "token:" prefixes keep the two digests of one kdid apart.
std::string RpcGateway::apdidFor(const std::string& kdid) const { return "AP" + md5Hex("apdid:" + kdid); }

std::string RpcGateway::tokenFor(const std::string& kdid) const { return "TK" + md5Hex("token:" + kdid); }

std::vector<std::string> RpcGateway::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::vector<RpcGateway::Call> RpcGateway::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

size_t RpcGateway::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

std::vector<std::string> RpcGateway::uploadedLogs() const {
    std::lock_guard lock(mutex_);
    return logs_;
}

// The predicate is tested before the first wait, so calls already recorded return at once. Waiting
// releases mutex_, which lets handle() add calls. Requests refused with 404 are not recorded and
// do not count.
bool RpcGateway::waitForCalls(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

// Takes mutex_ itself, so it must not be called with the lock held: std::mutex is not recursive.
// Code already under the lock pushes to faults_ directly.
void RpcGateway::fault(std::string what) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(what));
}

Reply RpcGateway::handle(const RecordedRequest& request) {
    Call call;
    // The one exit that leaves no entry in calls_ and does not wake waitForCalls().
    if (request.method != "POST" || request.path != "/mgw.htm") {
        fault("not POST /mgw.htm: " + request.method + " " + request.path);
        return Reply::text(404, "not found");
    }
    // From here on a failed header check is only recorded and the request goes on, so one request
    // can yield several faults.
    if (request.header("Content-Type") != kContentType) fault("Content-Type: " + request.header("Content-Type"));
    call.uuid = request.header("uuid");
    if (!isLowerUUID(call.uuid)) fault("uuid not a lower-case UUID: " + call.uuid);
    if (request.header("Connection") != "Keep-Alive") fault("Connection: " + request.header("Connection"));
    if (!hasField(request, "Cookie")) fault("no Cookie field");
    if (request.header("Content-Length") != std::to_string(request.body.size()))
        fault("Content-Length " + request.header("Content-Length") + " for " + std::to_string(request.body.size()) +
              " bytes");
    call.compressed = looksGzipped(request.body);
    const std::string encoding = request.header("Content-Encoding");
    // The first comparison demands "gzip" exactly when the body is gzip. The second is for other
    // encodings on a plain body: with "br" both sides of the first are false and agree, so only
    // this one catches it.
    if (call.compressed != (encoding == "gzip") || (!encoding.empty() && encoding != "gzip"))
        fault("Content-Encoding \"" + encoding + "\" on a " + (call.compressed ? "gzip" : "plain") + " body");
    call.ifNoneMatch = request.header("If-None-Match");
    {
        // One lock covers both the test and the insertion of the uuid, so two simultaneous
        // requests with the same one cannot both pass as new.
        std::lock_guard lock(mutex_);
        if (!call.uuid.empty() && !uuids_.insert(call.uuid).second) faults_.push_back("uuid used twice: " + call.uuid);
        if (!call.ifNoneMatch.empty()) {
            // Looked up by the exact body bytes, before this request's own reply can replace the
            // entry. This only checks that the ETag was given out; whether it earns a 304 is
            // decided further down.
            auto it = etagOfBody_.find(request.body);
            if (call.compressed) faults_.push_back("If-None-Match on a compressed body");
            else if (it == etagOfBody_.end() || it->second != call.ifNoneMatch)
                faults_.push_back("If-None-Match " + call.ifNoneMatch + " is no ETag given for this body");
        }
    }

    std::optional<std::string> plain = call.compressed ? gunzip(request.body) : std::optional(request.body);
    Reply reply;
    if (!plain) {
        fault("body does not inflate");
        reply = Reply::text(400, "bad body");
    } else {
        reply = answer(*plain, call);
    }

    // ETags, and 304 for a body whose reply is unchanged.
    ETagForm form;
    {
        std::lock_guard lock(mutex_);
        form = etagForm_;
    }
    if (reply.status == 200 && form != ETagForm::None) {
        std::string digest = md5Hex(reply.body);
        std::string etag = form == ETagForm::Right ? "\"" + digest + "\"" : digest;
        reply.headers.emplace_back("ETag", etag);
        if (!call.compressed) {
            std::lock_guard lock(mutex_);
            // Remembered before the 304 is decided, so the entry is the ETag of the current reply
            // even when only a 304 goes out.
            etagOfBody_[request.body] = etag;
        }
        // Compared with the ETag of the reply just made. If the reply to this body has changed
        // since, the older ETag passes the check above yet gets the full 200 with the new ETag.
        if (!call.ifNoneMatch.empty() && call.ifNoneMatch == etag && !call.compressed) {
            Reply notModified;
            notModified.status = 304;
            notModified.headers.emplace_back("ETag", etag);
            reply = notModified;
        }
    }
    call.status = reply.status;
    {
        // Recorded before the reply is returned to the server, so a test that has its answer also
        // finds the call in calls().
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    changed_.notify_all();
    return reply;
}

// Splits "operationType=echo.op&requestData=%5B1%5D" at the fixed keys: the data key is found at
// 21, so the type is the 7 characters from 14 and the raw data starts at 34. The two fields must
// come in this order.
Reply RpcGateway::answer(const std::string& body, Call& call) {
    const std::string typeKey = "operationType=", dataKey = "&requestData=";
    size_t dataAt = body.find(dataKey);
    if (body.compare(0, typeKey.size(), typeKey) != 0 || dataAt == std::string::npos) {
        fault("body is not operationType=..&requestData=..");
        return Reply::text(400, "bad form");
    }
    call.operationType = body.substr(typeKey.size(), dataAt - typeKey.size());
    const std::string raw = body.substr(dataAt + dataKey.size());
    if (raw != "[]" && !isFullyEscaped(raw)) fault("requestData not fully escaped: " + raw.substr(0, 80));
    auto json = percentDecode(raw);
    std::optional<kit::Json> doc;
    if (json) doc = kit::parseJson(*json);
    // A malformed escape leaves doc empty just as a parse error does, so both end in the same
    // fault and 400, before a queued reply is used up.
    if (!doc || !doc->isArray()) {
        fault("requestData is no JSON array");
        return Reply::text(400, "bad requestData");
    }
    const auto& items = doc->items;
    if (items.size() != 1) fault("requestData holds " + std::to_string(items.size()) + " elements");
    if (!items.empty()) call.requestJSON = kit::writeJson(items.front());

    {
        std::lock_guard lock(mutex_);
        // The oldest entry that fits is taken; entries for other operations keep their place. It
        // replaces the operation's own handling, so a report answered this way has no fields
        // checked and call.kdid stays empty.
        for (auto it = queued_.begin(); it != queued_.end(); ++it) {
            if (!it->first.empty() && it->first != call.operationType) continue;
            Reply r = std::move(it->second);
            queued_.erase(it);
            return r;
        }
    }
    if (call.operationType == kReportOperation) return answerReport(call.requestJSON, call);
    if (call.operationType == kErrorLogOperation) return answerErrorLog(call.requestJSON);
    // Any other operation: its one parameter comes back as the result.
    return resultReply(1000, call.requestJSON.empty() ? "null" : call.requestJSON);
}

// Only an element or a dataMap that is no object ends in status 3000. Wrong field values are
// recorded as faults and the report still gets its 1000.
Reply RpcGateway::answerReport(const std::string& element, Call& call) {
    auto doc = kit::parseJson(element);
    if (!doc || !doc->isObject()) {
        fault("report is no object");
        return resultReply(3000, "", "bad report");
    }
    auto text = [&](const kit::Json& o, const char* key, std::string* out) {
        const kit::Json* e = o.find(key);
        if (!e || !e->isString()) return false;
        if (out) *out = e->text;
        return true;
    };
    const kit::Json& object = *doc;
    std::string os, version;
    for (const char* key : {"os", "apdid", "token", "umidToken", "version", "lastTime"})
        if (!text(object, key, nullptr)) fault(std::string("report field ") + key + " missing or not a string");
    text(object, "os", &os);
    text(object, "version", &version);
    if (os != "ios" || version != "3") fault("report os/version: " + os + "/" + version);
    if (object.find("pubApdid") || object.find("priApdid")) fault("report carries pubApdid or priApdid");
    const kit::Json* dataMapValue = object.find("dataMap");
    if (!dataMapValue || !dataMapValue->isObject()) {
        fault("report dataMap missing");
        return resultReply(3000, "", "bad report");
    }
    const kit::Json& dataMap = *dataMapValue;
    for (const auto& [key, value] : dataMap.members)
        if (!value.isString()) fault("dataMap " + key + " is not a string");
    // Each of these must be present as a string with exactly this text. A missing one fails
    // through text() before the comparison, and its fault shows nothing after the "=".
    const std::pair<const char*, const char*> fixed[] = {
        {"IE1", "ios"},
        {"IE10", "deviceinfo-iossdk-v1001"},
        {"IA3", "AMSecSecuritySDK"},
        {"IA4", "1.3.4.20180409"},
        {"ID1", ""},
        {"ID2", ""},
        {"ID15", ""},
        {"ID16", ""},
        {"IC3", ""},
    };
    for (auto& [key, expected] : fixed) {
        std::string value;
        if (!text(dataMap, key, &value) || value != expected) fault(std::string("dataMap ") + key + " = " + value);
    }
    std::string id4, ic2;
    text(dataMap, "ID4", &id4);
    text(dataMap, "IC2", &ic2);
    // Both members must hold the same identifier. 24 characters without "=" stand for 24 * 6 / 8 =
    // 18 whole bytes.
    if (id4 != ic2 || id4.size() != 24 || !isStandardBase64Text(id4)) fault("kdid ID4/IC2: " + id4 + "/" + ic2);
    call.kdid = id4;

    std::string vkey, bug;
    std::optional<std::string> tokenOverride;
    {
        std::lock_guard lock(mutex_);
        vkey = vkeySwitch_;
        bug = bugTrackSwitch_;
        tokenOverride = tokenOverride_;
    }
    std::string result = "{\"success\":true,\"resultCode\":\"0\",\"apdid\":" + jsonQuote(apdidFor(id4)) +
                         ",\"token\":" + jsonQuote(tokenOverride.value_or(tokenFor(id4))) +
                         ",\"currentTime\":" + jsonQuote(nowMillis()) +
                         ",\"version\":\"3\",\"vkeySwitch\":" + jsonQuote(vkey) +
                         ",\"bugTrackSwitch\":" + jsonQuote(bug) + ",\"appListVer\":\"1\"}";
    return resultReply(1000, result);
}

Reply RpcGateway::answerErrorLog(const std::string& element) {
    auto doc = kit::parseJson(element);
    if (!doc || !doc->isString()) {
        fault("error log payload is no string");
        return resultReply(3000, "", "bad log");
    }
    auto packed = base64Decode(doc->text, true);
    // The order matters: a payload shorter than 4 bytes already fails compare(), so substr(4),
    // which throws past the end, is not reached.
    if (!packed || packed->compare(0, 4, "gzip") != 0 || !looksGzipped(std::string_view(*packed).substr(4))) {
        fault("error log payload is not web-safe Base64 of \"gzip\" and a gzip stream");
        return resultReply(3000, "", "bad log");
    }
    auto inflated = gunzip(std::string_view(*packed).substr(4));
    std::optional<kit::Json> log;
    if (inflated) log = kit::parseJson(*inflated);
    const kit::Json* type = log ? log->find("type") : nullptr;
    const kit::Json* errorValue = log ? log->find("error") : nullptr;
    if (!type || !type->isString() || !errorValue || !errorValue->isString() || !type->text.empty()) {
        fault("error log JSON is not {\"type\":\"\",\"error\":...}");
        return resultReply(3000, "", "bad log");
    }
    std::string_view error = errorValue->text;
    if (!error.empty() && error.back() != ';') fault("error log does not end a line with ';'");
    // Text after the last ";" has no end to find, so the loop leaves it unread; the check above
    // has already recorded it.
    size_t start = 0;
    while (start < error.size()) {
        size_t end = error.find(';', start);
        if (end == std::string_view::npos) break;
        std::string_view line = error.substr(start, end - start);
        size_t comma = line.find(',');
        std::string_view time = line.substr(0, comma);
        bool digits =
            (time.size() == 13 || time.size() == 14) && time.find_first_not_of("0123456789") == std::string_view::npos;
        // Fields are commas plus one: "a,b" gives 2. Five is a minimum, so a value that itself
        // contains a comma still passes.
        size_t fields = 1;
        for (char c : line) fields += c == ',';
        if (!digits || fields < 5) fault("error log line: " + std::string(line.substr(0, 80)));
        start = end + 1;
    }
    {
        // Lines recorded as faults are kept too, so uploadedLogs() shows what arrived.
        std::lock_guard lock(mutex_);
        logs_.emplace_back(error);
    }
    // The result is a JSON string whose text is itself JSON, not an object.
    return resultReply(1000, jsonQuote("{\"success\":true}"));
}

// --- the id service ---------------------------------------------------------------

AidService::AidService() {
    const auto& certs = TestCertificates::shared();
    ServerOptions options;
    options.tls = true;
    options.certFile = certs.serverCertFile;
    options.keyFile = certs.serverKeyFile;
    options.rawBodies = true;
    server_.reset(new FakeServer(options));
}

AidService::~AidService() { server_->stop(); }

// The fallback is set before the server starts, so that the first request already finds handle().
bool AidService::start() {
    server_->setFallback([this](const RecordedRequest& request) { return handle(request); });
    return server_->start();
}

std::string AidService::baseURL() const { return server_->url("/"); }

void AidService::setMode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

std::vector<AidService::Call> AidService::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> AidService::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::string AidService::lastIssued() const {
    std::lock_guard lock(mutex_);
    return lastIssued_;
}

size_t AidService::endlessBytesSent() const { return server_->endlessBytesSent(); }

// Holds the lock from start to end, so mode_ cannot change midway. Apart from a wrong method or
// path, faults do not alter the reply, which follows mode_.
Reply AidService::handle(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    Call call;
    const std::string suffix = "/get_aid/";
    // The size test demands at least one character between the leading "/" and the suffix, and
    // keeps the unsigned subtraction after it from wrapping around.
    if (request.method != "POST" || request.path.size() <= suffix.size() + 1 ||
        request.path.compare(request.path.size() - suffix.size(), suffix.size(), suffix) != 0) {
        faults_.push_back("not POST /<app>/get_aid/: " + request.method + " " + request.path);
        return Reply::text(404, "not found");
    }
    // For "/app/get_aid/" with its 13 characters, 13 - 9 - 1 = 3 are taken from position 1: "app".
    call.app = request.path.substr(1, request.path.size() - suffix.size() - 1);
    call.body = request.body;
    if (call.body != "type=focus-c") faults_.push_back("body: " + call.body);
    auto query = splitForm(request.query);
    if (!query) {
        faults_.push_back("query does not split: " + request.query);
    } else {
        std::vector<std::string> keys;
        for (auto& [k, v] : *query) {
            keys.push_back(k);
            if (k == "auth[token]") call.token = v;
            if (k == "type") call.type = v;
            if (k == "id") call.id = v;
            if (k == "aid") call.aid = v;
        }
        // The whole key list is compared, so a missing, repeated, extra or reordered key is a
        // fault.
        if (keys != std::vector<std::string>{"auth[token]", "type", "id", "aid"} || call.type != "kdid")
            faults_.push_back("query keys or type: " + request.query);
    }
    calls_.push_back(call);
    // The error modes answer with HTTP 200 and put the error in the JSON's own status. They return
    // before an id is issued, so lastIssued() keeps the previous one.
    switch (mode_) {
        case Mode::Unauthorized: return Reply::text(200, R"({"isError":true,"status":401,"msg":"auth"})");
        case Mode::NotFound: return Reply::text(200, R"({"isError":true,"status":404,"msg":"gone"})");
        case Mode::Malformed: return Reply::text(200, "{oops");
        // Opens the data object without closing it and pads with blanks, which JSON allows between
        // tokens, so this start is incomplete rather than malformed.
        case Mode::Endless:
            return Reply::endlessBody(R"({"isError":false,"status":200,"data":{)" + std::string(4096, ' '));
        default: break;
    }
    lastIssued_ = "AID" + std::to_string(++issued_);
    const char* action = mode_ == Mode::Changed ? "changed" : "new";
    Reply reply = Reply::text(200,
                              std::string(R"({"isError":false,"status":200,"data":{"aid":")") + lastIssued_ +
                                  R"(","action":")" + action + "\"}}",
                              "application/json");
    if (mode_ == Mode::Chunked) reply.chunkSizes = {7};
    return reply;
}

}  // namespace sandbox
