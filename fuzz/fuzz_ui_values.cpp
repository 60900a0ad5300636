// Lenient readers of server values and texts from outside (replies,
// localisation formats): any input gives an answer, never a crash, and URL
// escaping leaves nothing that could break a form body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/ui/data/KTCollectionExtras.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTExtras.h"
#include "platform/foundation/Json.h"

// Feeds the input to the lenient readers twice: first as one string value, then, if it parses as a
// JSON dictionary, entry by entry. Most results are thrown away, since the calls only have to
// return. The escaped text is the one result that is inspected, and a forbidden byte in it traps
// so that the fuzzer reports the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Value v(text);

    (void)KTConstants::parseServerUInteger(v);
    (void)KTConstants::parseServerInteger(v);
    (void)KTConstants::parseServerNumber(v);
    (void)KTConstants::parseServerCurrency(v);
    (void)KTConstants::parseServerFormattedDecimal(v);
    (void)KTConstants::formatMoney(v);
    (void)KTConstants::formatAbbreviatedMoneyFromNumberWithSigFigs(v, 3);
    (void)KTConstants::colorForHex(text);
    (void)KTConstants::getLastRelativePathWithBaseFolder(v, "cache");
    (void)KTStrings::lastPathComponent(text);
    (void)getAsNumberLongLong(v);
    (void)KTStringExtras::requiredStringWithFormat(v, {Value(1), Value("x"), Value(2.5)});

    // In a form body '&' starts a new field and '+' reads as a space, so neither may remain.
    // Space, the double quote and bytes from 0x80 up must be gone as well.
    const std::string escaped = KTStringExtras::urlStringEscape(text);
    for (char c : escaped) {
        if (c == '&' || c == '+' || c == ' ' || c == '"' || static_cast<unsigned char>(c) >= 0x80) __builtin_trap();
    }

    // The same bytes as a reply entry.
    Value reply = parseJson(text);
    // Entries can be numbers, null or nested containers, types that the calls above, which get
    // only a string, never meet.
    if (reply.isDictionary()) {
        for (const Value& key : reply.asDictionary()->allKeys()) {
            const std::string k = key.stringValue();
            (void)KTConstants::parseServerBoolForKey(reply, k);
            (void)KTConstants::parseServerStringForKey(reply, k);
            (void)KTConstants::parseServerInteger(reply[k]);
            (void)KTConstants::formatMoneyFromNumber(reply[k]);
            (void)KTConstants::formatBigAbbreviatedMoneyFromNumberWithSigFigs(reply[k], 3);
            (void)KTConstants::formatTimestampForChat(reply[k]);
            (void)KTConstants::returnShortAbbreviation(reply[k].doubleValue());
            (void)KTConstants::returnFormattedTime(reply[k].doubleValue());
        }
        (void)KTCollectionExtras::deepCopyDictFromDict(*reply.asDictionary());
    }
    return 0;
}
