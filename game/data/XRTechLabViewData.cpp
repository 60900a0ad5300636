// The tech lab: recipes with the progress of the slot building their reward,
// the start of a build and the missing-ingredients message.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

using namespace XRViewData;

// Each recipe is paired with the build slot whose id and type equal the reward's id and
// item_category. Both numbers must agree, because a slot with id 12 and type 3 says nothing about
// a reward with id 12 and category 4. Recipes without such a slot go out with no building_progress
// added.
Value XRServerDataFactory::getTechLabDictionary(const Value& results) {
    const Value slots = buildSlotsOf(results);
    const Value recipes = mapList(results.objectForKey("XRTechLabLayer").objectForKey("list"), [&](const Value& e) {
        Value recipe = writableCopy(e);
        const Value reward = e.objectForKey("reward");
        const int32_t id = static_cast<int32_t>(reward.objectForKey("id").longValue());
        const int32_t category = static_cast<int32_t>(reward.objectForKey("item_category").longValue());
        // The return inside the visitor skips one slot and the walk goes on, so when two slots
        // match, the later one's progress replaces the earlier one's.
        forEachValue(slots, [&](const Value&, const Value& slot) {
            if (static_cast<int32_t>(slot.objectForKey("id").longValue()) != id ||
                static_cast<int32_t>(slot.objectForKey("type").longValue()) != category) {
                return;
            }
            // The order of these keys matters: the dictionary ends at the first absent value. A
            // slot that has build_time but no quantity_left yields build_time alone, even when
            // time_remaining and time are there.
            recipe.setObjectForKey(Value("building_progress"),
                                   Value::dictionaryUntilAbsent({{Value("build_time"), slot.objectForKey("build_time")},
                                                                 {Value("quantity_left"), slot.objectForKey("quantity_left")},
                                                                 {Value("time_remaining"), slot.objectForKey("time_remaining")},
                                                                 {Value("time"), slot.objectForKey("time")}}));
        });
        // The name is changed in a copy, so the reward inside the server's reply keeps its own
        // spelling.
        Value shown = writableCopy(reward);
        setExpected(shown, "name", upperCaseOrAbsent(reward.objectForKey("name")), "getTechLabDictionary:");
        recipe.setObjectForKey(Value("reward"), shown);
        return itemRecord("XRTechLabItem", recipe);
    });
    return Value::dictionary(
        {{Value("techItems"), recipes},
         {Value("sortAndFilter"),
          Value::dictionary({{Value("sort"), Value(localized("comm_level", "Level"))},
                             {Value("filter"), Value(localized("comm_lieutenant_items", "Lieutenant Items"))}})}});
}

// The answer holds the build slots, while a success message takes a separate path: it is delivered
// as a popup before this method returns and is not part of the returned dictionary.
Value XRServerDataFactory::getTechLabCreatedDictionary(const Value& results) {
    Value built = Value::array();
    forEachValue(buildSlotsOf(results), [&](const Value&, const Value& slot) {
        built.append(itemRecord("XRPropertyItem", slot));
    });
    if (const Value message = results.objectForKey("buy_success_message"); !message.isAbsent()) {
        deliver(Value::dictionary({{Value("XRGenericPopup"), getGenericDictionary(message)}}));
    }
    return Value::dictionary({{Value("build_items"), built}});
}

// A reply without msg still gives a view with its title; the gap is just logged.
Value XRServerDataFactory::getTechLabCommonMessageDictionary(const Value& results) {
    Value view = Value::dictionary();
    setExpected(view, "message", results.objectForKey("msg"), "getTechLabCommonMessageDictionary:");
    view.setObjectForKey(Value("title"), Value(localized("comm_missing_ingredients_caps", "MISSING INGREDIENTS")));
    return view;
}

XR_VIEW_DATA_PARSERS(TechLabViewData,
                     XR_HANDLER("getTechLabDictionary:", getTechLabDictionary),
                     XR_HANDLER("getTechLabCreatedDictionary:", getTechLabCreatedDictionary),
                     XR_HANDLER("getTechLabCommonMessageDictionary:", getTechLabCommonMessageDictionary));
