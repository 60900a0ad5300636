#pragma once
// What the data layer asks of the localisation table: a visible text by key
// with its English default, the language the server should answer in, and
// whether the translator mode shows keys instead of texts, and adding the
// texts the server sends. The shell installs
// the real table; until then the English defaults and the active language of
// the toolkit stand.

#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

class XRLocalizedText {
public:
    struct Source {
        std::function<std::string(std::string_view key, std::string_view english)> text;
        std::function<std::string()> languageCode;
        std::function<bool()> showsKeys;
        // Adds server-sent key/text pairs to the table.
        std::function<void(const Value& pairs)> addPairs;
    };

    static std::string localizedString(std::string_view key, std::string_view english);
    static std::string languageCode();
    static bool showsKeys();
    // Without a table the pairs are dropped.
    static void addKeyValuePairs(const Value& pairs);

    // Replaces the source (a missing function keeps the stand-in's answer).
    static void install(Source source);
    static void reset();
};
