/*
 * Turns pay, auth, tid, info and log calls into encrypted requests, and the replies into one
 * result for the caller's block. A call stores its block and hands a Request to send(), which
 * makes a session key, frames the parts, posts them and decodes the reply with the same key. A
 * pay, auth or tid reply is then read for the script command it carries, while info and log
 * replies are passed on as data. Stored blocks are shared state under the mutex and are looked up
 * at delivery. A reply with a usable new public key makes send() run once more.
 */
#include "payment/AMPayProcessor.h"

#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "payment/AMPayAuthInfo.h"
#include "payment/AMPayLoadView.h"
#include "payment/AMPayNetwork.h"
#include "payment/AMPayServices.h"
#include "payment/AMPaySettings.h"
#include "payment/MMPTools.h"
#include "payment/MQPTrackManager.h"
#include "payment/NSString+APEX.h"
#include "payment/UIDevice+APEX.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

// The largest number a five-digit length field can hold; a longer part cannot be framed.
constexpr size_t kMaxFramedPart = 99999;

// Empty pieces are kept, so n separators give n + 1 pieces and callers can tell commands apart by
// the count: "a''b" split at the quote gives "a", "" and "b". The result has at least one piece,
// so back() may be used on it. `sep` must not be empty, or the search would not move on.
std::vector<std::string> split(std::string_view text, std::string_view sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

Value jsonData(const Value& object) { return NSJSONSerialization::dataWithJSONObjectOptionsError(object); }

Value parseJSON(const uint8_t* bytes, size_t length) {
    return NSJSONSerialization::JSONObjectWithBytes(std::string_view(reinterpret_cast<const char*>(bytes), length),
                                                    NSJSONReadingMutableContainers);
}

// The leading decimal digits of a five-byte field.
int fieldValue(const uint8_t* field) {
    int value = 0;
    // Stops at the first byte that is not a digit: "00042" gives 42, "12a45" gives 12, and no
    // leading digit gives 0, which the caller refuses as a length. Five bytes must be there to
    // read.
    for (int i = 0; i < 5 && std::isdigit(field[i]); ++i) value = value * 10 + (field[i] - '0');
    return value;
}

// Falls back to a text made of domain and code, so the tracked detail still says something when
// the error has no description.
std::string localizedDescription(const Value& error) {
    Value text = error.userInfo()[NSLocalizedDescriptionKey];
    if (text.isString()) return text.str();
    return NSStringWithFormat("The operation couldn’t be completed. (%@ error %lld.)", error.domain(),
                              static_cast<long long>(error.code()));
}

// The kinds that show the loading card while they run.
bool isPayKind(const std::string& kind) { return kind == "pay" || kind == "auth"; }

}  // namespace

// The state of one call, shared by the blocks of its post and so alive until they are gone. A
// resend uses the same object, which is how `rotations` carries over.
struct AMPayProcessor::Request {
    std::string kind;  // "pay", "auth", "tid", "info" or "log"
    Value business;
    Value log;
    ResultBlock block;  // the log upload's own block
    // Counts resends after a new gateway key. send() allows one, so a gateway that answers every
    // request with a key cannot keep it going round.
    int rotations = 0;
    bool isLog() const { return kind == "log"; }
};

// One error for several causes: no usable gateway key, a part that could not be framed or
// encrypted, a new key that is not taken up, or a reply that yields no result.
Value AMPayProcessor::busyError() { return Value::error(AMPayBusyErrorDomain, AMPayBusyErrorCode); }

// Given when no session key could be made, or when paramPart() returns nothing, as it does without
// a random client key.
Value AMPayProcessor::randomFailureError() { return Value::error("NSOSStatusErrorDomain", -1); }

void AMPayProcessor::processOrderCallback(const Value& order, ResultBlock block) {
    procBizReqInfoReqTypeCallback(order, "pay", std::move(block));
}

