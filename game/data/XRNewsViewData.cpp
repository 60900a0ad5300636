// The news feed and the actions taken on its items, the favor pack popup,
// and the alliance activity popup with its three ranked lists.

#include <algorithm>

#include "framework/ui/util/KTExtras.h"
#include "game/data/XRDefines.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// Shared by both activity functions, so a value missing from a single ranked list is handled under
// the popup's parser name too.
constexpr const char* kActivityParser = "getEmpireActivityDictionary:";
constexpr int32_t kAbbreviateFrom = 999999;

// Text that is nil or empty counts as not filled; other values are judged by their text form.
bool filledText(const Value& v) { return !v.isNil() && !textForm(v).empty(); }

}  // namespace

// Finds the part of the reply that holds the news, prepares the category menu, then turns each
// item into a view entry with a readable date and, where the data allows, a hero portrait.
Value XRServerDataFactory::getNewsDictionary(const Value& results) {
    Value entry;
    // Opening the feed and acting on its items reply under different keys with the same content;
    // the first key present is used.
    for (const char* key : {"XRNewsLayer", "remove_newsfeed", "join_army_from_request", "join_army_from_request_all",
                            "accept_gift", "accept_all_gifts", "join_empire_from_request"}) {
        entry = results.objectForKey(key);
        if (!entry.isAbsent()) break;
    }
    if (entry.isAbsent()) {
        XR_LOG("MUST SPECIFY KEY TO CHECK FOR DICTIONARY NEWS IN, THIS WILL SET NEWS TO NIL OTHERWISE");
        // Last resort: the results themselves are searched for "news", after a log entry.
        entry = results;
    }
    const Value news = entry.objectForKey("news");
    // Leaves before any sorting work, so a reply without news yields the shared empty dictionary
    // with no category menu either.
    if (news.isNil()) return emptyDictionary_;

    // Categories in localised case-insensitive order.
    const Value options = entry.objectForKey("sort_options");
    // Stays an empty list when the options are not a dictionary.
    Value order = Value::array();
    if (auto d = options.asDictionary()) {
        std::vector<Value> keys = d->allKeys();
        // Compares the keys of the options, not their values. The sorted keys still serve to look
        // up each option in the untouched dictionary.
        std::sort(keys.begin(), keys.end(), [](const Value& a, const Value& b) {
            return localizedCaseInsensitiveCompare(textForm(a), textForm(b)) < 0;
        });
        order = Value::array(std::move(keys));
    }
    // The options come first on purpose: dictionaryUntilAbsent ends at the first absent value, so
    // without options there is no title or sort field either.
    const Value sort = Value::dictionaryUntilAbsent({
        {Value("options"), options},
        {Value("order"), order},
        {Value("title"), Value(localized("news_select_category", "Select A Category"))},
        {Value("sort_on"), Value("type")},
    });

    const std::string holder =
        XRDefines::akamaiServerUrlShort().value_or(std::string()) + "lieutenant_portraits/lieutenant.xml";
    Value items = Value::array();
    auto addItem = [&](const Value& item) {
        const Value type = item.objectForKey("type");
        const Value time = item.objectForKey("time");
        const Value msg = item.objectForKey("msg");
        // An item lacking its type, time or message is dropped silently, so the view may hold
        // fewer items than the reply.
        if (type.isAbsent() || time.isAbsent() || msg.isAbsent()) return;
        Value view = writableCopy(item);
        // The date is added beside the raw "time", and the message is then available both as
        // "text" and under its old "msg" key.
        view.setObjectForKey(Value("date"), Value(getDateFromTimestamp(time)));
        view.setObjectForKey(Value("text"), msg);
        const Value gen = item.objectForKey("gen");
        const Value rare = item.objectForKey("rare");
        const Value stars = item.objectForKey("stars");
        // A portrait needs all three hero fields. If one is missing, the item is still shown,
        // without "lt" and with whatever raw fields it had.
        if (filledText(gen) && filledText(rare) && !stars.isAbsent()) {
            Value lt = Value::dictionary({{Value("bg"), Value("lt_common_bg")},
                                          {Value("image_small_filename"), gen},
                                          {Value("rarity"), rare},
                                          {Value("holder_filename"), Value(holder)}});
            // An alliance invitation shows its portrait without a star, though "stars" must still
            // be present for the portrait to be built.
            if (type != Value("guild_invite")) lt.setObjectForKey(Value("star"), stars);
            view.setObjectForKey(Value("lt"), lt);
            // Removed only once the portrait holds their values; from here on "lt" is the only
            // place to read them.
            for (const char* key : {"gen", "rare", "stars"}) view.asDictionary()->removeObjectForKey(Value(key));
        }
        items.append(view);
    };
    // The news may arrive as an array or as a keyed dictionary. In the latter,
    // "force_to_dictionary" is a marker and not an item, so it is skipped.
    if (auto list = news.asArray()) {
        for (const Value& item : *list) addItem(item);
    } else {
        forEachValue(news, [&](const Value& key, const Value& item) {
            if (key != Value("force_to_dictionary")) addItem(item);
        });
    }

    Value view = Value::dictionaryUntilAbsent(
        {{Value("sort"), sort}, {Value("replies"), entry.objectForKey("responses")}, {Value("news"), items}});
    setIfPresent(view, "notification_news", entry.objectForKey("notification_news"));
    setIfPresent(view, "notification_wall", entry.objectForKey("notification_wall"));
    return view;
}

