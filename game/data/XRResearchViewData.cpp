// Research and reputation (four faction groups, each a ladder of rewards
// unlocked by points), the results of researching and paying respect, the
// allies screen switch, the new player's intro steps and the bank popup.

#include "framework/ui/util/KTConstants.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

using namespace XRViewData;

namespace {

// The view keys of the four groups, in the order the view lists them, with
// the position of each group in the server's list.
struct GroupKey {
    const char* key;
    size_t element;
};
// Both tables use the same positions: the view's first group is read from index 2 of the server's
// list, the second from index 0, the third from index 3 and the fourth from index 1.
constexpr GroupKey kResearchGroups[] = {{"bio", 2}, {"arcane", 0}, {"support", 3}, {"combat", 1}};
constexpr GroupKey kReputationGroups[] = {{"cartel", 2}, {"mafia", 0}, {"street", 3}, {"syndicate", 1}};

Value serverString(const Value& dictionary, const char* key) {
    return Value(KTConstants::parseServerStringForKey(dictionary, key));
}

// The icon belongs to the group but is repeated on each line. It is the one value here handed over
// as the server sent it, so if it is absent the line ends after the locked key.
Value rewardLine(const Value& reward, const Value& group, uint64_t position) {
    // Any number other than zero counts as unlocked. The acquired flag is read from its own key,
    // so the two can differ.
    const bool unlocked = KTConstants::parseServerInteger(reward.objectForKey("rewarded")) != 0;
    return Value::dictionaryUntilAbsent({
        {Value("name"), serverString(reward, "name")},
        {Value("info"), serverString(reward, "cost")},
        {Value("attack"), serverString(reward, "atk")},
        {Value("defense"), serverString(reward, "def")},
        {Value("image_filename"), serverString(reward, "img")},
        {Value("locked"), Value(unlocked ? "unlocked" : "locked")},
        {Value("faction_icon"), group.objectForKey("demi_icon")},
        {Value("power"), serverString(reward, "bonus_desc")},
        {Value("info_2"), serverString(reward, "desc")},
        {Value("prize_level"), Value(static_cast<unsigned long long>(position))},
        {Value("acquired"), Value(KTConstants::parseServerBoolForKey(reward, "acquired"))},
    });
}

// A screen's view: a fewer-than-four list leaves the missing groups out (and,
// the view being an ordered list, every key after the first missing one).
Value demiView(const Value& results, const GroupKey (&groups)[4]) {
    const Value list = results.objectForKey("get_demi_list");
    const Value groupList = list.objectForKey("list");
    auto group = [&](size_t element) {
        // The bounds test turns a short list into an absent group instead of a read past its end,
        // and an entry that is not a dictionary is treated the same way.
        const Value g = groupList.isArray() && element < groupList.count() ? groupList.at(element) : Value();
        return g.isDictionary() ? XRServerDataFactory::buildGroupDictionaryAndIconAndMain(g, Value(), groupList)
                                : Value();
    };
    // With only three groups in the research list, bio (index 2) and arcane (index 0) are kept,
    // support (index 3) is absent, and so combat and the timer are left out too, although combat's
    // index 1 exists.
    return Value::dictionaryUntilAbsent({
        {Value("current_symbol"), list.objectForKey("current")},
        {Value(groups[0].key), group(groups[0].element)},
        {Value(groups[1].key), group(groups[1].element)},
        {Value(groups[2].key), group(groups[2].element)},
        {Value(groups[3].key), group(groups[3].element)},
        {Value("timer"), list.objectForKey("timer")},
    });
}

// The money of the bank: the amounts as 64-bit integers, the fee as a percentage.
Value bankMoney(const Value& d) {
    // A missing amount stays absent and does not turn into 0, so the view never shows a balance
    // that the server did not send.
    auto amount = [](const Value& v) { return v.isNil() ? Value() : Value::integer64(KTConstants::int64ValueOf(v)); };
    const Value fee = d.objectForKey("fee");
    // A fee of 10 shows as "10%". Without a fee the view ends after protected_txt, so the cash is
    // left out as well.
    return Value::dictionaryUntilAbsent({
        {Value("protected_txt"), amount(d.objectForKey("money_bank"))},
        {Value("fee_txt"), fee.isNil() ? Value() : Value(textForm(fee) + "%")},
        {Value("cash_txt"), amount(d.objectForKey("money"))},
    });
}

}  // namespace

