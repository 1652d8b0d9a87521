/*
 * Decides whether a server's certificate chain is accepted, and manages the pinned certificates
 * this rests on. Pins come from the bundle, the caller or an archive, and pass through
 * setPinnedCertificates, which derives the public keys, so the two stay in step. An evaluation
 * first sets the policies on the trust, then asks the platform, and in the pinning modes goes on
 * to compare the chain with the pins. The trust object is modified on the way, which makes the
 * order of these steps matter.
 */
#include "http/SecurityPolicy.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(CRSecurityPolicy);
RT_REGISTER(SDPSecurityPolicy);

namespace http_detail {

bool TrustPassesEvaluation(const SecTrustRef& trust) {
    SecTrustResultType result = kSecTrustResultInvalid;
    // An evaluation that could not be carried out counts as a refusal, whatever result holds.
    if (SecTrustEvaluate(trust, &result) != errSecSuccess) return false;
    return result == kSecTrustResultUnspecified || result == kSecTrustResultProceed;
}

std::string pinningModeName(const char* prefix, uint64_t mode) {
    switch (mode) {
        case 0: return std::string(prefix) + "SSLPinningModeNone";
        case 1: return std::string(prefix) + "SSLPinningModePublicKey";
        case 2: return std::string(prefix) + "SSLPinningModeCertificate";
        default: return "Unknown Pinning Mode";
    }
}

}  // namespace http_detail

namespace {

std::vector<SecCertificateRef> certificatesOf(const Value& dataSet) {
    std::vector<SecCertificateRef> out;
    // Data that does not parse as a certificate is skipped, so the result can be shorter than the
    // set.
    for (const Value& data : dataSet.items())
        if (auto cert = SecCertificateCreateWithData(data)) out.push_back(cert);
    return out;
}

std::vector<SecCertificateRef> chainOf(const SecTrustRef& trust) {
    std::vector<SecCertificateRef> out;
    int64_t count = SecTrustGetCertificateCount(trust);
    for (int64_t i = 0; i < count; ++i)
        if (auto cert = SecTrustGetCertificateAtIndex(trust, i)) out.push_back(cert);
    return out;
}

// The trust re-evaluated with only the pinned certificates as anchors.
bool validAgainstPins(const SecTrustRef& trust, const std::vector<SecCertificateRef>& pins) {
    // Without a usable pin the answer is no, and the trust's anchors stay as they were.
    if (pins.empty()) return false;
    // The anchors stay on the trust after the return, so a later evaluation of the same trust also
    // sees just the pins.
    SecTrustSetAnchorCertificates(trust, pins);
    SecTrustSetAnchorCertificatesOnly(trust, true);
    return http_detail::TrustPassesEvaluation(trust);
}

}  // namespace

template <class F>
Value SecurityPolicyT<F>::certificatesInBundle(const std::shared_ptr<NSBundle>& bundle) {
    Value out = Value::mutableSet();
    if (!bundle) return out.copy();
    Value paths = bundle->pathsForResourcesOfTypeInDirectory("cer", "");
    for (const Value& path : paths.items()) {
        std::ifstream in(path.str(), std::ios::binary);
        if (!in) continue;
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The bytes are not parsed here; a file that holds no certificate still enters the set.
        out.add(Value::data(std::move(bytes)));
    }
    return out.copy();
}

template <class F>
Value SecurityPolicyT<F>::defaultPinnedCertificates() {
    static std::once_flag once;
    static NeverDestroyed<Value> certificates;
    // Runs once per flavour; "cer" files added to the bundle later are not seen through this
    // method.
    std::call_once(once, [] { *certificates = certificatesInBundle(NSBundle::mainBundle()); });
    return *certificates;
}

template <class F>
std::shared_ptr<SecurityPolicyT<F>> SecurityPolicyT<F>::defaultPolicy() {
    return make<SecurityPolicyT>();
}

template <class F>
std::shared_ptr<SecurityPolicyT<F>> SecurityPolicyT<F>::policyWithPinningMode(uint64_t mode) {
    // CR reads the bundle again for each policy, while SDP uses the set it read the first time.
    Value certificates = isCR<F>() ? certificatesInBundle(NSBundle::mainBundle()) : defaultPinnedCertificates();
    return policyWithPinningModeWithPinnedCertificates(mode, certificates);
}

template <class F>
std::shared_ptr<SecurityPolicyT<F>> SecurityPolicyT<F>::policyWithPinningModeWithPinnedCertificates(
    uint64_t mode, const Value& certificates) {
    auto policy = make<SecurityPolicyT>();
    policy->mode_ = mode;
    policy->setPinnedCertificates(certificates);
    return policy;
}

