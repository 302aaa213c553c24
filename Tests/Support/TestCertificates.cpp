#include "Tests/Support/TestCertificates.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace zavro::testing {

namespace {

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPointer makeKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    require(key != nullptr, "key generation");
    return KeyPointer(key, EVP_PKEY_free);
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    require(added, "adding an extension");
}

// A certificate for `key` named `commonName`; `issuer` null makes it
// self-signed.
X509Pointer makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer) {
    X509Pointer certificate(X509_new(), X509_free);
    require(certificate != nullptr, "certificate");
    X509* cert = certificate.get();
    require(X509_set_version(cert, X509_VERSION_3) == 1, "version");

    BIGNUM* serial = BN_new();
    require(serial != nullptr && BN_rand(serial, 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1,
            "serial");
    const bool serialSet = BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert)) != nullptr;
    BN_free(serial);
    require(serialSet, "serial");

    require(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "validity");
    require(X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600) != nullptr, "validity");
    X509_NAME* name = X509_get_subject_name(cert);
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                       -1, -1, 0) == 1,
            "subject");
    require(
        X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1,
        "issuer");
    require(X509_set_pubkey(cert, key) == 1, "public key");
    return certificate;
}

void sign(X509* certificate, EVP_PKEY* key) {
    require(X509_sign(certificate, key, EVP_sha256()) > 0, "signature");
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName)
    : privateKey_(makeKey()) {
    certificate_ = makeCertificate(commonName, privateKey_.get(), nullptr);
    X509* cert = certificate_.get();
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    sign(cert, privateKey_.get());
}

const TestCertificateAuthority& TestCertificateAuthority::shared() {
    static const TestCertificateAuthority authority("Zavro Test Authority");
    return authority;
}

std::string TestCertificateAuthority::certificatePEM() const {
    BIO* bio = BIO_new(BIO_s_mem());
    require(bio != nullptr && PEM_write_bio_X509(bio, certificate_.get()) == 1, "PEM");
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(bio, &bytes);
    std::string pem(bytes, std::size_t(length));
    BIO_free(bio);
    return pem;
}

ServerIdentity TestCertificateAuthority::issue(const std::vector<std::string>& hostNames) const {
    require(!hostNames.empty(), "a server certificate needs a host name");
    KeyPointer key = makeKey();
    X509Pointer certificate = makeCertificate(hostNames.front(), key.get(), certificate_.get());
    X509* cert = certificate.get();
    std::string names;
    for (const auto& host : hostNames) names += (names.empty() ? "DNS:" : ",DNS:") + host;
    addExtension(cert, certificate_.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, certificate_.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert, certificate_.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert, certificate_.get(), NID_subject_key_identifier, "hash");
    addExtension(cert, certificate_.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(cert, certificate_.get(), NID_subject_alt_name, names.c_str());
    sign(cert, privateKey_.get());
    return ServerIdentity{std::move(certificate), std::move(key)};
}

}  // namespace zavro::testing
