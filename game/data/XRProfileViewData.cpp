// A player's profile: the popup with the best items and the newest wall
// post, the profile screen with its rank, inventory and stats sections, the
// wall of posts and replies, and the player's new message.

#include <memory>

#include "framework/ui/util/KTConstants.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRLocaleDates.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

constexpr const char* kInventoryParser = "getInventory:";

const Value& heroTranslations() { return XRServerDataFactory::opponentTranslations(); }

// The table is built once, on the first call. It starts from a copy because the original is shared
// with the profile screen and the wall, which must not see the changed rank_id entry.
const Value& popupHeroTranslations() {
    static const Value t = [] {
        Value copy = heroTranslations().copy();
        copy.setObjectForKey(Value("rank_id"), Value("no_rank"));
        return copy;
    }();
    return t;
}

// "battle_rank_2/<image>"; absent when the stats name no image.
Value rankImage(const Value& stats) {
    // An image named "gold.png" gives "battle_rank_2/gold.png". The absent result matters to
    // callers: in a list built by dictionaryUntilAbsent it ends the view at that point.
    const Value image = stats.objectForKey("rank_img");
    return image.isAbsent() ? Value() : Value(formatValues("battle_rank_2/%@", {image}));
}

// A list's elements, or a dictionary's values, in order.
template <class F>
void forEachElement(const Value& container, F&& visit) {
    // The same data may arrive as a list or as a dictionary of entries; callers get only the
    // values, so they cannot depend on the keys.
    if (auto list = container.asArray()) {
        for (const Value& v : *list) visit(v);
    } else {
        forEachValue(container, [&](const Value&, const Value& v) { visit(v); });
    }
}

// The inventory groups in the order of their codes.
struct Group {
    // Compared with an item's sub_type, or with its type when it has no sub_type.
    int code;
    const char* key;
};
// An entry's index here is also its index in the array of buckets that getInventory fills, so the
// two stay in step as long as both are sized from this table. An item whose code is not listed,
// and which is not an ingredient, does not reach the inventory.
constexpr Group kGroups[] = {{200, "heroes"},  {500, "weapons"},       {1200, "property"},     {1300, "gear"},
                             {2000, "tech"},   {2100, "blaster_tech"}, {2200, "brawler_tech"}};

}  // namespace

// ---- small shared operations -------------------------------------------------------------------------

void XRServerDataFactory::addArrayToDictionaryWithKey(const Value& list, const Value& dictionary,
                                                      std::string_view key) {
    // An empty list adds no key, so a view shows no empty section. The dictionary is written
    // although it is passed as const, because a Value is a handle on shared contents. The list is
    // copied so that the stored one is separate from the caller's.
    if (list.isArray() && list.count() > 0) dictionary.setObjectForKey(Value(key), list.copy());
}

// An explicit null becomes absent, so a caller needs just one isAbsent test to cover both a null
// and a missing key.
Value XRServerDataFactory::getProfilePopupOptionalObjectForKey(const Value& dictionary, const Value& key) const {
    const Value v = dictionary.objectForKey(key);
    return v.isNull() ? Value() : v;
}

// ---- the popup ----------------------------------------------------------------------------------------

