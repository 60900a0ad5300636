/*
 * Builds a grid of moves from the dictionary's "methods" and turns a tap on one into a request.
 * moveParams() prepares the parameters of each unlocked move while the grid is laid out, so a tap
 * only forwards them under attackAction_. dataMap() routes the reply to one of two reload
 * handlers, which hand it to the shell under the scene name in backAction_.
 * configureWithDictionary() has to run before a tap or a reply, because it fills both action names
 * and backData_.
 */
#include "game/combat/boss/XRBossExecutionLayer.h"

#include <cmath>

#include "game/combat/boss/XRBossClipSupport.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRBossExecutionLayer, XR_HANDLER("plankPressed:withParams:", plankPressedWithParams),
            XR_HANDLER("backPressed:withParams:", backPressedWithParams),
            XR_HANDLER("identifier:reloadBoss:", identifierReloadBoss),
            XR_HANDLER("identifier:reloadBossFPS:", identifierReloadBossFPS));

using bossclips::clipOf;
using bossclips::setTextAt;
using XRViewData::localized;

// Built on first use and then shared by all instances, so the returned reference stays valid. The
// attack reply is passed on whole, while the two execute replies share a handler that picks keys
// out.
const Value& XRBossExecutionLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"boss_fight_attack", "identifier:reloadBoss:"},
        {"execute_community_boss", "identifier:reloadBossFPS:"},
        {"execute_event_boss", "identifier:reloadBossFPS:"},
    });
    return map;
}

Value XRBossExecutionLayer::moveParams(const Value& d, const Value& move) {
    Value p;
    if (d.hasKey("click_data") && !d["click_data"].isNil()) {
        // Ready-made click data replaces the whole set built below. It is copied because attack_id
        // is added afterwards and the same dictionary serves every move.
        p = d["click_data"].copy();
    } else {
        p = Value::dictionary();
        const auto put = [&](const char* key, const Value& value) {
            // Leaves absent values out, so the request carries no key for them.
            if (!value.isAbsent()) p.setObjectForKey(Value(key), value);
        };
        put("monster_id", d["execute_subboss"]);
        put("class", d["class"]);
        put("boss_key", d["boss_key"]);
        for (const char* key : {"back_attack_id", "back_attack_type", "back_minion_id"}) put(key, d[key]);
        put("attack_type", Value("execution"));
        put("owner_id", d["owner_id"]);
    }
    // Written last on both paths, so the move's own id replaces an attack_id already present in
    // click_data.
    p.setObjectForKey(Value("attack_id"), move["attack_id"]);
    return p;
}

void XRBossExecutionLayer::configureWithDictionary(const Value& d) {
    auto root = mV();
    if (!root) return;
    auto self = shared_from_this();
    if (auto bg = clipOf(getAssetForLinkName("bg"))) {
        setTextAt(bg, "execute|title", localized("battle_execute", "FINISHER"));
        setTextAt(bg, "sub_title|txt", localized("battle_execute_sub", "CHOOSE YOUR FINISHING MOVE!"));
        // The old background goes only once a new one exists, so a missing asset leaves the old
        // picture in place.
        root->removeChildByName("background");
        root->addChildWithNameZ(bg, "background", 0);
    }
    backAction_ = d["back_action"].isNil() ? "XRBossFightLayer" : d["back_action"].stringValue();
    attackAction_ = d["attack_action"].isNil() ? "boss_fight_attack" : d["attack_action"].stringValue();
    backData_ = d["back_data"];

    const Value methods = d["methods"];
    Planks cards;
    for (size_t k = 0; k < methods.count(); ++k) {
        const Value move = methods.at(k);
        auto card = clipOf(getAssetForLinkName("plank_execution"));
        if (!card) continue;
        auto plank = clipOf(card->getChildByName("plank"));
        if (plank) plank->populateWithDictionaryAndLoader(move, self);
        // Fills left to right, then downwards: k = 4 gives column 1, row 1, so x is 105 and y is
        // -150. A card that failed to load leaves its cell empty, since k still advances.
        card->setPosition({kColumnStep * static_cast<float>(k % kColumns), -kRowStep * static_cast<float>(k / kColumns)});
        // The mere presence of "locked" decides, whatever its value: such a move is drawn but gets
        // no listener.
        if (plank && !move.hasKey("locked")) bossclips::listen(plank, self, "plankPressed:withParams:", moveParams(d, move));
        cards.push_back(card);
    }

    auto subnav = clipOf(getAssetForLinkName("subnav_execution"));
    if (subnav) {
        setTextAt(subnav, "info_txt|txt", localized("battle_select_exec", "Select a finisher above!"));
        setTextAt(subnav, "back_btn|btn|txt", localized("comm_back_caps", "BACK"));
        bossclips::listen(clipOf(subnav->getChildByName("back_btn")), self, "backPressed:withParams:");
    }
    secondaryMenus_ = subnav ? Value::array({Value(std::static_pointer_cast<Object>(subnav))}) : Value::array();
    auto shell = baseDelegate();
    if (shell) shell->baseLayerSetSecondaryMenus(this, secondaryMenus_);

    auto holder = clipOf(root->getChildByName("holder"));
    if (holder) animatePlanksWithHolderOnTimeline(cards, holder, root.get());
    // A part row counts as a full one: 7 moves need 3 rows, or 450 units, and a holder at y -80
    // makes the content 530 high.
    const float rows = std::ceil(static_cast<float>(methods.count()) / kColumns);
    if (shell) shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, kRowStep * rows - (holder ? holder->position().y : 0.f), true);
}

void XRBossExecutionLayer::plankPressedWithParams(const Value&, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value(attackAction_), params);
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "success1");
}

void XRBossExecutionLayer::backPressedWithParams(const Value&, const Value&) {
    // A copy goes out, so changes made by the receiver leave backData_ intact for another press.
    if (auto shell = baseDelegate())
        shell->baseLayerGetSceneInformationWithParams(this, Value(backAction_), backData_.isNil() ? backData_ : backData_.copy());
}

void XRBossExecutionLayer::identifierReloadBoss(const Value&, const Value& data) {
    if (auto shell = baseDelegate())
        shell->dontUseBaseLayerDontUseThisSceneIdWithParams(this, backAction_, data.isNil() ? data : data.copy());
}

void XRBossExecutionLayer::identifierReloadBossFPS(const Value& identifier, const Value& data) {
    auto shell = baseDelegate();
    if (!shell) return;
    // The scene name doubles as a key into the reply. When results sit under it, only the boss id
    // goes on, taken from their boss_key.
    const Value back = data[backAction_];
    if (!back["results"].isNil()) {
        shell->baseLayerGetSceneInformationWithParams(this, Value(backAction_),
                                                      Value::dictionary({{"boss_id", back["results"]["boss_key"]}}));
        return;
    }
    // The entry under the identifier, or the data itself when it is that entry.
    const Value entry = data[identifier.stringValue()].isDictionary() ? data[identifier.stringValue()] : data;
    Value params = Value::dictionary();
    // Copies the listed keys that the entry has; anything else in the reply does not reach the
    // scene.
    for (const char* key : {"boss_id", "minion_killed", "minion_damage", "back_attack_id", "back_attack_type", "back_minion_id",
                            "success", "experience", "cash", "stamina"})
        if (entry.hasKey(key)) params.setObjectForKey(Value(key), entry[key]);
    shell->baseLayerGetSceneInformationWithParams(this, Value(backAction_), params);
}
