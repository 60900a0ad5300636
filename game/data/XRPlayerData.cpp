// The player data the shell draws its top bar from: bars with their refill
// timers, cash, favor, experience, the equipped hero, the loadout and the
// coloured chat preview.

#include "game/data/KTLogin.h"
#include "game/data/XRServerDataFactory.h"
#include "platform/foundation/Clock.h"
#include "platform/services/CrashAnalytics.h"

namespace {

// Keys folded into the small dictionaries, never passed on.
constexpr const char* kRemoved[] = {
    "baseEnergy",  "currentEnergy",  "maxEnergy",  "energy_ticker", "energy_fill_time",
    "baseStamina", "currentStamina", "maxStamina", "stam_ticker",   "stam_fill_time",
    "baseHealth",  "currentHealth",  "maxHealth",  "health_ticker", "health_fill_time",
    "stat_time",   "prior_stats",    "exp",        "expNext",       "leveling_percent_progress",
};

// A small dictionary from (view key, value) pairs; a value the server left
// out leaves its key out.
Value smallDictionary(std::initializer_list<std::pair<const char*, Value>> entries) {
    Value out = Value::dictionary();
    for (const auto& [key, value] : entries) {
        // The test runs on the value as stored, so a zero or an empty string still gets its key;
        // only a value that is absent loses it. Readers of the small dictionaries must therefore
        // expect missing keys.
        if (!value.isAbsent()) out.setObjectForKey(Value(key), value);
    }
    return out;
}

// The three bars differ only in their server keys and come out under the same six view keys, so
// one reader can handle each of them. The stat time is passed in by the caller and is not looked
// up in the reply.
Value bar(const Value& in, const char* base, const char* current, const char* max, const Value& statTime,
          const char* ticker, const char* fill) {
    return smallDictionary({{"baseValue", in.objectForKey(base)},
                            {"currentValue", in.objectForKey(current)},
                            {"maxValue", in.objectForKey(max)},
                            {"stat_time", statTime},
                            {"ticker", in.objectForKey(ticker)},
                            {"fillTime", in.objectForKey(fill)}});
}

}  // namespace

