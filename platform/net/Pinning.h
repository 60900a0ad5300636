#pragma once
// Certificate pinning: a leaf certificate is accepted when the digest of its DER bytes
// equals one of the pinned digests.
#include <vector>

#include "platform/security/Digest.h"

namespace net {

// Pins of 20 bytes are compared with the SHA-1 of the DER bytes, pins of 32 bytes with
// the SHA-256; pins of any other length never match.
bool certificateMatchesPins(sec::ByteView der, const std::vector<std::vector<std::uint8_t>>& pins);

}  // namespace net
