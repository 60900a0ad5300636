/*
 * Turns server replies about bosses, opponents, finishing moves, hero classes, alliance upgrades
 * and premium packs into mutable records, and makes numbered samples for the test factories. A
 * fill takes the record and an XRServerRead, which carries the reply together with its
 * translations; it copies reply keys into fields and works out derived ones such as lock text,
 * bonus text and upgrade state. The two fills of derived records run their base fill first. Most
 * sample fills build a small dictionary and pass it through the server fill, so samples get their
 * derived fields the same way. The read-only twins add lookups and comparisons on the stored
 * fields.
 */
#include "game/heroes/records/XRGameRecords.h"

#include <cmath>

#include "game/heroes/records/XRLieutenantItem.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"

using namespace XRRecordText;

// ---- bosses --------------------------------------------------------------------------------

void XRMutableBossItem::fillFromServer(XRMutableBossItem& r, const XRServerRead& read) {
    r.setBossKey(read.value("boss_key"));
    r.setKey(read.value("key"));
    r.setImage(read.value("img"));
    // Read once and stored as both info and name, so the two agree after a fill.
    const Value name = read.valueOr("name", "boss_name");
    r.setInfo(name);
    r.setName(name);
    r.setCurrentHealth(read.value("cur_health"));
    r.setMaxHealth(read.value("max_health"));
    r.setMaxAttackers(read.value("max_attackers"));
    r.setNumberOfAttackers(read.value("num_attackers"));
    r.setTimeLeft(read.value("time_left"));
    r.setOwnerId(read.value("owner_id"));
    r.setOwnerName(read.valueOr("owner_name", "creator_name"));
    r.setIsPublic(read.value("public"));
    r.setFastestTime(read.value("fastest_time"));
    r.setStars(read.value("stars"));
    r.setCode(read.value("code"));
    r.setState(read.value("state"));
    r.setRequirements(read.raw("reqs"));
    r.setLvl_range(read.value("lvl_range"));
    r.setBanner(read.value("banner"));
    r.setSummonable(read.value("summonable"));
    r.setSummon_gift_id(read.value("summon_gift_id"));
    r.setIsEvent(read.value("is_event"));
    r.setFpsEnabled(read.number("fps_enabled"));
}

// Health falls by 50 from 750 with the index and starts again after ten: index 0 gives 750 of
// 1000, index 9 gives 300, index 10 gives 750 again. The attacker count runs from 0 to 9 and so
// stays below the maximum of 10.
void XRMutableBossItem::fillForTestFactory(XRMutableBossItem& r, int index) {
    fillFromServer(r, XRServerRead{Value::dictionary({{"boss_key", "boss_" + std::to_string(index)},
                                                       {"name", "Boss " + std::to_string(index + 1)},
                                                       {"cur_health", 750 - 50 * (index % 10)},
                                                       {"max_health", 1000},
                                                       {"max_attackers", 10},
                                                       {"num_attackers", index % 10},
                                                       {"time_left", 3600}}),
                                   Value()});
}

// The boss fill has to be called by its class name: this static method hides the one of the base.
// The votes come from the reply key "likes".
void XRMutableEmpireBossItem::fillFromServer(XRMutableEmpireBossItem& r, const XRServerRead& read) {
    XRMutableBossItem::fillFromServer(r, read);
    r.setVotes(read.value("likes"));
    r.setCanUpVote(read.value("canUpVote"));
}

// Divides current by maximum health and clamps the result, so 750 of 1000 gives 0.75, and health
// above the maximum still gives 1. A zero maximum is handled before the division.
float XRBossItem::percentage() const {
    const double current = currentHealth().doubleValue();
    const double maximum = maxHealth().doubleValue();
    // Without a maximum a boss with health left is whole, one without is gone.
    if (!(maximum != 0)) return current > 0 ? 1.0f : 0.0f;
    const float share = static_cast<float>(current) / static_cast<float>(maximum);
    // Not-a-number has to be caught before the clamp: fmax and fmin return their other argument
    // when one is NaN, so the clamp would turn it into a number without notice. It can arise here
    // from a NaN in either value or from infinity over infinity.
    if (std::isnan(share)) return 0.0f;
    return std::fmin(1.0f, std::fmax(0.0f, share));
}

// ---- players -------------------------------------------------------------------------------

