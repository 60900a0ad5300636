// The lieutenants screen's assign and combine tabs: the sorted roster, the
// seats of the inner circle, the combine list and the combine outcome.

#include <unordered_map>

#include "framework/ui/util/KTConstants.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// Builds the view data of the lieutenants screen. For the assign tab each hero on the roster
// becomes a record that is filed twice, in a bucket for display order and in a map by id; the
// seats are filled afterwards because they find their heroes through that map. For the combine tab
// the nested item list is flattened into one list. The outcome of a combine is chosen and worded
// by two methods that look for the same success key, so they have to stay in step.
constexpr const char* kAssignParser = "getLieutenantsAssignDictionary:";

// Built once, on first use, and shared by the owned, purchasable and other heroes.
const Value& assignTranslations() {
    static const Value t =
        Value::dictionary({{Value("owned"), Value("amount")}, {Value("image_full"), Value("img_full")}});
    return t;
}

}  // namespace

// Does the work common to all three roster lists. The caller gets a dictionary it can still
// change, and adds its own fields before the record is filed.
Value XRServerDataFactory::processAssignLieutenantDictionaryWithTranslations(const Value& lieutenant,
                                                                            const Value& translations) {
    Value record = recordOperation("XRMutableLieutenantItem", "populateForServer:withTranslations:", lieutenant,
                                   translations);
    // If the operation gives no dictionary, a writable copy of the server's hero takes its place,
    // so the fields below can still be set.
    if (!record.isDictionary()) record = writableCopy(lieutenant);
    record.setObjectForKey(Value("name"), upperCaseOrAbsent(record.objectForKey("name")));
    const bool canBuy = record.objectForKey("canBuy").boolValue();
    // The reverse of canBuy, as a number: a hero that can be bought has locked 0, others have 1.
    record.setObjectForKey(Value("locked"), Value(canBuy ? 0 : 1));
    // Read from the server's hero, not from the record. An lvl_max of 9 gives maxLevel 10, and
    // saturatingAdd keeps the largest value from wrapping round.
    record.setObjectForKey(Value("maxLevel"), Value(saturatingAdd(lieutenant.objectForKey("lvl_max").longValue(), 1)));
    return record;
}

