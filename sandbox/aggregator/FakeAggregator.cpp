/*
 * Runs the fake's hosts over one shared State, so a request gets the same checks, replies and
 * records whichever HTTP host it reaches. A POST is decoded and checked, recorded with its
 * verdict, and then answered from the scripted queue or the default for its path; other methods
 * look up a page. The host's behaviour is applied last and may replace that reply or delay it.
 * Hosts that never give a proper HTTP answer are raw socket servers, which contribute nothing but
 * a count of request heads. One mutex guards the records, replies, pages, product and server
 * lists, and it is not recursive, so a function holding it must not call another that locks it.
 */
#include "sandbox/aggregator/FakeAggregator.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"
#include "sandbox/TestCertificates.h"
#include "sandbox/aggregator/AggregatorWire.h"
#include "sandbox/kit/Base64.h"

namespace sandbox {

using kit::base64Decode;
using kit::Json;
using kit::parseJson;
using kit::writeJson;

namespace {

// True and One pin a value as well as a type: "debug" must be true, and "platform" must be the
// integer 1.
enum class Expect { Text, Integer, Number, Bool, True, One };

struct KeyRule {
    const char* key;
    Expect kind;
    // When false, the key may be absent, but a key that is present must still have the right kind.
    bool required;
};

// The public parameters every API request carries.
const KeyRule kPublicKeys[] = {
    {"channel_code", Expect::Integer, true}, {"platform", Expect::One, true},
    {"device_id", Expect::Text, true},       {"idfa", Expect::Text, true},
    {"session_id", Expect::Text, true},      {"sdk_v", Expect::Text, true},
    {"sdk_sub_v", Expect::Text, true},       {"channel_sdk_v", Expect::Text, true},
    {"product_v", Expect::Text, true},       {"device_os", Expect::Text, true},
    {"device_os_v", Expect::Text, true},     {"device_name", Expect::Text, true},
    {"debug", Expect::True, true},           {"screen_height", Expect::Number, true},
    {"screen_width", Expect::Number, true},  {"dpi", Expect::Number, true},
    {"net_type", Expect::Integer, true},     {"time", Expect::Integer, true},
};

const KeyRule kInitKeys[] = {
    {"deviceCustomeName", Expect::Text, true},
    {"mobileProviderCode", Expect::Text, true},
    {"wifiName", Expect::Text, true},
    {"wifiIP", Expect::Text, true},
    {"capacityAll", Expect::Text, true},
    {"capacityLast", Expect::Text, true},
    {"powerLast", Expect::Text, true},
    {"os_language", Expect::Text, true},
    {"country_code", Expect::Text, true},
    {"ismobiledevice", Expect::Integer, true},
    {"imei", Expect::Text, true},
    {"imsi", Expect::Text, true},
    {"wifimac", Expect::Text, true},
    {"bluetooth_mac", Expect::Text, true},
    {"push_token", Expect::Text, true},
};

const KeyRule kCheckLoginKeys[] = {
    {"uid", Expect::Text, true},
    {"user_name", Expect::Text, true},
    {"token", Expect::Text, true},
};

// The game_role_info rule establishes just that the text exists; checkOrder then decodes what is
// inside it.
const KeyRule kOrderKeys[] = {
    {"uid", Expect::Text, false},           {"user_name", Expect::Text, true},
    {"token", Expect::Text, true},          {"goods_id", Expect::Text, false},
    {"goods_name", Expect::Text, false},    {"goods_desc", Expect::Text, true},
    {"cp_order_id", Expect::Text, false},   {"price", Expect::Number, true},
    {"count", Expect::Integer, true},       {"amount", Expect::Number, true},
    {"callback_url", Expect::Text, false},  {"extras_params", Expect::Text, false},
    {"game_role_info", Expect::Text, true}, {"pay_params", Expect::Text, false},
};

// With every rule optional, a role update carrying the public keys alone passes, while a numeric
// vipLevel is refused because it must be text.
const KeyRule kRoleKeys[] = {
    {"uid", Expect::Text, false},
    {"username", Expect::Text, false},
    {"serverID", Expect::Text, false},
    {"serverName", Expect::Text, false},
    {"gameRoleName", Expect::Text, false},
    {"gameRoleID", Expect::Text, false},
    {"gameRoleBalance", Expect::Text, false},
    {"vipLevel", Expect::Text, false},
    {"gameRoleLevel", Expect::Text, false},
    {"partyName", Expect::Text, false},
    {"gameRolePower", Expect::Text, false},
    {"gameRoleGender", Expect::Text, false},
    {"roleCreateTime", Expect::Text, false},
    {"partyRoleId", Expect::Text, false},
    {"partyRoleName", Expect::Text, false},
    {"profession", Expect::Text, false},
    {"professionId", Expect::Text, false},
};

bool kindMatches(const Json& v, Expect e) {
    switch (e) {
        case Expect::Text: return v.isString();
        case Expect::Integer: return v.isInteger();
        case Expect::Number: return v.isNumber();
        case Expect::Bool: return v.isBool();
        case Expect::True: return v.isBool() && v.boolean;
        case Expect::One: return v.isInteger() && v.integer() == 1;
    }
    // Reached when e holds a value outside the enumerators; such a rule matches nothing.
    return false;
}

// Takes the table by array reference so that its length is deduced. Returns "" on success,
// otherwise the first failure in table order, so reordering a table can change the reported
// message. Keys without a rule are ignored. For example, {"uid":1} against the login rules gives
// "wrong kind of uid: 1".
template <size_t N>
std::string checkKeys(const Json& json, const KeyRule (&rules)[N]) {
    for (const KeyRule& rule : rules) {
        const Json* v = json.find(rule.key);
        if (!v) {
            if (rule.required) return std::string("missing key ") + rule.key;
            continue;
        }
        if (!kindMatches(*v, rule.kind)) return std::string("wrong kind of ") + rule.key + ": " + writeJson(*v);
    }
    return "";
}

struct Canned {
    int status = 200;
    std::string body;
};

// Collapses leading slashes to one and leaves later ones alone: "//pc-977.html" becomes
// "/pc-977.html", and a path made of slashes alone, or an empty one, becomes "/".
std::string normalisePagePath(const std::string& path) {
    size_t first = path.find_first_not_of('/');
    if (first == std::string::npos) return "/";
    return "/" + path.substr(first);
}

}  // namespace

// Strings come back without quotes and other kinds as written JSON, so 977 gives "977". An absent
// key and an empty string both give "", so callers who must tell them apart have to look in json
// itself.
std::string AggregatorCall::field(std::string_view key) const {
    if (!json) return "";
    const Json* v = json->find(key);
    if (!v) return "";
    if (v->isString()) return v->text;
    return writeJson(*v);
}

struct FakeAggregator::State : std::enable_shared_from_this<FakeAggregator::State> {
    FakeAggregatorOptions options;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, std::deque<Canned>> scripted;
    std::map<std::string, Canned> defaults;
    std::map<std::string, Canned> pages;
    std::vector<AggregatorCall> calls;
    std::vector<AggregatorPageRequest> pageRequests;
    // Shared by all hosts and paths, and not reset by clearRecords; the first number handed out is
    // 1.
    uint64_t orderSequence = 0;
    std::vector<std::unique_ptr<FakeServer>> servers;
    std::vector<std::unique_ptr<RawServer>> raws;