void XRMutablePlayerItem::fillFromServer(XRMutablePlayerItem& r, const XRServerRead& read) {
    r.setName(read.value("name"));
    r.setRankName(read.value("battle_rank_title"));
    r.setLevel(read.value("level"));
    r.setHealth(read.value("health"));
    r.setMax_health(read.value("max_health"));
    // A player without "rank_idx" gets an empty text as rank, not an absent value.
    r.setRank(read.has("rank_idx") ? read.value("rank_idx") : Value(std::string()));
    // The hero is read from the same reply entry as the player, not from a nested one, and is
    // stored in its Value form; ltRecord() turns it back into a record.
    r.setLt(XRLieutenantItem::populateItemFromServerWithTranslations(read.server, read.translations)->asValue());
    // "player_id" wins when the reply has it; otherwise the entry's own "id" is the player's.
    r.setPlayer_id(read.has("player_id") ? read.value("player_id") : read.value("id"));
    r.setRank_img(read.value("battle_rank_image"));
}

// Gives index 0 the id 1000, level 10 and rank 1, each rising by one with the index. Health stays
// at 80 of 100, and the battle rank title and image are left out.
void XRMutablePlayerItem::fillForTestFactory(XRMutablePlayerItem& r, int index) {
    fillFromServer(r, XRServerRead{Value::dictionary({{"player_id", 1000 + index},
                                                       {"name", "Player " + std::to_string(index + 1)},
                                                       {"level", 10 + index},
                                                       {"health", 80},
                                                       {"max_health", 100},
                                                       {"rank_idx", index + 1}}),
                                   Value()});
}

// The hero record is rebuilt from the stored lt value on request; the player itself keeps no
// record object.
std::shared_ptr<XRLieutenantItem> XRPlayerItem::ltRecord() const { return XRLieutenantItem::recordFromValue(lt()); }

// ---- finishing moves -------------------------------------------------------------------------

namespace {

// "75% Crit\nUp" from the first power entry; the server writes line breaks
// as a backslash and an n.
Value executionBonus(const Value& powers) {
    // Without a power entry the bonus is an empty Value, not a text such as "0%". Entries after
    // the first are not looked at.
    if (!powers.isArray() || powers.count() == 0) return Value();
    const Value first = powers.at(0);
    // A fraction in hundredths: the tiny error of its binary form must not
    // cost a whole percent.
    const double percent = std::floor(first.objectForKey("percent").doubleValue() * 100.0 + 1e-6);
    // Example for the sum above: 0.29 times 100 comes out as 28.999999999999996 in binary, which
    // floor alone would make 28; the added 0.000001 makes it 29.
    std::string text = of(first.objectForKey("text"));
    // The two characters become one line break at the same position, so the search goes on one
    // place further and doesn't skip a second break that follows directly.
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) text.replace(at, 2, "\n");
    // The bounds are those of a 32-bit integer, to fit the %d below. They must be applied before
    // the cast, because converting NaN or an out-of-range double to an integer is undefined in
    // C++.
    const double clamped = std::fmax(-2147483648.0, std::fmin(2147483647.0, std::isnan(percent) ? 0.0 : percent));
    return Value(formatValues("%d%% %@", {Value::integer64(static_cast<int64_t>(clamped)), Value(text)}));
}

}  // namespace

// Builds the texts of the row while reading: info from efficiency and cost, bonus from the powers,
// locked from the requirement. The percentage here is a whole number already, unlike the fraction
// inside "power".
void XRMutableExecutionPlankItem::fillFromServer(XRMutableExecutionPlankItem& r, const XRServerRead& read) {
    r.setName(read.value("name"));
    // Made an integer first because the texts below print it with %1$d.
    const Value percent = Value::integer64(read.value("percent").longValue());
    // An arena move shows its efficiency without the stamina line, though tokens below still gets
    // the cost.
    if (read.value("arena").boolValue()) {
        r.setInfo(Value(format("battle_exec_arena_info", "Efficiency:%1$d%%", {percent})));
    } else {
        r.setInfo(Value(format("battle_exec_plank_info", "Efficiency:%1$d%%\n%2$@ Stamina", {percent, read.value("cost")})));
    }
    r.setBonus(executionBonus(read.value("power")));
    r.setAttack_id(read.value("id"));
    r.setImage(read.value("image"));
    // The lock text is written when "unlocked" is 0. For an unlocked move the field is not
    // touched, so whether it is set tells the two apart.
    if (read.raw("unlocked").longValue() == 0)
        r.setLocked(Value(format("battle_exec_required", "REQUIRED: %1$@", {read.value("required")})));
    r.setSort_order(read.value("execution_sort"));
    // The cost is reduced to a whole number and kept as text, so a cost of 5 is stored as "5".
    r.setTokens(Value(std::to_string(read.value("cost").longValue())));
}