// Registered for both the assign dictionary and the assign result, so it reads the roster, the
// inner circle and the outcome of an assignment in one pass.
Value XRServerDataFactory::getLieutenantsAssignDictionary(const Value& results) {
    const Value circle = results.objectForKey("load_inner_circle");
    const Value inventory = results.objectForKey("player_assign_items");
    Value roster = results.objectForKey("lieutenantsAssign");
    // The roster can also come under "select_loadout", which is read only when the usual key is
    // absent.
    if (roster.isAbsent()) roster = results.objectForKey("select_loadout");

    Value shoutSeat;
    Value shoutText;
    const Value assignment = results.objectForKey("assignment_result");
    // Seat and text are taken only when the server asks for a bubble; otherwise both stay absent,
    // and the seat loop tests the text to tell.
    if (assignment.objectForKey("show_shout_bubble").boolValue()) {
        shoutSeat = assignment.objectForKey("seat_id");
        shoutText = assignment.objectForKey("msg");
    }

    // Buckets in the order the screen lists them.
    enum Bucket { Epic, Rare, Uncommon, Common, OtherRarity, Purchasable, Requirement, Free, BucketCount };
    // The enum's values index this array, and BucketCount gives its size, so a new bucket must be
    // listed before it.
    std::vector<Value> buckets[BucketCount];
    // Heroes by the integer value of their id, as seats look them up.
    std::unordered_map<int64_t, Value> byId;
    // Call this once the record has all its fields, since the result goes to both the bucket and
    // the map. The id comes from the server's hero, not the record. If an id turns up twice, both
    // heroes are listed but a seat finds the later one; the owned heroes are filed first, then the
    // purchasable, then the others.
    auto freeze = [&](const Value& record, const Value& source, Bucket bucket) {
        Value frozen = recordWithDictionary("XRLieutenantItem", record);
        buckets[bucket].push_back(frozen);
        byId[source.objectForKey("id").longValue()] = frozen;
    };

    const Value items = inventory.objectForKey("item_list");
    if (auto owned = roster.objectForKey("owned_lieutenants").asArray()) {
        for (const Value& hero : *owned) {
            Value record = processAssignLieutenantDictionaryWithTranslations(hero, assignTranslations());
            // Inventory entries are keyed by this prefix and the item id: item_id 27 is looked up
            // as "150_27".
            const std::string itemKey = "150_" + std::to_string(record.objectForKey("item_id").longValue());
            const Value entry = items.objectForKey(itemKey);
            if (auto e = entry.asDictionary()) {
                // The inventory's fields replace the roster's where both have a key. Whatever was
                // derived before this merge may be out of date, which is why owned, maxLevel and
                // the upper-case name are set again after it.
                for (size_t i = 0; i < e->count(); ++i) record.setObjectForKey(e->keyAt(i), e->valueAt(i));
                record.setObjectForKey(Value("owned"), entry.objectForKey("amount"));
                // Here lvl_max is read from the merged record, so the inventory's value counts if
                // it has one.
                record.setObjectForKey(Value("maxLevel"), Value(saturatingAdd(record.objectForKey("lvl_max").longValue(), 1)));
            } else {
                // Shown as the roster has it.
                XR_LOG("%@: hero %@ has no inventory entry %@", kAssignParser, hero.objectForKey("id"), itemKey);
            }
            // The power items come from the inventory entry, and each is built according to its
            // own type.
            record.setObjectForKey(Value("items_array"), mapList(entry.objectForKey("power_items"), [&](const Value& p) {
                                       return itemForTypeForServer(p.objectForKey("type"), p, Value());
                                   }));
            record.setObjectForKey(Value("name"), upperCaseOrAbsent(record.objectForKey("name")));
            // Renames the field: the value is held in a local before the old key is removed, so
            // the record ends up with "star" alone.
            if (const Value stars = record.objectForKey("stars"); !stars.isAbsent()) {
                record.setObjectForKey(Value("star"), stars);
                record.asDictionary()->removeObjectForKey(Value("stars"));
            }
            record.setObjectForKey(Value("modifiedAttack"), record.objectForKey("item_augment_attack"));
            record.setObjectForKey(Value("modifiedDefense"), record.objectForKey("item_augment_defense"));
            const std::string rarity = record.objectForKey("rarity").stringValue();
            // The match is exact, so "Epic" with a capital or an unknown rarity lands in
            // OtherRarity, listed after the common heroes and before the purchasable ones.
            const Bucket bucket = rarity == "epic"       ? Epic
                                  : rarity == "rare"     ? Rare
                                  : rarity == "uncommon" ? Uncommon
                                  : rarity == "common"   ? Common
                                                         : OtherRarity;
            freeze(record, hero, bucket);
        }
    }
    if (auto purchasable = roster.objectForKey("purchasable_lieutenants").asArray()) {
        for (const Value& hero : *purchasable) {
            Value record = processAssignLieutenantDictionaryWithTranslations(hero, assignTranslations());
            // Puts the server's power over whatever the shared step left in the record.
            record.setObjectForKey(Value("power"), hero.objectForKey("power"));
            freeze(record, hero, Purchasable);
        }
    }
    if (auto others = roster.objectForKey("other_lieutenants").asArray()) {
        for (const Value& hero : *others) {
            Value record = processAssignLieutenantDictionaryWithTranslations(hero, assignTranslations());
            // The requirement as the server words it (the record keeps it as "requirement").
            const Value required = hero.objectForKey("required");
            // Only non-empty text counts as a requirement. A hero whose "required" is absent,
            // empty or not text goes to Free, the last group in the list.
            freeze(record, hero, required.isText() && !required.asText().empty() ? Requirement : Free);
        }
    }
    Value lieutenants = Value::array();
    // Joins the buckets in enum order, and heroes within a bucket keep the order they arrived in.
    // Moving them out is harmless to the seats, because the map holds its own values.
    for (auto& bucket : buckets) {
        for (Value& hero : bucket) lieutenants.append(std::move(hero));
    }

    // The seats, each with the hero the general placed on it names.
    const Value constants = circle.objectForKey("chairs_constants");
    const Value generals = circle.objectForKey("generals");
    // Seat ids are compared as text throughout, so a leader seat sent as the number 3 matches a
    // seat keyed "3".
    const std::string leaderSeat = textForm(circle.objectForKey("leader_seat"));
    Value chairs = Value::dictionary();
    // The constants decide which chairs exist: a seat without a general still gets a chair, and a
    // general on a seat not named there is not shown.
    forEachValue(constants, [&](const Value& seatKey, const Value& seat) {
        const std::string seatId = textForm(seatKey);
        Value general;
        if (auto list = generals.asArray()) {
            for (const Value& g : *list) {
                // The first general on the seat is taken; further ones with the same position are
                // ignored.
                if (KTConstants::parseServerStringForKey(g, "seat_position") == seatId) {
                    general = g;
                    break;
                }
            }
        }
        Value chair = Value::dictionary();
        if (!general.isAbsent()) {
            // The map has integer keys, so the general's id is parsed to a number first. If the
            // roster lacks that hero, the chair goes without "lt" but still gets its name and
            // leader flag.
            const auto found = byId.find(KTConstants::parseServerNumber(general.objectForKey("id")).longValue());
            if (found != byId.end()) {
                chair.setObjectForKey(Value("lt"), found->second);
            } else {
                XR_LOG("%@: seat %@ names general %@, who is not on the roster", kAssignParser, seatId,
                       general.objectForKey("id"));
            }
        }
        setExpected(chair, "chair_name", seat.objectForKey("name"), kAssignParser);
        chair.setObjectForKey(Value("is_leader"), Value(leaderSeat == seatId ? 1 : 0));
        // The bubble needs a general on the seat it names, so a message for an empty seat is
        // dropped. The general need not have been found on the roster.
        if (!general.isAbsent() && !shoutText.isAbsent() && textForm(shoutSeat) == seatId) {
            chair.setObjectForKey(Value("bubble_msg"), shoutText);
        }
        // Stored under the seat's own key, so chairs and chairs_constants in the header can be
        // read side by side.
        chairs.setObjectForKey(seatKey, chair);
    });

    const Value header = requiredDictionary(kAssignParser, {{"chairs", chairs},
                                                           {"generals_unlocked", circle.objectForKey("generals_unlocked")},
                                                           {"chairs_constants", constants},
                                                           {"equipment", circle.objectForKey("equipment")}});
    // The three loadout numbers are wrapped in new values and so are present even when the server
    // leaves them out.
    return requiredDictionary(
        kAssignParser,
        {{"lieutenants", lieutenants},
         {"notifications", inventory.objectForKey("combine_count")},
         {"header", header},
         {"unlocked_loadouts", Value(static_cast<long long>(circle.objectForKey("unlocked_loadouts").longValue()))},
         {"total_loadouts", Value(static_cast<long long>(circle.objectForKey("total_loadouts").longValue()))},
         {"loadout_slot", Value(static_cast<long long>(circle.objectForKey("loadout_slot").longValue()))}});
}

