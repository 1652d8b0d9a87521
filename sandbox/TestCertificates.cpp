/*
 * Makes a set of certificates with OpenSSL and shares it between a process and the children it
 * starts. generate() creates a CA, signs the leaves through makeCert() and writes PEM files.
 * shared() does its work once per process: it first tries the folder named in the environment
 * through inherited(), and otherwise generates into a new temporary folder. The marker file and
 * the variable are set only after generation succeeded, and the process id kept beside the set
 * decides who deletes the folder at exit.
 */
#include "sandbox/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <unistd.h>

namespace sandbox {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr makeKey() { return KeyPtr(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

// Takes the value in OpenSSL's configuration syntax. The context names issuer and subject because
// the key identifier extensions are worked out from those certificates, so `cert` must have its
// public key before this is called.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    // X509_add_ext stores a copy (-1 appends it), so the local extension is freed either way.
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// generate() fills this by position, so reordering the fields changes the certificates without a
// compile error where the types still fit.
struct CertProfile {
    std::string commonName;
    std::string subjectAltNames;  // "" for none
    bool isCA = false;
    // Starting an hour in the past keeps a new certificate valid for a clock that runs slightly
    // behind.
    long notBeforeOffset = -3600;  // seconds from now
    long notAfterOffset = 86400L * 30;
};

// Signs with `issuerKey` under `issuer`; a null issuer makes it self-signed.
CertPtr makeCert(const CertProfile& profile, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    // Starts at the low 24 bits of the clock and counts up, so certificates made by one process
    // get different serials, even from several threads.
    static std::atomic<long> serial{static_cast<long>(std::time(nullptr)) & 0xffffff};
    CertPtr cert(X509_new(), &X509_free);
    if (!cert) return cert;
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), profile.notBeforeOffset);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), profile.notAfterOffset);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Sandbox Test"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(profile.commonName.c_str()), -1, -1, 0);
    // For a self-signed certificate the issuer name is copied from its own subject, so the subject
    // entries have to be filled in before this point.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = true;
    if (profile.isCA) {
        ok &= addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        ok &= addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok &= addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        ok &= addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        ok &= addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    ok &= addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // This identifier is taken from the issuer's subject key identifier, which the CA received
    // from the line above in its own makeCert() call. "always" turns a missing one into an error.
    if (issuer) ok &= addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (!profile.subjectAltNames.empty())
        ok &= addExtension(cert.get(), signer, NID_subject_alt_name, profile.subjectAltNames.c_str());
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature length, so zero or less means failure.
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return CertPtr(nullptr, &X509_free);
    return cert;
}

bool writeCert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = PEM_write_X509(f, cert) == 1;
    std::fclose(f);
    return ok;
}

bool writeKey(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    // Replacing the mode gives 0600 whatever the umask allowed; the test checks that group and
    // others have no access.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    return ok;
}

// Names the set a process made for the processes it starts (death tests run
// the binary again; servers run as children), which use it and leave it to
// their parent: a child that dies never leaves a set of its own behind.
constexpr const char* kInheritedVariable = "SANDBOX_TEST_CERTIFICATES";
// Written after the other files, so its presence tells a child that the set is whole.
constexpr const char* kCompleteMarker = "complete";

// Never destroyed (threads still running at exit may read it); its folder
// goes at exit.
struct SharedSet {
    TestCertificates certs;
    // Stays 0 for an inherited set. No running process gets 0 from getpid(), so the exit handler
    // then removes nothing.
    pid_t owner = 0;  // the process that made the folder and removes it
};

SharedSet& sharedSet() {
    static SharedSet* const set = new SharedSet;
    return *set;
}

// A forked child carries this handler and a copy of the set, but its process id differs from
// `owner`, so its exit leaves the parent's folder alone.
void removeOwnFolderAtExit() {
    const SharedSet& set = sharedSet();
    std::error_code ec;
    if (set.owner == ::getpid() && !set.certs.folder.empty()) std::filesystem::remove_all(set.certs.folder, ec);
}

// The set in `folder` as generate() writes it; not ok unless it is complete.
TestCertificates inherited(const std::string& folder) {
    TestCertificates out;
    std::error_code ec;
    // Only the marker is looked at, not each file. With the error_code overload a folder that is
    // gone counts as incomplete instead of throwing.
    if (!std::filesystem::is_regular_file(folder + "/" + kCompleteMarker, ec)) return out;
    auto file = [&](const char* name) { return folder + "/" + name; };
    out.folder = folder;
    // These names must stay in step with generate(), which builds them from its stems: "server"
    // gives server.pem and server.key.
    out.caCertFile = file("ca.pem");
    out.serverCertFile = file("server.pem");
    out.serverKeyFile = file("server.key");
    out.wrongHostCertFile = file("wronghost.pem");
    out.wrongHostKeyFile = file("wronghost.key");
    out.selfSignedCertFile = file("selfsigned.pem");
    out.selfSignedKeyFile = file("selfsigned.key");
    out.expiredCertFile = file("expired.pem");
    out.expiredKeyFile = file("expired.key");
    out.ok = true;
    return out;
}

}  // namespace