// Index 0 gives id 1, 20 percent and a cost of 5; each further index adds 10 percent and 1 to the
// cost. "unlocked" is 1, so samples carry no lock text, and the sort order follows the index.
void XRMutableExecutionPlankItem::fillForTestFactory(XRMutableExecutionPlankItem& r, int index) {
    fillFromServer(r, XRServerRead{Value::dictionary({{"id", index + 1},
                                                       {"name", "Finisher " + std::to_string(index + 1)},
                                                       {"percent", 20 + 10 * index},
                                                       {"cost", 5 + index},
                                                       {"unlocked", 1},
                                                       {"execution_sort", index}}),
                                   Value()});
}

// Compares instead of subtracting, since the difference of two 64-bit numbers may overflow and
// need not fit the int that is returned. Equal orders give 0.
int XRExecutionPlankItem::compareByServerExecutionSort(const XRExecutionPlankItem& other) const {
    const int64_t a = sort_order().longValue();
    const int64_t b = other.sort_order().longValue();
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Takes the other record as a Value, for calls by handler name. A value that is no such record
// counts as equal, so the caller gets 0 and no error.
Value XRExecutionPlankItem::compareByServerExecutionSortByName(const Value& other) {
    auto record = XRExecutionPlankItem::recordFromValue(other);
    if (!record) return Value(0);
    return Value(compareByServerExecutionSort(*record));
}

// ---- hero classes ----------------------------------------------------------------------------

void XRMutableClassItem::fillFromServer(XRMutableClassItem& r, const XRServerRead& read) {
    r.setName(read.value("name"));
    r.setImage(read.value("image"));
    r.setDescription(read.value("description"));
    r.setSpecialty(read.value("specialty"));
}

// Writes the fields directly. The id index % 3 + 1 runs 1, 2, 3, 1, so indexes 0 to 3 give
// specops, brawler, blaster and specops again. Image and specialty stay unset.
void XRMutableClassItem::fillForTestFactory(XRMutableClassItem& r, int index) {
    r.setName(Value(XRClassItem::classNameForClassId(Value(index % 3 + 1))));
    r.setDescription(Value("Sample class " + std::to_string(index + 1)));
}

// One of the three words is returned as it is. Other text is not rejected here but goes on to the
// number switch. Id 2 has no case of its own: it is brawler through the default, which also
// catches unknown ids.
std::string XRClassItem::classNameForClassId(const Value& classId) {
    if (classId.isText()) {
        const std::string& word = classId.asText();
        if (word == "specops" || word == "brawler" || word == "blaster") return word;
    }
    switch (classId.longValue()) {
    case 1: return "specops";
    case 3: return "blaster";
    default: return "brawler";
    }
}

// ---- alliance upgrades -----------------------------------------------------------------------

void XRMutableEmpireUpgradeItem::fillFromServer(XRMutableEmpireUpgradeItem& r, const XRServerRead& read) {
    // Cash, build time and level go through read.number. The state at the end reads requiredCash
    // and currentCash back from the record, so both have to be set before it.
    r.setName(read.value("name"));
    r.setRequiredCash(read.number("cost"));
    r.setDescription_txt(read.value("long_desc"));
    r.setInfo(read.value("desc"));
    r.setIcon(read.value("img"));
    const Value buildTime = read.number("time");
    r.setBuildTime(buildTime);
    r.setCurrentCash(read.number("donation_level"));
    r.setLevel(read.number("level"));
    r.setUpgradeID(read.number("skill_id"));
    r.setAvailableDonations(read.number("available_donations"));
    // These three fields are set when the reply has their key and otherwise left alone. A missing
    // "rank" therefore leaves canBuild unset, which is not the same as the false that a rank of 0
    // gives.
    if (read.has("rank")) r.setCanBuild(Value(read.number("rank").longValue() > 0));
    if (read.has("tower_formation_id")) r.setTowerFormationID(read.number("tower_formation_id"));
    if (read.has("options")) r.setDonationTiers(read.raw("options"));

    // The build runs until the moment the server names.
    const double finish = read.raw("remaining_time").doubleValue();
    // Despite its key, "remaining_time" is a point in time in seconds since 1970, so the clock is
    // subtracted to get the seconds left. A build that is over gives zero or less.
    const double remaining = finish - secondsSince1970();
    Value progress = Value::dictionary();
    if (remaining > 0) {
        // The start is worked back from the end. With a build time of 3600 and an end 600 seconds
        // from now, time lies 3000 seconds in the past and time_remaining is 600.
        progress = Value::dictionary({{"build_time", buildTime},
                                      {"quantity_left", 1},
                                      {"time", finish - buildTime.doubleValue()},
                                      {"time_remaining", remaining}});
    }
    // Set even when nothing is being built, then from an empty dictionary.
    r.setBuilding_progress(XRProgressInfo::populateItemFromServerWithTranslations(progress, Value())->asValue());

    // Contributors in the server's order, each a hero record that also
    // carries its player's name, level line and standing.
    std::vector<Value> contributors;
    // A reply without a contributor list still ends in an empty array.
    if (auto list = read.raw("contributors").asArray()) {
        contributors.reserve(list->count());
        for (const Value& entry : *list) {
            // The extra keys are added while the hero is still mutable; the finished dictionary is
            // then wrapped as a read-only record. With the built-in format a level of 12 gives the
            // line "LV12".
            auto hero = XRMutableLieutenantItem::populateForServerWithTranslations(entry, read.translations);
            hero->setObjectForKey(Value("name_txt"), entry.objectForKey("name"));
            hero->setObjectForKey(Value("lvl_txt"),
                                  Value(format("comm_player_level_format_str", "LV%1$@", {entry.objectForKey("level")})));
            hero->setObjectForKey(Value("symbol"), entry.objectForKey("symbol"));
            hero->setObjectForKey(Value("player_id"), entry.objectForKey("id"));
            hero->setObjectForKey(Value("contribution"), entry.objectForKey("contribution"));
            hero->setObjectForKey(Value("rank_idx"), entry.objectForKey("rank_idx"));
            contributors.push_back(XRLieutenantItem::dictionaryWithDictionary(hero->asValue())->asValue());
        }
    }
    r.setContributors(Value::array(std::move(contributors)));

    // Requirements: each missing entry knows whether the whole set is met,
    // and an item entry whose count falls short makes the upgrade short.
    const Value requirementsSet = read.raw("requirements");
    // A reply without a requirements dictionary leaves the requirements field unset and takes its
    // own branch in the state below.
    const bool hasRequirements = requirementsSet.isDictionary();
    bool met = false;
    bool itemShort = false;
    if (hasRequirements) {
        const Value metValue = KTMutableItem::getNumberFromDictionaryFromKeyWithTranslations(requirementsSet, "met", Value());
        met = metValue.boolValue();
        std::vector<Value> requirements;
        if (auto missing = requirementsSet.objectForKey("missing").asArray()) {
            for (const Value& entry : *missing) {
                const Value copy = entry.copy();
                // The flag is added to a copy, as the entry belongs to the reply. An entry with
                // its own "met" keeps it.
                if (entry.objectForKey("met").isAbsent()) copy.setObjectForKey(Value("met"), metValue);
                // With 5 required and 3 owned the gap is 2 and the upgrade is short; with 5 owned
                // it is 0 and this entry is satisfied. Entries without an item are not counted
                // here.
                if (!entry.objectForKey("item").isNil() &&
                    entry.objectForKey("amt_req").longValue() - entry.objectForKey("owned").longValue() >= 1)
                    itemShort = true;
                requirements.push_back(copy);
            }
        }
        r.setRequirements(Value::array(std::move(requirements)));
    }

    // The first matching line decides, so a running build comes before all else, and a short item
    // holds the state at 1 even if the set counts as met. With a cost of 1000 and requirements
    // met, 400 donated matches no line and keeps the initial 1, while 1000 donated gives 2, or 4
    // when there are no requirements.
    const bool cashReached = r.currentCash().longValue() >= r.requiredCash().longValue();
    int state = 1;
    if (remaining > 0) state = 3;
    else if (hasRequirements && !met) state = 0;
    else if (itemShort) state = 1;
    else if (met && cashReached) state = 2;
    else if (!hasRequirements && cashReached) state = 4;
    r.setState(Value(state));
}

// The donated 500 * index stays below the cost of 1000 * (index + 1), so from index 0 on the
// samples are short of cash.
void XRMutableEmpireUpgradeItem::fillForTestFactory(XRMutableEmpireUpgradeItem& r, int index) {
    fillFromServer(r, XRServerRead{Value::dictionary({{"name", "Upgrade " + std::to_string(index + 1)},
                                                       {"cost", 1000 * (index + 1)},
                                                       {"donation_level", 500 * index},
                                                       {"level", index},
                                                       {"skill_id", index + 1},
                                                       {"time", 3600}}),
                                   Value()});
}

// Turns the stored contributor values back into hero records.
std::vector<std::shared_ptr<XRLieutenantItem>> XREmpireUpgradeItem::contributorRecords() const {
    return recordsFromList<XRLieutenantItem>(contributors());
}

// ---- premium packs ---------------------------------------------------------------------------

void XRMutableFavorPackItem::fillFromServer(XRMutableFavorPackItem& r, const XRServerRead& read) {
    r.setInfo(read.value("title"));
    r.setIconName(read.value("image_url"));
    const std::string special = of(read.value("special"));
    // The word becomes part of the icon name, as "best" becomes "icon_best". The check keeps a
    // pack without one from getting the bare "icon_".
    if (!special.empty()) r.setStarburstLinkageName(Value("icon_" + special));
    r.setStarburstText(read.value("bonus"));
    r.setDescription(read.value("description"));
    const Value dollar = read.value("dollar");
    // The price is kept as text, and stays unset when the reply names none.
    if (!dollar.isAbsent()) r.setPrice(Value(of(dollar)));
    r.setIAPProductId(read.value("iap_product_id"));
}

// Index 0 is "10 favor points" at 0.99 with the icon "icon_best"; index 1 is "20 favor points" at
// 1.99.
void XRMutableFavorPackItem::fillForTestFactory(XRMutableFavorPackItem& r, int index) {
    fillFromServer(r, XRServerRead{Value::dictionary({{"title", std::to_string(10 * (index + 1)) + " favor points"},
                                                       {"dollar", 0.99 + index},
                                                       {"special", index == 0 ? "best" : ""}}),
                                   Value()});
}

// ---- small records ---------------------------------------------------------------------------

void XRMutableTimePlankItem::fillFromServer(XRMutableTimePlankItem& r, const XRServerRead& read) {
    // Runs first, so that the time written below is the one that stays.
    XRMutableProgressInfo::fillFromServer(r, read);
    r.setPlayers(read.value("players"));
    r.setTime(read.value("time"));
}

// Sets the fields itself, because the server fill of news records does nothing.
void XRMutableNewsItem::fillForTestFactory(XRMutableNewsItem& r, int index) {
    r.setTitle(Value("News " + std::to_string(index + 1)));
    r.setText(Value("Something happened in the city."));
    r.setDate(Value("Jan " + std::to_string(index + 1)));
    r.setIcon(Value("common_graphics/icon_news.png"));
}

XR_RECORD_HANDLERS(XRBossItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableBossItem);
XR_RECORD_HANDLERS(XREmpireBossItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableEmpireBossItem);
XR_RECORD_HANDLERS(XRPlayerItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutablePlayerItem);
XR_RECORD_HANDLERS(XRInvadePlayerItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableInvadePlayerItem);
// The handler name leads to the wrapper that takes and returns a Value, not to the typed
// comparison.
XR_RECORD_HANDLERS(XRExecutionPlankItem,
                   XR_HANDLER("compareByServerExecutionSort:", compareByServerExecutionSortByName));
XR_MUTABLE_RECORD_HANDLERS(XRMutableExecutionPlankItem);
// Here too the name leads to the Value wrapper, which makes the static lookup callable on a
// record.
XR_RECORD_HANDLERS(XRClassItem, XR_HANDLER("classNameForClassId:", classNameForClassIdByName));
XR_MUTABLE_RECORD_HANDLERS(XRMutableClassItem);
XR_RECORD_HANDLERS(XREmpireUpgradeItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableEmpireUpgradeItem);
XR_RECORD_HANDLERS(XRFavorPackItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableFavorPackItem);
XR_RECORD_HANDLERS(XRTimePlankItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableTimePlankItem);
XR_RECORD_HANDLERS(XRNewsItem);
XR_MUTABLE_RECORD_HANDLERS(XRMutableNewsItem);
