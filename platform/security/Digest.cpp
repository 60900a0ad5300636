/*
 * Computes digests and HMACs through OpenSSL and turns bytes into hexadecimal text and back. The
 * named hashes all go through digest, and their hex forms pass that result to toHex. A failed hash
 * or HMAC is reported as an empty byte vector, so the hex forms then give an empty string.
 */
#include "platform/security/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace sec {

namespace {

Bytes digest(const EVP_MD* md, ByteView data) {
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    // EVP_Digest only fails on allocation failure; an empty result tells the caller.
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1) {
        return {};
    }
    out.resize(length);
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Outside the range of digits, 0 to 15, so fromHex can test for it by sign.
    return -1;
}

}  // namespace

std::string toHex(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.resize(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // High half first: 0xAF becomes "af".
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return out;
}

std::optional<Bytes> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    // Empty text is valid and gives an empty vector, not an empty optional.
    Bytes out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = hexValue(hex[2 * i]);
        int lo = hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "4f" gives 4 << 4 | 15, which is 79.
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

Bytes sha1(ByteView data) { return digest(EVP_sha1(), data); }
Bytes sha256(ByteView data) { return digest(EVP_sha256(), data); }
Bytes md5(ByteView data) { return digest(EVP_md5(), data); }

std::string sha1Hex(ByteView data) { return toHex(sha1(data)); }
std::string sha256Hex(ByteView data) { return toHex(sha256(data)); }
std::string md5Hex(ByteView data) { return toHex(md5(data)); }

Bytes hmacSha256(ByteView key, ByteView message) {
    Bytes out(kSha256Length);
    unsigned int length = 0;
    // HMAC() takes a null key pointer as "no key"; an empty key must still hash as empty.
    static const std::uint8_t kEmpty = 0;
    const void* keyData = key.empty() ? &kEmpty : key.data();
    if (HMAC(EVP_sha256(), keyData, static_cast<int>(key.size()), message.data(), message.size(),
             out.data(), &length) == nullptr) {
        return {};
    }
    out.resize(length);
    return out;
}

bool constantTimeEqual(ByteView a, ByteView b) {
    // Lengths are compared directly; the constant-time comparison covers the contents of strings
    // of equal length.
    if (a.size() != b.size()) return false;
    // Two empty views are equal, and their data pointers, which may be null, are not passed on.
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace sec