// Reads go to data and writes go to out throughout, so a key replaced or removed in the result can
// still be read further down.
Value XRServerDataFactory::getPersistentData(const Value& data) {
    // A reply that is not a dictionary starts from an empty one, so the setters below have
    // something to write to and the derived keys are still produced.
    Value out = data.isDictionary() ? data.copy() : Value::dictionary();
    auto dict = out.asDictionary();

    // The equipped hero: the last entry's image and stars.
    Value hero = recordOperation("XRMutableLieutenantItem", "dictionaryWithDictionary:", Value::dictionary());
    // The record operation may answer something other than a dictionary. The plain one used then
    // keeps the image and stars below from being lost.
    if (!hero.isDictionary()) hero = Value::dictionary();
    if (auto equipped = data.objectForKey("equipped_general").asArray(); equipped && !equipped->empty()) {
        // The non-empty test above keeps this index valid: with three equipped entries it reads
        // index 2. Earlier entries are ignored.
        const Value last = equipped->at(equipped->count() - 1);
        if (Value img = last.objectForKey("img"); !img.isAbsent()) hero.setObjectForKey(Value("image_filename"), img);
        if (Value stars = last.objectForKey("stars"); !stars.isAbsent()) hero.setObjectForKey(Value("star"), stars);
    }
    Value lt = recordOperation("XRLieutenantItem", "dictionaryWithDictionary:", hero);
    // The key is written even when no hero is equipped, and the unwrapped hero stands in if the
    // record operation gives no dictionary.
    out.setObjectForKey(Value("lt"), lt.isDictionary() ? lt : hero);

    // The loadout, as records in input order (a new list: the reply keeps its own).
    if (auto loadout = data.objectForKey("loadout_generals").asArray(); loadout && !loadout->empty()) {
        std::vector<Value> records;
        records.reserve(loadout->count());
        for (const Value& entry : *loadout) {
            Value source = Value::dictionary();
            const Value img = entry.objectForKey("img"), rarity = entry.objectForKey("rarity"),
                        stars = entry.objectForKey("stars");
            // All three values are needed together. An entry lacking one of them gets a record
            // built from an empty dictionary instead of being dropped, so the records keep the
            // same count and positions as the server's list.
            if (!img.isAbsent() && !rarity.isAbsent() && !stars.isAbsent()) {
                source = Value::dictionary(
                    {{Value("image_large"), img}, {Value("rarity"), rarity}, {Value("stars"), stars}});
            }
            Value record = recordOperation("XRMutableLieutenantItem", "dictionaryWithDictionary:",
                                           heroRecord(source, Value()));
            if (!record.isDictionary()) record = heroRecord(source, Value());
            // The two flags are set only when true, so a reader must take a missing key as false.
            if (entry.boolForKey("invisible")) record.setObjectForKey(Value("invisible"), Value(true));
            if (entry.boolForKey("selected")) record.setObjectForKey(Value("selected"), Value(true));
            records.push_back(record);
        }
        // This replaces the list copied from the reply. When the loadout is empty or not a list,
        // the block is skipped and whatever the copy holds under this key stays.
        out.setObjectForKey(Value("loadout_generals"), Value::array(std::move(records)));
    }

    if (Value name = data.objectForKey("player_name"); !name.isNil()) {
        svc::CrashAnalytics::current().setUserName(name.stringValue());
    }
    // The seed is narrowed to its low 32 bits, so 4294967297 would become 1. The update runs on
    // every call, with no test for whether the reply carries a seed.
    KTLogin::getSingleton()->updateServerSeed(static_cast<int32_t>(data.objectForKey("seed").longValue()));

    // One clock reading serves all three bars, so their refill timers count from the same moment.
    // It replaces the server's own stat_time, which is removed below.
    const Value now(secondsSince1970());
    out.setObjectForKey(Value("energyData"), bar(data, "baseEnergy", "currentEnergy", "maxEnergy", now,
                                                 "energy_ticker", "energy_fill_time"));
    out.setObjectForKey(Value("staminaData"), bar(data, "baseStamina", "currentStamina", "maxStamina", now,
                                                  "stam_ticker", "stam_fill_time"));
    out.setObjectForKey(Value("healthData"), bar(data, "baseHealth", "currentHealth", "maxHealth", now,
                                                 "health_ticker", "health_fill_time"));
    out.setObjectForKey(Value("cashData"), smallDictionary({{"currentValue", data.objectForKey("gold")}}));
    out.setObjectForKey(Value("favorData"),
                        smallDictionary({{"currentValue", data.objectForKey("player_favor_points")}}));

    // Experience: the three differences in 64-bit arithmetic, a missing value 0.
    const Value prior = data.objectForKey("prior_stats");
    const int64_t exp = data.objectForKey("exp").longValue();
    const int64_t expNext = data.objectForKey("expNext").longValue();
    const int64_t priorExp = prior.objectForKey("exp").longValue();
    const int64_t priorLup = prior.objectForKey("lup").longValue();
    // Subtracting as unsigned makes an overflow wrap around, where signed subtraction would be
    // undefined behaviour.
    auto difference = [](int64_t a, int64_t b) {
        return Value::integer64(static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)));
    };
    // With exp 1250, expNext 2000, prior exp 900 and prior lup 1000, displayPrior is 100,
    // displayWrapTo is 1000 and displayDiff is 350. The differences are written even when their
    // inputs are missing, while currentValue and currentBarProgress drop out with theirs.
    out.setObjectForKey(Value("xpData"),
                        smallDictionary({{"currentValue", data.objectForKey("exp")},
                                         {"displayPrior", difference(priorLup, priorExp)},
                                         {"displayWrapTo", difference(expNext, priorLup)},
                                         {"displayDiff", difference(exp, priorExp)},
                                         {"currentBarProgress", data.objectForKey("leveling_percent_progress")}}));

    for (const char* key : kRemoved) dict->removeObjectForKey(Value(key));

    const Value mappings = data.objectForKey("color_mappings");
    // Without mappings the preview stays as copied from the reply. With mappings but no preview
    // list, the result gets an empty list.
    if (!mappings.isAbsent()) {
        std::vector<Value> lines;
        if (auto preview = data.objectForKey("chat_preview").asArray()) {
            lines.reserve(preview->count());
            for (const Value& entry : *preview) {
                Value line = entry.isDictionary() ? entry.copy() : Value::dictionary();
                // The colour takes two lookups: mapping_key picks a table among the mappings and
                // color_key picks the colour in that table. If either finds nothing, the line
                // keeps any color it came with.
                const Value colour = mappings.objectForKey(entry.stringForKey("mapping_key"))
                                         .objectForKey(entry.stringForKey("color_key"));
                if (!colour.isNil()) line.setObjectForKey(Value("color"), colour);
                lines.push_back(line);
            }
        }
        out.setObjectForKey(Value("chat_preview"), Value::array(std::move(lines)));
        dict->removeObjectForKey(Value("color_mappings"));
    }
    return out;
}
