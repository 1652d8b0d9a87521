/*
 * Builds trust objects from certificate files made for the tests and checks what evaluation
 * decides about them, what the accessors return and which input is refused. Most tests go through
 * trustFor(), which turns the first certificate of a file and one policy into a one-certificate
 * trust. The extra anchors are process-wide state, so a test that needs the test CA sets them
 * itself and the fixture clears them afterwards. The last test also changes the environment and
 * drops the shared anchor store before each case, so that the store is built from the paths of
 * that case.
 */
#include "platform/net/SecTrust.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/runtime/Log.h"
#include "sandbox/TestCertificates.h"

namespace {

// Takes only the first certificate of the file and gives nullptr when the text holds none.
// trustFor() passes that nullptr on, and creating the trust then fails with errSecParam, so a
// missing file shows up as a failed expectation there.
SecCertificateRef loadPEM(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    auto certs = SecCertificatesCreateWithPEM(s.str());
    return certs.empty() ? nullptr : certs[0];
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure the
// trust may be null, which SecTrustEvaluateWithError() answers with false rather than a crash.
SecTrustRef trustFor(const std::string& certFile, SecPolicyRef policy) {
    SecTrustRef trust;
    EXPECT_EQ(SecTrustCreateWithCertificates({loadPEM(certFile)}, {policy}, &trust), errSecSuccess);
    return trust;
}

class SecTrustTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on certificates
    // that could not be made.
    void SetUp() override { ASSERT_TRUE(certs.ok); }
    void TearDown() override { SecTrustSetExtraAnchors({}); }
    const sandbox::TestCertificates& certs = sandbox::TestCertificates::shared();
};

}  // namespace

TEST_F(SecTrustTest, EvaluationFollowsAnchorsHostAndValidity) {
    auto ca = loadPEM(certs.caCertFile);
    ASSERT_TRUE(ca);
    struct Case {
        const char* name;
        std::string cert;
        SecPolicyRef policy;
        bool extraAnchor;
        bool trusted;
    } cases[] = {
        {"valid by IP", certs.serverCertFile, SecPolicyCreateSSL(true, "127.0.0.1"), true, true},
        {"valid by name", certs.serverCertFile, SecPolicyCreateSSL(true, "localhost"), true, true},
        {"unknown CA", certs.serverCertFile, SecPolicyCreateSSL(true, "127.0.0.1"), false, false},
        {"other host", certs.serverCertFile, SecPolicyCreateSSL(true, "example.com"), true, false},
        {"wrong host", certs.wrongHostCertFile, SecPolicyCreateSSL(true, "127.0.0.1"), true, false},
        {"wrong host, basic policy", certs.wrongHostCertFile, SecPolicyCreateBasicX509(), true, true},
        {"no host checked", certs.wrongHostCertFile, SecPolicyCreateSSL(true, ""), true, true},
        {"self-signed", certs.selfSignedCertFile, SecPolicyCreateSSL(true, "127.0.0.1"), true, false},
        {"expired", certs.expiredCertFile, SecPolicyCreateSSL(true, "127.0.0.1"), true, false},
    };
    for (auto& c : cases) {
        // Set for every case, since the call replaces the whole set: "unknown CA" has to lose the
        // CA that the two cases before it installed.
        SecTrustSetExtraAnchors(c.extraAnchor ? std::vector<SecCertificateRef>{ca} : std::vector<SecCertificateRef>{});
        auto trust = trustFor(c.cert, c.policy);
        SecTrustResultType result = kSecTrustResultInvalid;
        EXPECT_EQ(SecTrustEvaluate(trust, &result), errSecSuccess) << c.name;
        // The status says only that the evaluation ran, so it is errSecSuccess for refused
        // certificates too; the verdict is in the result. A trusted chain gives Unspecified here,
        // not Proceed.
        EXPECT_EQ(result, c.trusted ? kSecTrustResultUnspecified : kSecTrustResultRecoverableTrustFailure) << c.name;
        Value error;
        EXPECT_EQ(SecTrustEvaluateWithError(trust, &error), c.trusted) << c.name;
        // The error value has to agree with the verdict both ways: nil for a trusted chain, set
        // for a refused one.
        EXPECT_EQ(error.isNil(), c.trusted) << c.name << " " << error.description();
    }
}

