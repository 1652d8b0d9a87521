#include "platform/net/SecTrust.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

struct SecCertificate {
    Bytes der;
    std::shared_ptr<X509> x509;
};

struct SecPolicy {
    bool ssl = false;
    bool server = true;
    std::string host;
};

struct SecTrust {
    std::vector<SecCertificateRef> chain;
    std::vector<SecPolicyRef> policies;
    std::vector<SecCertificateRef> anchors;
    bool anchorsOnly = false;
    bool anchorsSet = false;
};

namespace {

// OpenSSL frees its tables in an exit handler, yet a session delegate's queue
// may still be checking a certificate on a worker thread while the process
// exits. Every use of OpenSSL here passes this gate, which an exit handler of
// ours closes for good before OpenSSL's handler runs (ours is registered after
// OpenSSL's first use, and exit handlers run in reverse order): a use under way
// ends first, later ones on other threads wait until the process is gone, and
// on the exiting thread they do nothing.
struct OpenSSLGate {
    std::mutex mutex;
    std::condition_variable changed;
    int inUse = 0;
    bool closed = false;
};
thread_local bool tExitingThread = false;
thread_local int tUses = 0;  // nested uses on this thread pass the gate once

OpenSSLGate& openSSLGate() {
    static OpenSSLGate* gate = [] {
        OPENSSL_init_crypto(0, nullptr);
        auto* g = new OpenSSLGate;
        std::atexit([] {
            tExitingThread = true;
            OpenSSLGate& gate = openSSLGate();
            std::unique_lock lock(gate.mutex);
            gate.closed = true;
            gate.changed.wait(lock, [&] { return gate.inUse == 0; });
        });
        return g;
    }();
    return *gate;
}

class OpenSSLUse {
public:
    OpenSSLUse() {
        if (tExitingThread) return;
        if (tUses++ == 0) {
            OpenSSLGate& gate = openSSLGate();
            std::unique_lock lock(gate.mutex);
            // Closed: this thread waits for the process to end.
            gate.changed.wait(lock, [&] { return !gate.closed; });
            ++gate.inUse;
        }
        open_ = true;
    }
    ~OpenSSLUse() {
        if (!open_ || --tUses != 0) return;
        OpenSSLGate& gate = openSSLGate();
        std::lock_guard lock(gate.mutex);
        if (--gate.inUse == 0) gate.changed.notify_all();
    }
    OpenSSLUse(const OpenSSLUse&) = delete;
    OpenSSLUse& operator=(const OpenSSLUse&) = delete;
    explicit operator bool() const { return open_; }

private:
    bool open_ = false;
};

// Left to the system once the gate is closed.
void freeX509(X509* x) {
    if (OpenSSLUse use{}) X509_free(x);
}

SecCertificateRef fromX509(X509* x) {
    if (!x) return nullptr;
    int len = i2d_X509(x, nullptr);
    if (len <= 0) {
        X509_free(x);
        return nullptr;
    }
    auto cert = std::make_shared<SecCertificate>();
    cert->der.resize(static_cast<size_t>(len));
    unsigned char* p = cert->der.data();
    i2d_X509(x, &p);
    cert->x509.reset(x, freeX509);
    return cert;
}

bool isIPAddress(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

using StorePtr = std::shared_ptr<X509_STORE>;

// The extra anchors, and the system bundle plus them, loaded once and
// rebuilt when the extra anchors change (reading the bundle costs
// milliseconds). Never destroyed: the URL-loading thread evaluates trusts
// until the process ends.
struct Anchors {
    std::mutex mutex;
    std::vector<SecCertificateRef> extra;
    StorePtr sharedStore;
};
Anchors& trustAnchors() {
    static NeverDestroyed<Anchors> a;
    return *a;
}

// True when `dir` holds certificates under their subject-hash names ("<8 hex digits>.<n>").
bool hasHashedCertificates(const char* dir) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= 10 && name[8] == '.' && name.find_first_not_of("0123456789abcdef") == 8) return true;
    }
    return false;
}

