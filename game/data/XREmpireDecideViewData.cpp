// The refreshed member or request list after a decision on a row of the
// member or pending-request popup.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

// Gives the refreshed rows under "planks". A promotion, demotion or kick, looked for in that
// order, yields the member list of its guild_info, and the first one found ends the search.
// Failing these, a decision on a pending request yields the remaining requests, built without an
// alliance name.
Value XRServerDataFactory::getEmpireDecideActionResultDictionary(const Value& results) {
    constexpr const char* kParser = "getEmpireDecideActionResultDictionary:";
    for (const char* key : {"promotion_success", "demotion_success", "kick_success"}) {
        const Value decision = results.objectForKey(key);
        if (decision.isAbsent()) continue;
        const Value info = decision.objectForKey("guild_info");
        const Value name = info.objectForKey("name");
        // A missing alliance name becomes an empty text, so the member rows get a present value in
        // its place.
        return Value::dictionary({{Value("planks"), empirePlayerRows(info.objectForKey("members"), true, true,
                                                                     name.isAbsent() ? Value("") : name, kParser)}});
    }
    const Value requests = results.objectForKey("empire_decide_selected_option_action");
    // With none of the four keys the result is an empty dictionary without "planks", not an absent
    // Value.
    if (requests.isAbsent()) return Value::dictionary();
    return Value::dictionary(
        {{Value("planks"), empirePlayerRows(requests.objectForKey("requests"), false, false, Value(), kParser)}});
}

XR_VIEW_DATA_PARSERS(EmpireDecideViewData,
                     XR_HANDLER("getEmpireDecideActionResultDictionary:", getEmpireDecideActionResultDictionary));
