/*
 * Plays the server side of an enciphered payment protocol for tests. Each POST goes through
 * decode(), which opens the frame and notes what is wrong with it, and then through answer(),
 * which picks a scripted reply, records the request and seals the reply under the session key the
 * client sent. The worker threads and the test's own calls meet in Impl, whose mutex guards the
 * keys, scripts and records, and whose condition variable announces new records and the shutdown.
 * start() has to come before the URLs and the port are asked for, while replies can be scripted
 * before or after it.
 */
#include "sandbox/payment/FakeGateway.h"

#include "sandbox/TestCertificates.h"
#include "sandbox/kit/Json.h"
#include "sandbox/payment/MerchantOrder.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace sandbox::payment {

namespace {

using KeyPtr = std::shared_ptr<EVP_PKEY>;

// 1024 bits make each RSA block 128 bytes, the size decode() demands. The pointer is null when
// generation fails, which start() tests for.
KeyPtr makeKey() {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    return KeyPtr(key, EVP_PKEY_free);
}

std::string base64(const unsigned char* bytes, size_t length) {
    // Four characters for each group of three bytes, rounded up, plus one for the NUL that
    // EVP_EncodeBlock writes after the text. Four bytes give 4 * 2 + 1 = 9, cut to 8 by the
    // resize.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(length));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string spkiBase64(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    // With a null output pointer i2d_PUBKEY allocates the buffer itself, so it has to be released
    // with OPENSSL_free.
    int n = i2d_PUBKEY(key, &der);
    if (n <= 0) return "";
    std::string text = base64(der, static_cast<size_t>(n));
    OPENSSL_free(der);
    return text;
}

// Returns nothing on failure, but a result is no proof that the key was the right one: OpenSSL may
// answer bad PKCS #1 padding with random bytes instead of an error. decode() therefore also tests
// the text with isKeyAlphabet().
std::optional<std::string> rsaDecrypt(EVP_PKEY* key, const std::string& block) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return std::nullopt;
    // In and out value: the room in the buffer before the call, the length of the plain text after
    // it. 256 is more than a 128-byte block can yield.
    size_t length = 256;
    std::string out(length, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                         reinterpret_cast<const unsigned char*>(block.data()), block.size()) <= 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

// Runs 3DES in ECB mode, so there is no IV. The key must hold 24 bytes, because the cipher reads
// that many without being told the string's size. With padding off, the input has to be a multiple
// of 8 bytes.
std::optional<std::string> tripleDes(bool encrypt, const std::string& key, const std::string& input, bool padding) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    // Padding adds at most one block of 8 bytes, so 16 spare bytes are enough for both calls.
    std::string out(input.size() + 16, '\0');
    int n = 0, m = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size())) != 1)
        return std::nullopt;
    // When deciphering with padding on, this is the step that rejects a bad last block or a length
    // that is not a multiple of 8.
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &m) != 1) return std::nullopt;
    out.resize(static_cast<size_t>(n + m));
    return out;
}

std::string gzip(const std::string& input) {
    z_stream s{};
    // 31 is the largest window (15) plus 16, which selects the gzip wrapper instead of the zlib
    // one.
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, static_cast<uLong>(input.size())) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    // One call is enough, as the buffer was sized from deflateBound() for the whole input.
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::optional<std::string> gunzip(const std::string& input) {
    z_stream s{};
    // 31 accepts the gzip format alone, so a zlib or raw deflate stream is refused.
    if (inflateInit2(&s, 31) != Z_OK) return std::nullopt;
    std::string out;
    char buffer[16384];
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    s.avail_in = static_cast<uInt>(input.size());
    int status;
    do {
        s.next_out = reinterpret_cast<Bytef*>(buffer);
        s.avail_out = sizeof buffer;
        // Cut-off or empty input ends the loop too: once inflate can make no progress it returns
        // Z_BUF_ERROR, which is not Z_OK.
        status = inflate(&s, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - s.avail_out);
    } while (status == Z_OK);
    inflateEnd(&s);
    // The stream must be complete and must use up the input, so bytes after the gzip trailer count
    // as an error.
    if (status != Z_STREAM_END || s.avail_in != 0) return std::nullopt;
    return out;
}