// A null `info` is allowed: the text then starts with "&", followed by the fixed parameters.
void AMPayProcessor::processAuthInfoCallback(const std::shared_ptr<AMPayAuthInfo>& info, ResultBlock block) {
    std::string text = NSStringWithFormat("%@&%@", info ? info->wapDescription() : std::string(),
                                          "view=wap&scope=kuaijie&login_goal=auth&prod_code=WAP_FAST_LOGIN");
    procBizReqInfoReqTypeCallback(Value(text), "auth", std::move(block));
}

void AMPayProcessor::processGenTid(ResultBlock block) {
    procBizReqInfoReqTypeCallback(Value(), "tid", std::move(block));
}

void AMPayProcessor::processGetConfigInfo(ResultBlock block) {
    procBizReqInfoReqTypeCallback(Value(), "info", std::move(block));
}

// "pay" and "auth" share routeBlock_. Setting a slot drops the block that was in it, so a result
// still on its way goes to the block set last.
void AMPayProcessor::setBlock(const std::string& kind, ResultBlock block) {
    std::lock_guard lock(mutex_);
    if (kind == "tid") tidrouteBlock_ = std::move(block);
    else if (kind == "info") inforouteBlock_ = std::move(block);
    else routeBlock_ = std::move(block);
}

// The block is copied under the lock and called after it is released: a block that starts another
// call comes back into setBlock(), which takes the same mutex. The slot keeps its block after
// delivery.
void AMPayProcessor::deliver(const std::string& kind, const ResultBlock& own, const Value& result) {
    ResultBlock block;
    if (kind == "log") {
        block = own;
    } else {
        std::lock_guard lock(mutex_);
        block = kind == "tid" ? tidrouteBlock_ : kind == "info" ? inforouteBlock_ : routeBlock_;
    }
    if (block) block(result);
}

// The block is stored before sending because failures inside send() are delivered through the slot
// too. A business value that is not a string becomes "", so "tid" and "info" send an empty
// external_info.
void AMPayProcessor::procBizReqInfoReqTypeCallback(const Value& business, const std::string& kind, ResultBlock block) {
    setBlock(kind, std::move(block));
    auto request = std::make_shared<Request>();
    request->kind = kind;
    request->business = business.isString() ? business : Value("");
    send(request);
}

// Frames the log once as a trial, with a key that is then thrown away. False means that it could
// not be framed or encrypted, and the block is not called. True means only that the sending was
// started; send() makes its own key and frames the parts again.
bool AMPayProcessor::processLogCallback(const Value& log, ResultBlock block) {
    auto request = std::make_shared<Request>();
    request->kind = "log";
    request->log = log;
    request->block = std::move(block);
    auto key = AMPayEnvelope::generateSessionKey();
    int zip = 0;
    if (!key || !reqDataWithProtoAndParamAndZipType(log["proto_data"], log["param_data"], &zip, *key)) return false;
    send(request);
    return true;
}

// A stored, non-empty id is used as it is, so the device service is asked only until it has given
// one that can be kept.
std::string AMPayProcessor::kdid() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    Value stored = defaults->objectForKey("mpkdid");
    if (stored.isString() && !stored.str().empty()) return stored.str();
    auto identity = AMPayServices::deviceIdentity();
    std::string id = identity->kdid();
    // A failure text stands in for this request only; kept, it would stand for good.
    if (!identity->isFailureText(id)) defaults->setObjectForKey(Value(id), "mpkdid");
    return id;
}

// Takes the last piece of the bundle identifier in capitals: "com.example.myGame" gives "MYGAME".
// The fixed name serves when there is no identifier, or when it ends in a dot and the last piece
// is empty.
std::string AMPayProcessor::appId() {
    auto bundle = NSBundle::mainBundle();
    Value info = bundle ? bundle->infoDictionary() : Value();
    Value identifier = info.isDictionary() ? info["CFBundleIdentifier"] : Value();
    if (!identifier.isString() || identifier.str().empty()) return "AMBREPAYSDK";
    std::string last = split(identifier.str(), ".").back();
    if (last.empty()) return "AMBREPAYSDK";
    for (char& c : last) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return last;
}

std::string AMPayProcessor::defaultDownloadURL() {
    return "https://" + AMPaySettings::current().storeHost + "/cn/app/zhi-fu-bao-qian-bao-qiang/id333206289?mt=8";
}

