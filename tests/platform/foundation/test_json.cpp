/*
 * Checks parseJson and toJson, mostly by reading a text, inspecting the Value and writing it out
 * again. Beyond syntax, the tests pin down what callers rely on: number kinds, key order, repeated
 * keys, and parsed dictionaries that can be changed like those built by hand. Further tests take
 * parts out of a document, drop the document and use or release the parts on other threads.
 * Failures must give an absent Value or no text, together with an Error in the JSON domain.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Json.h"

namespace {

TEST(Json, NumbersKeepTheirKindThroughARoundTrip) {
    struct Case {
        const char* text;
        Value::Kind kind;
        Value expected;
    };
    // A whole number becomes an Integer if it fits in 64 signed bits; 18446744073709551615 is 2^64
    // - 1, too large, so it turns Real. A fraction or an exponent also makes a number Real, even
    // where the value is whole, as in 2.0 and 1e2.
    const Case cases[] = {
        {"0", Value::Kind::Integer, Value(0)},
        {"-42", Value::Kind::Integer, Value(-42)},
        {"9223372036854775807", Value::Kind::Integer, Value(INT64_MAX)},
        {"-9223372036854775808", Value::Kind::Integer, Value(INT64_MIN)},
        {"18446744073709551615", Value::Kind::Real, Value(18446744073709551615.0)},
        {"1.5", Value::Kind::Real, Value(1.5)},
        {"-0.25", Value::Kind::Real, Value(-0.25)},
        {"2.0", Value::Kind::Real, Value(2.0)},
        {"1e2", Value::Kind::Real, Value(100.0)},
        {"true", Value::Kind::Bool, Value(true)},
        {"false", Value::Kind::Bool, Value(false)},
        {"null", Value::Kind::Null, Value::null()},
        {"\"12\"", Value::Kind::Text, Value("12")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Error error;
        Value v = parseJson(c.text, &error);
        // The kind is checked apart from the value, so 2.0 coming back as the integer 2 would
        // fail.
        EXPECT_EQ(v.kind(), c.kind);
        EXPECT_EQ(v, c.expected);
        // Written and read back, the value and its kind survive.
        Value again = parseJson(toJson(Value::array({v})));
        EXPECT_EQ(again[0].kind(), c.kind);
        EXPECT_EQ(again[0], c.expected);
    }
}

TEST(Json, ObjectsKeepDocumentOrderAndNesting) {
    Value v = parseJson(R"({"z":1,"a":{"y":[1,2,{"k":null}],"b":"x"},"m":[]})");
    ASSERT_TRUE(v.isDictionary());
    auto d = v.asDictionary();
    EXPECT_EQ(d->keyAt(0).asText(), "z");
    EXPECT_EQ(d->keyAt(1).asText(), "a");
    EXPECT_EQ(d->keyAt(2).asText(), "m");
    EXPECT_EQ(v["a"].asDictionary()->keyAt(0).asText(), "y");
    EXPECT_TRUE(v["a"]["y"][2]["k"].isNull());
    EXPECT_TRUE(v["a"]["y"][2]["missing"].isAbsent());
    EXPECT_EQ(toJson(v), R"({"z":1,"a":{"y":[1,2,{"k":null}],"b":"x"},"m":[]})");
    // Sorting reaches nested objects too: inside "a", "b" now comes before "y". Array elements
    // keep their order.
    EXPECT_EQ(toJson(v, {.pretty = false, .sortKeys = true}), R"({"a":{"b":"x","y":[1,2,{"k":null}]},"m":[],"z":1})");
}

// A repeated key keeps its first place and its last value, whether the
// object is scanned (few keys) or indexed (many), its keys short and shared
// across records or too long to share, and whatever order the records use.
TEST(Json, RepeatedKeysKeepFirstPlaceAndLastValue) {
    const std::string longKey(80, 'k');
    struct Case {
        std::string text;
        std::string written;
    };
    // In the last case the second record names its keys in another order than the first. It keeps
    // its own order, name before id, and takes the later name, "c".
    const Case cases[] = {
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"b":20,"k":11})",
         R"({"a":1,"b":20,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11})"},
        {"{\"" + longKey + "\":1,\"x\":2,\"" + longKey + "\":3}", "{\"" + longKey + "\":3,\"x\":2}"},
        {R"([{"id":1,"name":"a"},{"name":"b","id":2,"name":"c"},{"id":3,"extra":true}])",
         R"([{"id":1,"name":"a"},{"name":"c","id":2},{"id":3,"extra":true}])"},
    };
    for (const Case& c : cases) {
        Value v = parseJson(c.text);
        EXPECT_EQ(toJson(v), c.written) << c.text;
    }
    // Lookups in an indexed parsed dictionary, and one grown further by hand.
    Value big = parseJson(cases[1].text);
    EXPECT_EQ(big["b"].asInteger(), 20);
    EXPECT_EQ(big["k"].asInteger(), 11);
    EXPECT_TRUE(big["z"].isAbsent());
    big.setObjectForKey(Value("z"), Value(26));
    big.setObjectForKey(Value("a"), Value(100));
    // The text has 11 distinct keys, a to k. Adding "z" makes 12, while setting "a" replaces a
    // value and adds nothing.
    EXPECT_EQ(big.count(), 12u);
    EXPECT_EQ(big["z"].asInteger(), 26);
    EXPECT_EQ(big.asDictionary()->keyAt(0).asText(), "a");
    EXPECT_EQ(big["a"].asInteger(), 100);
}

// A parsed object answers as an ordinary dictionary does, before and after
// it is changed, and every Value sharing it sees the change.
TEST(Json, ParsedDictionariesReadAndChangeAsOrdinaryOnes) {
    // The same steps run on a dictionary of 4 keys and one of 10, to cover both the small and the
    // large form.
    for (const std::string& text : {std::string(R"({"a":1,"b":"two","c":[3],"1":"one"})"),
                                   std::string(R"({"a":1,"b":"two","c":[3],"1":"one","e":5,"f":6,"g":7,"h":8,"i":9,"j":10})")}) {
        SCOPED_TRACE(text);
        const Value parsed = parseJson(text);
        Value built = Value::dictionary();
        parsed.asDictionary()->forEach([&](const Value& k, const Value& v) {
            // Nested values are copied so that built shares nothing with parsed; the equality
            // checks then compare contents, not identity.
            built.setObjectForKey(k, v.copy());
            return true;
        });
        EXPECT_EQ(parsed, built);
        EXPECT_EQ(built, parsed);
        EXPECT_EQ(parsed.objectForKey(Value("b")).asText(), "two");
        EXPECT_TRUE(parsed.objectForKey(Value(1)).isAbsent());  // the key "1" is text
        EXPECT_TRUE(parsed["zz"].isAbsent());
        EXPECT_EQ(parsed.description(), built.description());

        // A plain copy of a Value refers to the same dictionary, whereas copy() makes a separate
        // one. The changes made through d below must therefore appear in shared and not in copied.
        const Value shared = parsed;
        const Value copied = parsed.copy();
        auto d = parsed.asDictionary();
        d->setObjectForKey(Value("b"), Value(2));       // replaced in place
        d->setObjectForKey(Value(7), Value("seven"));    // a number key, at the end
        EXPECT_TRUE(d->removeObjectForKey(Value("a")));
        EXPECT_FALSE(d->removeObjectForKey(Value("a")));
        EXPECT_EQ(shared["b"].asInteger(), 2);
        EXPECT_EQ(shared.objectForKey(Value(7)).asText(), "seven");
        // With "a" removed, the remaining keys move up in order, so "b" is now first.
        EXPECT_EQ(d->keyAt(0).asText(), "b");
        EXPECT_EQ(d->keyAt(d->count() - 1), Value(7));
        EXPECT_EQ(copied["b"].asText(), "two");  // a copy made before does not change
        EXPECT_EQ(copied["a"].asInteger(), 1);
        const std::string written = toJson(shared);
        // Only the start and the end are compared, because the larger text has six more keys in
        // between. The number key 7 is written as the text "7", JSON keys being strings.
        EXPECT_EQ(written.substr(0, 19), R"({"b":2,"c":[3],"1":)");
        EXPECT_EQ(written.substr(written.size() - 13), R"(,"7":"seven"})");
        d->removeAllObjects();
        EXPECT_EQ(shared.count(), 0u);
        EXPECT_EQ(toJson(shared), "{}");
    }
}

// Parts taken out of a document stay whole after the document is dropped
// and others are read in its place, on this thread or another.
TEST(Json, PartsOutliveTheirDocument) {
    std::string reply = R"({"items":[)";
    for (int i = 0; i < 200; ++i)
        reply += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"item number )" +
                 std::to_string(i) + R"( of the long list","tags":["rare","x)" + std::to_string(i) + R"("]})";
    reply += "]}";
    Value record, tags, name;
    {
        Value doc = parseJson(reply);
        // Once the block ends, these three parts are the only holders of anything from the
        // document.
        record = doc["items"][150];
        tags = doc["items"][7]["tags"];
        name = doc["items"][199]["name"];
    }
    std::vector<Value> kept;
    for (int round = 0; round < 3; ++round) kept.push_back(parseJson(R"({"id":-1,"name":"other","tags":["a","b"]})"));
    // The thread is joined before kept is read again, so the vector needs no lock.
    std::thread([&] {
        for (int round = 0; round < 3; ++round) kept.push_back(parseJson(reply));
    }).join();
    EXPECT_EQ(toJson(record), R"({"id":150,"name":"item number 150 of the long list","tags":["rare","x150"]})");
    EXPECT_EQ(toJson(tags), R"(["rare","x7"])");
    EXPECT_EQ(name.asText(), "item number 199 of the long list");
    // Entries 0 to 2 are the small documents and 3 to 5 the long ones, so this reads from the
    // second document parsed on the other thread.
    EXPECT_EQ(kept[4]["items"][3]["tags"][1].asText(), "x3");
}

// The last holder of a document's parts may be on any thread.
TEST(Json, DocumentPartsReleasedOnOtherThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<std::thread> releasers;
            for (int round = 0; round < 20; ++round) {
                Value doc = parseJson(R"({"a":[{"k":"v"},{"k":"w"}],"b":{"c":"d"},"t":")" + std::to_string(t) + "\"}");
                Value part = doc["a"][round % 2];
                // The part is moved into the new thread, which leaves no handle to it here besides
                // the one through doc. Even rounds take the object holding "v", odd rounds the one
                // holding "w".
                releasers.emplace_back([part = std::move(part), round] {
                    EXPECT_EQ(part["k"].asText(), round % 2 ? "w" : "v");
                });
                // Dropping doc while the releaser may still be running lets either thread be the
                // last to let go of the document's memory.
                doc = Value();
            }
            for (auto& r : releasers) r.join();
        });
    }
    for (auto& t : threads) t.join();
}

TEST(Json, TextEscapesAndUnicode) {
    Value v = parseJson(R"(["a\"b\\c\/\n\t\u00e9\ud834\udd1e\u0001"])");
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v[0].asText(), "a\"b\\c/\n\t\xC3\xA9\xF0\x9D\x84\x9E\x01");
    // Counted in UTF-16 units: eight ASCII characters, one for the accented letter, two for the
    // surrogate pair and one for the control character make 12.
    EXPECT_EQ(v[0].length16(), 12u);
    EXPECT_EQ(toJson(v), "[\"a\\\"b\\\\c/\\n\\t\xC3\xA9\xF0\x9D\x84\x9E\\u0001\"]");
}

// The writer's buffer, after a text too large to keep, serves the next one.
TEST(Json, WritesAgainAfterAVeryLargeText) {
    const std::string big(5u << 20, 'x');
    // The 4 extra bytes are the two brackets and the two quotes.
    EXPECT_EQ(toJson(Value::array({Value(big)})).size(), big.size() + 4);
    EXPECT_EQ(toJson(Value::array({1, "two"})), "[1,\"two\"]");
}

TEST(Json, PrettyOutput) {
    // An empty dictionary stays on one line as {}, and the number key 5 is written in quotes.
    Value v = Value::dictionary({{"a", Value::array({1, 2})}, {"b", Value::dictionary()}, {5, "five"}});
    EXPECT_EQ(toJson(v, {.pretty = true}), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {},\n  \"5\": \"five\"\n}");
}

TEST(Json, MalformedTextGivesAClearError) {
    const char* bad[] = {"", "{", "[1,]", "{\"a\" 1}", "tru", "\"\xFF\"", "[1] x", "{\"a\":01}", "nul", "[\"\\u12\"]"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        Error error;
        Value v = parseJson(text, &error);
        // Absent, unlike null, cannot come from valid text, so a caller can tell a failure from a
        // document that says null.
        EXPECT_TRUE(v.isAbsent());
        EXPECT_EQ(error.domain(), kJsonErrorDomain);
        EXPECT_FALSE(error.reason().empty());
    }
    // An empty view with no storage behind it is empty text too.
    Error none;
    EXPECT_TRUE(parseJson(std::string_view(), &none).isAbsent());
    EXPECT_EQ(none.domain(), kJsonErrorDomain);
    // Deep nesting is refused, not a stack overflow.
    std::string deep(100000, '[');
    Error error;
    EXPECT_TRUE(parseJson(deep, &error).isAbsent());
}

TEST(Json, ValuesWithoutAJsonFormAreRefused) {
    Value parsed = parseJson(R"({"a":1,"b":{"c":2}})");
    // A date placed inside a nested parsed object must still be found, so the writer cannot assume
    // that parsed content is always writable.
    parsed["b"].setObjectForKey(Value("d"), Value::date(3));
    const Value bad[] = {Value(), Value::bytes(Bytes{1}), Value::date(1), Value(1.0 / 0.0),
                         Value::dictionary({{"k", Value::array({Value::bytes(Bytes{})})}}), parsed};
    // Sorted and unsorted output must refuse the same values, even when the bad one lies deep
    // inside and part of the text has already been produced.
    for (const JsonWriteOptions& options : {JsonWriteOptions{}, JsonWriteOptions{.sortKeys = true}}) {
        for (const Value& v : bad) {
            Error error;
            EXPECT_EQ(toJson(v, options, &error), "");
            EXPECT_EQ(error.domain(), kJsonErrorDomain) << v.kindName();
        }
    }
}

}  // namespace
