/*
 * Builds short-lived X.509 certificates in memory with OpenSSL. The public factories differ only
 * in the issuer and authority flag they hand to make(), which creates a key, fills in the
 * certificate, signs it and keeps its DER bytes. A failed check() throws, and the shared pointers
 * then free the key and certificate made so far.
 */
#include "tools/fakeserver/TestCertificate.h"

#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace xrtest {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

}  // namespace

TestCertificate TestCertificate::generate(const std::string& commonName) { return make(commonName, nullptr, false); }

TestCertificate TestCertificate::generateAuthority(const std::string& commonName) {
    return make(commonName, nullptr, true);
}

TestCertificate TestCertificate::generateSignedBy(const TestCertificate& authority, const std::string& commonName) {
    return make(commonName, &authority, false);
}

// A null issuer means self-signed. Otherwise the issuer must already hold its certificate and key,
// since its name and signature go into the new one.
TestCertificate TestCertificate::make(const std::string& commonName, const TestCertificate* issuer, bool authority) {
    TestCertificate out;
    out.key_.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(out.key_ != nullptr, "key generation failed");
    out.cert_.reset(X509_new(), X509_free);
    X509* cert = out.cert_.get();
    check(cert != nullptr, "X509_new failed");

    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    check(X509_set_version(cert, 2) == 1, "version");
    // A random positive serial, so two certificates never look like one to a client's cache.
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "random serial");
    // Clearing the top bit (0xff becomes 0x7f) lets the DER integer fit in 16 bytes without a
    // leading zero.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    check(X509_set_pubkey(cert, out.key_.get()) == 1, "public key");

    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // A self-signed certificate copies its own subject here, so the name must be set first.
    X509* issuerCert = issuer ? issuer->x509() : cert;
    check(X509_set_issuer_name(cert, X509_get_subject_name(issuerCert)) == 1, "issuer");

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuerCert, cert, nullptr, nullptr, 0);
    auto addExtension = [&](int nid, const char* value) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        check(ext != nullptr, "extension");
        // X509_add_ext stores a copy, so the extension is still ours to free.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    };
    if (authority) {
        addExtension(NID_basic_constraints, "critical,CA:TRUE");
        addExtension(NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(NID_subject_key_identifier, "hash");
    } else {
        addExtension(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        if (issuer) {
            addExtension(NID_basic_constraints, "CA:FALSE");
            addExtension(NID_ext_key_usage, "serverAuth");
        }
    }

    // Signing comes last because the signature covers every field set above.
    check(X509_sign(cert, issuer ? issuer->key() : out.key_.get(), EVP_sha256()) > 0, "signing failed");

    // The first call only measures; the second writes and advances p, not the vector's own
    // pointer.
    int length = i2d_X509(cert, nullptr);
    check(length > 0, "DER encoding");
    out.der_.resize(static_cast<std::size_t>(length));
    unsigned char* p = out.der_.data();
    i2d_X509(cert, &p);
    return out;
}

std::string TestCertificate::pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert_.get());
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied before BIO_free.
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

}  // namespace xrtest
