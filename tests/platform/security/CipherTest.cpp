/*
 * Checks AES encryption, Base64 coding and random bytes against published vectors and boundary
 * inputs. Text and hex literals are turned into Bytes, passed through the functions, and compared
 * as bytes or as hex. Results that can fail come back as optionals, so a test asserts that a value
 * is there before dereferencing it. The AES cases pin down independent blocks with zero fill,
 * which means decryption returns whole blocks and not the original length.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/security/Cipher.h"

using namespace sec;

namespace {

// Dereferences the parse result unchecked, so it must be given only well-formed hex literals.
Bytes hex(std::string_view h) { return *fromHex(h); }

}  // namespace

TEST(Aes, Fips197KnownAnswers) {
    // FIPS-197 appendix C: one block under 128-, 192- and 256-bit keys.
    const Bytes plain = hex("00112233445566778899aabbccddeeff");
    struct Case {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto encrypted = aesEncrypt(plain, hex(c.key));
        ASSERT_TRUE(encrypted);
        EXPECT_EQ(toHex(*encrypted), c.cipher);
        // Compares the optional itself with the plain bytes: a failed decryption is simply
        // unequal, with no dereference needed.
        EXPECT_EQ(aesDecrypt(*encrypted, hex(c.key)), plain);
    }
}

TEST(Aes, EcbBlocksAreIndependentAndNoPaddingBlockIsAdded) {
    // SP 800-38A F.1.5 (ECB-AES256), blocks 1 and 2: 32 bytes in, 32 bytes out.
    const Bytes key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    // The input is exactly two 16-byte blocks. A scheme that always appends a padding block would
    // return 48 bytes here instead of 32.
    auto out = aesEncrypt(hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"), key);
    ASSERT_TRUE(out);
    EXPECT_EQ(toHex(*out), "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870");
}

TEST(Aes, ZeroFillsToWholeBlocks) {
    const std::string key = "7mQwT4zRpL9kXvB2nHcY6sJdF3gWtKe8";
    const std::string plain = "0123456789abcdefX";  // 17 bytes
    auto encrypted = aesEncrypt(bytesOf(plain), bytesOf(key));
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(encrypted->size(), 32u);
    // The fill is zeros: the same as encrypting the explicitly zero-filled input.
    Bytes filled(bytesOf(plain).begin(), bytesOf(plain).end());
    // 17 bytes need two blocks, so 15 zeros are added to reach 32.
    filled.resize(32, 0);
    EXPECT_EQ(aesEncrypt(filled, bytesOf(key)), encrypted);

    // The fill cannot be told from data, so all 32 bytes come back; a caller that needs the
    // original 17 must keep the length itself.
    auto decrypted = aesDecrypt(*encrypted, bytesOf(key));
    ASSERT_TRUE(decrypted);
    EXPECT_EQ(*decrypted, filled);

    // Empty input fills no block and gives a present but empty result, not a failure.
    EXPECT_EQ(aesEncrypt(Bytes{}, bytesOf(key)), Bytes{});
}

TEST(Aes, RejectsKeyLengthsTheCipherDoesNotTake) {
    // AES takes 16, 24 or 32 bytes; these lengths are empty, one short of 16, and one either side
    // of 32.
    for (std::size_t length : {0u, 15u, 31u, 33u}) {
        EXPECT_FALSE(aesEncrypt(Bytes(16, 1), Bytes(length, 7))) << length;
    }
}

TEST(Base64, EncodeAndDecode) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {
        // RFC 4648 section 10.
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(base64Encode(c.plain), c.encoded);
        auto decoded = base64Decode(c.encoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.plain);
    }
    // Covers each byte value, including zero and those above 127. As 256 is 85 groups of three
    // plus one byte, the encoding also ends in padding.
    const Bytes all = [] {
        Bytes b;
        for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
        return b;
    }();
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

// Length and byte range decide failure, not membership of the alphabet. "A*A*" is four ASCII
// characters of six zero bits each, 24 bits in all, hence three zero bytes.
TEST(Base64, LenientAndRejectedInput) {
    EXPECT_FALSE(base64Decode("YWI"));         // not a multiple of 4
    EXPECT_FALSE(base64Decode("YW\xc3\xa9"));  // not ASCII
    EXPECT_FALSE(base64Decode("YWI\x80"));     // the first byte past ASCII
    // Characters outside the alphabet decode as zero bits rather than failing.
    EXPECT_EQ(base64Decode("A*A*"), (Bytes{0, 0, 0}));
    EXPECT_EQ(base64Decode("===="), Bytes{});
}

TEST(Random, GivesFreshBytes) {
    auto a = randomBytes(32);
    auto b = randomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    // Two independent 32-byte draws match with a chance of one in 2^256, so this does not fail by
    // accident in practice.
    EXPECT_NE(*a, *b);
    EXPECT_EQ(randomBytes(0), Bytes{});
}
