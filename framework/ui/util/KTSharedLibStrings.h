#pragma once
// The framework's own user-visible texts (number marks, time formats, "ago"
// texts, alert titles), looked up by key. The base class carries English
// defaults; an application installs a subclass of its own so that every
// framework text goes through its localisation.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class KTSharedLibStrings : public Object {
    XR_OBJECT(KTSharedLibStrings, Object)

public:
    // The current instance; made from the base class on first use when the
    // application installed none.
    static std::shared_ptr<KTSharedLibStrings> sharedLibStrings();
    // Makes a new instance of the named class the current one. Returns false
    // (and changes nothing) when the class is unknown or not a kind of
    // KTSharedLibStrings.
    static bool setSharedLibStringsClass(std::string_view className);
    // Same, for a class known at compile time.
    template <class T>
    static void setSharedLibStringsClass() {
        install(std::make_shared<T>());
    }

    // The key's text, or nothing for a key not in the table.
    virtual std::optional<std::string> localizedStringForKey(std::string_view key);
    // The key's text used as a format with one argument. A key not in the
    // table gives the empty string. The contexts describe the values for
    // translators and are not used here.
    virtual std::string formattedStringForKeyWithStringReplacementStringContext(
        std::string_view key, const std::string& text, std::string_view context);
    virtual std::string formattedStringForKeyWithIntReplacementIntContext(
        std::string_view key, int value, std::string_view context);
    virtual std::string formattedStringForKeyWithIntReplacementContextOneAndSecondIntContextTwo(
        std::string_view key, int first, std::string_view contextOne, int second,
        std::string_view contextTwo);

    // Builds the English table (each text through bundleLocalizedString).
    virtual void setUpStringTable();
    const DictionaryPtr& stringTable() const { return stringTable_; }
    void setStringTable(DictionaryPtr table) { stringTable_ = std::move(table); }

    // The application package's own localisation of an English text; the
    // text itself when the package translates nothing (the default).
    virtual std::string bundleLocalizedString(const std::string& english);

    // For tests: forget the current instance.
    static void resetShared();

private:
    static void install(std::shared_ptr<KTSharedLibStrings> strings);
    DictionaryPtr stringTable_;
};