// Makes the JSON that will be encrypted. An empty user agent or kdid and a missing tid are left
// out rather than sent blank, but without a client key there is no part at all, and send() fails
// the request.
Value AMPayProcessor::paramPart(const Request& request) {
    Value param = Value::mutableDictionary();
    if (request.kind == "info") param.set("action", D({{"type", "sdkConfig"}, {"method", "obtain"}}));
    else if (request.kind == "tid") param.set("action", D({{"type", "cashier"}, {"method", "gentid"}}));
    else param.set("action", D({{"type", "cashier"}, {"method", "main"}}));
    param.set("external_info", request.business);
    std::string ua = UIDevice_APEX::userAgent();
    if (!ua.empty()) param.set("user_agent", Value(ua));
    if (Value tid = UIDevice_APEX::tid()) param.set("tid", tid);
    param.set("app_key", Value(AMPaySettings::current().appKey));
    std::string clientKey = NSString_APEX::randomNumWithCount(10);
    if (clientKey.empty()) return {};
    param.set("new_client_key", Value(clientKey));
    std::string id = kdid();
    if (!id.empty()) param.set("kdid", Value(id));
    auto bundle = NSBundle::mainBundle();
    Value info = bundle ? bundle->infoDictionary() : Value();
    Value bundleId = info["CFBundleIdentifier"], version = info["CFBundleVersion"];
    param.set("pa", Value(NSStringWithFormat("(%@;%@)", NSString_APEX::plainText(bundleId),
                                             NSString_APEX::plainText(version))));
    return jsonData(param);
}

// Lays the body out as the proto's length in five digits, the proto, then the encrypted param; a
// proto of 42 bytes starts with "00042". An input that is not data is skipped. `zipType` becomes 0
// for no param, 1 for a plain one and 2 for a gzipped one, and counts only if the result is not
// nil. Nil means that a part could not be framed or encrypted and nothing may be sent.
Value AMPayProcessor::reqDataWithProtoAndParamAndZipType(const Value& proto, const Value& param, int* zipType,
                                                         const AMPaySessionKey& key) {
    Bytes body;
    if (proto.isData()) {
        const Bytes& p = proto.bytes();
        if (p.size() > kMaxFramedPart) return {};
        // Room for five digits and the closing zero, which is not copied. The check above matters
        // here: 100000 would be cut to "10000" and give a wrong length.
        char field[6];
        std::snprintf(field, sizeof field, "%05d", static_cast<int>(p.size()));
        body.insert(body.end(), field, field + 5);
        body.insert(body.end(), p.begin(), p.end());
    }
    *zipType = 0;
    if (param.isData()) {
        Value compressed = gzipCompressWithData(param);
        Value chosen = param;
        *zipType = 1;
        // If compression yields nothing, the param goes out uncompressed as type 1 instead of
        // failing the request.
        if (compressed.isData() && !compressed.bytes().empty()) {
            chosen = compressed;
            *zipType = 2;
        }
        // The length after encryption is what has to fit, and it is known before the work of
        // encrypting is done.
        if (AMPayEnvelope::cipherLength(chosen.bytes().size()) > kMaxFramedPart) return {};
        Value envelope = AMPaySecurity::sharedSecurity()->encryptDataWithInfo(chosen, key);
        // Without the envelope (no usable gateway key) the request would go without its param part.
        if (!envelope.isData()) return {};
        body.insert(body.end(), envelope.bytes().begin(), envelope.bytes().end());
    }
    return Value::data(std::move(body));
}

// Tells how a reply is to be read: 0, without a usable header, is bare JSON; 1 is framed and
// encrypted; 2 is gzipped under the encryption as well. Names are compared in lower case because
// HTTP header names ignore case.
int AMPayProcessor::getZipTypeFromHeader(const Value& headers) {
    for (const auto& [name, value] : headers.entries()) {
        std::string lower = name.str();
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower != "msp-gzip") continue;
        if (!value.isString() && !value.isNumber()) return 0;
        return value.boolValue() ? 2 : 1;
    }
    return 0;
}

