/*
 * Exercises Url as a round trip: text is parsed into parts, read back raw or percent-decoded, and
 * joined again by text(). Scheme and host come out in lower case, while the raw path and query
 * keep their escapes. Refused input must give an invalid Url whose text is empty, not a partly
 * filled one.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Url.h"

namespace {

TEST(Url, ParsesTheParts) {
    Url u = Url::parse("HTTPS://user:pw@API.Example.test:8443/v1/my%20items?lang=en&x=a%26b#top");
    ASSERT_TRUE(u.isValid());
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.user(), "user");
    EXPECT_EQ(u.password(), "pw");
    EXPECT_EQ(u.host(), "api.example.test");
    EXPECT_EQ(u.port(), 8443);
    EXPECT_EQ(u.path(), "/v1/my%20items");
    EXPECT_EQ(u.decodedPath(), "/v1/my items");
    EXPECT_EQ(u.lastPathComponent(), "my items");
    EXPECT_EQ(u.query(), "lang=en&x=a%26b");
    EXPECT_EQ(u.fragment(), "top");
    // Splitting has to come before decoding: x=a%26b is one item with the value "a&b", and
    // decoding first would cut it at the ampersand.
    EXPECT_EQ(u.queryItems(), Value::dictionary({{"lang", "en"}, {"x", "a&b"}}));
    EXPECT_EQ(u.text(), "https://user:pw@api.example.test:8443/v1/my%20items?lang=en&x=a%26b#top");

    Url v6 = Url::parse("http://[::1]:8080/");
    ASSERT_TRUE(v6.isValid());
    // The brackets are dropped from the host, and text() must put them back to keep the address's
    // colons apart from the port's.
    EXPECT_EQ(v6.host(), "::1");
    EXPECT_EQ(v6.port(), 8080);
    EXPECT_EQ(v6.text(), "http://[::1]:8080/");

    Url relative = Url::parse("images/a.png?v=2");
    ASSERT_TRUE(relative.isValid());
    EXPECT_EQ(relative.scheme(), "");
    EXPECT_EQ(relative.pathExtension(), "png");
}

TEST(Url, DecodesAnEscapeThatEndsThePath) {
    // The escape's second digit is the last character, the edge case for a check that two digits
    // follow the percent sign.
    EXPECT_EQ(Url::percentDecode("a%41"), "aA");
    Url u = Url::parse("http://x.test/dir/a%41");
    ASSERT_TRUE(u.isValid());
    EXPECT_EQ(u.decodedPath(), "/dir/aA");
    EXPECT_EQ(u.lastPathComponent(), "aA");
}

TEST(Url, RefusesWhatIsNotAUrl) {
    const char* bad[] = {"http://a b/", "http://host:99999/", "http://host:8x/", "1http://x/", "http://x/%zz",
                         "http://x/%4", "http://[::1/", "http://x/\xC3\xA9", "http://x/\n"};
    for (const char* text : bad) {
        Url u = Url::parse(text);
        EXPECT_FALSE(u.isValid()) << text;
        EXPECT_EQ(u.text(), "") << text;
    }
}

TEST(Url, AppendsPathComponentsAndQueries) {
    const Url base = Url::parse("https://h.test/api?k=1");
    // The component goes in before the existing query, and the join has exactly one slash whether
    // the base, the component or neither brings one.
    EXPECT_EQ(base.appendingPathComponent("a b").text(), "https://h.test/api/a%20b?k=1");
    EXPECT_EQ(base.appendingPathComponent("x/y.json").text(), "https://h.test/api/x/y.json?k=1");
    EXPECT_EQ(Url::parse("https://h.test/").appendingPathComponent("/z").text(), "https://h.test/z");
    EXPECT_EQ(Url::parse("https://h.test").appendingPathComponent("z").text(), "https://h.test/z");
    EXPECT_EQ(Url::parse("https://h.test/p").appendingQueryItem("q", "a b&c=d").text(),
              "https://h.test/p?q=a%20b%26c%3Dd");
    Url built = Url::parse("https://h.test/p").withQueryItems(Value::dictionary({{"b", 2}, {"a", "x/y"}}));
    // A slash inside a query value is escaped, unlike one in an appended path, and items keep the
    // dictionary's order, b before a.
    EXPECT_EQ(built.text(), "https://h.test/p?b=2&a=x%2Fy");
    EXPECT_EQ(built.queryItems()["a"].asText(), "x/y");
    EXPECT_EQ(Url::fileUrl("/tmp/my file.txt").text(), "file:///tmp/my%20file.txt");
    EXPECT_EQ(Url::fileUrl("/tmp/my file.txt").decodedPath(), "/tmp/my file.txt");
}

}  // namespace
