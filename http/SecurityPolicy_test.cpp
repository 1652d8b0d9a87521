/*
 * Tests the security policy against real certificate files: a shared test CA, certificates for the
 * right and the wrong host, an expired one and a self-signed one. The fixture makes the CA an
 * extra system anchor for the duration of a test, and trustFor builds the chain a server would
 * present. The tests then go from the default policy through both pinning modes to bundle loading,
 * archiving and copying.
 */
#include "http/SecurityPolicy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/TestCertificates.h"

namespace SecurityPolicy_test {

namespace {

// Returns the first certificate of the file, or null when the parser finds none.
SecCertificateRef loadPEM(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    auto certs = SecCertificatesCreateWithPEM(s.str());
    return certs.empty() ? nullptr : certs[0];
}
Value der(const std::string& path) { return SecCertificateCopyData(loadPEM(path)); }

class SecurityPolicyTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(certs.ok);
        // Without this anchor the server certificate would fail the system evaluation, and the
        // tests that expect success could not pass.
        SecTrustSetExtraAnchors({loadPEM(certs.caCertFile)});
    }
    void TearDown() override {
        // Removed again so that later tests do not inherit the CA.
        SecTrustSetExtraAnchors({});
        PlatformTest::TearDown();
    }
    // The chain a server presents: its certificate, then the CA when it has one.
    SecTrustRef trustFor(const std::string& certFile, bool withCA = true) {
        std::vector<SecCertificateRef> chain{loadPEM(certFile)};
        if (withCA) chain.push_back(loadPEM(certs.caCertFile));
        SecTrustRef trust;
        // The policy given here is a placeholder: evaluateServerTrustForDomain sets its own
        // policies before it evaluates.
        EXPECT_EQ(SecTrustCreateWithCertificates(chain, {SecPolicyCreateSSL(true, "")}, &trust), errSecSuccess);
        return trust;
    }
    const sandbox::TestCertificates& certs = sandbox::TestCertificates::shared();
};

