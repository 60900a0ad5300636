/*
 * Turns loosely typed reply values into the text, order and numbers that view dictionaries need.
 * Most text starts in textForm and may go on to the case functions, where plain ASCII takes a
 * short path and the rest goes through ICU under the root locale. Sorting and comparing share
 * compareWith and the collators kept by collatorFor. Missing values are handled in three degrees:
 * setIfPresent skips them silently, setExpected skips them with a log line, and requiredDictionary
 * and requireValue throw KTParseFailure.
 */
#include "game/data/XRViewData.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "game/data/KTServerDataFactory.h"
#include "game/data/XRLocalizedText.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyText.h"
#include "platform/foundation/Log.h"

namespace XRViewData {

std::string textForm(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Absent: return std::string();
    case Value::Kind::Text: return value.asText();
    default: return value.description();
    }
}

// Keeps a missing value distinct from an empty text, which textForm alone would merge.
Value textFormOrAbsent(const Value& value) { return value.isAbsent() ? Value() : Value(textForm(value)); }

std::string getOptionalStringForKey(const Value& dictionary, std::string_view key) {
    const Value v = dictionary.objectForKey(key);
    // The null marker is caught before textForm, which would otherwise turn it into the visible
    // text "<null>".
    return v.isNil() ? std::string() : textForm(v);
}

std::string getRequiredStringForKey(const Value& dictionary, std::string_view key) {
    return getOptionalStringForKey(dictionary, key);
}

namespace {

bool isAscii(std::string_view text) {
    // The cast is needed where char is signed: a byte such as 0xC3 would be negative there, pass
    // the test and be taken for ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Plain ASCII needs no case tables.
std::string asciiCase(std::string_view text, bool upper) {
    std::string out(text);
    const char from = upper ? 'a' : 'A';
    const char to = upper ? 'A' : 'a';
    for (char& c : out) {
        // Shifts a letter by its distance from the start of its range: for upper case, b is 98 -
        // 97 + 65 = 66, which is B. Characters outside the 26 letters stay as they are.
        if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    }
    return out;
}

icu::UnicodeString unicodeOf(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8Of(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::string upperCase(std::string_view text) {
    if (isAscii(text)) return asciiCase(text, true);
    icu::UnicodeString u = unicodeOf(text);
    u.toUpper(icu::Locale::getRoot());
    return utf8Of(u);
}

std::string lowerCase(std::string_view text) {
    if (isAscii(text)) return asciiCase(text, false);
    icu::UnicodeString u = unicodeOf(text);
    u.toLower(icu::Locale::getRoot());
    return utf8Of(u);
}

// White space is copied through unchanged, so double spaces and line breaks survive; just the runs
// between them are recased.
std::string capitalized(std::string_view text) {
    const icu::UnicodeString u = unicodeOf(text);
    icu::UnicodeString out;
    int32_t i = 0;
    while (i < u.length()) {
        const UChar32 c = u.char32At(i);
        if (u_isUWhiteSpace(c)) {
            out.append(c);
            i = u.moveIndex32(i, 1);
            continue;
        }
        // The word covers i up to but not including end: in "super rare" the first is 0 to 5 and
        // the second 6 to 10. Stepping with moveIndex32 keeps a surrogate pair together.
        int32_t end = i;
        while (end < u.length() && !u_isUWhiteSpace(u.char32At(end))) end = u.moveIndex32(end, 1);
        // The word's first character in title case, whatever it is (a word
        // that starts with a quote keeps its letters in lower case).
        icu::UnicodeString word(u, i, end - i);
        word.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        out.append(word);
        i = end;
    }
    return utf8Of(out);
}

size_t characterCount(std::string_view text) {
    if (isAscii(text)) return text.size();
    // The text becomes UTF-16 first, where an emoji outside the basic plane takes two units;
    // countChar32 counts that pair as one.
    return static_cast<size_t>(unicodeOf(text).countChar32());
}

Value upperCaseOrAbsent(const Value& value) {
    return value.isNil() ? Value() : Value(upperCase(textForm(value)));
}

std::string localized(std::string_view key, std::string_view english, std::initializer_list<Value> args) {
    const std::string text = XRLocalizedText::localizedString(key, english);
    // Without arguments the text skips formatting altogether, so a "%%" in it stays two signs.
    if (args.size() == 0) return text;
    return formatValues(text, args);
}

// A null counts as a value here and is stored; just an absent one is left out. The view is passed
// as const, yet the write reaches the dictionary it refers to.
void setExpected(const Value& view, std::string_view key, const Value& value, std::string_view parser) {
    if (value.isAbsent()) {
        XR_LOG("%@: the reply has no value for \"%@\"; the view leaves it out", parser, key);
        return;
    }
    view.setObjectForKey(keyText(key), value);
}

void setIfPresent(const Value& view, std::string_view key, const Value& value, bool skipNull) {
    if (value.isAbsent() || (skipNull && value.isNull())) return;
    view.setObjectForKey(keyText(key), value);
}

// Entries are checked in the order given, and the first absent one throws, so the caller gets a
// complete dictionary or none. A null passes as present.
Value requiredDictionary(std::string_view parser, std::initializer_list<std::pair<const char*, Value>> entries) {
    Value out = Value::dictionary();
    for (const auto& [key, value] : entries) {
        if (value.isAbsent()) {
            throw KTParseFailure(std::string(parser) + ": the reply has no value for \"" + key + "\"");
        }
        out.setObjectForKey(keyText(key), value);
    }
    return out;
}

// Returns a reference to its own argument, so a result kept beyond the statement needs an argument
// that lives as long.
const Value& requireValue(const Value& value, std::string_view parser, std::string_view key) {
    if (value.isAbsent()) {
        throw KTParseFailure(std::string(parser) + ": the reply has no value for \"" + std::string(key) + "\"");
    }
    return value;
}

namespace {

// One collator per language, made on first use and kept.
const icu::Collator* collatorFor(const std::string& language) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<icu::Collator>> collators;
    // The lock guards the map, not the use of the collator. The returned pointer stays valid after
    // it is released because entries are not erased or replaced.
    std::lock_guard<std::mutex> guard(lock);
    auto found = collators.find(language);
    if (found == collators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(language.c_str()), status));
        // A failed creation is kept as a null entry, so it is not tried again for that language
        // and compareWith falls back to comparing bytes.
        if (U_FAILURE(status)) collator.reset();
        // Secondary strength is what makes the order ignore case but count accents: "ann" equals
        // "ANN", while "e" and "é" differ.
        if (collator) collator->setStrength(icu::Collator::SECONDARY);
        found = collators.emplace(language, std::move(collator)).first;
    }
    return found->second.get();
}

int compareWith(const icu::Collator* collator, std::string_view a, std::string_view b) {
    // The byte order used here and after a collator error does count case, so "Z" comes before
    // "a".
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return r;
}

}  // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compareWith(collatorFor(XRLocalizedText::languageCode()), a, b);
}

