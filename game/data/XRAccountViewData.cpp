// The account transfer popups, the name change, the chat permission and
// block results, the training room, the home screen and the heal popup:
// the server's objects handed on almost as sent.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

using namespace XRViewData;

// Lifts both entries out from under their wrapper key, so that the view has them at its top level
// under unchanged names. The string passed first is this parser's name in the table below; keep
// the two in step.
Value XRServerDataFactory::getAccountTransferCharacterSelectPopup(const Value& results) {
    const Value select = results.objectForKey("XRAccountTransferCharacterSelect");
    return requiredDictionary("getAccountTransferCharacterSelectPopup:",
                              {{"current_character_data", select.objectForKey("current_character_data")},
                               {"other_characters", select.objectForKey("other_characters")}});
}

Value XRServerDataFactory::getMaxAccountsPopupDictionary(const Value& results) {
    const Value popup = results.objectForKey("XRMaxAccountsPopup");
    return requiredDictionary("getMaxAccountsPopupDictionary:",
                              {{"currently_bound_players", popup.objectForKey("currently_bound_players")},
                               {"bind_to_current_player", popup.objectForKey("bind_to_current_player")}});
}

// The price comes in one of two reply shapes. {"cost": 50} gives cost_txt 50, while
// {"XRHealPopup": {"heal_cost": 20}, "cost": 50} gives cost_txt 20.
Value XRServerDataFactory::getHealDictionary(const Value& results) {
    const Value popup = results.objectForKey("XRHealPopup");
    // The popup's presence decides, not that of its price: a popup without heal_cost does not fall
    // back to the outer cost, and the view is then empty.
    const Value cost = popup.isAbsent() ? results.objectForKey("cost") : popup.objectForKey("heal_cost");
    return Value::dictionaryUntilAbsent({{Value("cost_txt"), cost}});
}

Value XRServerDataFactory::getHealResultDictionary(const Value& results) {
    const Value success = results.objectForKey("heal_success");
    // Without heal_success the view is an empty dictionary, not an absent value. A heal_success
    // that lacks health ends the same way, since the build below stops at its only entry.
    if (success.isAbsent()) return Value::dictionary();
    return Value::dictionaryUntilAbsent({{Value("health"), success.objectForKey("health")}});
}

// Ties each parser name, colon included, to the method that answers it. The names are plain
// strings, so the compiler does not notice when one is misspelled or no longer fits its method.
// Names whose data needs no reshaping share getDataPassedWithNoProcessing; giving one of them its
// own view means changing its row alone.
XR_VIEW_DATA_PARSERS(AccountViewData,
                     XR_HANDLER("getNameChangePopupDictionary:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getNameChangeDictionary:", getNameChangeDictionary),
                     XR_HANDLER("getAccountTransferPopup:", getAccountTransferPopup),
                     XR_HANDLER("getAccountTransferCharacterSelectPopup:", getAccountTransferCharacterSelectPopup),
                     XR_HANDLER("getAccountTransferBind:", getAccountTransferBind),
                     XR_HANDLER("getAccountTransferUnbind:", getAccountTransferUnbind),
                     XR_HANDLER("getAccountTransferRetrieve:", getAccountTransferRetrieve),
                     XR_HANDLER("getMaxAccountsPopupDictionary:", getMaxAccountsPopupDictionary),
                     XR_HANDLER("getCanChatWithPlayer:", getCanChatWithPlayer),
                     XR_HANDLER("getBlockedChatWithPlayer:", getBlockedChatWithPlayer),
                     XR_HANDLER("getUnblockedChatWithPlayer:", getUnblockedChatWithPlayer),
                     XR_HANDLER("getHoloDeckDictionary:", getHoloDeckDictionary),
                     XR_HANDLER("getHoloDeckCollectDictionary:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getHoloDeckTokenRefillDictionary:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getHoloDeckHealthRefillDictionary:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getHoloDeckQuitLevelDictionary:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getHomeDictionary:", getHomeDictionary),
                     XR_HANDLER("getHealDictionary:", getHealDictionary),
                     XR_HANDLER("getHealResultDictionary:", getHealResultDictionary),
                     XR_HANDLER("getHeroSwitchDictionary:", getDataPassedWithNoProcessing));
