/*
 * Runs the MD5, SHA-1, SHA-256 and HMAC-SHA256 functions over known inputs and compares the
 * results with published digests, mostly as lowercase hex. The same inputs go through both the
 * text and the byte overloads, which must agree. The hex conversions and the constant-time
 * comparison that support them are tested last, on malformed and unequal input too.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/security/Digest.h"

using namespace sec;

namespace {

// The input is a std::string so that the million-character case can be built in place; the
// expected digests are lowercase hex, matching what the hex functions return.
struct DigestCase {
    std::string input;
    const char* md5;
    const char* sha1;
    const char* sha256;
};

// Standard known answers (RFC 1321, FIPS 180 examples).
const DigestCase kDigestCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
     "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

}  // namespace

TEST(Digest, KnownAnswers) {
    for (const auto& c : kDigestCases) {
        // Cuts the label to 20 characters, so a failure in the million-character case does not
        // print the whole input.
        SCOPED_TRACE(c.input.substr(0, 20));
        EXPECT_EQ(md5Hex(c.input), c.md5);
        EXPECT_EQ(sha1Hex(c.input), c.sha1);
        EXPECT_EQ(sha256Hex(c.input), c.sha256);
        EXPECT_EQ(sha1(c.input).size(), kSha1Length);
        // Takes the other route to the same answer: bytes in, raw digest out, then hex.
        EXPECT_EQ(toHex(sha256(bytesOf(c.input))), c.sha256);
    }
    // Multi-byte UTF-8 is hashed as its bytes.
    EXPECT_EQ(md5Hex("\xc3\xa9"), md5Hex(Bytes{0xc3, 0xa9}));
}

TEST(Digest, HmacSha256Rfc4231) {
    // Test cases 1, 2 and 6 (a key longer than the block) of RFC 4231.
    EXPECT_EQ(toHex(hmacSha256(Bytes(20, 0x0b), bytesOf("Hi There"))),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(toHex(hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // SHA-256 works on 64-byte blocks, so HMAC first hashes this 131-byte key, while the shorter
    // keys above are padded with zeros.
    EXPECT_EQ(toHex(hmacSha256(Bytes(131, 0xaa),
                               bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"))),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    // An empty key is a valid (all-zero) key, not a failure.
    EXPECT_EQ(toHex(hmacSha256("", "")),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Digest, Hex) {
    EXPECT_EQ(toHex(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
    // Parsing accepts both letter cases, though toHex writes only lowercase.
    EXPECT_EQ(fromHex("000FA0ff"), (Bytes{0x00, 0x0f, 0xa0, 0xff}));
    EXPECT_EQ(fromHex(""), Bytes{});
    // Three digits leave half a byte over; "zz" below has an even length but no hex digits.
    EXPECT_FALSE(fromHex("abc"));
    EXPECT_FALSE(fromHex("zz"));
    EXPECT_TRUE(constantTimeEqual(Bytes{1, 2}, Bytes{1, 2}));
    EXPECT_FALSE(constantTimeEqual(Bytes{1, 2}, Bytes{1, 3}));
    // A matching prefix is not enough: the lengths must agree as well.
    EXPECT_FALSE(constantTimeEqual(Bytes{1, 2}, Bytes{1, 2, 3}));
}
