/*
 * Wraps OpenSSL's AES and random generator and converts between bytes and Base64 text. The
 * functions keep no state between calls, and those that can fail return an empty optional, which
 * differs from a successful result of zero bytes. Encoding and decoding share one alphabet, from
 * which the decode table is built at compile time.
 */
#include "platform/security/Cipher.h"

#include <algorithm>
#include <array>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace sec {

namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

const EVP_CIPHER* ecbCipherForKey(std::size_t keyLength) {
    switch (keyLength) {
        case 16: return EVP_aes_128_ecb();
        case 24: return EVP_aes_192_ecb();
        case 32: return EVP_aes_256_ecb();
        default: return nullptr;
    }
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One entry per ASCII code; codes outside the alphabet give 0.
constexpr std::array<std::uint8_t, 128> makeDecodeTable() {
    std::array<std::uint8_t, 128> table{};
    // Stops at 64 to leave out the string's terminating null. 'A' is also 0, so a lookup cannot
    // tell it from a character outside the alphabet.
    for (std::uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    return table;
}
constexpr auto kDecodeTable = makeDecodeTable();

}  // namespace

std::optional<Bytes> aesEcbZeroFilled(CryptOperation operation, ByteView data, ByteView key) {
    const EVP_CIPHER* cipher = ecbCipherForKey(key.size());
    if (cipher == nullptr) return std::nullopt;

    // Rounds up to whole blocks: 17 bytes give 32, while 16 stay 16 and 0 stays 0.
    std::size_t n = (data.size() + 15) & ~static_cast<std::size_t>(15);
    Bytes work(n, 0);
    std::copy(data.begin(), data.end(), work.begin());
    // No data gives an empty result without calling the cipher, but only after the key length was
    // accepted.
    if (n == 0) return work;

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    int encrypt = operation == CryptOperation::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr, encrypt) != 1) {
        return std::nullopt;
    }
    // With OpenSSL's default padding, encryption would append a further block and decryption would
    // check and strip one, so the output would no longer be n bytes.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // EVP_CipherUpdate may need room for up to one block beyond its input.
    Bytes out(n + 16);
    int moved = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &moved, work.data(), static_cast<int>(n)) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + moved, &tail) != 1) {
        return std::nullopt;
    }
    if (static_cast<std::size_t>(moved + tail) != n) return std::nullopt;
    out.resize(n);
    return out;
}

std::string base64Encode(ByteView data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Packs three bytes into 24 bits and reads them as four groups of six: "Man" is 0x4D616E,
        // giving 19, 22, 5, 46 and so "TWFu".
        std::uint32_t v = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    std::size_t rest = data.size() - i;
    // One left-over byte gives two characters and "==", two give three and "=": "M" becomes "TQ=="
    // and "Ma" becomes "TWE=".
    if (rest > 0) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (rest == 2) v |= std::uint32_t(data[i + 1]) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Keeps every later index within the 128 entries of the decode table.
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 128) return std::nullopt;
    }
    std::size_t pad = 0;
    while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    // "TQ==" has pad 2, so (12 - 6) / 4 gives 1 byte; "TWE=" has pad 1, so (12 - 3) / 4 gives 2.
    std::size_t outLength = (3 * text.size() - 3 * pad) / 4;
    std::size_t chars = text.size() - pad;

    Bytes out;
    out.reserve(outLength);
    auto sextet = [&](std::size_t k) -> std::uint32_t {
        // Positions in the trailing "=" read as zero bits, so the last group can be assembled like
        // a full one.
        return k < chars ? kDecodeTable[static_cast<unsigned char>(text[k])] : 0;
    };
    for (std::size_t k = 0; k < chars && out.size() < outLength; k += 4) {
        std::uint32_t v = sextet(k) << 18 | sextet(k + 1) << 12 | sextet(k + 2) << 6 | sextet(k + 3);
        std::uint8_t three[3] = {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
        for (std::uint8_t b : three) {
            // Drops the bytes of the last group that stem only from padding.
            if (out.size() < outLength) out.push_back(b);
        }
    }
    return out;
}

std::optional<Bytes> randomBytes(std::size_t count) {
    // RAND_bytes takes its count as an int, so a larger request is refused before the cast.
    if (count > 0x7fffffff) return std::nullopt;
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) return std::nullopt;
    return out;
}

}  // namespace sec