Value XRServerDataFactory::getProfilePopupDictionary(const Value& results) {
    // The popup joins two replies: the wall, top items and guild come from the popup's own reply,
    // while the name, level, rank and hero come from the player stats.
    const Value popup = results.objectForKey("XRProfilePopup");
    const Value stats = results.objectForKey("update_player_stats");
    const Value battle = stats.objectForKey("achievementInfo").objectForKey("battle");
    const Value top = popup.objectForKey("top_items");

    Value items = Value::array();
    // This list, not the server's order, decides the order of the items in the view.
    for (const char* key : {"top_gun", "top_heavy", "top_melee", "top_gear", "top_rifle", "top_vehicle"}) {
        const Value item = getProfilePopupOptionalObjectForKey(top, Value(key));
        if (item.isAbsent()) continue;
        const Value record = itemForDictionary(item);
        // An item that no record can read is logged and skipped, so the list holds only usable
        // records and one unknown type does not cost the popup its other items.
        if (record.isAbsent()) {
            XR_LOG("getProfilePopupDictionary: no record reads the %@ of type %@; it is left out", key,
                   item.objectForKey("type"));
            continue;
        }
        items.append(record);
    }

    // The newest wall post: the greatest time, the first met on a tie.
    std::string chat;
    // Being absent marks that no post has been taken yet. The first post is therefore accepted
    // whatever its time, even zero or less, and the starting value of newestTime is never
    // compared.
    Value newest;
    int64_t newestTime = 0;
    forEachValue(popup.objectForKey("wall").objectForKey("posts"), [&](const Value&, const Value& post) {
        if (!post.isDictionary()) return;
        const int64_t time = KTConstants::parseServerNumber(post.objectForKey("time")).longValue();
        // The strict comparison keeps the earlier post on a tie: with times 100, 300 and 300 the
        // second post wins.
        if (newest.isAbsent() || time > newestTime) {
            newest = post;
            newestTime = time;
        }
    });
    // Without a post the text stays empty, and the view below still carries its chat key.
    if (!newest.isAbsent()) {
        chat = formatValues("[%@]%@:%@", {Value(userLocaleDate(static_cast<double>(newestTime), DateStyle::ShortDate)),
                                          newest.objectForKey("player_name"), newest.objectForKey("body")});
    }

    const Value fromChat = popup.objectForKey("from_chat");
    // The list stops at the first absent value, so order matters: without an id only is_self would
    // remain. Values that may well be missing are given a default, as from_chat is, or are added
    // after the list, where a gap costs only their own key.
    Value view = Value::dictionaryUntilAbsent({
        {Value("is_self"), Value(popup.objectForKey("is_self").boolValue())},
        {Value("player_id"), popup.objectForKey("id")},
        {Value("name"), stats.objectForKey("name")},
        {Value("from_chat"), fromChat.isAbsent() ? Value(false) : fromChat},
        {Value("chat"), Value(chat)},
        {Value("info"), Value(localized("profile_top_stats",
                                        "LEVEL: %1$@\nALLIES: %2$@\nWINS: %3$@\nLOSSES: %4$@\nEXECUTIONS: %5$@",
                                        {stats.objectForKey("level"), stats.objectForKey("army_size"),
                                         battle.objectForKey("wins"), battle.objectForKey("losses"),
                                         battle.objectForKey("kills")}))},
        {Value("rank_txt"), Value(localized("profile_rank_stats_variable", "%1$@\nRank %2$@",
                                            {Value(upperCase(textForm(stats.objectForKey("rank_name")))),
                                             stats.objectForKey("rank_id")}))},
        {Value("items"), items},
    });
    setIfPresent(view, "dialogue", popup.objectForKey("status"));
    setIfPresent(view, "ally", popup.objectForKey("ally"));
    // The guild id decides for all three empire keys: a name or image without an id is ignored. An
    // image "wolf" becomes "wolf.png".
    if (popup.hasKey("guild_id")) {
        view.setObjectForKey(Value("empire_id"), popup.objectForKey("guild_id"));
        setIfPresent(view, "empire", popup.objectForKey("guild_name"));
        if (const Value image = popup.objectForKey("guild_img"); !image.isAbsent()) {
            view.setObjectForKey(Value("empire_img"), Value(formatValues("%@.png", {image})));
        }
    }
    setIfPresent(view, "faction", stats.objectForKey("faction"));
    if (const Value classId = stats.objectForKey("class"); !classId.isAbsent()) {
        view.setObjectForKey(Value("class"), Value(classNameForClassId(classId)));
    }
    // The test looks for the general, but heroRecord gets the whole stats dictionary and reads the
    // hero out of it through the popup's translations.
    if (stats.hasKey("general")) view.setObjectForKey(Value("lt"), heroRecord(stats, popupHeroTranslations()));
    // The view's own rank_id comes straight from the stats and is separate from the rank_id entry
    // in the popup's hero translations.
    setIfPresent(view, "rank_id", stats.objectForKey("rank_id"));
    return view;
}

// ---- the profile screen ---------------------------------------------------------------------------------