// True when the environment names a bundle other than the system's own.
bool namesOtherBundle(const char* named) {
    if (!named || !*named) return false;
    std::error_code ec;
    const auto own = std::filesystem::weakly_canonical(X509_get_default_cert_file(), ec);
    const auto it = std::filesystem::weakly_canonical(named, ec);
    return ec || it != own;
}

// The system's anchors. The hashed folder is looked up lazily, a certificate
// read when a chain names its subject; the bundle file, parsed whole (146
// certificates, tens of milliseconds on the first connection of a process),
// only when there is no hashed folder or the environment names another
// bundle. The system keeps the same set in its folder and its bundle.
void addSystemAnchors(X509_STORE* store) {
    const char* dir = std::getenv(X509_get_default_cert_dir_env());
    if (!dir || !*dir) dir = X509_get_default_cert_dir();
    const char* named = std::getenv(X509_get_default_cert_file_env());
    const bool lazy = hasHashedCertificates(dir);
    if (lazy)
        if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()))
            X509_LOOKUP_add_dir(lookup, dir, X509_FILETYPE_PEM);
    if (!lazy || namesOtherBundle(named)) {
        const char* file = named && *named ? named : X509_get_default_cert_file();
        if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file()))
            X509_LOOKUP_load_file(lookup, file, X509_FILETYPE_PEM);
    }
    ERR_clear_error();  // a missing file or folder is no anchor, not an error for later calls
}

StorePtr newStore(bool withSystem, const std::vector<SecCertificateRef>& extra,
                  const std::vector<SecCertificateRef>& own) {
    StorePtr store(X509_STORE_new(), X509_STORE_free);
    if (withSystem) addSystemAnchors(store.get());
    for (auto& a : extra) X509_STORE_add_cert(store.get(), a->x509.get());
    for (auto& a : own)
        if (a && a->x509) X509_STORE_add_cert(store.get(), a->x509.get());
    return store;
}

// The system's anchors and the extra ones, read once. Called with the anchors' mutex held.
StorePtr sharedStoreLocked() {
    if (!trustAnchors().sharedStore) trustAnchors().sharedStore = newStore(true, trustAnchors().extra, {});
    return trustAnchors().sharedStore;
}

StorePtr storeFor(const SecTrust& trust) {
    if (trust.anchorsOnly) return newStore(false, {}, trust.anchors);
    std::lock_guard lock(trustAnchors().mutex);
    if (!trust.anchors.empty()) return newStore(true, trustAnchors().extra, trust.anchors);
    return sharedStoreLocked();
}

// Verifications take turns: two of them at once on the shared store and its
// shared anchor certificates raced inside OpenSSL, one thread reading what the
// other was still writing (seen by ThreadSanitizer when two sessions met new
// TLS servers at the same time). A verification is short next to a handshake.
std::mutex gVerifyMutex;

// Verifies with OpenSSL; returns the X509_V_ code.
int verifyChain(const SecTrust& trust) {
    if (trust.chain.empty() || !trust.chain[0] || !trust.chain[0]->x509) return X509_V_ERR_UNSPECIFIED;
    OpenSSLUse use;
    if (!use) return X509_V_ERR_UNSPECIFIED;
    std::lock_guard turn(gVerifyMutex);
    StorePtr store = storeFor(trust);
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(sk_X509_new_null(),
                                                                         [](STACK_OF(X509) * s) { sk_X509_free(s); });
    for (size_t i = 1; i < trust.chain.size(); ++i)
        if (trust.chain[i] && trust.chain[i]->x509) sk_X509_push(untrusted.get(), trust.chain[i]->x509.get());
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!X509_STORE_CTX_init(ctx.get(), store.get(), trust.chain[0]->x509.get(), untrusted.get()))
        return X509_V_ERR_UNSPECIFIED;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    for (auto& p : trust.policies) {
        if (!p || !p->ssl) continue;
        X509_STORE_CTX_set_purpose(ctx.get(), p->server ? X509_PURPOSE_SSL_SERVER : X509_PURPOSE_SSL_CLIENT);
        if (!p->host.empty()) {
            if (isIPAddress(p->host)) X509_VERIFY_PARAM_set1_ip_asc(param, p->host.c_str());
            else X509_VERIFY_PARAM_set1_host(param, p->host.c_str(), 0);
        }
    }
    if (X509_verify_cert(ctx.get()) == 1) return X509_V_OK;
    int err = X509_STORE_CTX_get_error(ctx.get());
    return err == X509_V_OK ? X509_V_ERR_UNSPECIFIED : err;
}

