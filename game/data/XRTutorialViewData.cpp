// Guided-flow and tutorial view data: the server's flow definitions merged
// and handed to the flow engine, and the two sides of the tutorial fight.

#include "framework/ui/screens/KTUserFlow.h"
#include "game/data/KTJsonResponder2.h"
#include "game/data/XRLocalizedText.h"
#include "game/data/XRServerDataFactory.h"

namespace {

// The tutorial's opponent (a fixed character of the client).
constexpr const char* kOpponentName = "Sergeant Vask";
constexpr const char* kOpponentPortrait = "tutorial_opponent.png";

// A definition's steps: its one step, else its list, else none.
std::vector<Value> stepsOf(const Value& definition) {
    // A single step takes precedence: when a definition has both keys, its list is not looked at.
    if (const Value one = definition["focusDefinition"]; !one.isNil()) return {one};
    if (auto list = definition["focusDefinitions"].asArray()) return {list->begin(), list->end()};
    return {};
}

// All three fields get the same number, so the bar starts full: stat(15) is 15 of 15.
Value stat(int64_t value) {
    return Value::dictionary({{"currentValue", Value(value)}, {"maxValue", Value(value)}, {"baseValue", Value(value)}});
}

}  // namespace

// Works through its effects and returns an absent value on every path. Shown parameters, texts and
// file downloads are handled before the flow definitions are looked at, so a reply without
// definitions still delivers them.
Value XRServerDataFactory::getUserFlowData(const Value& data) {
    if (!data.isDictionary()) return Value();
    if (const Value shown = data["currently_shown"]; !shown.isNil()) {
        const auto shownDictionary = shown.asDictionary();
        if (shownDictionary && shownDictionary->count() > 0) KTJsonResponder2::AddParametersNextCallOnly(shown, true);
    }
    // The texts are added before applyFlow runs below, so they are in the table by the time the
    // flow is handed over.
    if (const Value pairs = data["localize_keys"]; !pairs.isNil()) XRLocalizedText::addKeyValuePairs(pairs);
    if (auto files = data["download_files"].asArray())
        for (const Value& name : *files)
            if (name.isText()) preDownloadFile(name.stringValue());
    auto definitions = data["flow_ui_definitions"].asArray();
    if (!definitions || definitions->empty()) return Value();
    // Later definitions' steps go first; only the first one's other keys stay.
    Value merged = definitions->at(0).isDictionary() ? definitions->at(0).copy() : Value::dictionary();
    // Each round puts the next definition's steps in front of those gathered so far. With steps a,
    // then b, then c1 and c2, the first round gives b, a and the second c1, c2, b, a. A lone
    // definition skips the loop and keeps its own form.
    for (size_t i = 1; i < definitions->count(); ++i) {
        std::vector<Value> steps = stepsOf(definitions->at(i));
        if (const Value one = merged["focusDefinition"]; !one.isNil()) {
            steps.push_back(one);
            // The single step has just moved into the list, so its key must go; left in place, it
            // would be added again in the next round.
            merged.asDictionary()->removeObjectForKey(Value("focusDefinition"));
        }
        if (auto list = merged["focusDefinitions"].asArray()) steps.insert(steps.end(), list->begin(), list->end());
        merged.setObjectForKey(Value("focusDefinitions"), Value::array(std::move(steps)));
    }
    KTUserFlow::userFlow()->applyFlow(merged);
    return Value();
}

// Builds both fighters for the tutorial. The player's hero, name and the allow_skip flag come from
// the home layer, while levels, stats and gold are fixed here; the opponent takes nothing from the
// reply.
Value XRServerDataFactory::getTutorialDictionary(const Value& data) {
    const Value home = data["XRHomeLayer"];
    const Value translations = Value::dictionary({{"image", "img"}, {"image_large", "img_lg"}});
    const Value player = Value::dictionary({
        {"lt", heroRecord(home["equipped_general"], translations)},
        {"name", home["name"]},
        {"lvl", Value(int64_t{1})},
        {"brank", Value(int64_t{1})},
        {"contribution", Value(int64_t{98})},
        {"energyData", stat(15)},
        {"staminaData", stat(10)},
        {"healthData", stat(100)},
        {"gold", Value(int64_t{3000})},
        {"player_favor_points", Value(int64_t{20})},
    });

    Value opponent = recordOperation("XRMutableLieutenantItem", "populateForTestFactory:", Value(int64_t{0}));
    // If the record operation gives no dictionary, an empty one takes its place, so the portrait
    // fields below still have somewhere to go.
    if (!opponent.isDictionary()) opponent = Value::dictionary();
    const std::pair<const char*, const char*> portraits[] = {
        {"image_filename", "lieutenant_portraits/lieutenant_art/large/"},
        {"image_small_filename", "lieutenant_portraits/lieutenant_art/small/"},
        {"image_full_filename", "lieutenant_portraits/lieutenant_art/full/"},
    };
    // The same file name is joined to three folders, so image_filename becomes
    // lieutenant_portraits/lieutenant_art/large/tutorial_opponent.png. Each folder must keep its
    // closing slash.
    for (const auto& [key, folder] : portraits) setRecordField(opponent, key, Value(std::string(folder) + kOpponentPortrait));
    // The portraits have to be set before this conversion, as it is made from the opponent's
    // fields at this point. If it gives no dictionary, the record it started from is used instead.
    Value frozen = recordOperation("XRLieutenantItem", "dictionaryWithDictionary:", opponent);
    const Value other = Value::dictionary({
        {"lt", frozen.isDictionary() ? frozen : opponent},
        {"name", Value(kOpponentName)},
        {"lvl", Value(int64_t{1})},
        {"brank", Value(int64_t{1})},
        {"leader_rank", Value(int64_t{1})},
        {"contribution", Value(int64_t{314})},
    });
    return Value::dictionary({{"player", player}, {"other", other}, {"allow_skip", home["allow_skip"]}});
}