// ---- combine --------------------------------------------------------------------------------------

Value XRServerDataFactory::getLieutenantsCombineDictionary(const Value& results) {
    const Value playerItems = results.objectForKey("player_items");
    // The item list sits inside "player_items" when that is present, else directly in the results.
    const Value items = (playerItems.isAbsent() ? results : playerItems).objectForKey("item_list");
    static constexpr const char* kFromRecord[] = {"image_filename", "image_small_filename", "image_full_filename",
                                                  "holder_filename", "is_lieutenant", "bg"};
    Value list = Value::array();
    // Items are nested two deep, in groups and then entries. Both levels of keys are dropped,
    // leaving one flat list in the order of the walk.
    forEachValue(items, [&](const Value&, const Value& group) {
        forEachValue(group, [&](const Value&, const Value& inner) {
            const Value info = inner.objectForKey("info");
            Value entry = writableCopy(info);
            entry.setObjectForKey(Value("amount"), inner.objectForKey("amount"));
            const Value record = itemRecord("XRLieutenantItem", info);
            // Pictures and the lieutenant flag come from the item's record and replace the
            // server's where the record has them; the other fields of "info" stay as they were.
            for (const char* key : kFromRecord) setIfPresent(entry, key, record.objectForKey(key));
            // amount, stars and ids lie beside "info", not in it, so they are copied over one by
            // one, and "stars" becomes "star".
            entry.setObjectForKey(Value("star"), Value(static_cast<long long>(inner.objectForKey("stars").longValue())));
            entry.setObjectForKey(Value("ids"), inner.objectForKey("ids"));
            list.append(entry);
        });
    });
    return requiredDictionary("getLieutenantsCombineDictionary:",
                              {{"lieutenants", list}, {"notifications", playerItems.objectForKey("combine_count")}});
}

