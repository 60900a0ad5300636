/*
 * Checks that certificateMatchesPins tells the digest by the length of each pin and that one
 * matching pin in the list is enough.
 */
#include <gtest/gtest.h>

#include "platform/net/Pinning.h"

using net::certificateMatchesPins;

TEST(Pinning, MatchesByDigestLength) {
    const sec::Bytes der = {0x30, 0x03, 0x02, 0x01, 0x01};
    const sec::Bytes s1 = sec::sha1(der);
    const sec::Bytes s256 = sec::sha256(der);
    EXPECT_TRUE(certificateMatchesPins(der, {s1}));
    EXPECT_TRUE(certificateMatchesPins(der, {s256}));
    EXPECT_TRUE(certificateMatchesPins(der, {sec::Bytes(20, 0), s256}));
    EXPECT_FALSE(certificateMatchesPins(der, {}));
    EXPECT_FALSE(certificateMatchesPins(der, {sec::md5(der)}));  // 16 bytes: no such pin
    EXPECT_FALSE(certificateMatchesPins({}, {sec::sha1(sec::Bytes{})}));
    sec::Bytes flipped = s1;
    // Byte 19 is the last of a SHA-1 digest, so comparing a mere prefix would accept this pin.
    flipped[19] ^= 1;
    EXPECT_FALSE(certificateMatchesPins(der, {flipped}));
}