OSStatus statusFor(int verifyError) {
    switch (verifyError) {
        case X509_V_OK: return errSecSuccess;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID: return errSecCertificateExpired;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return errSecHostNameMismatch;
        case X509_V_ERR_UNSPECIFIED: return errSecInvalidCertificate;
        default: return errSecNotTrusted;
    }
}

Value publicKeyData(const SecCertificateRef& cert) {
    OpenSSLUse use;
    if (!cert || !cert->x509 || !use) return Value();
    EVP_PKEY* key = X509_get0_pubkey(cert->x509.get());
    if (!key) return Value();
    int len = i2d_PUBKEY(key, nullptr);
    if (len <= 0) return Value();
    Bytes out(static_cast<size_t>(len));
    unsigned char* p = out.data();
    i2d_PUBKEY(key, &p);
    return Value::data(std::move(out));
}

}  // namespace

SecCertificateRef SecCertificateCreateWithBytes(const Bytes& der) {
    OpenSSLUse use;
    if (der.empty() || !use) return nullptr;
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    // Trailing bytes mean this was not exactly one certificate.
    if (x && p != der.data() + der.size()) {
        X509_free(x);
        return nullptr;
    }
    return fromX509(x);
}

SecCertificateRef SecCertificateCreateWithData(const Value& derData) {
    return derData.isData() ? SecCertificateCreateWithBytes(derData.bytes()) : nullptr;
}

std::vector<SecCertificateRef> SecCertificatesCreateWithPEM(const std::string& pem) {
    std::vector<SecCertificateRef> out;
    OpenSSLUse use;
    if (!use) return out;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        if (auto c = fromX509(x)) out.push_back(c);
    return out;
}

Value SecCertificateCopyData(const SecCertificateRef& cert) { return cert ? Value::data(cert->der) : Value(); }

std::string SecCertificateCopySubjectSummary(const SecCertificateRef& cert) {
    OpenSSLUse use;
    if (!cert || !cert->x509 || !use) return "";
    char buf[256] = {0};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert->x509.get()), NID_commonName, buf, sizeof buf);
    return buf;
}

Value SecCertificateCopyPublicKeyData(const SecCertificateRef& cert) { return publicKeyData(cert); }

SecPolicyRef SecPolicyCreateSSL(bool server, const std::string& host) {
    auto p = std::make_shared<SecPolicy>();
    p->ssl = true;
    p->server = server;
    p->host = host;
    return p;
}

SecPolicyRef SecPolicyCreateBasicX509() { return std::make_shared<SecPolicy>(); }

OSStatus SecTrustCreateWithCertificates(const std::vector<SecCertificateRef>& chain,
                                        const std::vector<SecPolicyRef>& policies, SecTrustRef* trust) {
    if (!trust || chain.empty()) return errSecParam;
    for (auto& c : chain)
        if (!c) return errSecParam;
    auto t = std::make_shared<SecTrust>();
    t->chain = chain;
    t->policies = policies;
    *trust = t;
    return errSecSuccess;
}

OSStatus SecTrustSetPolicies(const SecTrustRef& trust, const std::vector<SecPolicyRef>& policies) {
    if (!trust) return errSecParam;
    trust->policies = policies;
    return errSecSuccess;
}

