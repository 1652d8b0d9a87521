// Security policy: decides whether a server's certificate chain, offered in
// a TLS server-trust challenge, is trusted — by the platform's chain
// evaluation with the host name, optionally pinned to certificates or to
// public keys.
//
// Modes: 0 no pinning, 1 public key, 2 certificate. The default policy pins
// nothing, checks the host name and refuses invalid chains.
//
// Invalid certificates are never accepted: `allowInvalidCertificates` is kept
// (archived, copied) but the chain is always evaluated. In mode 0 it only
// makes a domain-checking policy refuse everything (with the log line that
// pinning is needed); in mode 1 a chain is valid when it evaluates under the
// system's anchors or with the pinned certificates as its only anchors, so
// an app that pins a self-signed server's certificate can reach it, while any
// other invalid chain stays refused.
//
// Threads: configured before use, then called on the session's delegate
// queue (one call at a time).
#pragma once

#include <memory>
#include <string>

#include "http/HTTPFlavour.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSCoder.h"
#include "platform/net/SecTrust.h"
#include "platform/runtime/Object.h"

enum HTTPSSLPinningMode : uint64_t {
    HTTPSSLPinningModeNone = 0,
    HTTPSSLPinningModePublicKey = 1,
    HTTPSSLPinningModeCertificate = 2,
};
inline constexpr uint64_t CRSSLPinningModeNone = 0, CRSSLPinningModePublicKey = 1, CRSSLPinningModeCertificate = 2;
inline constexpr uint64_t SDPSSLPinningModeNone = 0, SDPSSLPinningModePublicKey = 1, SDPSSLPinningModeCertificate = 2;

template <class F>
class SecurityPolicyT : public NSObject, public NSCoding {
    RT_CLASS_NAMED(SecurityPolicyT, NSObject, ::http_detail::flavouredName<F>("SecurityPolicy"))

    // The contents of every "cer" file at the top of the bundle, one per distinct content.
    static Value certificatesInBundle(const std::shared_ptr<NSBundle>& bundle);
    // SDP: the certificates of the bundle holding the class (the main bundle here), read once.
    static Value defaultPinnedCertificates();
    static std::shared_ptr<SecurityPolicyT> defaultPolicy();
    static std::shared_ptr<SecurityPolicyT> policyWithPinningMode(uint64_t mode);
    static std::shared_ptr<SecurityPolicyT> policyWithPinningModeWithPinnedCertificates(uint64_t mode,
                                                                                        const Value& certificates);

    SecurityPolicyT() = default;

    uint64_t SSLPinningMode() const { return mode_; }
    void setSSLPinningMode(uint64_t mode) { mode_ = mode; }
    // A set of DER certificate data, or nil.
    Value pinnedCertificates() const { return pinned_; }
    // Stores the set and derives the public keys from it.
    void setPinnedCertificates(const Value& certificates);
    // DER SubjectPublicKeyInfo data of the pinned certificates, or nil.
    Value pinnedPublicKeys() const { return publicKeys_; }
    RT_PROPERTY_COMPUTED(pinnedCertificates)
    RT_PROPERTY_COMPUTED(pinnedPublicKeys)
    bool allowInvalidCertificates() const { return allowInvalid_; }
    void setAllowInvalidCertificates(bool b) { allowInvalid_ = b; }
    bool validatesDomainName() const { return validatesDomain_; }
    void setValidatesDomainName(bool b) { validatesDomain_ = b; }

    // True when the server is to be trusted. `domain`: the host or "" for
    // none. Replaces the trust's policies (and anchors in mode 1 and 2).
    bool evaluateServerTrustForDomain(const SecTrustRef& serverTrust, const std::string& domain) const;

    std::vector<std::string> keyPathsForValuesAffectingValueForKey(std::string_view key) const override;
    static bool supportsSecureCoding() { return true; }
    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;
    std::shared_ptr<SecurityPolicyT> copy() const;

private:
    uint64_t mode_ = 0;
    Value pinned_;
    Value publicKeys_;
    bool allowInvalid_ = false;
    bool validatesDomain_ = true;
};

using CRSecurityPolicy = SecurityPolicyT<CRFlavour>;
using SDPSecurityPolicy = SecurityPolicyT<SDPFlavour>;

namespace http_detail {
// Valid when the platform's evaluation succeeds with "proceed" or "unspecified".
bool TrustPassesEvaluation(const SecTrustRef& trust);
// The name a pinning mode has in the misuse message.
std::string pinningModeName(const char* prefix, uint64_t mode);
}  // namespace http_detail
