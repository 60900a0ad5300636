/*
 * Looks for one pin that equals a digest of the certificate, hashing at most once per digest kind
 * and only when a pin of that length turns up.
 */
#include "platform/net/Pinning.h"

namespace net {

bool certificateMatchesPins(sec::ByteView der, const std::vector<std::vector<std::uint8_t>>& pins) {
    if (der.empty()) return false;
    sec::Bytes sha1;
    sec::Bytes sha256;
    for (const auto& pin : pins) {
        if (pin.size() == sec::kSha1Length) {
            if (sha1.empty()) sha1 = sec::sha1(der);
            if (sec::constantTimeEqual(sha1, pin)) return true;
        } else if (pin.size() == sec::kSha256Length) {
            if (sha256.empty()) sha256 = sec::sha256(der);
            if (sec::constantTimeEqual(sha256, pin)) return true;
        }
    }
    // An empty pin list ends here too, as no match.
    return false;
}

}  // namespace net
