// Server trust: certificates, policies and trust objects, evaluated with
// OpenSSL's X.509 verification.
//
// A trust object holds the chain a server presented (leaf first, DER), the
// policies to check (an SSL server policy with or without a host name, or
// basic X.509), and optional anchor certificates. Evaluation trusts the
// system CA bundle plus the process-wide extra anchors (tests add their test
// CA there) plus the trust object's own anchors; with
// SecTrustSetAnchorCertificatesOnly(true) only its own anchors. Certificate
// validity is judged against the real wall time, not the virtual clock.
// Nothing here accepts a certificate by itself: an empty chain, an unparsable
// certificate or a host mismatch is a failure.
//
// Thread safety: certificates and policies are immutable; a trust object is
// used by one thread at a time. The extra anchors may be set from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Value.h"
#include "platform/security/SecBase.h"

struct SecCertificate;
struct SecPolicy;
struct SecTrust;
using SecCertificateRef = std::shared_ptr<const SecCertificate>;
using SecPolicyRef = std::shared_ptr<const SecPolicy>;
using SecTrustRef = std::shared_ptr<SecTrust>;

enum SecTrustResultType : uint32_t {
    kSecTrustResultInvalid = 0,
    kSecTrustResultProceed = 1,
    kSecTrustResultDeny = 3,
    kSecTrustResultUnspecified = 4,
    kSecTrustResultRecoverableTrustFailure = 5,
    kSecTrustResultFatalTrustFailure = 6,
    kSecTrustResultOtherError = 7,
};

// nullptr when the bytes are not one DER certificate.
SecCertificateRef SecCertificateCreateWithData(const Value& derData);
SecCertificateRef SecCertificateCreateWithBytes(const Bytes& der);
// Every certificate of a PEM text (files of tests and bundles).
std::vector<SecCertificateRef> SecCertificatesCreateWithPEM(const std::string& pem);
Value SecCertificateCopyData(const SecCertificateRef& cert);                  // DER data; nil for nullptr
std::string SecCertificateCopySubjectSummary(const SecCertificateRef& cert);  // the common name
// The certificate's public key as DER SubjectPublicKeyInfo data (nil when none).
Value SecCertificateCopyPublicKeyData(const SecCertificateRef& cert);

// server: check for TLS server use; host: "" for no host-name check.
SecPolicyRef SecPolicyCreateSSL(bool server, const std::string& host);
SecPolicyRef SecPolicyCreateBasicX509();

OSStatus SecTrustCreateWithCertificates(const std::vector<SecCertificateRef>& chain,
                                        const std::vector<SecPolicyRef>& policies, SecTrustRef* trust);
OSStatus SecTrustSetPolicies(const SecTrustRef& trust, const std::vector<SecPolicyRef>& policies);
OSStatus SecTrustSetAnchorCertificates(const SecTrustRef& trust, const std::vector<SecCertificateRef>& anchors);
OSStatus SecTrustSetAnchorCertificatesOnly(const SecTrustRef& trust, bool onlyThese);
OSStatus SecTrustEvaluate(const SecTrustRef& trust, SecTrustResultType* result);
// true when trusted; otherwise `error` (when given) gets an error value with
// the reason ("NSOSStatusErrorDomain", errSecCertificate... codes).
bool SecTrustEvaluateWithError(const SecTrustRef& trust, Value* error);
int64_t SecTrustGetCertificateCount(const SecTrustRef& trust);
SecCertificateRef SecTrustGetCertificateAtIndex(const SecTrustRef& trust, int64_t index);
// The leaf's public key as DER SubjectPublicKeyInfo data (nil when none).
Value SecTrustCopyPublicKeyData(const SecTrustRef& trust);
// The chain's DER certificates, leaf first.
std::vector<Value> SecTrustCopyCertificateChainData(const SecTrustRef& trust);
// The host name of the trust's SSL policy ("" when none).
std::string SecTrustPolicyHost(const SecTrustRef& trust);

// Process-wide anchors trusted in addition to the system bundle (tests point
// this at their test CA). Replaces the previous set; empty clears it.
void SecTrustSetExtraAnchors(const std::vector<SecCertificateRef>& anchors);
// Reads a PEM file of CA certificates into the extra anchors; false when
// nothing could be read. A file larger than kSecTrustMaxAnchorsFileBytes (a
// device file, a runaway file) is refused unread beyond that size.
inline constexpr size_t kSecTrustMaxAnchorsFileBytes = 4 << 20;
bool SecTrustSetExtraAnchorsFromPEMFile(const std::string& path);
// Reads the system bundle and the extra anchors into the store evaluations
// share, on a background queue, so that the first evaluation (inside a TLS
// handshake) does not spend tens of milliseconds parsing the bundle. Call it
// after setting the extra anchors: setting them drops the store again.
void SecTrustLoadAnchorsInBackground();

inline constexpr OSStatus errSecCertificateExpired = -67818;
inline constexpr OSStatus errSecHostNameMismatch = -67602;
inline constexpr OSStatus errSecNotTrusted = -67843;
inline constexpr OSStatus errSecInvalidCertificate = -67808;