// The shared store is read in the background while evaluations already run,
// and a change of the extra anchors afterwards still counts.
TEST_F(SecTrustTest, AnchorsLoadedInTheBackgroundServeEvaluationsAndFollowChanges) {
    SecTrustSetExtraAnchors({loadPEM(certs.caCertFile)});
    SecTrustLoadAnchorsInBackground();
    // The threads only count refusals, and the expectation is made once after the join. Three
    // threads with five evaluations each give 15 chances to meet the store before, during or after
    // the background load.
    std::atomic<int> refused{0};
    std::vector<std::thread> evaluators;
    for (int i = 0; i < 3; ++i)
        evaluators.emplace_back([&] {
            for (int n = 0; n < 5; ++n)
                if (!SecTrustEvaluateWithError(trustFor(certs.serverCertFile, SecPolicyCreateSSL(true, "127.0.0.1")),
                                               nullptr))
                    ++refused;
        });
    for (auto& t : evaluators) t.join();
    EXPECT_EQ(refused.load(), 0);

    // The same steps with no extra anchors: the CA from the first load must be gone, even though a
    // background load is under way again.
    SecTrustSetExtraAnchors({});
    SecTrustLoadAnchorsInBackground();
    EXPECT_FALSE(
        SecTrustEvaluateWithError(trustFor(certs.serverCertFile, SecPolicyCreateSSL(true, "127.0.0.1")), nullptr));
}

TEST_F(SecTrustTest, OwnAnchorsReplaceTheDefaultSetUntilWidened) {
    auto trust = trustFor(certs.selfSignedCertFile, SecPolicyCreateSSL(true, "127.0.0.1"));
    // No extra anchors are set yet, so the self-signed certificate has nothing to chain to and is
    // refused before it is pinned.
    EXPECT_FALSE(SecTrustEvaluateWithError(trust, nullptr));
    // Pinning a certificate: the self-signed one as the only anchor.
    ASSERT_EQ(SecTrustSetAnchorCertificates(trust, {loadPEM(certs.selfSignedCertFile)}), errSecSuccess);
    EXPECT_TRUE(SecTrustEvaluateWithError(trust, nullptr));

    auto server = trustFor(certs.serverCertFile, SecPolicyCreateSSL(true, "127.0.0.1"));
    SecTrustSetExtraAnchors({loadPEM(certs.caCertFile)});
    EXPECT_TRUE(SecTrustEvaluateWithError(server, nullptr));
    // Setting own anchors also narrows the trust to them, without a call to
    // SecTrustSetAnchorCertificatesOnly(). Passing false to that call later brings the extra
    // anchors back in, and with them the test CA.
    SecTrustSetAnchorCertificates(server, {loadPEM(certs.selfSignedCertFile)});
    EXPECT_FALSE(SecTrustEvaluateWithError(server, nullptr));  // the CA is no longer an anchor
    SecTrustSetAnchorCertificatesOnly(server, false);
    EXPECT_TRUE(SecTrustEvaluateWithError(server, nullptr));
}

TEST_F(SecTrustTest, ChainAndPublicKeyAreExposed) {
    auto leaf = loadPEM(certs.serverCertFile);
    auto ca = loadPEM(certs.caCertFile);
    SecTrustRef trust;
    ASSERT_EQ(SecTrustCreateWithCertificates({leaf, ca}, {SecPolicyCreateBasicX509()}, &trust), errSecSuccess);
    EXPECT_EQ(SecTrustGetCertificateCount(trust), 2);
    // Index 5 of a chain of two gives nullptr instead of reading past the end.
    EXPECT_EQ(SecTrustGetCertificateAtIndex(trust, 5), nullptr);
    auto chain = SecTrustCopyCertificateChainData(trust);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_TRUE(chain[0].isEqual(SecCertificateCopyData(leaf)));
    // The DER round-trips.
    auto again = SecCertificateCreateWithData(chain[1]);
    ASSERT_TRUE(again);
    EXPECT_EQ(SecCertificateCopySubjectSummary(again), "Sandbox Test CA");
    Value key = SecTrustCopyPublicKeyData(trust);
    EXPECT_TRUE(key.isData());
    EXPECT_TRUE(key.isEqual(SecCertificateCopyPublicKeyData(leaf)));
    // The CA's key differs from the leaf's, so this catches an accessor that takes the key from
    // the wrong end of the chain.
    EXPECT_FALSE(key.isEqual(SecCertificateCopyPublicKeyData(ca)));
}

