#pragma once
// AES in ECB mode over zero-filled blocks, Base64 and random bytes.
#include <optional>
#include <string>
#include <string_view>

#include "platform/security/Digest.h"

namespace sec {

enum class CryptOperation { Encrypt = 0, Decrypt = 1 };

// AES in ECB mode, no initialisation vector and no padding scheme of the cipher's own:
// the data is copied, zero-filled up to the next multiple of 16 bytes when its length is
// not one, and processed as whole blocks. The key's length picks AES-128, -192 or -256
// (16, 24 or 32 bytes). Nothing on any other key length or cipher failure.
// Decrypting gives the plain bytes followed by the zero bytes that filled the last block.
std::optional<Bytes> aesEcbZeroFilled(CryptOperation operation, ByteView data, ByteView key);
inline std::optional<Bytes> aesEncrypt(ByteView data, ByteView key) {
    return aesEcbZeroFilled(CryptOperation::Encrypt, data, key);
}
inline std::optional<Bytes> aesDecrypt(ByteView data, ByteView key) {
    return aesEcbZeroFilled(CryptOperation::Decrypt, data, key);
}

// Standard Base64 alphabet with "=" filling: 4 x ceil(n / 3) characters.
std::string base64Encode(ByteView data);
inline std::string base64Encode(std::string_view text) { return base64Encode(bytesOf(text)); }

// Lenient decoding: nothing when the length is not a multiple of 4 or the text is not
// ASCII; trailing "=" shorten the output; characters outside the alphabet decode as zero
// bits. No white space is skipped.
std::optional<Bytes> base64Decode(std::string_view text);

// Cryptographically strong random bytes; nothing when the generator fails.
std::optional<Bytes> randomBytes(std::size_t count);

}  // namespace sec