Value XRServerDataFactory::getProfileRankDictionary(const Value& stats) {
    // The argument is the player stats dictionary itself, not the whole set of results. The
    // profile screen calls this for its ranks section, and the dispatch can also reach it by name.
    const Value achievements = stats.objectForKey("achievementInfo");
    const Value battle = achievements.objectForKey("battle");
    const Value quest = achievements.objectForKey("quest");
    // Each count is turned to text only if present, and a missing one ends the view there: without
    // losses, the keys up to wins_txt remain. The image stands last, so a player without one loses
    // nothing else.
    return Value::dictionaryUntilAbsent({
        {Value("rank_txt"), stats.objectForKey("rank_name")},
        {Value("info_txt"), Value(localized("battle_rank", "Rank %1$@", {stats.objectForKey("rank_id")}))},
        {Value("wins_txt"), textFormOrAbsent(battle.objectForKey("wins"))},
        {Value("losses_txt"), textFormOrAbsent(battle.objectForKey("losses"))},
        {Value("eliminations_txt"), textFormOrAbsent(battle.objectForKey("kills"))},
        {Value("times_eliminated_txt"), textFormOrAbsent(battle.objectForKey("killed"))},
        {Value("experience_txt"), textFormOrAbsent(stats.objectForKey("experience"))},
        {Value("jobs_txt"), textFormOrAbsent(quest.objectForKey("completed"))},
        {Value("rank_image"), rankImage(stats)},
    });
}

// One pass sorts the items into buckets, and a second loop writes the buckets out in table order.
// Within a group, items keep the order in which they were met.
Value XRServerDataFactory::getInventory(const Value& items) {
    static const Value ingredientTranslations = Value::dictionary({{Value("owned"), Value("amount")}});
    static const Value heroItemTranslations = Value::dictionary({{Value("image_filename"), Value("image_large")},
                                                                 {Value("image_small_filename"), Value("image")},
                                                                 {Value("owned"), Value("amount")}});
    // One bucket for each entry of kGroups, at the same index. Ingredients are kept apart because
    // they are recognised by category or by a special code, not through the table.
    std::vector<Value> groups[std::size(kGroups)];
    std::vector<Value> ingredients;
    forEachElement(items, [&](const Value& item) {
        // The category is tested before the type, so an item of category 6 counts as an ingredient
        // whatever its type says, and even if it has none.
        if (item.objectForKey("item_category").longValue() == 6) {
            ingredients.push_back(itemRecord("XRInventoryItem", item, ingredientTranslations));
            return;
        }
        const Value type = item.objectForKey("type");
        // An item without a type is dropped here, even if it has a sub_type.
        if (type.isNil()) return;
        // The sub_type wins where there is one: type 2000 with sub_type 2100 goes under
        // blaster_tech, while type 2000 alone goes under tech.
        const int64_t code = item.hasKey("sub_type") ? item.objectForKey("sub_type").longValue() : type.longValue();
        if (code == -100) {
            ingredients.push_back(itemRecord("XRInventoryItem", item, ingredientTranslations));
            return;
        }
        // If no entry matches, the loop simply ends and the item is left out without a log line.
        for (size_t g = 0; g < std::size(kGroups); ++g) {
            if (kGroups[g].code != code) continue;
            // Groups other than heroes need no extra keys, so the record is stored as it comes, or
            // skipped when none can be made.
            if (code != 200) {
                const Value record = itemForTypeForServer(Value(static_cast<long long>(code)), item, Value());
                if (!record.isAbsent()) groups[g].push_back(record);
                return;
            }
            Value hero = itemForTypeForServer(Value(200), item, heroItemTranslations);
            if (hero.isAbsent()) return;
            // The hero is wrapped as the mutable record first because the power keys are still to
            // be added; it becomes an inventory item only once it is complete.
            hero = recordWithDictionary("XRMutableLieutenantItem", hero);
            setIfPresent(hero, "power", item.objectForKey("power"));
            setIfPresent(hero, "next_power", item.objectForKey("next_power"));
            // The items_array key appears only when the server sends power_items. A power item
            // that no record reads is logged, and the mapping returns it as absent.
            if (const Value power = item.objectForKey("power_items"); !power.isAbsent()) {
                hero.setObjectForKey(Value("items_array"), mapList(power, [&](const Value& p) {
                                         const Value record = itemForDictionary(p);
                                         if (record.isAbsent()) {
                                             XR_LOG("%@: no record reads the power item of type %@; it is left out",
                                                    kInventoryParser, p.objectForKey("type"));
                                         }
                                         return record;
                                     }));
            }
            groups[g].push_back(recordWithDictionary("XRInventoryItem", hero));
            return;
        }
    });
    Value inventory = Value::dictionary();
    for (size_t g = 0; g < std::size(kGroups); ++g) {
        // Buckets that stayed empty add no key: a player with only a 500 and a 1300 item gets just
        // weapons and gear. The bucket is moved from, so it must not be read after this loop.
        addArrayToDictionaryWithKey(Value::array(std::move(groups[g])), inventory, kGroups[g].key);
    }
    addArrayToDictionaryWithKey(Value::array(std::move(ingredients)), inventory, "ingredients");
    return inventory;
}