Value AMPayProcessor::gzipCompressWithData(const Value& data) {
    const Bytes& in = data.bytes();
    if (in.empty()) return {};
    z_stream s{};
    // 31 is the full 15 window bits plus 16, by which zlib writes a gzip header and trailer
    // instead of its own.
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    Bytes out(16384);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    int status;
    // All input is there from the start, so each round asks to finish and goes on only while the
    // output is full. 20000 bytes of output take two rounds, 16384 and then 3616. next_out is set
    // again each time because resize() may move the buffer.
    do {
        if (s.total_out >= out.size()) out.resize(out.size() + 16384);
        s.next_out = out.data() + s.total_out;
        s.avail_out = static_cast<uInt>(out.size() - s.total_out);
        status = deflate(&s, Z_FINISH);
    } while (status == Z_OK || (status == Z_BUF_ERROR && s.avail_out == 0));
    // Comes before the status check, so zlib's memory is released on failure too.
    deflateEnd(&s);
    if (status != Z_STREAM_END) return {};
    out.resize(s.total_out);
    return Value::data(std::move(out));
}

Value AMPayProcessor::gzipDecompressWithData(const Value& data) {
    const Bytes& in = data.bytes();
    if (in.empty()) return {};
    z_stream s{};
    // 47 is 15 window bits plus 32, by which zlib tells a gzip header from a zlib one by itself.
    if (inflateInit2(&s, 47) != Z_OK) return {};
    Bytes out(in.size() + in.size() / 2);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    int status = Z_OK;
    while (status == Z_OK) {
        // The buffer starts at one and a half times the input and grows by half of it: 1000 bytes
        // start with 1500 and add 500 at a time. The minimum of 1 is for a one-byte input, whose
        // half is 0 and would leave no room to go on.
        if (s.total_out >= out.size()) out.resize(out.size() + std::max<size_t>(in.size() / 2, 1));
        s.next_out = out.data() + s.total_out;
        s.avail_out = static_cast<uInt>(out.size() - s.total_out);
        status = inflate(&s, Z_SYNC_FLUSH);
    }
    const bool ended = status == Z_STREAM_END;
    const bool closed = inflateEnd(&s) == Z_OK;
    // Input that is cut short ends the loop without Z_STREAM_END and gives nil, so half-inflated
    // data does not get out.
    if (!ended || !closed) return {};
    out.resize(s.total_out);
    return Value::data(std::move(out));
}

// Returns the object unchanged; what it adds is the saving of tid and client key, done only when
// both are non-empty strings, so that one is not stored without the other.
Value AMPayProcessor::parseResponseDict(const Value& object) {
    Value tid = object["tid"], clientKey = object["client_key"];
    if (tid.isString() && !tid.str().empty() && clientKey.isString() && !clientKey.str().empty())
        UIDevice_APEX::saveTidClientKey(tid, clientKey);
    return object;
}

