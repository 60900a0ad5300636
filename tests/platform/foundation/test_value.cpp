/*
 * Pins down Value, which holds numbers, text, dates, bytes, collections, objects or closures, and
 * OrderedDictionary, whose keys are Values. Reads of a missing key, a bad index or the wrong kind
 * give absent, an empty result or the caller's default, so lookups can be chained without checks.
 * Collections are shared by reference until copied. Numbers compare and hash alike across integer
 * and double, and dictionary lookups depend on that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace {

TEST(Value, AbsentAndNullAreDistinct) {
    Value dict = Value::dictionary({{"present", nullptr}});
    Value missing = dict["missing"];
    Value null = dict["present"];
    EXPECT_TRUE(missing.isAbsent());
    EXPECT_FALSE(missing.isNull());
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(null.isAbsent());
    // isNil() covers both states; code that must tell a missing key from a stored null needs
    // isAbsent(), isNull() or hasKey().
    EXPECT_TRUE(missing.isNil() && null.isNil());
    EXPECT_NE(missing, null);
    EXPECT_TRUE(dict.hasKey("present"));
    EXPECT_FALSE(dict.hasKey("missing"));
    EXPECT_EQ(missing.description(), "(null)");
    EXPECT_EQ(null.description(), "<null>");
    // A missing key or a null entry gives the default.
    EXPECT_EQ(dict.intForKey("missing", 7), 7);
    EXPECT_EQ(dict.intForKey("present", 7), 7);
    EXPECT_EQ(dict.stringForKey("present", "d"), "d");
}

TEST(Value, KindsAndWidthFlags) {
    EXPECT_TRUE(Value(1).is32Bit());
    // The flags follow the C++ type passed in, not the size of the number: a plain 1 is an int,
    // while the same 1 as int64_t is not marked 32-bit.
    EXPECT_FALSE(Value(int64_t{1}).is32Bit());
    EXPECT_TRUE(Value(1.5f).isFloat());
    EXPECT_FALSE(Value(1.5).isFloat());
    EXPECT_TRUE(Value(true).isBool());
    EXPECT_TRUE(Value("x").isText());
    EXPECT_TRUE(Value(std::string("x")).isText());
    EXPECT_TRUE(Value::date(10).isDate());
    EXPECT_TRUE(Value::bytes(Bytes{1, 2}).isBytes());
    const char* nothing = nullptr;
    // A null character pointer becomes a null value; building a std::string from it would be
    // undefined behaviour.
    EXPECT_TRUE(Value(nothing).isNull());
    EXPECT_EQ(Value(INT64_MIN).asInteger(), INT64_MIN);
}

TEST(Value, LenientReads) {
    struct Case {
        Value v;
        int64_t asLong;
        double asDouble;
        bool asBool;
    };
    // Text is read up to where the number ends, so "12abc" gives 12, and spaces around it do not
    // matter. Fractions are cut toward zero: -2.9 gives -2, where rounding down would give -3. The
    // words for true and false read as 1 and 0 in the numeric readers too.
    const Case cases[] = {
        {Value("12"), 12, 12.0, true},
        {Value(" -7 "), -7, -7.0, true},
        {Value("1.5"), 1, 1.5, true},
        {Value("1e3"), 1000, 1000.0, true},
        {Value("true"), 1, 1.0, true},
        {Value("YES"), 1, 1.0, true},
        {Value("no"), 0, 0.0, false},
        {Value("0"), 0, 0.0, false},
        {Value("12abc"), 12, 12.0, true},
        {Value(2.9), 2, 2.9, true},
        {Value(-2.9), -2, -2.9, true},
        {Value(true), 1, 1.0, true},
        {Value(int64_t{5000000000}), 5000000000, 5e9, true},
    };
    for (const Case& c : cases) {
        // Names the value in a failure message, since all cases share the same three checks.
        SCOPED_TRACE(c.v.description());
        EXPECT_EQ(c.v.longValue(), c.asLong);
        EXPECT_DOUBLE_EQ(c.v.doubleValue(), c.asDouble);
        EXPECT_EQ(c.v.boolValue(), c.asBool);
    }
    // Unreadable text and other kinds give the default.
    EXPECT_EQ(Value("abc").intValue(-1), -1);
    EXPECT_EQ(Value().intValue(3), 3);
    EXPECT_EQ(Value::null().doubleValue(2.5), 2.5);
    EXPECT_TRUE(Value("maybe").boolValue(true));
    // int clamps instead of wrapping.
    EXPECT_EQ(Value(int64_t{5000000000}).intValue(), INT_MAX);
    // Twenty digits do not fit in 64 bits, so the read stops at the largest value. The same holds
    // for 1e300, where a plain cast to int64_t would be undefined behaviour.
    EXPECT_EQ(Value("99999999999999999999").longValue(), INT64_MAX);
    EXPECT_EQ(Value(1e300).longValue(), INT64_MAX);
    // Text readers.
    EXPECT_EQ(Value(42).stringValue(), "42");
    EXPECT_EQ(Value(1.5).stringValue(), "1.5");
    EXPECT_EQ(Value::array().stringValue("d"), "d");
}

TEST(Value, DescriptionOfCollections) {
    Value v = Value::dictionary({{"name", "two words"}, {"n", 3}, {"list", Value::array({1, "a"})}});
    // Text is quoted only where it needs it: "two words" has a space, while the single letter a
    // stands bare. Each nested level adds four spaces.
    EXPECT_EQ(v.description(), "{\n    name = \"two words\";\n    n = 3;\n    list = (\n        1,\n        a\n    );\n}");
    // Bytes are printed in groups of four, so the fifth stands apart.
    EXPECT_EQ(Value::bytes(Bytes{0xde, 0xad, 0xbe, 0xef, 0x01}).description(), "<deadbeef 01>");
    EXPECT_EQ(Value::date(0).description(), "1970-01-01 00:00:00 +0000");
    EXPECT_EQ(Value(true).description(), "1");
    // An object: its class and address.
    auto object = std::make_shared<Object>();
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(object.get()));
    EXPECT_EQ(Value(object).description(), std::string("<Object: ") + address + ">");
}

TEST(Value, DictionaryKeepsInsertionOrderAndReplacesInPlace) {
    auto d = std::make_shared<OrderedDictionary>();
    // Enough keys to use the hash index, in an order unrelated to their hashes.
    for (int i = 40; i > 0; --i) d->setObjectForKey(Value("k" + std::to_string(i)), Value(i));
    d->setObjectForKey(Value(7), Value("number key"));
    d->setObjectForKey(Value("k20"), Value("replaced"));
    // Forty text keys and the number key make 41; setting k20 a second time adds nothing.
    ASSERT_EQ(d->count(), 41u);
    EXPECT_EQ(d->keyAt(0).asText(), "k40");
    // Keys went in from k40 downward, so position i holds k(40 - i), and k20 is still at 20 after
    // being replaced.
    EXPECT_EQ(d->keyAt(20).asText(), "k20");
    EXPECT_EQ(d->valueAt(20).asText(), "replaced");
    EXPECT_EQ(d->keyAt(40), Value(7));
    EXPECT_EQ(d->objectForKey(Value(7)).asText(), "number key");
    EXPECT_EQ(d->objectForKey(Value(7.0)).asText(), "number key");  // 7 and 7.0 are one key
    EXPECT_TRUE(d->objectForKey(Value("7")).isAbsent());           // text "7" is another
    for (int i = 1; i <= 40; ++i)
        if (i != 20) EXPECT_EQ(d->objectForKey("k" + std::to_string(i)).asInteger(), i) << i;
    // Removal keeps the order of the rest and the index right.
    EXPECT_TRUE(d->removeObjectForKey(Value("k40")));
    EXPECT_FALSE(d->removeObjectForKey(Value("k40")));
    // Removing the first entry moves every later one down a place, so k1, the last text key, is
    // looked up next to show that lookups follow the shift.
    EXPECT_EQ(d->keyAt(0).asText(), "k39");
    EXPECT_EQ(d->objectForKey("k1").asInteger(), 1);
    // Setting absent removes.
    d->setObjectForKey(Value("k1"), Value());
    EXPECT_FALSE(d->containsKey(Value("k1")));
    // 41 less k40 and k1.
    EXPECT_EQ(d->count(), 39u);
    // Shrunk back to a few keys (scanned, no index), then grown past it again.
    for (int i = 39; i >= 2; --i)
        if (i != 20 && i > 4) d->removeObjectForKey(Value("k" + std::to_string(i)));
    // What remains is k20, k4, k3, k2 and the number key, in that order, which puts the number key
    // at position 4 below.
    ASSERT_EQ(d->count(), 5u);
    EXPECT_EQ(d->objectForKey(Value(7.0)).asText(), "number key");
    d->setObjectForKey(Value(7.0), Value("real key"));  // replaces the 7 entry in place
    // The replacement was set under 7.0, yet the entry keeps its place and still matches 7.
    EXPECT_EQ(d->keyAt(4), Value(7));
    EXPECT_EQ(d->valueAt(4).asText(), "real key");
    for (int i = 50; i < 60; ++i) d->setObjectForKey(Value("k" + std::to_string(i)), Value(i));
    EXPECT_EQ(d->count(), 15u);
    EXPECT_EQ(d->objectForKey(Value(7)).asText(), "real key");
    EXPECT_EQ(d->objectForKey("k20").asText(), "replaced");
    EXPECT_EQ(d->objectForKey("k59").asInteger(), 59);
    // A dictionary assigned over another (with an index of its own) finds
    // every key by the new index.
    OrderedDictionary assigned;
    // The target gets forty keys of its own first, so that a leftover index would show up as old1
    // still being found or k59 being missed.
    for (int i = 0; i < 40; ++i) assigned.setObjectForKey(Value("old" + std::to_string(i)), Value(i));
    assigned = *d;
    EXPECT_TRUE(assigned.objectForKey("old1").isAbsent());
    EXPECT_EQ(assigned.objectForKey("k20").asText(), "replaced");
    EXPECT_EQ(assigned.objectForKey("k59").asInteger(), 59);
    EXPECT_EQ(assigned.objectForKey(Value(7)).asText(), "real key");
}

TEST(Value, CollectionsAreSharedUntilCopied) {
    Value a = Value::array({1, Value::dictionary({{"x", 1}})});
    Value shared = a;
    shared.append(2);
    // The append made through the other handle is seen here: 1, the dictionary and 2.
    EXPECT_EQ(a.count(), 3u);
    EXPECT_TRUE(a.sameReference(shared));

    Value shallow = a.copy();
    Value deep = a.deepCopy();
    shallow.append(3);
    EXPECT_EQ(a.count(), 3u);
    EXPECT_EQ(shallow.count(), 4u);
    // a[1] is a temporary Value, but it refers to the same dictionary as the element, so the
    // change reaches the array.
    a[1].setObjectForKey("x", 99);
    EXPECT_EQ(shallow[1]["x"].asInteger(), 99);  // the shallow copy shares elements
    EXPECT_EQ(deep[1]["x"].asInteger(), 1);      // the deep copy does not
    EXPECT_FALSE(deep[1].sameReference(a[1]));
}

// A record: a dictionary-backed object that copies as itself.
class Record final : public Dictionary {
public:
    // The overrides forward to store, so a record has the order and key rules of OrderedDictionary
    // while being an object with its own identity.
    size_t count() const override { return store.count(); }
    Value objectForKey(const Value& key) const override { return store.objectForKey(key); }
    using Dictionary::objectForKey;
    void setObjectForKey(const Value& key, Value value) override { store.setObjectForKey(key, std::move(value)); }
    bool removeObjectForKey(const Value& key) override { return store.removeObjectForKey(key); }
    void removeAllObjects() override { store.removeAllObjects(); }
    Value keyAt(size_t i) const override { return store.keyAt(i); }
    Value valueAt(size_t i) const override { return store.valueAt(i); }
    // With this true, copy() and deepCopy() give back the same record instead of a new dictionary.
    bool copiesAsSelf() const override { return true; }
    OrderedDictionary store;
};

TEST(Value, RecordIsADictionaryAndCopiesAsItself) {
    auto record = std::make_shared<Record>();
    record->setObjectForKey(Value("id"), Value("42"));
    Value v{DictionaryPtr(record)};
    EXPECT_TRUE(v.isDictionary());
    EXPECT_EQ(v.intForKey("id"), 42);
    EXPECT_TRUE(v.copy().sameReference(v));
    // The deep copy makes a new array, but the record inside it is still the original one.
    EXPECT_TRUE(Value::array({v}).deepCopy()[0].sameReference(v));
    // Identity: equal only to itself, never to a dictionary or record with the same entries.
    auto twin = std::make_shared<Record>();
    twin->setObjectForKey(Value("id"), Value("42"));
    EXPECT_EQ(v, v.copy());
    EXPECT_NE(v, Value(DictionaryPtr(twin)));
    EXPECT_NE(v, Value::dictionary({{"id", "42"}}));
    // Checked with the record on either side, so that equality cannot depend on which operand is
    // asked.
    EXPECT_NE(Value::dictionary({{"id", "42"}}), v);
}

TEST(Value, EqualityAndHash) {
    EXPECT_EQ(Value(1), Value(1.0));
    // Equal keys must hash alike, or a lookup with 7.0 would miss an entry stored under 7.
    EXPECT_EQ(Value(1).hash(), Value(1.0).hash());
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value(1), Value("1"));
    EXPECT_EQ(Value("abc").hash(), Value(std::string("abc")).hash());
    // Entry order does not count for dictionaries, though they keep it; for arrays it does.
    EXPECT_EQ(Value::dictionary({{"a", 1}, {"b", 2}}), Value::dictionary({{"b", 2}, {"a", 1}}));
    EXPECT_NE(Value::array({1, 2}), Value::array({2, 1}));
    EXPECT_EQ(Value::bytes(Bytes{1}), Value::bytes(Bytes{1}));
}

TEST(Value, OrderingForSorts) {
    std::vector<Value> v = {Value("b"), Value(2.5), Value(-3), Value("a"), Value(2), Value(true)};
    std::sort(v.begin(), v.end());
    // Numbers come before text, and true sorts as 1, between -3 and 2, although it is not equal to
    // the number 1.
    const std::vector<Value> expected = {Value(-3), Value(true), Value(2), Value(2.5), Value("a"), Value("b")};
    EXPECT_EQ(v, expected);
    // The larger number is 2^53 + 1, which a double cannot hold: converted, both would be 2^53 and
    // compare as 0.
    EXPECT_EQ(Value(int64_t{9007199254740993}).compare(Value(int64_t{9007199254740992})), 1);  // exact, not via double
    EXPECT_LT(Value::date(1), Value::date(2));
}

TEST(Value, ClosureIsCalledWithItsArgument) {
    int calls = 0;
    // The closure holds calls by reference, so it must not be called once this test has returned.
    Value done = [&calls](const Value& v) -> Value {
        ++calls;
        return Value(v.intValue() * 2);
    };
    ASSERT_TRUE(done.isClosure());
    Value params = Value::dictionary({{"completion", done}});
    EXPECT_EQ(params["completion"].call(21).asInteger(), 42);
    EXPECT_EQ(calls, 1);
    // Calling a value that is not a closure gives absent.
    EXPECT_TRUE(Value(3).call().isAbsent());
}

TEST(Value, Utf16LengthsAndIndices) {
    // "a", e-acute (2 bytes), euro (3 bytes), G clef (4 bytes, a surrogate pair), "z"
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9Ez";
    Value v(text);
    // Lengths and indices count UTF-16 units: 1 + 1 + 1 + 2 + 1 = 6, for 11 bytes of UTF-8.
    EXPECT_EQ(v.length16(), 6u);
    EXPECT_EQ(v.count(), 6u);
    const char16_t expected[] = {u'a', 0x00E9, 0x20AC, 0xD834, 0xDD1E, u'z'};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v.characterAt16(i), expected[i]) << i;
    // Reading one past the end gives 0.
    EXPECT_EQ(v.characterAt16(6), 0);
    EXPECT_EQ(v.substring16(3, 2).asText(), "\xF0\x9D\x84\x9E");
    EXPECT_EQ(v.substring16(5).asText(), "z");
    EXPECT_EQ(v.substring16(1, 2).asText(), "\xC3\xA9\xE2\x82\xAC");
    // A cut inside the pair keeps the whole character rather than half of it.
    EXPECT_EQ(v.substring16(4, 1).asText(), "\xF0\x9D\x84\x9E");
    // A start beyond the end gives empty text.
    EXPECT_EQ(v.substring16(10).asText(), "");
    EXPECT_EQ(fromUtf16(toUtf16(text)), text);
    EXPECT_EQ(toUtf16(text).size(), 6u);
    // The three characters before unit 3 take 1 + 2 + 3 = 6 bytes.
    EXPECT_EQ(utf8OffsetOfUtf16(text, 3), 6u);
    // Invalid bytes count as one replacement character each.
    EXPECT_EQ(utf16Length("a\xFF\xC3"), 3u);
    // A high surrogate with no low one after it becomes U+FFFD, three bytes in UTF-8, and the x
    // that follows is kept.
    EXPECT_EQ(fromUtf16(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(Value, OutOfRangeAndWrongKindReadsAreAbsent) {
    Value a = Value::array({1});
    EXPECT_TRUE(a[1].isAbsent());
    // A negative index does not count from the end.
    EXPECT_TRUE(a[-1].isAbsent());
    EXPECT_TRUE(a["key"].isAbsent());
    EXPECT_TRUE(Value(5)["key"].isAbsent());
    EXPECT_TRUE(Value(5)[0].isAbsent());
    EXPECT_EQ(Value(5).asText(), "");
    // Asking for the array of another kind gives a null pointer, so callers must test it before
    // use, whereas asText() gives an empty string.
    EXPECT_EQ(Value("x").asArray(), nullptr);
}

}  // namespace
