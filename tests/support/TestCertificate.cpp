/*
 * Builds a self-signed X.509 certificate for a TLS server on this machine and hands it out as PEM
 * text. Generation makes the key first, fills in the certificate's fields, signs them last, then
 * stores the DER bytes beside the key and certificate. A step that goes through check() throws
 * std::runtime_error when it fails, so the caller gets no half-made certificate from it.
 */
#include "tests/support/TestCertificate.h"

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

TestCertificate TestCertificate::generate(const std::string& commonName) {
    TestCertificate out;
    out.key_.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(out.key_ != nullptr, "key generation failed");
    out.cert_.reset(X509_new(), X509_free);
    X509* cert = out.cert_.get();
    check(cert != nullptr, "X509_new failed");

    // The field counts from zero, so 2 means X.509 version 3, the one that allows the extension
    // added below.
    check(X509_set_version(cert, 2) == 1, "version");
    // A random positive serial, so two certificates never look like one to a client's cache.
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "random serial");
    // With the top bit clear, the DER integer needs no leading zero byte and stays within 16
    // bytes.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Valid from an hour ago until a day ahead, so a peer whose clock runs slightly behind still
    // accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    check(X509_set_pubkey(cert, out.key_.get()) == 1, "public key");

    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Issuer equals subject, as self-signing requires; the common name must already be in place,
    // because the name is copied here.
    check(X509_set_issuer_name(cert, name) == 1, "issuer");

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    check(san != nullptr, "subject alternative name");
    X509_add_ext(cert, san, -1);
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(san);

    // The signature covers every field above; a change after this line would invalidate it.
    check(X509_sign(cert, out.key_.get(), EVP_sha256()) > 0, "signing failed");

    int length = i2d_X509(cert, nullptr);
    check(length > 0, "DER encoding");
    out.der_.resize(static_cast<std::size_t>(length));
    // The first i2d_X509 call only measured. The second advances the pointer it is given, hence a
    // separate p.
    unsigned char* p = out.der_.data();
    i2d_X509(cert, &p);
    return out;
}

std::string TestCertificate::pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert_.get());
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied before the BIO is freed.
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

}  // namespace xrtest
