// TestCertificates: a throw-away certificate authority made at test time, so
// that no private key is ever committed.
//
// One set per process tree, made on first use in a fresh temporary folder,
// which the process that made it removes at exit; the processes it starts
// afterwards (death tests, servers run as children) use the same set, so a
// child that dies leaves nothing behind. The set: a CA; a server certificate for 127.0.0.1 and localhost (subject
// alternative names IP and DNS) signed by the CA; a CA-signed certificate for
// a host that is not this one; a self-signed certificate for 127.0.0.1. Keys
// are P-256, files PEM. Trust code is pointed at `caCertFile` explicitly.
//
// Thread safety: shared() may be called from any thread; the set is immutable.
#pragma once

#include <string>

namespace sandbox {

struct TestCertificates {
    bool ok = false;  // false when generation failed (then every path is "")
    std::string folder;
    std::string caCertFile;
    std::string serverCertFile;  // CN 127.0.0.1, SAN IP:127.0.0.1, DNS:localhost
    std::string serverKeyFile;
    std::string wrongHostCertFile;  // signed by the CA for "wrong.host.invalid" only
    std::string wrongHostKeyFile;
    std::string selfSignedCertFile;  // names 127.0.0.1 but signed by itself
    std::string selfSignedKeyFile;
    std::string expiredCertFile;  // CA-signed for 127.0.0.1, validity ended a day ago
    std::string expiredKeyFile;

    std::string caCertPEM() const;  // contents of caCertFile

    static const TestCertificates& shared();
    // Makes a new set in `folder` (created when missing).
    static TestCertificates generate(const std::string& folder);
};

}  // namespace sandbox