template <class F>
void SecurityPolicyT<F>::setPinnedCertificates(const Value& certificates) {
    willChangeValueForKey("pinnedCertificates");
    // Anything but a set clears the pins, and with them the derived keys.
    pinned_ = certificates.isSet() ? certificates.copy() : Value();
    if (pinned_.isNil()) {
        publicKeys_ = Value();
    } else {
        // Two certificates with the same key leave one entry, and unparsable data leaves none, so
        // there can be fewer keys than pins.
        Value keys = Value::mutableSet();
        for (const auto& cert : certificatesOf(pinned_)) {
            Value key = SecCertificateCopyPublicKeyData(cert);
            if (!key.isNil()) keys.add(key);
        }
        publicKeys_ = keys.copy();
    }
    didChangeValueForKey("pinnedCertificates");
}

template <class F>
std::vector<std::string> SecurityPolicyT<F>::keyPathsForValuesAffectingValueForKey(std::string_view key) const {
    // The keys have no setter of their own: their observers are told through the change of the
    // certificates.
    if (key == "pinnedPublicKeys") return {"pinnedCertificates"};
    return NSObject::keyPathsForValuesAffectingValueForKey(key);
}

template <class F>
bool SecurityPolicyT<F>::evaluateServerTrustForDomain(const SecTrustRef& trust, const std::string& domain) const {
    if (!trust) return false;
    // The refusal applies only when a domain is given; with an empty one the evaluation goes on.
    if (!domain.empty() && allowInvalid_ && validatesDomain_ && (mode_ == 0 || pinned_.count() == 0)) {
        LogWrite("In order to validate a domain name for self signed certificates, you MUST use pinning.");
        return false;
    }
    SecPolicyRef policy = validatesDomain_ ? SecPolicyCreateSSL(true, domain) : SecPolicyCreateBasicX509();
    if (SecTrustSetPolicies(trust, {policy}) != errSecSuccess) return false;

    if (mode_ == HTTPSSLPinningModeNone) return http_detail::TrustPassesEvaluation(trust);

    // Must come before validAgainstPins, which replaces the anchors this evaluation depends on.
    bool systemValid = http_detail::TrustPassesEvaluation(trust);
    if (!allowInvalid_ && !systemValid) return false;
    auto pins = certificatesOf(pinned_);
    if (mode_ == HTTPSSLPinningModeCertificate) {
        if (!validAgainstPins(trust, pins)) return false;
        // Valid against the pins is not enough: the chain must also contain one of them byte for
        // byte, at whatever position.
        std::vector<Value> chain = SecTrustCopyCertificateChainData(trust);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if (pinned_.containsObject(*it)) return true;
        return false;
    }
    if (mode_ == HTTPSSLPinningModePublicKey) {
        // The pins serve as anchors only if the system's evaluation failed, which gets this far
        // only with allowInvalid_ set.
        if (!systemValid && !validAgainstPins(trust, pins)) return false;
        size_t matches = 0;
        for (const auto& cert : chainOf(trust)) {
            Value key = SecCertificateCopyPublicKeyData(cert);
            // Keys are compared rather than certificates, so a renewed certificate that keeps its
            // key still matches.
            if (!key.isNil() && publicKeys_.containsObject(key)) ++matches;
        }
        return matches > 0;
    }
    // The mode is a plain integer that can be set to any value; an unlisted one such as 3 refuses.
    return false;
}

template <class F>
void SecurityPolicyT<F>::encodeWithCoder(NSCoder& coder) {
    coder.encodeObjectForKey(Value::unsignedInteger(mode_), "SSLPinningMode");
    coder.encodeBoolForKey(allowInvalid_, "allowInvalidCertificates");
    coder.encodeBoolForKey(validatesDomain_, "validatesDomainName");
    // The public keys are not archived; initWithCoder derives them again through the setter.
    coder.encodeObjectForKey(pinned_, "pinnedCertificates");
}

template <class F>
bool SecurityPolicyT<F>::initWithCoder(NSCoder& coder) {
    mode_ = coder.decodeObjectOfClassForKey("NSNumber", "SSLPinningMode").unsignedValue();
    allowInvalid_ = coder.decodeBoolForKey("allowInvalidCertificates");
    validatesDomain_ = coder.decodeBoolForKey("validatesDomainName");
    setPinnedCertificates(coder.decodeObjectOfClassesForKey({"NSSet", "NSData"}, "pinnedCertificates"));
    return true;
}

template <class F>
std::shared_ptr<SecurityPolicyT<F>> SecurityPolicyT<F>::copy() const {
    auto other = make<SecurityPolicyT>();
    other->mode_ = mode_;
    other->allowInvalid_ = allowInvalid_;
    other->validatesDomain_ = validatesDomain_;
    other->setPinnedCertificates(pinned_);
    return other;
}

template class SecurityPolicyT<CRFlavour>;
template class SecurityPolicyT<SDPFlavour>;