// Reads each row's level and name once into a key, sorts the keys and moves the rows back. Rows of
// level 5 "bob", 7 "Zed" and 5 "Ann" come out as Zed, Ann, bob. Rows equal in both may end up in
// either order, as std::sort is not stable.
void sortByLevelThenName(std::vector<Value>& rows) {
    struct Keyed {
        int64_t level;
        std::string name;
        Value row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (Value& row : rows) {
        // Braced initialisers are evaluated left to right, so level and name are read before the
        // row is moved from; putting the row first would read an emptied value.
        keyed.push_back({row.objectForKey("level").longValue(), textForm(row.objectForKey("name_txt")), std::move(row)});
    }
    const icu::Collator* collator = collatorFor(XRLocalizedText::languageCode());
    std::sort(keyed.begin(), keyed.end(), [collator](const Keyed& a, const Keyed& b) {
        if (a.level != b.level) return a.level > b.level;
        return compareWith(collator, a.name, b.name) < 0;
    });
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(keyed[i].row);
}

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum can overflow only when both numbers have the same sign, so the sign of b tells which
    // end was passed: the largest value plus 1 stays the largest.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturatingSubtract(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    // Taking away a negative number moves upwards, so the test is the reverse of the one for
    // addition: 0 minus the smallest value gives the largest.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturatingMultiply(int64_t a, int64_t b) {
    int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    // Neither factor can be zero once the product overflows, so equal signs mean the upper end and
    // different signs the lower: the smallest value times -1 gives the largest.
    return (a < 0) == (b < 0) ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

Value writableCopy(const Value& dictionary) {
    return dictionary.isDictionary() ? dictionary.copy() : Value::dictionary();
}

}  // namespace XRViewData
