#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace zavro::testing {

using X509Pointer = std::shared_ptr<X509>;
using KeyPointer = std::shared_ptr<EVP_PKEY>;

// A server's certificate and key, issued for real host names.
struct ServerIdentity {
    X509Pointer certificate;
    KeyPointer privateKey;
};

// A certificate authority made when a test runs (P-256 keys, valid from an
// hour ago for a week). Sessions trust it only through the loopback guard.
class TestCertificateAuthority {
  public:
    explicit TestCertificateAuthority(const std::string& commonName);

    // The authority that ScopedLoopbackHosts trusts.
    static const TestCertificateAuthority& shared();

    std::string certificatePEM() const;

    // A server certificate whose subject alternative names are the given
    // DNS names.
    ServerIdentity issue(const std::vector<std::string>& hostNames) const;

  private:
    X509Pointer certificate_;
    KeyPointer privateKey_;
};

}  // namespace zavro::testing
