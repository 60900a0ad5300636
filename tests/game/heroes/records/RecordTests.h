#pragma once
// What the record tests share: server dictionaries written as JSON, and
// records read from them without translations.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "platform/foundation/Json.h"

namespace recordtest {

inline Value json(std::string_view text) {
    Error error;
    Value v = parseJson(text, &error);
    EXPECT_TRUE(v.isDictionary()) << error.description() << " in " << text;
    return v;
}

template <class T>
std::shared_ptr<T> read(std::string_view text) {
    return T::populateItemFromServerWithTranslations(json(text), Value());
}

}  // namespace recordtest
