#include "game/data/XRViewData.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "game/data/KTServerDataFactory.h"
#include "game/data/XRLocalizedText.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

namespace XRViewData {

std::string textForm(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Absent: return std::string();
    case Value::Kind::Text: return value.asText();
    default: return value.description();
    }
}

Value textFormOrAbsent(const Value& value) { return value.isAbsent() ? Value() : Value(textForm(value)); }

std::string getOptionalStringForKey(const Value& dictionary, std::string_view key) {
    const Value v = dictionary.objectForKey(key);
    return v.isNil() ? std::string() : textForm(v);
}

std::string getRequiredStringForKey(const Value& dictionary, std::string_view key) {
    return getOptionalStringForKey(dictionary, key);
}

std::string upperCase(std::string_view text) {
    // Plain ASCII needs no case tables.
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

Value upperCaseOrAbsent(const Value& value) {
    return value.isNil() ? Value() : Value(upperCase(textForm(value)));
}

std::string localized(std::string_view key, std::string_view english, std::initializer_list<Value> args) {
    const std::string text = XRLocalizedText::localizedString(key, english);
    if (args.size() == 0) return text;
    return formatValues(text, args);
}

void setExpected(const Value& view, std::string_view key, const Value& value, std::string_view parser) {
    if (value.isAbsent()) {
        XR_LOG("%@: the reply has no value for \"%@\"; the view leaves it out", parser, key);
        return;
    }
    view.setObjectForKey(Value(key), value);
}

void setIfPresent(const Value& view, std::string_view key, const Value& value, bool skipNull) {
    if (value.isAbsent() || (skipNull && value.isNull())) return;
    view.setObjectForKey(Value(key), value);
}

Value requiredDictionary(std::string_view parser, std::initializer_list<std::pair<const char*, Value>> entries) {
    Value out = Value::dictionary();
    for (const auto& [key, value] : entries) {
        if (value.isAbsent()) {
            throw KTParseFailure(std::string(parser) + ": the reply has no value for \"" + key + "\"");
        }
        out.setObjectForKey(Value(key), value);
    }
    return out;
}

Value writableCopy(const Value& dictionary) {
    return dictionary.isDictionary() ? dictionary.copy() : Value::dictionary();
}

}  // namespace XRViewData