// The packs are always set, while the owned favor and the promotion text come from two other parts
// of the reply and are left out when absent.
Value XRServerDataFactory::getFavorPackPopupDictionary(const Value& results) {
    const Value planks = mapList(results.objectForKey("favor_points_denominations").objectForKey("amounts"),
                                 [&](const Value& pack) { return itemRecord("XRFavorPackItem", pack, Value()); });
    Value view = Value::dictionary({{Value("planks"), planks}});
    setIfPresent(view, "head", results.objectForKey("player_oracle_sale_items").objectForKey("owned_favor"));
    setIfPresent(view, "promo_txt", results.objectForKey("promo_txt").objectForKey("txt"));
    return view;
}

// Turns one list into rows ready for display. It does no sorting: the rank is the row's position,
// so the server's order decides who is first.
Value XRServerDataFactory::empireActivityDictionaryFromData(const Value& list) {
    const bool currency = list.objectForKey("isCurrency").boolValue();
    Value rows = Value::array();
    if (auto entries = list.objectForKey("list").asArray()) {
        for (size_t i = 0; i < entries->count(); ++i) {
            const Value row = entries->at(i);
            // Checked before formatting, because the number formatters below need the points.
            const Value points = requireValue(row.objectForKey("pts"), kActivityParser, "pts");
            rows.append(requiredDictionary(
                kActivityParser,
                {{"rank", Value(stringWithFormat("%d.", static_cast<int>(i + 1)))},
                 {"player", row.objectForKey("name")},
                 {"value", Value(currency ? KTNumberExtras::abbreviatedCurrencyStartingAtValue(points, kAbbreviateFrom)
                                          : KTNumberExtras::abbreviatedFormatStartingAtValue(points, kAbbreviateFrom))}}));
        }
    }
    return requiredDictionary(kActivityParser, {{"denomination", list.objectForKey("denominations")}, {"list", rows}});
}

// Serves both the first opening of the popup and a later change of its filter, which reply under
// different keys. All three lists are built each time, whichever segment is shown first.
Value XRServerDataFactory::getEmpireActivityDictionary(const Value& results) {
    Value entry = results.objectForKey("XREmpireActivityPopup");
    if (entry.isAbsent()) entry = results.objectForKey("empire_activity_filter_action");
    const Value data = entry.objectForKey("data");
    // The server's own currency mark is replaced: donations are money, the rest not.
    auto ranked = [&](const char* key, bool currency) {
        // The mark is set on a writable copy, then read back by empireActivityDictionaryFromData
        // to choose between currency and plain numbers.
        Value list = writableCopy(data.objectForKey(key));
        list.setObjectForKey(Value("isCurrency"), Value(currency));
        return empireActivityDictionaryFromData(list);
    };
    const std::string category = entry.stringForKey("category");
    // The server's "evebp" is the view's "wars". An unknown or empty category opens the donations.
    const char* segment = category == "evebp" ? "wars" : category == "bosses" ? "bosses" : "donations";
    return requiredDictionary(kActivityParser, {
                                                   {"filter", entry.objectForKey("dropdown")},
                                                   {"defaultSegment", Value(segment)},
                                                   {"donations", ranked("donations", true)},
                                                   {"wars", ranked("evebp", false)},
                                                   {"bosses", ranked("bosses", false)},
                                               });
}

// The single-list parser can also be called by name; the list passed in must then carry its own
// "isCurrency" mark.
XR_VIEW_DATA_PARSERS(NewsViewData, XR_HANDLER("getNewsDictionary:", getNewsDictionary),
                     XR_HANDLER("getFavorPackPopupDictionary:", getFavorPackPopupDictionary),
                     XR_HANDLER("getEmpireActivityDictionary:", getEmpireActivityDictionary),
                     XR_HANDLER("empireActivityDictionaryFromData:", empireActivityDictionaryFromData));
