/*
 * Checks that property lists survive writing and reading in both XML and binary form, and that bad
 * input is refused with an error instead of a partial value. One sample dictionary feeds the round
 * trip, while the other readers get hand-made text or bytes. A failed read gives an absent Value
 * and a failed write an empty string, with the cause in the Error passed in.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/PropertyList.h"

namespace {

// Each entry guards something a format could lose: the 64-bit limits, 2.0 staying a real, markup
// characters in text, a zero byte in data. The nested keys run b, then a, so that sorting them
// would show.
Value sample() {
    return Value::dictionary({
        {"negative", -5},
        {"min", Value(INT64_MIN)},
        {"max", Value(INT64_MAX)},
        {"zero", 0},
        {"real", 1.5},
        {"integralReal", 2.0},
        {"negativeReal", -0.125},
        {"yes", true},
        {"no", false},
        {"text", "h\xC3\xA9llo <&>"},
        {"bytes", Value::bytes(Bytes{0, 1, 0xff})},
        {"date", Value::date(1700000000)},  // XML dates keep whole seconds
        {"list", Value::array({1, "two", Value::array()})},
        {"nested", Value::dictionary({{"b", 1}, {"a", 2}})},
    });
}

// A binary list's UID (as keyed archives write them) reads as its number:
// {"id": UID 42}, built byte by byte.
TEST(PropertyList, BinaryUidReadsAsItsNumber) {
    std::string data = "bplist00";
    data += std::string("\xD1\x01\x02", 3);  // a dictionary of one entry: key 1, value 2
    data += std::string("\x52id", 3);          // "id"
    data += std::string("\x80\x2A", 2);       // UID 42
    // The header fills bytes 0 to 7, so the dictionary starts at 8, "id" at 11 (0x0B) and the UID
    // at 14 (0x0E). The UID takes two bytes, which puts this table at 16, the 0x10 written last.
    data += std::string("\x08\x0B\x0E", 3);  // the objects' offsets
    // From here on comes the 32-byte trailer: six filler bytes, two sizes, then three big-endian
    // 64-bit numbers. The explicit lengths keep the zero bytes, which would otherwise end the
    // literals.
    data += std::string(6, '\0');
    data += std::string("\x01\x01", 2);       // offset and reference sizes
    data += std::string("\0\0\0\0\0\0\0\x03", 8);  // objects
    data += std::string(8, '\0');               // the top object
    data += std::string("\0\0\0\0\0\0\0\x10", 8);  // where the offsets are
    Error error;
    // Starts as the wrong answer, so the check for Binary passes only if the parser set it.
    PropertyListFormat format = PropertyListFormat::Xml;
    const Value v = parsePropertyList(data, &error, &format);
    EXPECT_EQ(error.domain(), "") << error.text();
    EXPECT_EQ(format, PropertyListFormat::Binary);
    EXPECT_EQ(v["id"], Value(42));
}

TEST(PropertyList, RoundTripKeepsKindsSignsAndOrder) {
    for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        SCOPED_TRACE(format == PropertyListFormat::Xml ? "xml" : "binary");
        Value original = sample();
        Error error;
        std::string data = writePropertyList(original, format, &error);
        ASSERT_FALSE(data.empty()) << error.text();
        PropertyListFormat seen{};
        Value back = parsePropertyList(data, &error, &seen);
        ASSERT_TRUE(back.isDictionary()) << error.text();
        EXPECT_EQ(seen, format);
        auto d = original.asDictionary();
        auto b = back.asDictionary();
        // Has to hold before the loop, which uses the original's positions to index both
        // dictionaries.
        ASSERT_EQ(b->count(), d->count());
        for (size_t i = 0; i < d->count(); ++i) {
            SCOPED_TRACE(d->keyAt(i).asText());
            EXPECT_EQ(b->keyAt(i), d->keyAt(i));
            // Kinds are compared on their own so that a real coming back as an integer is caught
            // whatever equality makes of the two.
            EXPECT_EQ(b->valueAt(i).kind(), d->valueAt(i).kind());
            EXPECT_EQ(b->valueAt(i), d->valueAt(i));
        }
        EXPECT_EQ(back["nested"].asDictionary()->keyAt(0).asText(), "b");
    }
}

TEST(PropertyList, ReadsHandWrittenXml) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>count</key><integer>-12</integer>
  <key>scale</key><real>0.5</real>
  <key>on</key><true/>
  <key>name</key><string>a &amp; b</string>
  <key>items</key><array><integer>1</integer><string>x</string></array>
</dict>
</plist>
)";
    Error error;
    Value v = parsePropertyList(xml, &error);
    ASSERT_TRUE(v.isDictionary()) << error.text();
    EXPECT_EQ(v["count"], Value(-12));
    EXPECT_TRUE(v["count"].isInteger());
    EXPECT_TRUE(v["scale"].isReal());
    EXPECT_EQ(v["on"], Value(true));
    EXPECT_EQ(v["name"].asText(), "a & b");
    EXPECT_EQ(v["items"][1].asText(), "x");
}

TEST(PropertyList, MalformedDataGivesAClearError) {
    // The fourth entry is 11 bytes long, too short to hold a trailer. The last has room for one,
    // but its counts and offsets are all 0xff bytes and point far outside the data.
    const std::string bad[] = {
        "",
        "not a plist",
        "<plist><dict><key>a</key><integer>1</integer>",
        std::string("bplist00\x00\x01\x02", 11),
        std::string("bplist00") + std::string(40, '\xff'),
    };
    for (const std::string& data : bad) {
        SCOPED_TRACE(data);
        // Fresh for each input, so an error left by the previous one cannot satisfy the check.
        Error error;
        Value v = parsePropertyList(data, &error);
        EXPECT_TRUE(v.isAbsent());
        EXPECT_EQ(error.domain(), kPropertyListErrorDomain);
    }
}

TEST(PropertyList, BinaryKeyWithANulCharacterIsRefusedNotFatal) {
    std::string data = writePropertyList(Value::dictionary({{"ab", 1}}), PropertyListFormat::Binary);
    // 0x52 marks an ASCII string of two characters. The literal is split because a and b are hex
    // digits and would otherwise be read as part of the escape.
    const size_t at = data.find(std::string("\x52" "ab", 3));
    ASSERT_NE(at, std::string::npos);
    // Position at holds the marker and at + 1 the a, so this overwrites the b. The length stays
    // the same and the offsets remain valid, leaving the key's content as the only fault.
    data[at + 2] = '\0';
    Error error;
    EXPECT_TRUE(parsePropertyList(data, &error).isAbsent());
    EXPECT_NE(error.reason().find("NUL"), std::string::npos);
}

TEST(PropertyList, ValuesWithoutAPropertyListFormAreRefused) {
    // The third value shows that a null inside a container refuses the whole list, not just that
    // element.
    for (const Value& v : {Value(), Value::null(), Value::array({Value::null()})}) {
        Error error;
        EXPECT_EQ(writePropertyList(v, PropertyListFormat::Xml, &error), "");
        EXPECT_EQ(error.domain(), kPropertyListErrorDomain);
    }
}

}  // namespace
