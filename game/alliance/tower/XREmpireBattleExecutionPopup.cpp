/*
 * Builds the finisher popup from the entries of "executions" and submits the move that is tapped.
 * An unlocked card carries its own type and skill id together with the target id shared by the
 * whole popup, so the tap handler needs nothing but its params. A chosen move is sent before the
 * popup closes; the close button sends nothing.
 */
#include "game/alliance/tower/XREmpireBattleExecutionPopup.h"

#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XREmpireBattleExecutionPopup, XR_HANDLER("executePlayer:withParams:", executePlayerWithParams),
            XR_HANDLER("pressClose", pressClose));

using namespace war;

std::shared_ptr<KTMovieClip> XREmpireBattleExecutionPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

void XREmpireBattleExecutionPopup::configureWithDictionary(const Value& d) {
    auto popup = clipAt(mV(), "centered_contents|popup");
    if (!popup) return;
    auto self = shared_from_this();
    setTextLabel(popup->getChildByNameSequence("bg|execute|title"), text("battle_execute", "FINISHER"));
    setTextLabel(popup->getChildByNameSequence("bg|sub_title|txt"), text("battle_execute_sub", "CHOOSE YOUR FINISHING MOVE!"));
    setTextLabel(popup->getChildByName("title"), text("empire_battle_alliance_finisher", "ALLIANCE FINISHER"));
    listen(popup->getChildByName("close_btn"), self, "pressClose");
    const Value moves = d["executions"];
    // Holders are numbered from 1, so the first move goes into plank_holder_01.
    for (size_t i = 0; i < moves.count(); ++i) {
        const Value move = moves[i];
        auto card = clipOf(getAssetForLinkName("_assets/plank"));
        // An asset that cannot be had now would be missing for the remaining moves too, so the
        // loop ends.
        if (!card) break;
        // Locked moves are populated and shown like the others; they merely get no listener.
        card->populateWithDictionaryAndLoader(move, self);
        // A move with a "locked" entry, whatever its value, cannot be chosen.
        if (!move.hasKey("locked"))
            listen(card, self, "executePlayer:withParams:",
                   Value::dictionary({{"type", move["type"]}, {"skill_id", move["skill_id"]}, {"target_id", d["target_id"]}}));
        // More moves than holders: the extra cards are not shown.
        if (auto holder = clipOf(popup->findChildByName(stringWithFormat("plank_holder_0%d", Value(static_cast<long long>(i + 1))))))
            holder->addChildWithName(card, "plank");
    }
}

void XREmpireBattleExecutionPopup::executePlayerWithParams(const Value&, const Value& params) {
    // The card's "type" is sent as "attack_type", and both it and the skill id go out as text
    // whatever form the data had. holodeck is fixed to false here.
    submit(this, "empire_battle_attack_player_action",
           Value::dictionary({{"skill_id", Value(textOf(params["skill_id"]))}, {"attack_type", Value(textOf(params["type"]))},
                              {"target_id", params["target_id"]}, {"holodeck", false}}));
    if (auto d = baseDelegate()) d->basePopupClose(this);
}

void XREmpireBattleExecutionPopup::pressClose() {
    if (auto d = baseDelegate()) d->basePopupClose(this);
}