// Reads the five decimal digits at an offset, so "00128" gives 128. Nothing is returned when fewer
// than five bytes are left or one of them is no digit, which also rules out signs and spaces.
std::optional<size_t> lengthField(const std::string& body, size_t at) {
    if (body.size() < at + 5) return std::nullopt;
    size_t value = 0;
    for (size_t i = at; i < at + 5; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(body[i]))) return std::nullopt;
        value = value * 10 + static_cast<size_t>(body[i] - '0');
    }
    return value;
}

// The counterpart of lengthField(): 7 becomes "00007".
std::string field(size_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%05zu", n);
    return text;
}

// 24 characters are exactly the key length of 3DES, so a key that passes can go straight to
// tripleDes().
bool isKeyAlphabet(const std::string& key) {
    if (key.size() != 24) return false;
    for (char c : key)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// The text of the string at o[a] (or o[a][b]); "" when any step is missing.
std::string textAt(const kit::Json* o, const char* a, const char* b = nullptr) {
    const kit::Json* cur = o ? o->find(a) : nullptr;
    if (cur && b) cur = cur->find(b);
    return cur && cur->isString() ? cur->text : std::string();
}

}  // namespace

std::string jsonQuote(std::string_view text) { return kit::writeJson(kit::Json::string(std::string(text))); }

// extraMembers is raw JSON text for further top-level members, without a leading comma: "\"a\":1"
// gives {"form":{...},"a":1}. commandText is plain text and is quoted here.
GatewayReply GatewayReply::command(const std::string& commandText, const std::string& extraMembers) {
    GatewayReply r;
    r.paramJSON = "{\"form\":{\"onload\":{\"name\":" + jsonQuote(commandText) + "}}" +
                  (extraMembers.empty() ? "" : "," + extraMembers) + "}";
    return r;
}

// The form and JSON texts keep their defaults, so a Slow reply that is released goes out as an
// ordinary framed "{}".
GatewayReply GatewayReply::failing(Fault f) {
    GatewayReply r;
    r.fault = f;
    return r;
}

// Held by shared_ptr so that the route handlers can refer to it weakly.
struct FakeGateway::Impl {
    std::unique_ptr<FakeServer> server;
    std::chrono::milliseconds lifetime{0};
    mutable std::mutex mutex;
    // Signalled for a new record and for stopping, so each waiter has to test its own condition.
    mutable std::condition_variable changed;
    std::vector<KeyPtr> keys;  // newest last
    std::map<std::string, GatewayReply> replies;
    std::map<std::string, std::deque<GatewayReply>> once;
    Rotation rotation = Rotation::Off;
    bool logResult = true;
    bool stopping = false;  // the gateway is going: slow replies stop waiting
    std::vector<DecodedRequest> recorded;

    DecodedRequest decode(const RecordedRequest& r, bool isLog);
    Reply answer(const RecordedRequest& r, bool isLog);
};

