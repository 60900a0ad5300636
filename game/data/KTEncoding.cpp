/*
 * Adapts the platform's digest, AES and Base64 routines to raw pointers, counts and integer
 * operation codes, and builds the framework's error objects. The methods keep no state between
 * calls, so they need no particular order.
 */
#include "game/data/KTEncoding.h"

#include "platform/security/Cipher.h"

sec::Bytes KTDataEncoding::dataFromDataSha1(sec::ByteView data) { return sec::sha1(data); }

sec::Bytes KTDataEncoding::dataFromStringSha1(std::string_view text) { return sec::sha1(text); }

std::optional<sec::Bytes> KTDataEncoding::performCryptoOperationForKey(sec::ByteView data, int operation,
                                                                      sec::ByteView key) {
    // Other codes are refused here because the next line treats everything except 0 as decryption.
    if (operation != 0 && operation != 1) return std::nullopt;
    return sec::aesEcbZeroFilled(operation == 0 ? sec::CryptOperation::Encrypt : sec::CryptOperation::Decrypt,
                                 data, key);
}

std::string KTBase64::encodeLength(const uint8_t* bytes, size_t count) {
    // A null pointer or a zero count gives empty text.
    if (!bytes || count == 0) return std::string();
    return sec::base64Encode(sec::ByteView(bytes, count));
}

std::string KTBase64::encode(sec::ByteView data) { return sec::base64Encode(data); }

std::optional<sec::Bytes> KTBase64::decodeLength(const char* characters, size_t count) {
    // Null gives nothing here, whereas encodeLength answers null with empty text.
    if (!characters) return std::nullopt;
    return sec::base64Decode(std::string_view(characters, count));
}

std::optional<sec::Bytes> KTBase64::decode(std::string_view text) { return sec::base64Decode(text); }

Error KTError::errorWithKTCodeWithDescriptionAndReason(int code, std::optional<std::string> description,
                                                        std::optional<std::string> reason) {
    // The reason comes first in the details; without it the details are empty.
    if (!reason) return Error(kKTErrorDomain, code);
    // A reason without a description is kept, with empty text in the description's place.
    return Error(kKTErrorDomain, code, description.value_or(std::string()), std::move(*reason));
}
