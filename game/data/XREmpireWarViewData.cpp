// The war battlefield: both alliances with their buildings, points, records,
// most-valuable players, nukes and chat previews, under the war countdown.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// Turns the server's war results into one view dictionary for the battlefield.
// getEmpireWarBattleData finds the war section, then runs one lambda over both alliances; the
// lambda calls processMVPInfo for the player board and heroRecord for the lieutenant beside the
// chat line. The enemy view made that way is read back to list the buildings that can be attacked,
// so it has to be complete before that step. The win-loss text and the player's own hero come from
// two small helpers, and everything meets in the dictionary returned at the end.
constexpr const char* kWarParser = "getEmpireWarBattleData:";
constexpr const char* kMVPParser = "processMVPInfo:";
// The least number of rows on a board, not a limit: a list of 3 is padded with 4 blank rows, while
// a list of 9 keeps all 9.
constexpr size_t kBoardSize = 7;

// Gives text such as "(12-3)" for 12 wins and 3 losses. Both counts go through requireValue, and
// intValue matches them to the %d conversions.
Value record(const Value& side) {
    return Value(
        stringWithFormat("(%d-%d)", requireValue(side.objectForKey("wins"), kWarParser, "wins").intValue(),
                         requireValue(side.objectForKey("losses"), kWarParser, "losses").intValue()));
}

}  // namespace

// The three fields count only together: if one is absent, the record is made from an empty
// dictionary, so a general without stars never yields a half-filled hero. The server's names are
// changed on the way, "general" becoming "image_large".
Value XRServerDataFactory::statusHeroRecord(const Value& status) {
    const Value image = status.objectForKey("general");
    const Value rarity = status.objectForKey("general_rarity");
    const Value stars = status.objectForKey("general_stars");
    if (image.isAbsent() || rarity.isAbsent() || stars.isAbsent()) return heroRecord(Value::dictionary(), Value());
    return heroRecord(Value::dictionary({{Value("image_large"), image}, {Value("rarity"), rarity}, {Value("stars"), stars}}),
                      Value());
}

Value XRServerDataFactory::processMVPInfo(const Value& entries) {
    std::vector<Value> board;
    // Entries that are not a list add no rows, and the padding below then makes the whole board
    // blank.
    if (auto list = entries.asArray()) {
        // Room for the padding is reserved too, so a short list does not make the vector grow
        // again.
        board.reserve(std::max(list->count(), kBoardSize));
        for (const Value& entry : *list) {
            // An entry without a player id still takes its place as a row holding just the
            // category, so the rows after it do not move up. An absent category becomes empty
            // text, the same form the padding rows have.
            if (!entry.hasKey("pid")) {
                const Value category = entry.objectForKey("cat");
                board.push_back(Value::dictionary({{Value("category"), category.isAbsent() ? Value("") : category}}));
                continue;
            }
            // The star count is called "gstars" here, whereas statusHeroRecord reads
            // "general_stars"; the two sources cannot share one list of keys.
            const Value hero = requiredDictionary(kMVPParser, {{"image", entry.objectForKey("general")},
                                                               {"rarity", entry.objectForKey("general_rarity")},
                                                               {"stars", entry.objectForKey("gstars")}});
            Value player = requiredDictionary(kMVPParser, {
                                                              {"category", entry.objectForKey("cat")},
                                                              {"name", entry.objectForKey("name")},
                                                              {"id", entry.objectForKey("pid")},
                                                              {"level", entry.objectForKey("level")},
                                                              {"class", entry.objectForKey("class")},
                                                              {"lt", heroRecord(hero, Value())},
                                                          });
            // Kept out of the required fields above, so a player's row can do without a value.
            setIfPresent(player, "value", entry.objectForKey("val"));
            board.push_back(player);
        }
    }
    while (board.size() < kBoardSize) board.push_back(Value::dictionary({{Value("category"), Value("")}}));
    return Value::array(std::move(board));
}

