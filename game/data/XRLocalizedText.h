#pragma once
// What the data layer asks of the localisation table: a visible text by key
// with its English default, the language the server should answer in, and
// whether the translator mode shows keys instead of texts. The shell installs
// the real table; until then the English defaults and the active language of
// the toolkit stand.

#include <functional>
#include <string>
#include <string_view>

class XRLocalizedText {
public:
    struct Source {
        std::function<std::string(std::string_view key, std::string_view english)> text;
        std::function<std::string()> languageCode;
        std::function<bool()> showsKeys;
    };

    static std::string localizedString(std::string_view key, std::string_view english);
    static std::string languageCode();
    static bool showsKeys();

    // Replaces the source (a missing function keeps the stand-in's answer).
    static void install(Source source);
    static void reset();
};
