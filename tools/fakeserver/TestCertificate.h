#pragma once
// Certificates made at run time for the local TLS servers: self-signed ones, and a
// certificate authority with leaves it signs (a client that trusts the authority's file
// accepts the leaf).
#include <memory>
#include <string>

#include "platform/security/Digest.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace xrtest {

class TestCertificate {
public:
    // A fresh P-256 key and a certificate valid for a day, naming 127.0.0.1 and localhost.
    static TestCertificate generate(const std::string& commonName = "127.0.0.1");
    // A certificate authority (CA:TRUE, signs certificates), valid for a day.
    static TestCertificate generateAuthority(const std::string& commonName = "xr fake server CA");
    // A leaf for 127.0.0.1 and localhost signed by the authority.
    static TestCertificate generateSignedBy(const TestCertificate& authority,
                                            const std::string& commonName = "127.0.0.1");

    X509* x509() const { return cert_.get(); }
    EVP_PKEY* key() const { return key_.get(); }

    const sec::Bytes& der() const { return der_; }
    std::string pem() const;
    // Digests of the DER bytes, as a client pins them.
    sec::Bytes sha1() const { return sec::sha1(der_); }
    sec::Bytes sha256() const { return sec::sha256(der_); }

private:
    static TestCertificate make(const std::string& commonName, const TestCertificate* issuer, bool authority);
    std::shared_ptr<X509> cert_;
    std::shared_ptr<EVP_PKEY> key_;
    sec::Bytes der_;
};

}  // namespace xrtest