// Takes the whole envelope and looks into "results" itself, whereas the message parser below reads
// the success key directly from the results. The key's presence alone decides; its content is not
// looked at.
Value XRServerDataFactory::determineCombine(const Value& envelope) {
    return Value(envelope.objectForKey("results").hasKey("general_success_message") ? "XRLieutenantCombinePopup"
                                                                                     : "lieutenantsCombined");
}

// Has three outcomes, tried in order: a success, a failure worded by the server, and neither,
// which gets fixed texts. Only the success carries the two heroes.
Value XRServerDataFactory::getLieutenantsCombineResultMessage(const Value& results) {
    static constexpr const char* kParser = "getLieutenantsCombineResultMessage:";
    Value view = Value::dictionary();
    if (const Value success = results.objectForKey("general_success_message"); !success.isAbsent()) {
        setExpected(view, "message", success.objectForKey("msg"), kParser);
        setExpected(view, "title", success.objectForKey("title"), kParser);
        view.setObjectForKey(Value("successful"), Value(true));
        const Value newStars = success.objectForKey("newStars");
        auto hero = [&](const Value& stars) {
            return itemRecord("XRLieutenantItem", Value::dictionaryUntilAbsent({{Value("image"), success.objectForKey("image")},
                                                                                {Value("rarity"), success.objectForKey("rarity")},
                                                                                {Value("stars"), stars}}));
        };
        // The server sends just the new hero, so the old one is made from the same image and
        // rarity with one star less: newStars 4 gives 3.
        view.setObjectForKey(Value("old_lieutenant"), hero(Value(static_cast<long long>(saturatingAdd(newStars.longValue(), -1)))));
        view.setObjectForKey(Value("new_lieutenant"), hero(newStars));
        return view;
    }
    if (const Value failure = results.objectForKey("combine_fail"); !failure.isAbsent()) {
        // The server's reason is followed by a hint: "Not enough heroes" with the text given here
        // reads "Not enough heroes. Try refreshing the combine page."
        view.setObjectForKey(Value("message"),
                             Value(stringWithFormat("%@. %@", textForm(failure.objectForKey("msg")),
                                                    localized("hero_combine_fail_msg", "Try refreshing the combine page."))));
        setExpected(view, "title", failure.objectForKey("title"), kParser);
    } else {
        view.setObjectForKey(Value("message"), Value(localized("hero_combine_fail_body",
                                                               "Something has gone wrong. Please try again later.")));
        view.setObjectForKey(Value("title"), Value(localized("hero_combine_fail_msg_2", "Uh Oh!")));
    }
    // Both failure paths end here, as a success has already returned.
    view.setObjectForKey(Value("successful"), Value(false));
    return view;
}

// The assign dictionary and the assign result share one function, so a change to it affects both
// handlers.
XR_VIEW_DATA_PARSERS(LieutenantAssignViewData,
                     XR_HANDLER("processAssignLieutenantDictionary:withTranslations:",
                                processAssignLieutenantDictionaryWithTranslations),
                     XR_HANDLER("getLieutenantsAssignDictionary:", getLieutenantsAssignDictionary),
                     XR_HANDLER("getLieutenantsAssignResultMessage:", getLieutenantsAssignDictionary),
                     XR_HANDLER("getMakeLeaderResultMessage:", getMakeLeaderResultMessage),
                     XR_HANDLER("getLieutenantsCombineDictionary:", getLieutenantsCombineDictionary),
                     XR_HANDLER("determineCombine:", determineCombine),
                     XR_HANDLER("getLieutenantsCombineResultMessage:", getLieutenantsCombineResultMessage));
