/*
 * Loads the generated certificates back from disk and checks them with OpenSSL's own verifier.
 * Each leaf goes through load() and verify(), which trusts the generated CA alone, and must give
 * the exact error code for its defect. A second test covers key file permissions and the sharing
 * of one set.
 */
#include "sandbox/TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace sandbox;

namespace {

using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Null when the file is missing or holds no PEM certificate; callers assert on it.
CertPtr load(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return CertPtr(nullptr, &X509_free);
    CertPtr c(PEM_read_X509(f, nullptr, nullptr, nullptr), &X509_free);
    std::fclose(f);
    return c;
}

// Verifies `leaf` against the CA alone, optionally with a host or IP check.
int verify(X509* ca, X509* leaf, const char* host, const char* ip) {
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, nullptr);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    // The host or IP check becomes part of X509_verify_cert, so a mismatch comes back as a
    // verification error like a bad chain does.
    if (host) X509_VERIFY_PARAM_set1_host(param, host, 0);
    if (ip) X509_VERIFY_PARAM_set1_ip_asc(param, ip);
    int ok = X509_verify_cert(ctx);
    // The error code is read before the context that holds it is freed.
    int err = ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return err;
}

}  // namespace

TEST(TestCertificates, EachCertificateVerifiesOrFailsForItsOwnReason) {
    const auto& certs = TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    auto ca = load(certs.caCertFile);
    ASSERT_TRUE(ca);
    // Each bad leaf differs from the good one in a single respect (host, signer or dates), so the
    // expected code shows which check refused it. The wrong-host leaf has only a DNS name, hence
    // the IP mismatch.
    struct Case {
        const char* name;
        std::string file;
        const char* host;
        const char* ip;
        int expected;
    } cases[] = {
        {"server by IP", certs.serverCertFile, nullptr, "127.0.0.1", X509_V_OK},
        {"server by name", certs.serverCertFile, "localhost", nullptr, X509_V_OK},
        {"server under another name", certs.serverCertFile, "example.invalid", nullptr, X509_V_ERR_HOSTNAME_MISMATCH},
        {"wrong host", certs.wrongHostCertFile, nullptr, "127.0.0.1", X509_V_ERR_IP_ADDRESS_MISMATCH},
        {"self-signed", certs.selfSignedCertFile, nullptr, "127.0.0.1", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
        {"expired", certs.expiredCertFile, nullptr, "127.0.0.1", X509_V_ERR_CERT_HAS_EXPIRED},
    };
    for (auto& c : cases) {
        auto leaf = load(c.file);
        ASSERT_TRUE(leaf) << c.name;
        EXPECT_EQ(verify(ca.get(), leaf.get(), c.host, c.ip), c.expected) << c.name;
    }
}

TEST(TestCertificates, KeysArePrivateToTheOwnerAndTheSetIsShared) {
    const auto& certs = TestCertificates::shared();
    ASSERT_TRUE(certs.ok);
    // Equal addresses show that the second call returned the same object, not an equal copy.
    EXPECT_EQ(&certs, &TestCertificates::shared());
    for (auto& key : {certs.serverKeyFile, certs.wrongHostKeyFile, certs.selfSignedKeyFile}) {
        auto perms = std::filesystem::status(key).permissions();
        // Masks out the owner's bits; what is left for group and others must be empty.
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << key;
    }
    EXPECT_NE(certs.caCertPEM().find("BEGIN CERTIFICATE"), std::string::npos);
}
