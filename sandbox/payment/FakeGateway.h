// FakeGateway: the payment gateway and log endpoint, over HTTPS on 127.0.0.1.
//
// At start it makes an RSA-1024 key pair (nothing is committed) and offers the
// public key as Base64 of its DER SubjectPublicKeyInfo, which the client is
// configured with. Every request is decoded with the fake's own code
// (OpenSSL for RSA and 3DES, zlib, the fakes' JSON kit) and checked: the
// five-digit lengths, "00128", the session key's alphabet, the padding, gzip
// against "Msp-Gzip", the headers, the proto and the param members. Anything
// wrong is recorded in the request's `problems`.
//
// Replies are scripted per action ("cashier.main", "cashier.gentid",
// "sdkConfig.obtain") and answered under the request's session key, framed
// with gzip, framed without, proto only, or as plain JSON; faults are
// scripted the same way. The log endpoint answers {"result": <logResult>}.
// Key rotation: the next reply (once) or every reply (always) names a new
// key pair instead of answering; later requests may use any key the fake made.
// OnceOverlong names it once as a text past 1023 characters (its Base64
// followed by line breaks).
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/FakeServer.h"

namespace sandbox::payment {

struct GatewayReply {
    enum class Form { Framed, FramedUncompressed, ProtoOnly, PlainJSON };
    enum class Fault {
        None,
        Status503,   // an HTML error page
        Slow,        // the reply waits (minutes, until the gateway goes) past the client's time-out
        Garbage,     // bytes that are no frame
        Zeros,       // "00000"
        Misaligned,  // ciphertext not a multiple of 8
        BadPadding,  // deciphers to bad PKCS #7 padding
        BrokenGzip,  // "Msp-Gzip: true" over bytes that do not inflate
        ImagePNG,    // a body of type image/png
    };
    Form form = Form::Framed;
    Fault fault = Fault::None;
    // The enciphered JSON (framed forms), or "data"."params" of a plain reply.
    std::string paramJSON = "{}";
    std::string protoJSON = "{\"data\":{\"params\":{}}}";

    static GatewayReply command(const std::string& commandText, const std::string& extraMembers = "");
    static GatewayReply failing(Fault f);
};

struct DecodedRequest {
    std::string path;
    HeaderList headers;
    std::string protoJSON;
    std::string paramJSON;   // deciphered (and inflated) param part
    std::string sessionKey;  // the 24 characters
    bool gzip = false;
    std::string action;                         // "type.method"; "log" for uploads
    std::map<std::string, std::string> fields;  // the param's text members
    std::vector<std::string> problems;
    // The order in "external_info" carries the merchant's signature (MerchantOrder.h).
    bool orderSigned = false;
    std::string header(std::string_view name) const { return headerValue(headers, name); }
};

class FakeGateway {
public:
    FakeGateway();
    ~FakeGateway();
    bool start();  // false when the server or the key pair could not be made
    // How long it serves (tests: the server default; the demo: as long as it
    // runs, never stopping when idle). Set before start(); 0 keeps the default.
    void setLifetime(std::chrono::milliseconds lifetime);

    std::string gatewayURL() const;  // https://127.0.0.1:<port>/mgw.htm
    std::string logURL() const;      // https://127.0.0.1:<port>/sdklog.do
    std::string publicKeyBase64() const;
    int port() const;

    // The reply for an action until replaced; `once` replies go first, in order.
    void setReply(const std::string& action, GatewayReply reply);
    void enqueueReply(const std::string& action, GatewayReply reply);
    enum class Rotation { Off, Once, Always, OnceOverlong };
    void setKeyRotation(Rotation rotation);
    void setLogResult(bool result);

    std::vector<DecodedRequest> requests() const;
    std::vector<DecodedRequest> requestsFor(const std::string& action) const;
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Minimal JSON text helpers of the fakes.
std::string jsonQuote(std::string_view text);

}  // namespace sandbox::payment