Value XRServerDataFactory::getEmpireWarBattleData(const Value& results) {
    Value war;
    // The same war section may arrive under one of three keys. They are tried in this order and
    // the first one present is used; if none is, war stays absent and the two requireValue calls
    // below are the first to meet that.
    for (const char* key : {"XREmpireBattleWarLayer", "empire_battle_opt_in_action", "empireBattleWarRefresh"}) {
        war = results.objectForKey(key);
        if (!war.isAbsent()) break;
    }
    const Value own = requireValue(war.objectForKey("empire_data_own"), kWarParser, "empire_data_own");
    const Value enemy = requireValue(war.objectForKey("empire_data_other"), kWarParser, "empire_data_other");
    // Unlike the two alliances, these sections are not required as such. What a missing one means
    // is settled where its fields are used: nukes through setIfPresent, chat through
    // requiredDictionary.
    const Value buildings = war.objectForKey("battle_data");
    const Value nukes = war.objectForKey("nuke_battle_data");
    const Value chat = war.objectForKey("empire_war_chat");
    const Value status = war.objectForKey("battle_status");

    // One side: its buildings, banner, board, points and chat line.
    auto side = [&](const Value& alliance, const char* self, const char* points, bool own) {
        // The suffix selects this side's chat fields: "self" reads lt_self, lt_self_stars,
        // lt_self_rarity and msg_self, and "other" reads the same four for the enemy.
        const std::string lt = std::string("lt_") + self;
        const Value hero = requiredDictionary(kWarParser, {{"image", chat.objectForKey(lt)},
                                                           {"stars", chat.objectForKey(lt + "_stars")},
                                                           {"rarity", chat.objectForKey(lt + "_rarity")}});
        // Buildings and nukes are both keyed by alliance id, so the id is turned into text once
        // for the two lookups: alliance 42 finds its buildings under "42". The view itself keeps
        // the id as the server sent it.
        const std::string id = textForm(requireValue(alliance.objectForKey("id"), kWarParser, "id"));
        Value view = requiredDictionary(
            kWarParser,
            {
                {"chatPreview", requiredDictionary(kWarParser, {{"info_txt", chat.objectForKey(std::string("msg_") + self)},
                                                                {"lt", heroRecord(hero, Value())}})},
                {"buildingInfo", buildings.objectForKey(id)},
                {"empireId", alliance.objectForKey("id")},
                {"empireName", alliance.objectForKey("name")},
                {"empireBanner", alliance.objectForKey("img")},
                {"empireMemberCount", alliance.objectForKey("count")},
                {"MVPInfo", processMVPInfo(alliance.objectForKey("mvp"))},
                {"empirePoints", war.objectForKey(points)},
            });
        // Only the player's own alliance has to carry the officer flag. Asking for it on the
        // enemy's side would make a field required that this code does not expect there.
        if (own) {
            view.setObjectForKey(Value("isOfficer"), requireValue(alliance.objectForKey("is_officer"), kWarParser, "is_officer"));
        }
        // An alliance with no entry among the nukes is valid, so this is set after the required
        // fields.
        setIfPresent(view, "nuke_info", nukes.objectForKey(id));
        return view;
    };
    const Value ownEmpire = side(own, "self", "points_own", true);
    const Value enemyEmpire = side(enemy, "other", "points_other", false);

    // The enemy's buildings that stand and can be seen, in their order.
    Value targetable = Value::array();
    // Targets are listed by their key in the enemy's buildingInfo, so an entry here leads back to
    // the full building there.
    forEachValue(enemyEmpire.objectForKey("buildingInfo"), [&](const Value& key, const Value& entry) {
        const Value building = entry.objectForKey("building");
        // The return leaves the lambda for this building only; the walk goes on with the next one.
        if (building.objectForKey("invisible").boolValue()) return;
        const Value health = building.objectForKey("health");
        // A building whose health is absent is not a target. Health 1 still counts as standing, 0
        // does not.
        if (!health.isAbsent() && health.longValue() >= 1) targetable.append(key);
    });

    const Value timeLeft = status.objectForKey("time_left");
    // start_time is the clock reading at parsing, not the moment the war began, and duration is
    // the time left, not the war's full length. The two belong together: parsed at 1000 with 600
    // left, the end falls at 1600.
    const Value battleStatus = requiredDictionary(
        kWarParser, {
                        {"playerInBattle", war.objectForKey("has_joined_battle")},
                        {"enemy_data", requiredDictionary(kWarParser, {{"name", enemy.objectForKey("name")}, {"record", record(enemy)}})},
                        {"own_data", requiredDictionary(kWarParser, {{"name", own.objectForKey("name")}, {"record", record(own)}})},
                        {"start_time", Value(secondsSince1970())},
                        {"duration", timeLeft},
                        {"cost", war.objectForKey("join_cost")},
                    });

    // The common section is a list, and its first element holds the unread count and the chat
    // previews.
    const Value common = results.objectForKey("common").at(0);
    // Stands in an empty dictionary for an absent chat preview, so that neither preview reaches
    // the required fields below as absent.
    auto orEmpty = [](const Value& v) { return v.isAbsent() ? Value::dictionary() : v; };
    const Value unread = common.objectForKey("unread_messages");
    const Value fromBack = war.objectForKey("from_back");
    // skipAnim and unread_messages are wrapped in new values, so they are present whatever the
    // server sent. player_status is used twice: passed on as it is, and turned into the hero
    // record in ltData.
    return requiredDictionary(kWarParser, {
                                              {"battle_channel", chat.objectForKey("channel")},
                                              {"channel_type", chat.objectForKey("channel_type")},
                                              {"player_status", war.objectForKey("player_status")},
                                              {"battleTimeRemaining", timeLeft},
                                              {"timeToCollect", status.objectForKey("time_left_to_collect")},
                                              {"victory", status.objectForKey("won")},
                                              {"canCollect", war.objectForKey("can_collect")},
                                              {"ownEmpire", ownEmpire},
                                              {"enemyEmpire", enemyEmpire},
                                              {"battleStatus", battleStatus},
                                              {"skipAnim", Value(fromBack.boolValue())},
                                              {"targetable", targetable},
                                              {"unread_messages", Value(static_cast<long long>(unread.longValue()))},
                                              {"chat_preview_war", orEmpty(common.objectForKey("chat_preview_war"))},
                                              {"chat_preview", orEmpty(common.objectForKey("chat_preview"))},
                                              {"ltData", statusHeroRecord(war.objectForKey("player_status"))},
                                          });
}

// The handler names repeat the texts of kWarParser and kMVPParser, so a renamed handler needs its
// constant changed as well.
XR_VIEW_DATA_PARSERS(EmpireWarViewData, XR_HANDLER("getEmpireWarBattleData:", getEmpireWarBattleData),
                     XR_HANDLER("processMVPInfo:", processMVPInfo));
