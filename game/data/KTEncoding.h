#pragma once
// Digests, the AES operation over zero-filled blocks, Base64 and the
// framework's error objects, as the data layer and the chat, store and game
// centre code share them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/security/Digest.h"

// The framework's error domain.
inline constexpr const char* kKTErrorDomain = "com.quellborn";

// Extensions of the byte buffer.
class KTDataEncoding {
public:
    // 20 bytes: SHA-1 of all the bytes / of the text's UTF-8 bytes.
    static sec::Bytes dataFromDataSha1(sec::ByteView data);
    static sec::Bytes dataFromStringSha1(std::string_view text);

    // AES-ECB over the data zero-filled to whole 16-byte blocks; the key's length
    // picks AES-128/192/256. Nothing on any cipher failure (a bad key length).
    // operation: 0 encrypt, 1 decrypt.
    static std::optional<sec::Bytes> performCryptoOperationForKey(sec::ByteView data, int operation,
                                                                  sec::ByteView key);
    static std::optional<sec::Bytes> encryptWithEncryptionKey(sec::ByteView data, sec::ByteView key) {
        return performCryptoOperationForKey(data, 0, key);
    }
    static std::optional<sec::Bytes> decryptWithDecryptionKey(sec::ByteView data, sec::ByteView key) {
        return performCryptoOperationForKey(data, 1, key);
    }
};

// Base64 with the standard alphabet and "=" filling.
class KTBase64 {
public:
    static std::string encodeLength(const uint8_t* bytes, size_t count);
    static std::string encode(sec::ByteView data);
    // Nothing for absent characters, a count that is not a multiple of 4 or text
    // that is not ASCII; characters outside the alphabet decode as zero bits.
    static std::optional<sec::Bytes> decodeLength(const char* characters, size_t count);
    static std::optional<sec::Bytes> decode(std::string_view text);
};

// Extensions of the error type.
class KTError {
public:
    // Domain kKTErrorDomain. Without a reason the error carries neither reason
    // nor description.
    static Error errorWithKTCodeWithDescriptionAndReason(int code, std::optional<std::string> description,
                                                         std::optional<std::string> reason);
    // Empty description and reason.
    static Error errorWithKTCode(int code) { return errorWithKTCodeWithDescriptionAndReason(code, "", ""); }
};