OSStatus SecTrustSetAnchorCertificates(const SecTrustRef& trust, const std::vector<SecCertificateRef>& anchors) {
    if (!trust) return errSecParam;
    trust->anchors = anchors;
    // As on the platform: setting anchors makes them the only ones until told otherwise.
    trust->anchorsOnly = true;
    trust->anchorsSet = true;
    return errSecSuccess;
}

OSStatus SecTrustSetAnchorCertificatesOnly(const SecTrustRef& trust, bool onlyThese) {
    if (!trust) return errSecParam;
    trust->anchorsOnly = onlyThese;
    return errSecSuccess;
}

OSStatus SecTrustEvaluate(const SecTrustRef& trust, SecTrustResultType* result) {
    if (!trust || !result) return errSecParam;
    int err = verifyChain(*trust);
    *result = err == X509_V_OK ? kSecTrustResultUnspecified : kSecTrustResultRecoverableTrustFailure;
    return errSecSuccess;
}

bool SecTrustEvaluateWithError(const SecTrustRef& trust, Value* error) {
    if (!trust) {
        if (error) *error = Value::error("NSOSStatusErrorDomain", errSecParam);
        return false;
    }
    int err = verifyChain(*trust);
    if (err == X509_V_OK) {
        if (error) *error = Value();
        return true;
    }
    if (error)
        *error = Value::error("NSOSStatusErrorDomain", statusFor(err),
                              D({{"NSLocalizedDescription", X509_verify_cert_error_string(err)}}));
    return false;
}

int64_t SecTrustGetCertificateCount(const SecTrustRef& trust) {
    return trust ? static_cast<int64_t>(trust->chain.size()) : 0;
}

SecCertificateRef SecTrustGetCertificateAtIndex(const SecTrustRef& trust, int64_t index) {
    if (!trust || index < 0 || index >= static_cast<int64_t>(trust->chain.size())) return nullptr;
    return trust->chain[static_cast<size_t>(index)];
}

Value SecTrustCopyPublicKeyData(const SecTrustRef& trust) {
    return trust && !trust->chain.empty() ? publicKeyData(trust->chain[0]) : Value();
}

std::vector<Value> SecTrustCopyCertificateChainData(const SecTrustRef& trust) {
    std::vector<Value> out;
    if (trust)
        for (auto& c : trust->chain) out.push_back(SecCertificateCopyData(c));
    return out;
}

std::string SecTrustPolicyHost(const SecTrustRef& trust) {
    if (!trust) return "";
    for (auto& p : trust->policies)
        if (p && p->ssl && !p->host.empty()) return p->host;
    return "";
}

void SecTrustSetExtraAnchors(const std::vector<SecCertificateRef>& anchors) {
    std::lock_guard lock(trustAnchors().mutex);
    trustAnchors().extra.clear();
    for (auto& a : anchors)
        if (a && a->x509) trustAnchors().extra.push_back(a);
    trustAnchors().sharedStore.reset();
}

void SecTrustLoadAnchorsInBackground() {
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] {
        OpenSSLUse use;
        if (!use) return;
        std::lock_guard lock(trustAnchors().mutex);
        sharedStoreLocked();
    });
}

bool SecTrustSetExtraAnchorsFromPEMFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Read in pieces up to one byte past the limit: the file's own size is
    // not to be trusted (a device or a growing file has none).
    std::string text;
    char buffer[65536];
    while (text.size() <= kSecTrustMaxAnchorsFileBytes && in.read(buffer, sizeof buffer).gcount() > 0)
        text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kSecTrustMaxAnchorsFileBytes) {
        LogWrite("trust anchors: " + path + " is larger than " + std::to_string(kSecTrustMaxAnchorsFileBytes) +
                 " bytes and is not read");
        return false;
    }
    auto certs = SecCertificatesCreateWithPEM(text);
    if (certs.empty()) return false;
    SecTrustSetExtraAnchors(certs);
    return true;
}