// Combines the results of the rank, inventory and stats parsers into one sections dictionary, then
// sets it inside the view along with the player's own details.
Value XRServerDataFactory::getProfileStatsDictionary(const Value& results) {
    const Value profile = results.objectForKey("profileStats");
    const Value stats = results.objectForKey("update_player_stats");

    Value sections = Value::dictionary();
    sections.setObjectForKey(Value("ranks"), getProfileRankDictionary(stats));
    Value inventory = getInventory(results.objectForKey("player_items").objectForKey("item_list"));
    auto orZero = [](const Value& v) { return v.isAbsent() ? Value(0) : v; };
    // The packs are written even when the server sends none, with 0 for a missing count, so unlike
    // the item groups this entry can be relied on.
    inventory.setObjectForKey(Value("packs"),
                              Value::dictionary({{Value("energy_packs"), orZero(profile.objectForKey("energy_packs"))},
                                                 {Value("stamina_packs"), orZero(profile.objectForKey("stamina_packs"))}}));
    sections.setObjectForKey(Value("inventory"), inventory);
    // The whole stats section is left out when there is no stats view for this layer.
    if (const Value view = getStatsDictionaryForIdentifier(stats, Value("XRProfileLayer")); !view.isAbsent()) {
        const Value points = view.objectForKey("points");
        auto withPoints = [&](const char* key) {
            // The stat is copied before the points are added, so the view it came from stays
            // unchanged. Each of the five stats carries the same number of available points.
            Value stat = writableCopy(view.objectForKey(key));
            setIfPresent(stat, "availablePoints", points);
            return stat;
        };
        // The points come last, so if they are missing only that key is lost and the five stats
        // remain.
        sections.setObjectForKey(Value("stats"), Value::dictionaryUntilAbsent({
                                                     {Value("attack"), withPoints("attack")},
                                                     {Value("defense"), withPoints("defense")},
                                                     {Value("energy"), withPoints("energy")},
                                                     {Value("health"), withPoints("health")},
                                                     {Value("stamina"), withPoints("stamina")},
                                                     {Value("points"), points},
                                                 }));
    }
    setExpected(sections, "scratchers", profile.objectForKey("scratchers"), "getProfileStatsDictionary:");

    const Value maxChars = profile.objectForKey("max_chars");
    // The list ends at the first absent value, so a player without an empire gets only the id,
    // name and rank image. The ally flag and max_chars have fallbacks and cannot end it; the two
    // chat block values come last, where a gap costs the least.
    return Value::dictionaryUntilAbsent({
        {Value("player_id"), stats.objectForKey("id")},
        {Value("name_txt"), stats.objectForKey("name")},
        {Value("rank_image"), rankImage(stats)},
        {Value("empire_txt"), stats.objectForKey("empire")},
        {Value("faction"), stats.objectForKey("faction")},
        {Value("level_txt"), stats.objectForKey("level")},
        {Value("ally"), Value(stats.objectForKey("ally").boolValue())},
        {Value("message_txt"), profile.objectForKey("profile_msg")},
        {Value("lieutenant"), heroRecord(stats, heroTranslations())},
        {Value("sections"), sections},
        {Value("max_chars"), maxChars.isAbsent() ? Value(0) : maxChars},
        {Value("chat_blocked"), profile.objectForKey("chat_blocked")},
        {Value("chat_block_popup_text"), profile.objectForKey("chat_block_popup_text")},
    });
}