TEST_F(SecTrustTest, BadInputIsRefused) {
    Bytes der = SecCertificateCopyData(loadPEM(certs.caCertFile)).bytes();
    // Half of the encoding keeps a valid start but lacks the bytes its length field announces.
    Bytes truncated(der.begin(), der.begin() + static_cast<long>(der.size() / 2));
    Bytes trailing = der;
    // One byte after a complete certificate: a parser that stops at the end of the certificate
    // would accept it, so the creator has to check that all input was used.
    trailing.push_back(0);
    EXPECT_EQ(SecCertificateCreateWithBytes({}), nullptr);
    EXPECT_EQ(SecCertificateCreateWithBytes(truncated), nullptr);
    EXPECT_EQ(SecCertificateCreateWithBytes(trailing), nullptr);
    EXPECT_EQ(SecCertificateCreateWithData(Value("not data")), nullptr);
    EXPECT_TRUE(SecCertificatesCreateWithPEM("garbage").empty());
    SecTrustRef trust;
    EXPECT_EQ(SecTrustCreateWithCertificates({}, {}, &trust), errSecParam);
    // A null entry is refused when the trust is created, so evaluation does not meet one in the
    // chain.
    EXPECT_EQ(SecTrustCreateWithCertificates({nullptr}, {}, &trust), errSecParam);
    SecTrustResultType result;
    EXPECT_EQ(SecTrustEvaluate(nullptr, &result), errSecParam);
    EXPECT_FALSE(SecTrustEvaluateWithError(nullptr, nullptr));
    EXPECT_FALSE(SecTrustSetExtraAnchorsFromPEMFile("/nonexistent.pem"));
}

TEST_F(SecTrustTest, AnAnchorsFileIsReadOnlyUpToItsLimit) {
    // The test CA after a runaway amount of padding: the file is refused, not
    // read whole; the CA alone is taken.
    const std::string pem = certs.caCertPEM();
    // mkdtemp() writes the chosen name over the six X characters, so it needs the string's own
    // writable buffer, and folder holds the real path afterwards.
    std::string folder = (std::filesystem::temp_directory_path() / "anchors-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(folder.data()));
    std::ofstream(folder + "/plain.pem") << pem;
    {
        // The scope closes the stream, so the padding and the CA are on disk before the file is
        // read below.
        std::ofstream big(folder + "/big.pem");
        // The padding alone fills the limit of 4 << 20, or 4194304 bytes, so the CA starts just
        // past it and the file exceeds the limit by the length of the PEM text.
        big << std::string(kSecTrustMaxAnchorsFileBytes, '\n') << pem;
    }
    LogCapture log;
    EXPECT_FALSE(SecTrustSetExtraAnchorsFromPEMFile(folder + "/big.pem"));
    EXPECT_TRUE(log.contains("big.pem is larger than"));
    EXPECT_TRUE(SecTrustSetExtraAnchorsFromPEMFile(folder + "/plain.pem"));
    std::filesystem::remove_all(folder);
}

// A session delegate's queue may still be evaluating trusts while the process
// exits; the exit must not pull the crypto library from under it.
TEST_F(SecTrustTest, EvaluationsStillRunningAtExitLeaveTheExitClean) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an exit under running threads is checked by the plain and address-sanitizer runs";
#endif
    // The threadsafe style starts the test program afresh for the child, so the child does not
    // begin as a fork of a process in which other threads may hold locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The outcome depends on where the threads are when the exit begins, so one clean round would
    // prove little.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EXIT(
            {
                SecTrustSetExtraAnchors({loadPEM(certs.caCertFile)});
                static std::atomic<int> evaluated{0};
                for (int i = 0; i < 4; ++i)
                    std::thread([cert = certs.serverCertFile] {
                        // Each thread makes its own trust, because a trust object may be used by
                        // one thread at a time; what they share is the anchors and the crypto
                        // library.
                        auto trust = trustFor(cert, SecPolicyCreateSSL(true, "127.0.0.1"));
                        // Runs without end in a detached thread. The main thread waits for 200
                        // evaluations over all four threads, so they are well under way when
                        // std::exit() starts its cleanup.
                        for (;;) {
                            SecTrustEvaluateWithError(trust, nullptr);
                            evaluated.fetch_add(1);
                        }
                    }).detach();
                while (evaluated.load() < 200) std::this_thread::yield();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << "round " << round;
    }
}

