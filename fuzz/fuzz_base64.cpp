// Base64 and the block cipher on outside text (chat messages): any input either fails
// cleanly or decodes; decoded bytes encode back to a text that decodes to the same bytes,
// and deciphering whatever length comes never fails on a valid key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/security/Cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = sec::base64Decode(text);
    if (!decoded) return 0;
    if (decoded->size() > size) __builtin_trap();
    auto again = sec::base64Decode(sec::base64Encode(*decoded));
    if (!again || *again != *decoded) __builtin_trap();

    static const sec::Bytes key(32, 0x5a);
    auto plain = sec::aesDecrypt(*decoded, key);
    if (!plain || plain->size() != ((decoded->size() + 15) & ~std::size_t(15))) __builtin_trap();
    return 0;
}