// Reads the file anew on each call; one that cannot be opened gives an empty string.
std::string TestCertificates::caCertPEM() const {
    std::ifstream in(caCertFile);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TestCertificates TestCertificates::generate(const std::string& folder) {
    TestCertificates out;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto caKey = makeKey();
    if (!caKey) return out;
    // The CA's private key lives only in this call and is not written out, so nothing more can be
    // signed under this CA afterwards.
    auto ca = makeCert({"Sandbox Test CA", "", true}, caKey.get(), nullptr, nullptr);
    if (!ca) return out;

    struct Leaf {
        std::string stem;
        CertProfile profile;
        bool selfSigned;
        // Points at a member of `out`, which is filled in once both files of the leaf are written.
        std::string* certPath;
        std::string* keyPath;
    };
    // The expired leaf is valid from ten days ago to one day ago (-86400 * 10 and -86400 seconds);
    // the others use the default period.
    Leaf leaves[] = {
        {"server", {"127.0.0.1", "IP:127.0.0.1,DNS:localhost"}, false, &out.serverCertFile, &out.serverKeyFile},
        {"wronghost",
         {"wrong.host.invalid", "DNS:wrong.host.invalid"},
         false,
         &out.wrongHostCertFile,
         &out.wrongHostKeyFile},
        {"selfsigned",
         {"127.0.0.1", "IP:127.0.0.1,DNS:localhost"},
         true,
         &out.selfSignedCertFile,
         &out.selfSignedKeyFile},
        {"expired",
         {"127.0.0.1", "IP:127.0.0.1,DNS:localhost", false, -86400L * 10, -86400L},
         false,
         &out.expiredCertFile,
         &out.expiredKeyFile},
    };
    std::string caPath = folder + "/ca.pem";
    if (!writeCert(caPath, ca.get())) return out;
    for (auto& leaf : leaves) {
        auto key = makeKey();
        // Returns a fresh value because `out` may already hold the paths of earlier leaves, and a
        // failed set must show none.
        if (!key) return TestCertificates{};
        auto cert = leaf.selfSigned ? makeCert(leaf.profile, key.get(), nullptr, nullptr)
                                    : makeCert(leaf.profile, key.get(), ca.get(), caKey.get());
        std::string certPath = folder + "/" + leaf.stem + ".pem";
        std::string keyPath = folder + "/" + leaf.stem + ".key";
        if (!cert || !writeCert(certPath, cert.get()) || !writeKey(keyPath, key.get())) return TestCertificates{};
        *leaf.certPath = certPath;
        *leaf.keyPath = keyPath;
    }
    out.folder = folder;
    out.caCertFile = caPath;
    out.ok = true;
    return out;
}

const TestCertificates& TestCertificates::shared() {
    static SharedSet& set = sharedSet();
    // As a static initialiser this registers the handler once, however often shared() is called.
    static const bool registered = std::atexit(removeOwnFolderAtExit) == 0;
    (void)registered;
    static std::once_flag once;
    std::call_once(once, [] {
        // A variable that names an incomplete or deleted folder is no error: the process goes on
        // to make its own set.
        if (const char* folder = std::getenv(kInheritedVariable); folder && *folder) {
            set.certs = inherited(folder);
            if (set.certs.ok) return;
        }
        auto base = std::filesystem::temp_directory_path() / "sandbox-certs-XXXXXX";
        std::string pattern = base.string();
        // mkdtemp replaces the X characters inside `pattern`, which from then on is the real
        // folder name.
        if (::mkdtemp(pattern.data())) {
            set.owner = ::getpid();
            set.certs = generate(pattern);
        }
        if (!set.certs.ok) {
            std::error_code ec;
            // A failed set has an empty `folder`, so the exit handler would skip it; partly
            // written files are removed here.
            std::filesystem::remove_all(pattern, ec);
            return;
        }
        // The temporary stream closes at the end of this statement, so the marker is written
        // before the variable announces the folder to later children.
        std::ofstream(pattern + "/" + kCompleteMarker) << "1";
        ::setenv(kInheritedVariable, pattern.c_str(), 1);
    });
    return set.certs;
}

}  // namespace sandbox