// Checks that leave the rest readable add a problem and go on; those that make the next part
// unreadable return early with what was decoded so far. Takes the mutex for the key search, so it
// must not be called with the mutex held.
DecodedRequest FakeGateway::Impl::decode(const RecordedRequest& r, bool isLog) {
    DecodedRequest d;
    d.path = r.path;
    d.headers = r.headers;
    const std::string& body = r.body;
    auto problem = [&](std::string what) { d.problems.push_back(std::move(what)); };
    if (r.header("Content-Type") != "application/octet-stream") problem("content type " + r.header("Content-Type"));
    const std::string zip = r.header("Msp-Gzip");
    if (zip != "true" && zip != "false") problem("Msp-Gzip " + zip);
    d.gzip = zip == "true";
    if (!isLog) {
        if (r.header("Operation-Type") != "ambrepay.msp.cashier.dispatch.bytes") problem("Operation-Type");
        if (r.header("Version") != "2.0") problem("Version");
        if (r.header("AppId").empty()) problem("AppId");
        // "Msp-Param" is sent empty; the server library drops empty fields, so it is not checked.
    }
    // Set before the frame is read, so that a damaged upload is still filed under "log". Any other
    // request damaged this early keeps an empty action.
    if (isLog) d.action = "log";
    auto p = lengthField(body, 0);
    if (!p || *p < 1 || body.size() < 5 + *p) {
        problem("proto length");
        return d;
    }
    d.protoJSON = body.substr(5, *p);
    // Offset of the RSA part. With a proto of 40 bytes, at is 45, the block starts at 50, the
    // cipher's length field at 178 and the cipher at 183.
    size_t at = 5 + *p;
    // The size test also covers the cipher's length field, so the reads up to at + 138 stay inside
    // the body.
    if (body.size() < at + 5 + 128 + 5 || body.compare(at, 5, "00128") != 0) {
        problem("no RSA block of 128 bytes");
        return d;
    }
    std::string block = body.substr(at + 5, 128);
    std::optional<std::string> key;
    {
        std::lock_guard lock(mutex);
        // Newest first, then back through the older keys, since a client may still be using one
        // from before a rotation. The lock is needed because another worker may be appending a
        // key.
        for (auto it = keys.rbegin(); it != keys.rend() && !key; ++it) {
            auto plain = rsaDecrypt(it->get(), block);
            if (plain && isKeyAlphabet(*plain)) key = plain;
        }
    }
    if (!key) {
        problem("session key");
        return d;
    }
    d.sessionKey = *key;
    auto c = lengthField(body, at + 133);
    // The cipher must end exactly where the body does; extra bytes are refused as well as missing
    // ones.
    if (!c || body.size() != at + 138 + *c) {
        problem("cipher length");
        return d;
    }
    // Only noted here: deciphering then fails as well, so a length of 7 reports both this and
    // "padding".
    if (*c % 8 != 0) problem("cipher not a multiple of 8");
    auto plain = tripleDes(false, *key, body.substr(at + 138, *c), true);
    if (!plain) {
        problem("padding");
        return d;
    }
    if (d.gzip) {
        auto inflated = gunzip(*plain);
        if (!inflated) {
            problem("gzip");
            return d;
        }
        d.paramJSON = *inflated;
    } else {
        d.paramJSON = *plain;
    }

    // Parsed after the deciphering, so a request with a broken proto still shows its paramJSON.
    auto proto = kit::parseJson(d.protoJSON);
    if (!proto) {
        problem("proto JSON");
        return d;
    }
    const kit::Json* data = proto->find("data");
    if (isLog) {
        d.action = "log";
        if (textAt(data, "api_name") != "/sdk/log") problem("log api_name");
        // A log upload carries a line of text, not JSON, so it is kept whole and the param checks
        // below are skipped.
        d.fields["line"] = d.paramJSON;
        return d;
    }
    if (textAt(data, "namespace") != "com.ambrepay.mobilecashier" || textAt(data, "api_name") != "com.ambrepay.mcpay")
        problem("proto members");
    std::string apiVersion = textAt(data, "api_version");
    auto param = kit::parseJson(d.paramJSON);
    if (!param) {
        problem("param JSON");
        return d;
    }
    d.action = textAt(&*param, "action", "type") + "." + textAt(&*param, "action", "method");
    // Version "5.0.0" and the action sdkConfig.obtain must come together: either one without the
    // other is a problem.
    if ((d.action == "sdkConfig.obtain") != (apiVersion == "5.0.0")) problem("api_version " + apiVersion);
    // Members that are numbers, objects or other non-strings are left out of fields, so the checks
    // below treat them as missing.
    for (const auto& [k, v] : param->members)
        if (v.isString()) d.fields[k] = v.text;
    if (!d.fields.count("external_info")) problem("external_info");
    else d.orderSigned = orderSignatureValid(d.fields["external_info"]);
    // operator[] adds an empty entry for a missing member, so app_key, new_client_key and pa exist
    // in fields from here on, and an empty one fails its check.
    if (d.fields["app_key"].size() != 16) problem("app_key");
    const std::string& ck = d.fields["new_client_key"];
    if (ck.size() != 10 || ck.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") != std::string::npos)
        problem("new_client_key");
    const std::string& pa = d.fields["pa"];
    if (pa.size() < 3 || pa.front() != '(' || pa.back() != ')') problem("pa");
    return d;
}

// Decodes first, makes its choices and the record under one lock, then builds the reply from local
// copies with the lock released.
Reply FakeGateway::Impl::answer(const RecordedRequest& r, bool isLog) {
    DecodedRequest d = decode(r, isLog);
    GatewayReply reply;
    bool rotate = false, overlong = false;
    KeyPtr fresh;
    {
        std::lock_guard lock(mutex);
        // A request whose session key could not be read neither triggers a rotation nor uses up a
        // single one. A log upload with a readable key does count.
        if (!d.sessionKey.empty() && rotation != Rotation::Off) {
            rotate = true;
            overlong = rotation == Rotation::OnceOverlong;
            if (rotation == Rotation::Once || overlong) rotation = Rotation::Off;
            fresh = makeKey();
            // Stored before the reply goes out, so the client's next request under the new key can
            // be opened.
            keys.push_back(fresh);
        }
        if (!isLog) {
            // Queued replies win over the lasting one, and sdkConfig.obtain has a default of its
            // own. The choice is made even when a rotation is due, so a queued reply is then used
            // up while the new key goes out in its place.
            auto& queue = once[d.action];
            if (!queue.empty()) {
                reply = queue.front();
                queue.pop_front();
            } else if (replies.count(d.action)) {
                reply = replies[d.action];
            } else if (d.action == "sdkConfig.obtain") {
                reply.paramJSON = "{\"st_sdk_config\":{\"configQueryInterval\":10}}";
            }
        } else {
            reply.paramJSON = std::string("{\"result\":") + (logResult ? "true" : "false") + "}";
            reply.form = GatewayReply::Form::PlainJSON;
        }
        // Recorded before the reply is sent, so a test can see a request whose reply is still
        // being held back.
        recorded.push_back(d);
    }
    changed.notify_all();

    const std::string& key = d.sessionKey;
    Reply out;
    out.headers.push_back({"Content-Type", "application/octet-stream"});
    // An empty cipher drops its length field too, leaving a frame of the proto alone.
    auto framed = [&](const std::string& proto, const std::string& cipher, bool zipped) {
        out.headers.push_back({"Msp-Gzip", zipped ? "true" : "false"});
        out.body = field(proto.size()) + proto + (cipher.empty() ? "" : field(cipher.size()) + cipher);
    };
    if (rotate) {
        // The key travels in the clear in the proto part. Overlong text grows by two characters a
        // round: the 216 characters of an RSA-1024 key end at 1102.
        std::string text = spkiBase64(fresh.get());
        while (overlong && text.size() <= 1100) text += "\r\n";
        framed("{\"data\":{\"params\":{\"public_key\":" + jsonQuote(text) + "}}}", "", true);
        return out;
    }
    using F = GatewayReply::Fault;
    switch (reply.fault) {
        case F::Status503: return Reply::text(503, "<html><body>Service Unavailable</body></html>", "text/html");
        case F::Garbage:
            // Called for its Msp-Gzip header; the body is replaced on the next line.
            framed("", "", true);
            out.body = "<<not a frame>>";
            return out;
        case F::Zeros:
            framed("", "", true);
            // Reads as a proto of length zero with nothing after it.
            out.body = "00000";
            return out;
        case F::Misaligned: framed(reply.protoJSON, "1234567", true); return out;
        case F::BadPadding:
            // 16 zero bytes enciphered without padding decipher to a last byte of 0, while PKCS #7
            // needs 1 to 8 there. The frame is marked as not gzipped, so the padding is what
            // fails.
            framed(reply.protoJSON, tripleDes(true, key, std::string(16, '\0'), false).value_or(""), false);
            return out;
        case F::BrokenGzip:
            // Padded correctly, so deciphering succeeds and the failure comes at inflating.
            framed(reply.protoJSON, tripleDes(true, key, "this is not gzip", true).value_or(""), true);
            return out;
        case F::ImagePNG: {
            Reply png = Reply::text(200, std::string("\x89PNG\r\n\x1a\n", 8) + "image", "image/png");
            return png;
        }
        case F::Slow: {
            // Held for minutes, not the server's few seconds of delay: a loaded
            // machine may take longer than that to reach the client's virtual
            // time-out, and the reply must not come first. The gateway's end cuts it short.
            std::unique_lock lock(mutex);
            // The wait gives up the mutex, so other requests are served meanwhile. New records
            // wake it as well, but only stopping ends it early; the reply is then built as usual.
            changed.wait_for(lock, std::chrono::minutes(5), [&] { return stopping; });
            break;
        }
        case F::None: break;
    }
    switch (reply.form) {
        case GatewayReply::Form::Framed:
            // Compressed first, then enciphered, the reverse of decode(). Without a session key
            // nothing can be enciphered, and the proto goes out alone.
            framed(reply.protoJSON, key.empty() ? "" : tripleDes(true, key, gzip(reply.paramJSON), true).value_or(""),
                   true);
            break;
        case GatewayReply::Form::FramedUncompressed:
            framed(reply.protoJSON, key.empty() ? "" : tripleDes(true, key, reply.paramJSON, true).value_or(""), false);
            break;
        case GatewayReply::Form::ProtoOnly: framed(reply.protoJSON, "", true); break;
        case GatewayReply::Form::PlainJSON:
            // Replaces the header list, so the octet-stream type set earlier does not go out as
            // well.
            out.headers = {{"Content-Type", "application/json"}};
            out.body = "{\"data\":{\"params\":" + reply.paramJSON + "}}";
            break;
    }
    return out;
}

FakeGateway::FakeGateway() : impl_(std::make_shared<Impl>()) {}
FakeGateway::~FakeGateway() {
    {
        // Set under the mutex so that a slow reply cannot miss the signal between testing stopping
        // and going to sleep. The slow workers are released before the server is told to stop.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    if (impl_->server) impl_->server->stop();
}

void FakeGateway::setLifetime(std::chrono::milliseconds lifetime) { impl_->lifetime = lifetime; }

bool FakeGateway::start() {
    const TestCertificates& certs = TestCertificates::shared();
    if (!certs.ok) return false;
    KeyPtr key = makeKey();
    if (!key) return false;
    // Added before the server runs, so the first request already finds a key to be opened with.
    impl_->keys.push_back(key);
    ServerOptions options;
    // A worker per connection the SDK may open at once (the log uploads run 21
    // side by side), so none waits behind another's kept-alive connection.
    options.threads = 32;
    // The client's 21 handshakes run one after another on its transfer thread;
    // on a loaded machine the last ones come later than the default wait.
    options.connectionWait = std::chrono::seconds(30);
    options.tls = true;
    options.certFile = certs.serverCertFile;
    options.keyFile = certs.serverKeyFile;
    if (impl_->lifetime.count() > 0) {
        options.lifetime = impl_->lifetime;
        options.idleTimeout = std::chrono::milliseconds(0);
    }
    impl_->server = std::make_unique<FakeServer>(options);
    // Impl owns the server and the server its handlers, so a shared pointer captured here would
    // form a cycle that keeps them all alive.
    std::weak_ptr<Impl> weak = impl_;
    impl_->server->route("POST", "/mgw.htm", [weak](const RecordedRequest& r) {
        auto impl = weak.lock();
        return impl ? impl->answer(r, false) : Reply::text(500, "gone");
    });
    impl_->server->route("POST", "/sdklog.do", [weak](const RecordedRequest& r) {
        auto impl = weak.lock();
        return impl ? impl->answer(r, true) : Reply::text(500, "gone");
    });
    return impl_->server->start();
}

// Needs start() to have run, as the server does not exist before it; the same holds for logURL()
// and port().
std::string FakeGateway::gatewayURL() const { return impl_->server->url("/mgw.htm"); }
std::string FakeGateway::logURL() const { return impl_->server->url("/sdklog.do"); }
int FakeGateway::port() const { return impl_->server->port(); }

// Gives the first key even after rotations, which add theirs behind it. Empty before start().
std::string FakeGateway::publicKeyBase64() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->keys.empty() ? "" : spkiBase64(impl_->keys.front().get());
}

void FakeGateway::setReply(const std::string& action, GatewayReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->replies[action] = std::move(reply);
}

// Each queued reply serves one request for its action; once the queue is empty, the reply from
// setReply() applies again.
void FakeGateway::enqueueReply(const std::string& action, GatewayReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->once[action].push_back(std::move(reply));
}

// Takes effect at the next request with a readable session key. Once and OnceOverlong set
// themselves back to Off there.
void FakeGateway::setKeyRotation(Rotation rotation) {
    std::lock_guard lock(impl_->mutex);
    impl_->rotation = rotation;
}

void FakeGateway::setLogResult(bool result) {
    std::lock_guard lock(impl_->mutex);
    impl_->logResult = result;
}

std::vector<DecodedRequest> FakeGateway::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

// Filters a copy, so the lock is not held meanwhile. Requests damaged before their action was
// known are found under "".
std::vector<DecodedRequest> FakeGateway::requestsFor(const std::string& action) const {
    std::vector<DecodedRequest> out;
    for (auto& r : requests())
        if (r.action == action) out.push_back(r);
    return out;
}

// Counts everything since the gateway was made, log uploads and damaged requests included, not
// just what arrives during the call. False means the time ran out; true does not mean that the
// client has its reply yet.
bool FakeGateway::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

}  // namespace sandbox::payment