    // Takes no lock, so the caller must hold the mutex while raws is walked.
    size_t silentCount() const {
        size_t n = 0;
        for (auto& r : raws) n += r->requestHeads().size();
        return n;
    }

    // Decodes and checks an API body, filling the record.
    void decode(AggregatorCall& call) {
        // The checks run from the outside in, and the first to fail ends decoding. Whatever was
        // filled in before that stays in the record, so a refused call can still show its sign,
        // product code or JSON text. Must be called without the mutex, which is taken briefly
        // below.
        auto fields = AggregatorWire::splitForm(call.body);
        std::string e, sign;
        bool haveE = false, haveCode = false, haveSign = false;
        for (auto& [name, value] : fields) {
            // A repeated name overwrites the earlier value here, but the count of exactly three
            // fields below then refuses the body.
            if (name == "json_data") e = value, haveE = true;
            else if (name == "product_code") call.productCode = value, haveCode = true;
            else if (name == "sign") sign = value, haveSign = true;
        }
        call.sign = sign;
        // Returns void so that "return fail(...)" can leave decode in one statement; accepted
        // keeps its initial false.
        auto fail = [&](std::string why) { call.failure = std::move(why); };
        if (!haveE || !haveCode || !haveSign) return fail("missing form field");
        // The signed text has a fixed field order, so the body has to arrive in that same order.
        if (fields.size() != 3 || fields[0].first != "json_data" || fields[1].first != "product_code" ||
            fields[2].first != "sign")
            return fail("form fields out of order or extra");
        std::string code, key;
        {
            // Code and key are copied under one lock so that they belong to the same setProduct
            // call; hashing and deciphering then run without holding up other hosts.
            std::lock_guard lock(mutex);
            code = options.productCode;
            key = options.productKey;
        }
        if (call.productCode != code) return fail("unknown product code " + call.productCode);
        // The sign covers E as sent, with "%2B" still escaped. Unescaping before this line would
        // make the sign of any E containing a plus fail.
        std::string expected = AggregatorWire::md5Hex("json_data=" + e + "&product_code=" + call.productCode + key);
        if (sign != expected) return fail("bad sign");
        auto cipher = base64Decode(AggregatorWire::unescapePlus(e));
        if (!cipher) return fail("json_data is not strict Base64");
        auto plain = AggregatorWire::desDecrypt(*cipher, key);
        if (!plain) return fail("json_data does not decipher");
        call.jsonText = *plain;
        std::string parseError;
        call.json = parseJson(*plain, false, &parseError);
        if (!call.json) return fail("json_data is not JSON: " + parseError);
        if (!call.json->isObject()) return fail("json_data is not an object");
        // The public keys go first, so a fault there hides any fault in the call's own keys.
        std::string bad = checkKeys(*call.json, kPublicKeys);
        if (bad.empty()) {
            // A path with no branch here, such as the version check, needs the public keys alone.
            // An unknown path can therefore be accepted and still get the 404 from
            // replyForAccepted.
            if (call.path == kAggregatorInitPath) bad = checkKeys(*call.json, kInitKeys);
            else if (call.path == kAggregatorCheckLoginPath) bad = checkKeys(*call.json, kCheckLoginKeys);
            else if (call.path == kAggregatorOrderPath) bad = checkOrder(*call.json);
            else if (call.path == kAggregatorRolePath) bad = checkKeys(*call.json, kRoleKeys);
        }
        if (!bad.empty()) return fail(bad);
        call.accepted = true;
    }

