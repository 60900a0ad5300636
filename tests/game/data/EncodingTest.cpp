/*
 * Checks the digest, cipher, Base64 and error helpers against fixed answers. The two small
 * functions below turn text and hex into byte buffers, and most results are compared as hex or as
 * whole buffers. A refused cipher or Base64 call yields a result that tests as false, so the tests
 * look at that before reading a value.
 */
#include <gtest/gtest.h>

#include "game/data/KTEncoding.h"

namespace {

sec::Bytes bytes(std::string_view s) { return sec::Bytes(s.begin(), s.end()); }
sec::Bytes hex(std::string_view h) { return sec::fromHex(h).value(); }

}  // namespace

TEST(EncodingTest, Sha1KnownAnswers) {
    EXPECT_EQ(sec::toHex(KTDataEncoding::dataFromDataSha1({})), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sec::toHex(KTDataEncoding::dataFromStringSha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // These 56 bytes leave no room for the padding and length in one 64-byte SHA-1 block, so a
    // second block is hashed.
    EXPECT_EQ(sec::toHex(KTDataEncoding::dataFromStringSha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

TEST(EncodingTest, AesOverZeroFilledBlocks) {
    // FIPS-197 AES-256 example.
    const sec::Bytes key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    auto block = KTDataEncoding::encryptWithEncryptionKey(hex("00112233445566778899aabbccddeeff"), key);
    ASSERT_TRUE(block);
    EXPECT_EQ(sec::toHex(*block), "8ea2b7ca516745bfeafc49904b496089");

    // 17 bytes need two 16-byte blocks, hence 32 bytes of cipher text. The original length is not
    // stored, so decrypting returns the 15 fill zeros too.
    const sec::Bytes plain = bytes("seventeen bytes!!");
    ASSERT_EQ(plain.size(), 17u);
    auto sealed = KTDataEncoding::encryptWithEncryptionKey(plain, key);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 32u);
    auto opened = KTDataEncoding::decryptWithDecryptionKey(*sealed, key);
    ASSERT_TRUE(opened);
    sec::Bytes expected = plain;
    expected.resize(32, 0);
    EXPECT_EQ(*opened, expected);

    // A length that is already a multiple of 16 gets no extra block.
    auto whole = KTDataEncoding::encryptWithEncryptionKey(sec::Bytes(32, 7), key);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 32u);

    // A 9-byte key and the operation number 2 are refused.
    EXPECT_FALSE(KTDataEncoding::encryptWithEncryptionKey(plain, bytes("short key")));
    EXPECT_FALSE(KTDataEncoding::performCryptoOperationForKey(plain, 2, key));
}

TEST(EncodingTest, Base64) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"foobar", "Zm9vYmFy"}, {"fooba", "Zm9vYmE="}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(KTBase64::encode(sec::bytesOf(c.plain)), c.encoded);
        auto back = KTBase64::decode(c.encoded);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, bytes(c.plain));
    }
    // FB FF 00 splits into the six-bit values 62, 63, 60 and 0, which are +, /, 8 and A.
    const uint8_t raw[] = {0xFB, 0xFF, 0x00};
    EXPECT_EQ(KTBase64::encodeLength(raw, 3), "+/8A");
    // Unpadded text, non-ASCII bytes and a null pointer with a length are refused.
    EXPECT_FALSE(KTBase64::decode("YWI"));
    EXPECT_FALSE(KTBase64::decode("Y\xC3\xA9Ja"));
    EXPECT_FALSE(KTBase64::decodeLength(nullptr, 4));
    EXPECT_EQ(KTBase64::decodeLength("YWJjZA==", 8).value(), bytes("abcd"));
}

TEST(EncodingTest, FrameworkErrors) {
    Error plain = KTError::errorWithKTCode(104);
    EXPECT_EQ(plain.domain(), "com.quellborn");
    EXPECT_EQ(plain.code(), 104);
    EXPECT_EQ(plain.description(), "");
    EXPECT_EQ(plain.reason(), "");

    Error full = KTError::errorWithKTCodeWithDescriptionAndReason(100, "Error getting data", "why");
    EXPECT_EQ(full.description(), "Error getting data");
    EXPECT_EQ(full.reason(), "why");
    // Without a reason the description goes too.
    EXPECT_EQ(KTError::errorWithKTCodeWithDescriptionAndReason(7, "lost", std::nullopt).description(), "");
}
