#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/foundation/KeyText.h"

namespace {

TEST(KeyText, SameSpellingSharesOneTextAndAReusedBufferGivesItsNewSpelling) {
    const Value& first = keyText("name_txt");
    EXPECT_TRUE(first.isText());
    EXPECT_EQ(first.asText(), "name_txt");
    EXPECT_TRUE(keyText("name_txt").sameReference(first));

    // One buffer holding different keys in turn: each call reads what the
    // buffer says now, never the text made for its earlier contents.
    char buffer[16];
    const struct {
        const char* spelling;
    } cases[] = {{"lt"}, {"level"}, {"lt"}, {""}, {"image_filename"}};
    for (const auto& c : cases) {
        std::strcpy(buffer, c.spelling);
        const Value key = keyText(std::string_view(buffer));
        EXPECT_EQ(key.asText(), c.spelling);
    }
    // A key stored in a dictionary stays as it was.
    Value d = Value::dictionary();
    std::strcpy(buffer, "stars");
    d.setObjectForKey(keyText(std::string_view(buffer)), Value(3));
    std::strcpy(buffer, "rank");
    d.setObjectForKey(keyText(std::string_view(buffer)), Value(4));
    EXPECT_EQ(d.objectForKey("stars"), Value(3));
    EXPECT_EQ(d.objectForKey("rank"), Value(4));
    EXPECT_EQ(d.count(), 2u);
}

}  // namespace
