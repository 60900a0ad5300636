#pragma once
// What every view-data parser of the game factory shares: how a server value
// reads as text, optional strings, upper case, localised texts with
// positional placeholders, and the three ways a view dictionary is filled.
//
//   - Ordered key lists end at the first absent value: Value::dictionaryUntilAbsent.
//   - Keys set one at a time: setExpected leaves a key the server left out
//     out of the view and logs it (parser and key); setIfPresent is for keys
//     that are optional by nature.
//   - Literal dictionaries whose values must all be present:
//     requiredDictionary throws KTParseFailure, which fails the reply.
//
// Parsers that write into what the server sent work on copies: the reply's
// own dictionaries stay as they came.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

// The parsers of one view-data file join the game factory's handler table,
// beside the parsers they are written with (Group names the file's group):
//
//   XR_VIEW_DATA_PARSERS(BattleViewData,
//       XR_HANDLER("getBattleRankDictionary:", getBattleRankDictionary))
#define XR_VIEW_DATA_PARSERS(Group, ...)                                                           \
    namespace xr_view_data_##Group {                                                               \
    using Self = ::XRServerDataFactory;                                                            \
    const ::HandlerEntry handlers[] = {__VA_ARGS__};                                               \
    [[maybe_unused]] const bool attached =                                                         \
        (::ClassRegistry::attachHandlers(Self::staticClassInfoMutable(), handlers), true);         \
    }                                                                                              \
    static_assert(true, "")

namespace XRViewData {

// The text form of a value: text unchanged, a number in its shortest decimal
// form (an integer without a fraction, a boolean "1" or "0"), the null marker
// "<null>". Absent reads as the empty string.
std::string textForm(const Value& value);
// The text form as a value; an absent value stays absent.
Value textFormOrAbsent(const Value& value);

// The text form of dictionary[key], or "" when the key is missing or null.
std::string getOptionalStringForKey(const Value& dictionary, std::string_view key);
// The same: presence is not enforced.
std::string getRequiredStringForKey(const Value& dictionary, std::string_view key);

// Full Unicode upper case, the same under every locale ("straße" is "STRASSE",
// "i" is "I" even where Turkish is the language).
std::string upperCase(std::string_view text);
// Full Unicode lower case, the same under every locale ("ÉMILE" is "émile").
std::string lowerCase(std::string_view text);
// Each word (a run between white space) with its first letter in title case
// and the rest in lower case: "super rare" is "Super Rare", "éPIQUE" "Épique".
std::string capitalized(std::string_view text);
// The characters of a text as a reader counts them: code points, so that an
// emoji outside the basic plane counts once (a malformed byte counts once too).
size_t characterCount(std::string_view text);
// The upper-cased text form; absent for an absent or null value, so that an
// ordered key list ends there.
Value upperCaseOrAbsent(const Value& value);

// The localisation table's text for key (english when it has none), its
// positional placeholders ("%1$d", "%1$@", "%%") filled with args.
std::string localized(std::string_view key, std::string_view english, std::initializer_list<Value> args = {});

// Sets key to value; a value the server left out (absent) leaves the key out,
// with one log line naming the parser and the key.
void setExpected(const Value& view, std::string_view key, const Value& value, std::string_view parser);
// Sets key to value when it is present (and, with skipNull, not null).
void setIfPresent(const Value& view, std::string_view key, const Value& value, bool skipNull = false);

// A dictionary of entries that must all be present: a missing one throws
// KTParseFailure naming the parser and the key.
Value requiredDictionary(std::string_view parser, std::initializer_list<std::pair<const char*, Value>> entries);
// value itself; an absent value throws KTParseFailure naming the parser and the key.
const Value& requireValue(const Value& value, std::string_view parser, std::string_view key);

// Localised case-insensitive order of two texts (a collator for the table's
// language, accents counted, case not): below zero when a comes first.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
// Player rows by "level" descending, then "name_txt" in localised
// case-insensitive order.
void sortByLevelThenName(std::vector<Value>& rows);

// a + b held at the ends of the 64-bit range: a server's number read with
// longValue() may stand at either end (1e300 reads as the largest).
int64_t saturatingAdd(int64_t a, int64_t b);
// a - b and a * b, held the same way.
int64_t saturatingSubtract(int64_t a, int64_t b);
int64_t saturatingMultiply(int64_t a, int64_t b);

// A copy of a server dictionary to write into (a new empty one for anything else).
Value writableCopy(const Value& dictionary);

// The elements of a list mapped in order; elements that map to an absent value
// are left out. Anything but a list gives an empty list.
template <class F>
Value mapList(const Value& list, F&& map) {
    Value out = Value::array();
    if (auto items = list.asArray()) {
        auto array = out.asArray();
        array->items().reserve(items->count());
        for (const Value& item : *items) {
            Value mapped = map(item);
            if (!mapped.isAbsent()) array->append(std::move(mapped));
        }
    }
    return out;
}

// Visits the values of a dictionary in its order (nothing for anything else).
template <class F>
void forEachValue(const Value& dictionary, F&& visit) {
    if (auto d = dictionary.asDictionary()) {
        for (size_t i = 0, n = d->count(); i < n; ++i) visit(d->keyAt(i), d->valueAt(i));
    }
}

}  // namespace XRViewData
