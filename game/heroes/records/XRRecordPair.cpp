/*
 * Reads single entries of a server dictionary for the record parsers and turns read values into
 * display text. The plain reads go through the KTMutableItem lookup with the translations held
 * beside the dictionary, and the fallback reads are built on them. The text helpers stack in the
 * same way: upper case starts from the plain text, a format from the localised one.
 */
#include "game/heroes/records/XRRecordPair.h"

#include "framework/ui/util/KTExtras.h"
#include "game/data/XRLocalizedText.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

Value XRServerRead::value(std::string_view key) const {
    return KTMutableItem::getValueFromDictionaryFromKeyWithTranslations(server, key, translations);
}

Value XRServerRead::number(std::string_view key) const {
    return KTMutableItem::getNumberFromDictionaryFromKeyWithTranslations(server, key, translations);
}

Value XRServerRead::valueOr(std::string_view key, std::string_view fallback) const {
    Value v = value(key);
    return v.isAbsent() ? value(fallback) : v;
}

// Falls back also when the first key holds something that is no number; a null marker reads as 0
// and so stops the fallback.
Value XRServerRead::numberOr(std::string_view key, std::string_view fallback) const {
    Value v = number(key);
    return v.isAbsent() ? number(fallback) : v;
}

namespace XRRecordText {

std::string of(const Value& v) {
    if (v.isText()) return v.asText();
    if (v.isNumber()) return v.stringValue();
    return std::string();
}

std::string upper(const Value& v) {
    return XRViewData::upperCase(of(v));
}

std::string currency(const Value& amount) { return KTNumberExtras::currency(amount); }

std::string localized(std::string_view key, std::string_view english) {
    return XRLocalizedText::localizedString(key, english);
}

std::string format(std::string_view key, std::string_view english, std::initializer_list<Value> values) {
    return formatValues(localized(key, english), values);
}

}  // namespace XRRecordText