TEST_F(SecurityPolicyTest, DefaultPolicyTrustsOnlyAValidChainForTheHost) {
    auto policy = CRSecurityPolicy::defaultPolicy();
    EXPECT_EQ(policy->SSLPinningMode(), 0u);
    EXPECT_TRUE(policy->validatesDomainName());
    EXPECT_FALSE(policy->allowInvalidCertificates());
    struct Case {
        std::string cert;
        bool withCA;
        std::string host;
        bool trusted;
    } cases[] = {
        {certs.serverCertFile, true, "127.0.0.1", true},       {certs.serverCertFile, true, "localhost", true},
        {certs.serverCertFile, true, "other.test", false},     {certs.wrongHostCertFile, true, "127.0.0.1", false},
        {certs.selfSignedCertFile, false, "127.0.0.1", false}, {certs.expiredCertFile, true, "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        // A fresh trust is built for each evaluation, because an evaluation changes the policies
        // of the trust it is given.
        EXPECT_EQ(policy->evaluateServerTrustForDomain(trustFor(c.cert, c.withCA), c.host), c.trusted)
            << c.cert << " " << c.host;
        EXPECT_EQ(SDPSecurityPolicy::defaultPolicy()->evaluateServerTrustForDomain(trustFor(c.cert, c.withCA), c.host),
                  c.trusted);
    }
}

TEST_F(SecurityPolicyTest, AllowingInvalidCertificatesNeverTrustsAnInvalidChain) {
    auto policy = CRSecurityPolicy::defaultPolicy();
    policy->setAllowInvalidCertificates(true);
    // Even this valid chain is refused: invalid certificates allowed, the domain checked and mode
    // 0 meet the early exit that writes the log line.
    EXPECT_FALSE(policy->evaluateServerTrustForDomain(trustFor(certs.serverCertFile), "127.0.0.1"));
    EXPECT_TRUE(
        log().contains("In order to validate a domain name for self signed certificates, you MUST use pinning."));
    // Without the domain check that early exit no longer applies, and the result rests on the
    // chain evaluation alone.
    policy->setValidatesDomainName(false);
    EXPECT_TRUE(policy->evaluateServerTrustForDomain(trustFor(certs.serverCertFile), "127.0.0.1"));
    EXPECT_FALSE(policy->evaluateServerTrustForDomain(trustFor(certs.selfSignedCertFile, false), "127.0.0.1"));
    EXPECT_FALSE(policy->evaluateServerTrustForDomain(trustFor(certs.expiredCertFile), "127.0.0.1"));
}

TEST_F(SecurityPolicyTest, CertificatePinning) {
    // With an empty pin set the chain passes the system evaluation, then fails for want of a pin.
    auto none = SDPSecurityPolicy::policyWithPinningModeWithPinnedCertificates(2, Value::set());
    EXPECT_FALSE(none->evaluateServerTrustForDomain(trustFor(certs.serverCertFile), "127.0.0.1"));

    // Pinning the CA works because trustFor adds it to the chain, and a match at any position
    // counts.
    auto ca = SDPSecurityPolicy::policyWithPinningModeWithPinnedCertificates(2, Value::set({der(certs.caCertFile)}));
    EXPECT_TRUE(ca->evaluateServerTrustForDomain(trustFor(certs.serverCertFile), "127.0.0.1"));
    // A matching pin does not replace the host check.
    EXPECT_FALSE(ca->evaluateServerTrustForDomain(trustFor(certs.serverCertFile), "other.test"));

    auto elsewhere =
        SDPSecurityPolicy::policyWithPinningModeWithPinnedCertificates(2, Value::set({der(certs.selfSignedCertFile)}));
    // This chain is valid for the system, but it does not lead to the pinned certificate.
    EXPECT_FALSE(elsewhere->evaluateServerTrustForDomain(trustFor(certs.serverCertFile), "127.0.0.1"));
    // A pinned self-signed server is reachable only through its pin.
    elsewhere->setAllowInvalidCertificates(true);
    // The system evaluation fails and is tolerated, then the chain validates with its own
    // certificate as the anchor and is found among the pins.
    EXPECT_TRUE(elsewhere->evaluateServerTrustForDomain(trustFor(certs.selfSignedCertFile, false), "127.0.0.1"));
    // Tolerating the system's failure does not help here, since the pin does not anchor this
    // chain.
    EXPECT_FALSE(elsewhere->evaluateServerTrustForDomain(trustFor(certs.wrongHostCertFile), "127.0.0.1"));
}

TEST_F(SecurityPolicyTest, PublicKeyPinning) {
    auto leaf =
        CRSecurityPolicy::policyWithPinningModeWithPinnedCertificates(1, Value::set({der(certs.serverCertFile)}));
    EXPECT_EQ(leaf->pinnedPublicKeys().count(), 1u);
    EXPECT_TRUE(leaf->evaluateServerTrustForDomain(trustFor(certs.serverCertFile), "127.0.0.1"));
    EXPECT_FALSE(leaf->evaluateServerTrustForDomain(trustFor(certs.wrongHostCertFile), "wrong.host.invalid"));
    auto other =
        CRSecurityPolicy::policyWithPinningModeWithPinnedCertificates(1, Value::set({der(certs.selfSignedCertFile)}));
    // The chain is valid, so the refusal comes from the missing key match.
    EXPECT_FALSE(other->evaluateServerTrustForDomain(trustFor(certs.serverCertFile), "127.0.0.1"));
    other->setAllowInvalidCertificates(true);
    // The system's anchors fail, the pin as anchor succeeds, and the key then matches.
    EXPECT_TRUE(other->evaluateServerTrustForDomain(trustFor(certs.selfSignedCertFile, false), "127.0.0.1"));
    EXPECT_FALSE(other->evaluateServerTrustForDomain(trustFor(certs.expiredCertFile), "127.0.0.1"));
}

TEST_F(SecurityPolicyTest, BundleCertificatesAndArchives) {
    writeBundleFile("ca.cer", der(certs.caCertFile).bytes());
    writeBundleFile("junk.cer", std::string("not a certificate"));
    auto policy = CRSecurityPolicy::policyWithPinningMode(2);
    // Both files count as pins, since the bundle reader does not parse them, but only the real
    // certificate yields a key.
    EXPECT_EQ(policy->pinnedCertificates().count(), 2u);
    EXPECT_EQ(policy->pinnedPublicKeys().count(), 1u);

    policy->setAllowInvalidCertificates(true);
    Value archive = NSKeyedArchiver::archivedDataWithRootObject(Value(policy));
    auto back =
        NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("CRSecurityPolicy", archive).as<CRSecurityPolicy>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->SSLPinningMode(), 2u);
    EXPECT_TRUE(back->allowInvalidCertificates());
    EXPECT_TRUE(back->validatesDomainName());
    // Keys are not in the archive, so a count of 1 shows that decoding derived them again.
    EXPECT_EQ(back->pinnedPublicKeys().count(), 1u);
    auto copy = back->copy();
    EXPECT_EQ(copy->pinnedCertificates(), policy->pinnedCertificates());
    EXPECT_EQ(http_detail::pinningModeName("CR", 1), "CRSSLPinningModePublicKey");
    // An unlisted mode gives a fixed text without the prefix.
    EXPECT_EQ(http_detail::pinningModeName("CR", 9), "Unknown Pinning Mode");
}

}  // namespace

}  // namespace SecurityPolicy_test