    static std::string checkOrder(const Json& json) {
        std::string bad = checkKeys(json, kOrderKeys);
        if (!bad.empty()) return bad;
        // checkKeys has already established that game_role_info is present and is text. It must
        // hold a JSON object encoded in Base64, inside the JSON that was itself enciphered.
        auto roleBytes = base64Decode(json.stringAt("game_role_info"));
        if (!roleBytes) return "game_role_info is not strict Base64";
        auto role = parseJson(*roleBytes);
        if (!role || !role->isObject()) return "game_role_info is not a JSON object";
        return "";
    }

    // Looks in the path's scripted queue, then the defaults, then falls back to 404. Popping
    // happens under the mutex, so two hosts answering at once cannot use the same scripted reply.
    Reply replyForAccepted(const std::string& path) {
        std::lock_guard lock(mutex);
        Canned c;
        auto& queue = scripted[path];
        if (!queue.empty()) {
            c = queue.front();
            queue.pop_front();
        } else if (auto it = defaults.find(path); it != defaults.end()) {
            c = it->second;
        } else {
            return Reply::text(404, R"({"result":false,"error":{"id":"40400","message":"no such call"}})",
                               "application/json");
        }
        // Works on the copy c, so the stored default keeps its placeholder for the next order:
        // "VT-ORDER-{seq}" goes out as "VT-ORDER-1", then "VT-ORDER-2". The first "{seq}" in a
        // body is replaced, and the counter moves only when there is one.
        if (size_t at = c.body.find("{seq}"); at != std::string::npos)
            c.body.replace(at, 5, std::to_string(++orderSequence));
        return Reply::text(c.status, c.body, "application/json");
    }