// Only the group is read; the other two parameters have no names because the body does not use
// them.
Value XRServerDataFactory::buildGroupDictionaryAndIconAndMain(const Value& group, const Value&, const Value&) {
    Value rewards = Value::array();
    if (const Value list = group.objectForKey("demi_rewards"); list.isArray()) {
        uint64_t position = 0;
        // The position is raised before it is passed on, so prize levels start at 1. If the
        // rewards are not a list, the view gets an empty list.
        for (const Value& reward : *list.asArray()) rewards.append(rewardLine(reward, group, ++position));
    }
    // Points_given of 25 becomes "+25". The points come first, so a group without cur_points gives
    // an empty dictionary.
    return Value::dictionaryUntilAbsent({
        {Value("points"), group.objectForKey("cur_points")},
        {Value("increment"), Value("+" + KTConstants::parseServerStringForKey(group, "points_given"))},
        {Value("rewards"), rewards},
        {Value("faction_icon"), group.objectForKey("demi_icon")},
        {Value("stat_icon"), group.objectForKey("stat_img")},
        {Value("name"), group.objectForKey("name")},
    });
}

Value XRServerDataFactory::getResearchDictionary(const Value& results) { return demiView(results, kResearchGroups); }

Value XRServerDataFactory::getReputationDictionary(const Value& results) {
    return demiView(results, kReputationGroups);
}

// Popups are delivered separately while the method runs, and the returned view carries only the
// numbers and the award. The same method answers both for research and for paying respect.
Value XRServerDataFactory::getResearchResultDictionary(const Value& results) {
    const Value blessing = results.objectForKey("demi_blessing");
    const Value reward = results.objectForKey("demi_reward");
    // This popup is sent on every call, before the reward's, so the player's result message
    // precedes any prize.
    deliver(Value::dictionary(
        {{Value("XRGenericPopup"), Value::dictionaryUntilAbsent({{Value("message"), blessing.objectForKey("msg")},
                                                                 {Value("title"), blessing.objectForKey("header")}})}}));
    if (!reward.isAbsent()) {
        deliver(Value::dictionary(
            {{Value("XRGenericPopup"),
              Value::dictionaryUntilAbsent({{Value("title"), reward.objectForKey("header")},
                                            {Value("message"), reward.objectForKey("msg")},
                                            {Value("item"), itemRecord("XRInventoryItem", reward)}})}}));
    }
    // The award is placed last because a result without a reward leaves it absent, and there it
    // takes no other key with it.
    return Value::dictionaryUntilAbsent({
        {Value("new_cur_points"), blessing.objectForKey("new_cur_points")},
        {Value("prize_awarded"), blessing.objectForKey("prize_awarded")},
        {Value("time_left"), blessing.objectForKey("time_left")},
        {Value("timer_set"), blessing.objectForKey("timer_set")},
        {Value("award"), reward},
    });
}

Value XRServerDataFactory::getAlliesDictionary(const Value& results) {
    // The allies parsers answer through the dispatch by name, as the table reaches them.
    for (const char* key : {"alliesHire", "alliesYours"}) {
        // Hiring is tried first, so if both keys are present only the hire view is built.
        if (results.objectForKey(key).isAbsent()) continue;
        const std::string parser = key == std::string_view("alliesHire") ? "getAlliesHireDictionary:"
                                                                          : "getAlliesYoursDictionary:";
        // The parser gets the whole results, not just the value under the key, and its answer is
        // stored under that same key.
        return Value::dictionary({{Value(key), runParser(parser, results, false)}});
    }
    // With neither key present, the input is returned unchanged.
    return results;
}

Value XRServerDataFactory::getIntroChooseName(const Value& results) {
    return Value::dictionaryUntilAbsent(
        {{Value("name_changed"), results.objectForKey("intro_choose_name").objectForKey("name_changed")}});
}

// An update carries the amounts at the top level of the reply, while the bank's own data nests
// them under bankData; both go through bankMoney and so give the same view keys.
Value XRServerDataFactory::getBankUpdateMoneyDictionary(const Value& results) { return bankMoney(results); }

Value XRServerDataFactory::getBankDataDictionary(const Value& results) {
    return bankMoney(results.objectForKey("bankData"));
}

// Two names lead to getResearchResultDictionary, so a change made for one of those replies also
// affects the other.
XR_VIEW_DATA_PARSERS(ResearchViewData,
                     XR_HANDLER("getResearchDictionary:", getResearchDictionary),
                     XR_HANDLER("getReputationDictionary:", getReputationDictionary),
                     XR_HANDLER("getResearchResultDictionary:", getResearchResultDictionary),
                     XR_HANDLER("getPayRespectResultDictionary:", getResearchResultDictionary),
                     XR_HANDLER("getAlliesDictionary:", getAlliesDictionary),
                     XR_HANDLER("getIntroDictionary:", getIntroDictionary),
                     XR_HANDLER("getIntroAction:", getIntroAction),
                     XR_HANDLER("getIntroChooseName:", getIntroChooseName),
                     XR_HANDLER("getBankDictionary:", getBankDictionary),
                     XR_HANDLER("getBankUpdateMoneyDictionary:", getBankUpdateMoneyDictionary),
                     XR_HANDLER("getBankDataDictionary:", getBankDataDictionary));