// Type 0 is read as bare JSON, giving data.params. Other types are framed: with a proto length of
// 42, the proto is at bytes 5 to 46, the cipher's length at 47 to 51 and the cipher from 52 on. A
// public key found in the params is returned alone, ahead of anything else, for send() to act on.
// Nil means that the reply could not be read.
Value AMPayProcessor::processRepDataZipTypeInfoData(const Value& body, int zipType, const AMPaySessionKey& key,
                                                    bool trackErrors) {
    const Bytes& b = body.bytes();
    if (b.empty()) return {};
    if (zipType == 0) {
        Value json = parseJSON(b.data(), b.size());
        Value params = json.dictionaryForKey("data").dictionaryForKey("params");
        if (!params) return {};
        if (Value key = params["public_key"]) return D({{"public_key", key}});
        return parseResponseDict(params);
    }
    if (b.size() < 5) return {};
    const size_t p = static_cast<size_t>(fieldValue(b.data()));
    // The proto must be there in full before it is parsed. A field gives at most 99999, so these
    // sums cannot overflow.
    if (p < 1 || b.size() < p + 5) return {};
    Value proto = parseJSON(b.data() + 5, p);
    if (Value k = proto.dictionaryForKey("data").dictionaryForKey("params")["public_key"])
        return D({{"public_key", k}});
    // The size is checked before the second length is read and again before the cipher is cut out.
    // A cipher part that is absent, of length 0 or cut short is not an error: the proto is
    // returned instead.
    if (b.size() >= p + 10) {
        const size_t c = static_cast<size_t>(fieldValue(b.data() + 5 + p));
        if (c >= 1 && b.size() >= p + 10 + c) {
            Value cipher =
                Value::data(Bytes(b.begin() + static_cast<long>(p + 10), b.begin() + static_cast<long>(p + 10 + c)));
            Value plain = AMPaySecurity::sharedSecurity()->decryptDataWithInfo(cipher, key);
            if (!plain.isData() || plain.bytes().empty()) {
                // Log uploads pass trackErrors as false, so a bad reply to a log is not itself
                // tracked.
                if (trackErrors) MQPTrackManager::shared()->onTrackBizErrorError("deCryptGzip(decrypt err)", "");
                return {};
            }
            if (zipType == 2) {
                Value inflated = gzipDecompressWithData(plain);
                if (!inflated) {
                    if (trackErrors) MQPTrackManager::shared()->onTrackBizErrorError("deCryptGzip(unzip err)", "");
                    return {};
                }
                plain = inflated;
            }
            Value json = parseJSON(plain.bytes().data(), plain.bytes().size());
            if (!json) return {};
            return parseResponseDict(json);
        }
    }
    return proto;
}

// The end code is stored first, so it is kept even when the reply has no command at
// form.onload.name. In that case the result is nil, which send() turns into the busy error.
Value AMPayProcessor::processDataWithJson(const Value& object) {
    Value endCode = object["end_code"];
    if (endCode.isString() && !endCode.str().empty())
        NSUserDefaults::standardUserDefaults()->setObjectForKey(endCode, "amb_endcode");
    Value name = object.dictionaryForKey("form").dictionaryForKey("onload")["name"];
    if (!name.isString()) return {};
    return analyseJSCommand(name);
}

// Works through commands separated by ";". update_tid takes effect at once and gives no result; of
// wappay, h5pay and confirm the last one is returned; exit and download are parsed but leave the
// result alone. An update followed by a wappay thus saves the tid and returns the wappay.
Value AMPayProcessor::analyseJSCommand(const Value& text) {
    Value result;
    for (const std::string& piece : split(text.str(), ";")) {
        Value command = processJSCommand(piece);
        if (!command.isDictionary()) continue;
        std::string name = command["command"].str();
        if (name == "update_tid") {
            UIDevice_APEX::saveTidClientKey(command["tid"], command["client_key"]);
        } else if (name == "wappay" || name == "h5pay") {
            result = command.copy();
        } else if (name == "confirm") {
            Value param = command["confirm_param"].mutableCopy();
            // The two actions arrive as command text. One that parses is replaced by its
            // dictionary and one that does not stays text, so the receiver has to expect both.
            for (const char* key : {"ok_action", "cancel_action"}) {
                Value action = processJSCommand(param[key].str());
                if (action.isDictionary()) param.set(key, action);
            }
            result = D({{"command", "confirm"}, {"confirm_param", param.copy()}});
        }
    }
    return result;
}