namespace {

// Sets an environment variable for a scope, restoring it after.
class ScopedEnv {
public:
    // An empty value removes the variable instead of setting it to an empty text, which is how a
    // case below says that no file is named. The name is kept as a pointer and must outlive the
    // object.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value.empty()) unsetenv(name);
        else setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // The optional tells a variable that was unset from one that was set to an empty text, and
        // each is put back as it was.
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The subject-hash name the system's certificate folder files a CA under.
std::string hashedName(const std::string& pemFile) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(pemFile.c_str(), "r"), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    char name[16];
    // Eight hex digits, a dot, a zero and the terminator take 11 of the 16 bytes. The suffix 0 is
    // the first slot for a hash; a second CA with the same hash would need 1.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert.get()));
    return name;
}

}  // namespace

// The system's anchors come from the hashed certificate folder, looked up as
// chains name them, and from the bundle file only where there is no such
// folder or the environment names a file.
TEST_F(SecTrustTest, SystemAnchorsComeFromTheHashedFolderOrElseTheBundle) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("sectrust-anchors-" + std::to_string(getpid()));
    fs::create_directories(root / "hashed");
    fs::create_directories(root / "plain");
    fs::create_directories(root / "empty");
    fs::copy_file(certs.caCertFile, root / "hashed" / hashedName(certs.caCertFile));
    fs::copy_file(certs.caCertFile, root / "plain" / "demo-ca.pem");  // no hash name: never looked up
    struct Case {
        const char* name;
        std::string dir;
        std::string file;
        bool trusted;
    } cases[] = {
        {"CA in the hashed folder", (root / "hashed").string(), "", true},
        {"CA in a folder without hash names, no file", (root / "plain").string(), (root / "none.pem").string(), false},
        {"no hashed folder: the bundle", (root / "empty").string(), certs.caCertFile, true},
        {"hashed folder without the CA, bundle named", (root / "hashed-none").string(), certs.caCertFile, true},
        {"hashed folder without the CA, nothing named", (root / "hashed-none").string(), "", false},
        {"no hashed folder, nothing named: the system's bundle", (root / "plain").string(), "", false},
    };
    fs::create_directories(root / "hashed-none");
    // Puts a hashed name in the folder without the CA. The folder then counts as hashed, so with
    // no file named the CA is not found, while a file named in the environment is still read
    // beside it.
    fs::copy_file(certs.serverCertFile, root / "hashed-none" / hashedName(certs.serverCertFile));
    for (auto& c : cases) {
        ScopedEnv dir(X509_get_default_cert_dir_env(), c.dir);
        ScopedEnv file(X509_get_default_cert_file_env(), c.file);
        SecTrustSetExtraAnchors({});  // builds the shared store again, from these paths
        EXPECT_EQ(
            SecTrustEvaluateWithError(trustFor(certs.serverCertFile, SecPolicyCreateSSL(true, "127.0.0.1")), nullptr),
            c.trusted)
            << c.name;
    }
    // Both variables are restored by now, so this drops the store that was built from the
    // temporary paths before those paths are removed.
    SecTrustSetExtraAnchors({});
    fs::remove_all(root);
}
