#pragma once
// Message digests, HMAC and hexadecimal text, over OpenSSL's libcrypto.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sec {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, as they stand (UTF-8 for our texts).
inline ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Lower-case hexadecimal, two digits per byte.
std::string toHex(ByteView bytes);
// Hexadecimal of either case; nothing when the length is odd or a digit is not hex.
std::optional<Bytes> fromHex(std::string_view hex);

inline constexpr std::size_t kSha1Length = 20;
inline constexpr std::size_t kSha256Length = 32;
inline constexpr std::size_t kMd5Length = 16;

Bytes sha1(ByteView data);
Bytes sha256(ByteView data);
Bytes md5(ByteView data);
inline Bytes sha1(std::string_view text) { return sha1(bytesOf(text)); }
inline Bytes sha256(std::string_view text) { return sha256(bytesOf(text)); }
inline Bytes md5(std::string_view text) { return md5(bytesOf(text)); }

std::string sha1Hex(ByteView data);
std::string sha256Hex(ByteView data);
std::string md5Hex(ByteView data);
inline std::string sha1Hex(std::string_view text) { return sha1Hex(bytesOf(text)); }
inline std::string sha256Hex(std::string_view text) { return sha256Hex(bytesOf(text)); }
inline std::string md5Hex(std::string_view text) { return md5Hex(bytesOf(text)); }

// HMAC-SHA256: 32 bytes.
Bytes hmacSha256(ByteView key, ByteView message);
inline Bytes hmacSha256(std::string_view key, std::string_view message) {
    return hmacSha256(bytesOf(key), bytesOf(message));
}

// Compares two byte strings in time independent of where they differ.
bool constantTimeEqual(ByteView a, ByteView b);

}  // namespace sec