Value AMPayProcessor::processJSCommand(const std::string& text) {
    // Keeps the text from the prefix's last character on. The part cut off holds no quote, so the
    // pieces are numbered as in the whole text.
    auto from = [&](std::string_view prefix) { return std::string_view(text).substr(prefix.size() - 1); };
    if (text.starts_with("js://update")) {
        // Three quoted arguments make seven pieces, with the arguments at the odd places:
        // ('a','b','c') puts a at 1, b at 3 and c at 5. The second is the tid and the third the
        // client key; the first is not used.
        auto p = split(from("js://update"), "'");
        if (p.size() != 7) return {};
        return D({{"command", "update_tid"}, {"tid", Value(p[3])}, {"client_key", Value(p[5])}});
    }
    if (text.starts_with("js://wappay")) {
        auto p = split(from("js://wappay"), "'");
        // Five pieces mean two quoted arguments and three mean one; any other count is refused.
        if (p.size() == 5) return D({{"command", "wappay"}, {"url", Value(p[1])}, {"params", Value(p[3])}});
        if (p.size() == 3) return D({{"command", "wappay"}, {"url", Value(p[1])}});
        return {};
    }
    if (text.starts_with("js://confirm")) {
        auto p = split(text, "'");
        // Six quoted arguments, hence 13 pieces. All must be there, though each may be empty.
        if (p.size() != 13) return {};
        return D({{"command", "confirm"},
                  {"confirm_param", D({{"title", Value(p[1])},
                                       {"message", Value(p[3])},
                                       {"ok", Value(p[5])},
                                       {"cancel", Value(p[7])},
                                       {"ok_action", Value(p[9])},
                                       {"cancel_action", Value(p[11])}})}});
    }
    if (text.starts_with("js://exit")) return D({{"command", "exit"}});
    if (text.starts_with("js://download")) {
        auto p = split(text, "(");
        std::string url = p.size() == 2 ? p[1].substr(0, p[1].find(')')) : defaultDownloadURL();
        return D({{"command", "download"}, {"url", Value(url)}});
    }
    if (text.starts_with("loc:openweb")) {
        auto p = split(text, "'");
        // Only the URL is required. The title is read from four pieces on, and the Base64 options
        // from six on.
        if (p.size() < 2) return {};
        Value command = Value::mutableDictionary({{"command", "h5pay"}, {"url", Value(p[1])}});
        if (p.size() >= 4) {
            Value params = Value::mutableDictionary({{"title", Value(p[3])}});
            if (p.size() >= 6) {
                auto decoded = Base64::decode(p[5]);
                Value options = decoded ? MMPTools::dictFromData(Value::data(*decoded)) : Value();
                // Anything but a dictionary is left out.
                if (options.isDictionary()) params.set("ap_h5_options", options);
            }
            command.set("params", params.copy());
        }
        return command.copy();
    }
    return {};
}