// ---- the wall ---------------------------------------------------------------------------------------------

Value XRServerDataFactory::getWallDictionary(const Value& results) {
    // The first key present wins. The replies to a comment, a post and a deletion are tried before
    // the plain wall, so after such an action the view shows the wall as that action's reply gives
    // it.
    Value wall;
    for (const char* key : {"wall_comment", "wall_post", "delete_wall_post", "profileWall"}) {
        wall = results.objectForKey(key);
        if (!wall.isAbsent()) break;
    }
    const Value stats = results.objectForKey("update_player_stats");
    // A missing time stays absent and is not formatted, which ends the post or reply at that
    // point, before its hero.
    auto age = [&](const Value& time) { return time.isAbsent() ? Value() : Value(getDateFromTimestamp(time)); };

    Value posts = Value::array();
    forEachElement(wall.objectForKey("posts"), [&](const Value& post) {
        Value replies = Value::array();
        forEachElement(post.objectForKey("replies"), [&](const Value& reply) {
            replies.append(Value::dictionaryUntilAbsent({
                {Value("name_txt"), reply.objectForKey("player_name")},
                {Value("info_txt"), reply.objectForKey("body")},
                {Value("post_player_id"), reply.objectForKey("player_id")},
                {Value("time_txt"), age(reply.objectForKey("time"))},
                {Value("lt"), heroRecord(reply, heroTranslations())},
            }));
        });
        // The raw time goes next to its text form, so a reader can still compare or sort posts by
        // number.
        posts.append(Value::dictionaryUntilAbsent({
            {Value("name_txt"), post.objectForKey("player_name")},
            {Value("info_txt"), post.objectForKey("body")},
            {Value("time_txt"), age(post.objectForKey("time"))},
            {Value("timestamp"), post.objectForKey("time")},
            {Value("post_player_id"), post.objectForKey("player_id")},
            {Value("replies"), replies},
            {Value("lt"), heroRecord(post, heroTranslations())},
        }));
    });
    // The posts list is always created, so it is in the view even when the wall has no posts. Here
    // the lieutenant is the server's general passed on as it is, whereas each post's hero goes
    // through heroRecord.
    return Value::dictionaryUntilAbsent({
        {Value("posts"), posts},
        {Value("rank_image"), rankImage(stats)},
        {Value("message_txt"), wall.objectForKey("profile_msg")},
        {Value("player_id"), wall.objectForKey("player_id")},
        {Value("empire_txt"), stats.objectForKey("empire")},
        {Value("faction"), stats.objectForKey("faction")},
        {Value("level_txt"), stats.objectForKey("level")},
        {Value("name_txt"), stats.objectForKey("name")},
        {Value("lieutenant"), stats.objectForKey("general")},
        {Value("notification_news"), wall.objectForKey("notification_news")},
        {Value("notification_wall"), wall.objectForKey("notification_wall")},
        {Value("max_chars"), wall.objectForKey("max_chars")},
    });
}

Value XRServerDataFactory::getNewMessageDictionary(const Value& results) {
    Value view = Value::dictionary();
    setExpected(view, "message", results.objectForKey("set_message").objectForKey("msg"), "getNewMessageDictionary:");
    return view;
}

// The strings are the names by which the dispatch finds these methods, so a method can be renamed
// freely but its string has to stay as the parser table writes it.
XR_VIEW_DATA_PARSERS(ProfileViewData, XR_HANDLER("getProfilePopupDictionary:", getProfilePopupDictionary),
                     XR_HANDLER("getProfileStatsDictionary:", getProfileStatsDictionary),
                     XR_HANDLER("getWallDictionary:", getWallDictionary),
                     XR_HANDLER("getNewMessageDictionary:", getNewMessageDictionary),
                     XR_HANDLER("getProfileRankDictionary:", getProfileRankDictionary),
                     XR_HANDLER("getInventory:", getInventory),
                     XR_HANDLER("getProfilePopupOptional:objectForKey:", getProfilePopupOptionalObjectForKey));
