#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Json.h"

namespace {

TEST(Json, NumbersKeepTheirKindThroughARoundTrip) {
    struct Case {
        const char* text;
        Value::Kind kind;
        Value expected;
    };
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
    EXPECT_EQ(big.count(), 12u);
    EXPECT_EQ(big["z"].asInteger(), 26);
    EXPECT_EQ(big.asDictionary()->keyAt(0).asText(), "a");
    EXPECT_EQ(big["a"].asInteger(), 100);
}

TEST(Json, TextEscapesAndUnicode) {
    Value v = parseJson(R"(["a\"b\\c\/\n\t\u00e9\ud834\udd1e\u0001"])");
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v[0].asText(), "a\"b\\c/\n\t\xC3\xA9\xF0\x9D\x84\x9E\x01");
    EXPECT_EQ(v[0].length16(), 12u);
    EXPECT_EQ(toJson(v), "[\"a\\\"b\\\\c/\\n\\t\xC3\xA9\xF0\x9D\x84\x9E\\u0001\"]");
}

// The writer's buffer, after a text too large to keep, serves the next one.
TEST(Json, WritesAgainAfterAVeryLargeText) {
    const std::string big(5u << 20, 'x');
    EXPECT_EQ(toJson(Value::array({Value(big)})).size(), big.size() + 4);
    EXPECT_EQ(toJson(Value::array({1, "two"})), "[1,\"two\"]");
}

TEST(Json, PrettyOutput) {
    Value v = Value::dictionary({{"a", Value::array({1, 2})}, {"b", Value::dictionary()}, {5, "five"}});
    EXPECT_EQ(toJson(v, {.pretty = true}), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {},\n  \"5\": \"five\"\n}");
}

TEST(Json, MalformedTextGivesAClearError) {
    const char* bad[] = {"", "{", "[1,]", "{\"a\" 1}", "tru", "\"\xFF\"", "[1] x", "{\"a\":01}", "nul", "[\"\\u12\"]"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        Error error;
        Value v = parseJson(text, &error);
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
    const Value bad[] = {Value(), Value::bytes(Bytes{1}), Value::date(1), Value(1.0 / 0.0),
                         Value::dictionary({{"k", Value::array({Value::bytes(Bytes{})})}})};
    for (const Value& v : bad) {
        Error error;
        EXPECT_EQ(toJson(v, {}, &error), "");
        EXPECT_EQ(error.domain(), kJsonErrorDomain) << v.kindName();
    }
}

}  // namespace