void AMPayProcessor::send(const std::shared_ptr<Request>& request) {
    // Held by the blocks below, so the processor lives until its result is delivered. It must be
    // owned by a shared_ptr for this to work.
    auto self = std::static_pointer_cast<AMPayProcessor>(shared_from_this());
    // Early failures are queued on the main queue, where network results arrive too, so a block
    // does not run inside the call that set it.
    auto fail = [self, request](Value error) {
        dispatch_async(dispatch_get_main_queue(), [self, request, error] {
            self->deliver(request->kind, request->block, D({{"error", error}}));
        });
    };
    // Made anew for each sending, a resend included. The success block keeps this key because the
    // reply is decrypted with the one its request carried.
    const std::optional<AMPaySessionKey> sessionKey = AMPayEnvelope::generateSessionKey();
    if (!sessionKey) return fail(randomFailureError());
    const AMPaySessionKey key = *sessionKey;
    Value proto, param;
    Value headers = Value::mutableDictionary();
    if (request->isLog()) {
        proto = request->log["proto_data"];
        param = request->log["param_data"];
    } else {
        const char* version = request->kind == "info" ? "5.0.0" : "4.9.0";
        proto = jsonData(D({{"data", D({{"namespace", "com.ambrepay.mobilecashier"},
                                        {"api_name", "com.ambrepay.mcpay"},
                                        {"api_version", version}})}}));
        // Checked before the card is shown or anything is posted. Log uploads skip this, but
        // framing still gives nil if their param cannot be encrypted.
        if (!AMPayEnvelope::parsePublicKey(AMPaySecurity::sharedSecurity()->publicKey())) {
            NSLog(
                "payment configuration error: no usable gateway public key (\"GatewayPublicKey\" of "
                "AmbrepaySettings.plist); the %@ request is not sent",
                Value(request->kind));
            return fail(busyError());
        }
        param = paramPart(*request);
        if (!param) return fail(randomFailureError());
        headers.set("Msp-Param", "");
        headers.set("Operation-Type", "ambrepay.msp.cashier.dispatch.bytes");
    }
    int zipType = 0;
    Value body = reqDataWithProtoAndParamAndZipType(proto, param, &zipType, key);
    // Not sent: a part too long for its length field.
    if (!body) return fail(busyError());
    if (param.isData()) headers.set("Msp-Gzip", zipType == 2 ? "true" : "false");
    if (!request->isLog()) {
        headers.set("AppId", Value(appId()));
        headers.set("Version", "2.0");
    }
    const bool loading = isPayKind(request->kind);
    // Comes after the last early return, so each showing is matched by a dismissal in whichever of
    // the two blocks runs.
    if (loading) AMPayLoadView::showLoading();
    Value url = request->isLog() ? Value(AMPaySettings::current().logURL) : Value();
    AMPayNetwork::defaultClient()->postWithUrlHeaderDictParamDataSuccessFailure(
        url, headers.copy(), body,
        [self, request, key, loading](const Value& response, const Value& responseHeaders) {
            Value object =
                processRepDataZipTypeInfoData(response, getZipTypeFromHeader(responseHeaders), key, !request->isLog());
            // Dismissed before a possible resend, whose own send() shows the card again; the other
            // way round the new card would be taken away.
            if (loading) AMPayLoadView::dismissLoading();
            if (Value newKey = object["public_key"]) {
                // A new key is taken up only once for a request, and only if it parses. It is
                // saved before the resend, which encrypts with the stored key.
                if (request->rotations == 0 && AMPayEnvelope::parsePublicKey(newKey.str())) {
                    AMPaySecurity::sharedSecurity()->savePublicKey(newKey);
                    ++request->rotations;
                    self->send(request);
                    return;
                }
                self->deliver(request->kind, request->block, D({{"error", busyError()}}));
                return;
            }
            // A log's block gets the decoded object as it is, nil included; the busy error below
            // is not put in its place.
            if (request->isLog()) {
                self->deliver(request->kind, request->block, object);
                return;
            }
            Value result = request->kind == "info" ? object["st_sdk_config"] : processDataWithJson(object);
            if (!result) result = D({{"error", busyError()}});
            self->deliver(request->kind, request->block, result);
        },
        [self, request, loading](const Value& error) {
            if (!request->isLog()) {
                std::string summary = "net(http err)", detail;
                if (error.isError()) {
                    // A code of -1009, for example, gives "net(http err(-1009))". For URL errors
                    // the detail becomes the text and the failing URL, as "(text|url)".
                    summary = NSStringWithFormat("net(http err(%ld))", static_cast<long>(error.code()));
                    detail = localizedDescription(error);
                    if (error.domain() == NSURLErrorDomain)
                        detail = NSStringWithFormat("(%@|%@)", detail, error.userInfo()[NSErrorFailingURLStringKey]);
                }
                MQPTrackManager::shared()->onTrackNetErrorError(Value(summary), Value(detail));
            }
            if (loading) AMPayLoadView::dismissLoading();
            // A missing error becomes an empty string, so that "error" still has a value.
            self->deliver(request->kind, request->block, D({{"error", error ? error : Value("")}}));
        });
}

// The first non-empty text is kept for the life of the process and returned from then on, whatever
// name is passed. A failed or empty read is not kept, so the next call tries again. The lock
// covers both reading and storing, so two threads do not fill the cache at once.
std::string bridgeScriptContent(const std::string& bundleName) {
    static NeverDestroyed<std::mutex> mutex;
    static NeverDestroyed<std::string> cached;
    std::lock_guard lock(*mutex);
    if (!cached->empty()) return *cached;
    auto bundle = NSBundle::mainBundle();
    if (!bundle) return "";
    Value text = NSString_File::stringWithContentsOfFile(bundle->bundlePath() + "/" + bundleName + "/bridge.js", 4);
    if (text.isString()) *cached = text.str();
    return *cached;
}

RT_REGISTER(AMPayProcessor);
RT_CLASS_DEFINED(AMPayProcessor)