    Reply handle(const std::string& host, AggregatorHostBehaviour behaviour, const RecordedRequest& r) {
        // Served before the behaviour is looked at, so a request to an Html500 or Empty200 host is
        // still checked and recorded, and an accepted one still uses up a scripted reply.
        Reply reply = serve(host, r);
        switch (behaviour) {
            case AggregatorHostBehaviour::Html500:
                reply = Reply::text(500, "<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
                break;
            case AggregatorHostBehaviour::Empty200: reply = Reply::text(200, "", "application/json"); break;
            case AggregatorHostBehaviour::JsonArray: reply = Reply::text(200, "[1,2,3]", "application/json"); break;
            // setProduct changes just the code and key, so slowDelay keeps its constructed value
            // and is read without the mutex.
            case AggregatorHostBehaviour::Slow: reply.delay = options.slowDelay; break;
            default: break;
        }
        return reply;
    }

    Reply serve(const std::string& host, const RecordedRequest& r) {
        if (r.method == "POST") {
            AggregatorCall call;
            call.host = host;
            call.method = r.method;
            call.path = r.path;
            call.body = r.body;
            decode(call);
            // Verdict and reason are copied out first because the record is moved into calls
            // below.
            bool accepted = call.accepted;
            std::string failure = call.failure;
            {
                // Recorded before the reply is returned, so a client that has its answer will find
                // its call in calls().
                std::lock_guard lock(mutex);
                calls.push_back(std::move(call));
            }
            changed.notify_all();
            if (!accepted) {
                Json error = Json::object({{"id", Json::string("40000")}, {"message", Json::string(failure)}});
                Json refused;
                refused.kind = Json::Bool;
                Json body = Json::object({{"result", refused}, {"error", error}});
                return Reply::text(400, writeJson(body), "application/json");
            }
            return replyForAccepted(r.path);
        }
        std::string page = normalisePagePath(r.path);
        Canned c;
        bool found = false;
        {
            std::lock_guard lock(mutex);
            // Recorded before the lookup, so unknown pages count too, and with the path as
            // received although the lookup uses the normalised one.
            pageRequests.push_back({host, r.path, r.target});
            if (auto it = pages.find(page); it != pages.end()) {
                c = it->second;
                found = true;
            }
        }
        changed.notify_all();
        if (!found) return Reply::text(404, "<html><body>not found</body></html>", "text/html");
        return Reply::text(c.status, c.body, "text/html");
    }
};

FakeAggregator::FakeAggregator(FakeAggregatorOptions options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    auto& d = state_->defaults;
    d[kAggregatorInitPath] = {200, R"({"result":true,"data":{}})"};
    d[kAggregatorCheckLoginPath] = {
        200, R"({"result":true,"data":{"uid":"880001","user_name":"velto_player","user_token":"vt-token-880001"}})"};
    d[kAggregatorOrderPath] = {200, R"({"result":true,"data":{"order_id":"VT-ORDER-{seq}"}})"};
    d[kAggregatorRolePath] = {200, R"({"result":true})"};
    d[kAggregatorCheckVersionPath] = {200, R"({"result":true})"};
}

FakeAggregator::~FakeAggregator() {
    std::vector<std::unique_ptr<FakeServer>> servers;
    std::vector<std::unique_ptr<RawServer>> raws;
    {
        // The servers are taken out under the mutex but stopped after it is released. Request
        // handlers lock the same mutex, so a stop that waited for a running handler while holding
        // it would deadlock.
        std::lock_guard lock(state_->mutex);
        servers.swap(state_->servers);
        raws.swap(state_->raws);
    }
    for (auto& s : servers) s->stop();
    for (auto& r : raws) r->stop();
}

std::string FakeAggregator::addHost(AggregatorHostBehaviour behaviour, AggregatorCertificate certificate) {
    using B = AggregatorHostBehaviour;
    // No server is created or stored for this host, and the certificate argument has no effect.
    if (behaviour == B::Closed) return "http://127.0.0.1:" + std::to_string(closedPort());
    // These three work below HTTP, so they use RawServer, and the certificate argument is ignored:
    // their URLs come from a server given no TLS settings.
    if (behaviour == B::Stalled || behaviour == B::Dropped || behaviour == B::Garbage) {
        RawOptions raw = behaviour == B::Stalled   ? RawOptions::stall()
                         : behaviour == B::Dropped ? RawOptions::drop()
                                                   : RawOptions::reply("\x01\x02garbage that is not HTTP\r\n\r\n");
        // Holds a stalled connection for as long as the server itself may live, so that the
        // client's own time-out is what ends the wait.
        if (behaviour == B::Stalled) raw.holdLimit = state_->options.lifetime;
        raw.lifetime = state_->options.lifetime;
        auto server = std::make_unique<RawServer>(raw);
        if (!server->start()) return "";
        std::string base = server->baseURL();
        std::lock_guard lock(state_->mutex);
        state_->raws.push_back(std::move(server));
        return base;
    }
    ServerOptions options;
    options.lifetime = state_->options.lifetime;
    options.idleTimeout = std::chrono::milliseconds(0);
    if (certificate != AggregatorCertificate::None) {
        const TestCertificates& certs = TestCertificates::shared();
        if (!certs.ok) return "";
        options.tls = true;
        switch (certificate) {
            case AggregatorCertificate::WrongHost:
                options.certFile = certs.wrongHostCertFile;
                options.keyFile = certs.wrongHostKeyFile;
                break;
            case AggregatorCertificate::SelfSigned:
                options.certFile = certs.selfSignedCertFile;
                options.keyFile = certs.selfSignedKeyFile;
                break;
            default: options.certFile = certs.serverCertFile; options.keyFile = certs.serverKeyFile;
        }
    }
    auto server = std::make_unique<FakeServer>(options);
    if (!server->start()) return "";
    // Read after start() and captured by the handler below, because it is the host name written
    // into each record.
    std::string base = server->baseURL();
    // State owns the server and the server owns the handler, so a shared_ptr captured here would
    // form a cycle that keeps State alive. The handler locks the weak pointer for each request
    // instead, and answers 503 once State is gone.
    std::weak_ptr<State> weak = state_;
    server->setFallback([weak, base, behaviour](const RecordedRequest& r) {
        auto state = weak.lock();
        if (!state) return Reply::text(503, "gone");
        return state->handle(base, behaviour, r);
    });
    std::lock_guard lock(state_->mutex);
    state_->servers.push_back(std::move(server));
    return base;
}

// Applies to all hosts from the next decode on; a request that has already copied the old pair
// finishes with it.
void FakeAggregator::setProduct(const std::string& code, const std::string& key) {
    std::lock_guard lock(state_->mutex);
    state_->options.productCode = code;
    state_->options.productKey = key;
}

// The path must equal the request's path exactly, since slashes are normalised for pages and not
// for API calls. Refused requests leave the queue untouched.
void FakeAggregator::scriptReply(const std::string& path, std::string json, int status) {
    std::lock_guard lock(state_->mutex);
    state_->scripted[path].push_back({status, std::move(json)});
}

// Also gives a path that has no built-in default an answer. Scripted replies already queued for
// the path still go first.
void FakeAggregator::setDefaultReply(const std::string& path, std::string json, int status) {
    std::lock_guard lock(state_->mutex);
    state_->defaults[path] = {status, std::move(json)};
}

// Code "pc" and channel "977" give the key "/pc-977.html". The key has one leading slash, as
// normalisePagePath produces; setting the same page again replaces it.
void FakeAggregator::setServerList(const std::string& code, const std::string& channel, std::string body, int status) {
    std::lock_guard lock(state_->mutex);
    state_->pages["/" + code + "-" + channel + ".html"] = {status, std::move(body)};
}

// Shares the pages map with the server lists; the slash in "/pc/977.html" is what keeps the two
// apart.
void FakeAggregator::setAntiAddiction(const std::string& code, const std::string& channel, std::string body,
                                      int status) {
    std::lock_guard lock(state_->mutex);
    state_->pages["/" + code + "/" + channel + ".html"] = {status, std::move(body)};
}

std::vector<AggregatorCall> FakeAggregator::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

std::vector<AggregatorCall> FakeAggregator::callsTo(const std::string& path) const {
    std::vector<AggregatorCall> out;
    for (auto& c : calls())
        if (c.path == path) out.push_back(c);
    return out;
}

std::vector<AggregatorPageRequest> FakeAggregator::pageRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->pageRequests;
}

size_t FakeAggregator::silentConnections() const {
    std::lock_guard lock(state_->mutex);
    return state_->silentCount();
}

// Counts the calls held now, refused ones included, so after clearRecords the count starts from
// zero again. The predicate is tested once more at the time-out, and the result is false if the
// calls are still too few.
bool FakeAggregator::waitForCalls(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->calls.size() >= count; });
}

// Polls, because raw servers do not signal the condition variable when a request head arrives. The
// count is tested before the deadline, so a zero timeout still gets one look.
bool FakeAggregator::waitForSilentConnections(size_t count, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (silentConnections() >= count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Locked after silentConnections has returned, since that call locks the same mutex, and
        // released at the end of each round.
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, std::chrono::milliseconds(10));
    }
}

// Scripted replies, defaults, pages, the order counter and the silent connection count all stay as
// they are.
void FakeAggregator::clearRecords() {
    std::lock_guard lock(state_->mutex);
    state_->calls.clear();
    state_->pageRequests.clear();
}

// An empty result means the encryption failed: padding makes even an empty archive one block of 8
// bytes.
std::string FakeAggregator::encipherConfig(const std::string& archiveBytes, const std::string& keyText) {
    return AggregatorWire::desEncrypt(archiveBytes, keyText).value_or("");
}

}  // namespace sandbox
