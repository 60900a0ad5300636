/*
 * Runs the choice of a finishing move: configureWithDictionary lays the offered moves out as a
 * grid of cards and gives each one without a requirement a press handler. A press sends
 * perform_execution, and the reply comes back through dataMap to identifierSuccess or
 * identifierFailure. Both put a result card over the grid, swap the bottom bar and lock the
 * scrolling and the grid's touches. TRY AGAIN undoes those steps so that another move can be
 * picked, while EXIT goes back. The move bar stays in subnav_ throughout, so it can be shown again
 * without being rebuilt.
 */
#include "game/combat/pvp/XRBattleExecutionLayer.h"

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/combat/pvp/XRPvpSupport.h"
#include "platform/foundation/Handlers.h"

// Buttons and replies find their methods by these strings, so a selector passed to listen() or
// named in dataMap has to be spelled exactly as it is here.
XR_HANDLERS(XRBattleExecutionLayer, XR_HANDLER("plankPressed:withParams:", plankPressedWithParams),
            XR_HANDLER("backPressed:withParams:", backPressedWithParams), XR_HANDLER("exitClick:params:", exitClickParams),
            XR_HANDLER("tryAgainClick:params:", tryAgainClickParams), XR_HANDLER("identifier:success:", identifierSuccess),
            XR_HANDLER("identifier:failure:", identifierFailure));

using namespace pvp;

namespace {
constexpr const char* kSuccessCard = "successPopup";
constexpr const char* kFailureCard = "failPopup";
}  // namespace

// ---- cards ---------------------------------------------------------------------------------------

void XRBattleExecutePlank::populateWithDictionaryAndLoader(const Value& move, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(move, loader);
    setText(getChildByName("name_txt"), textOf(move["name"]));
    setText(getChildByName("bonus_txt"), textOf(move["bonus"]));
    setText(getChildByName("info_txt"), textOf(move["info"]));
    setText(getChildByName("tokens_txt"), textOf(move["tokens"]));
    // Only the presence of a value counts, not what it says. configureWithDictionary makes the
    // same test before it attaches the press handler, so the two have to change together, or a
    // card could look usable and not respond.
    const bool locked = !move["locked"].isNil();
    auto lockedClip = clipOf(getChildByName("locked"));
    if (locked && lockedClip) setText(lockedClip->getChildByName("info_txt"), textOf(move["locked"]));
    if (!move["image"].isNil()) heroes::loadImage(loader, getChildByName("icon_holder"), move["image"]);
    setShown(getChildByName("bonus_txt"), !locked);
    setShown(getChildByName("info_txt"), !locked);
    setShown(lockedClip, locked);
}

void XRExecutionPopupResults::populateWithDictionaryAndLoader(const Value& r, const ObjectPtr& loader) {
    auto icon = clipOf(getChildByName("icon_holder"));
    heroes::loadImage(loader, icon, r["icon"]);
    // The frame is lifted above its siblings so that the picture doesn't cover it.
    if (icon)
        if (auto frame = icon->findChildByName("frame")) icon->reorderChild(frame.get(), 1000);
    setLabel(getChildByName("name_txt_wrapper"), textOf(r["name_txt"]));
    setLabel(getChildByName("reward_txt_wrapper"), textOf(r["reward_txt"]));
    setLabel(getChildByName("info_txt_wrapper"), textOf(r["info_txt"]));
    if (auto rank = clipOf(getChildByName("rank_info"))) {
        heroes::loadImage(loader, rank->getChildByName("icon_holder"), r["rank_img_url"]);
        setText(rank->getChildByName("rank_txt"), textOf(r["rank_txt"]));
        setText(rank->getChildByName("info_txt"), textOf(r["rank_info_txt"]));
    }
    // Both headings are written without knowing which result this is. Each is looked up as
    // optional, so a card that lacks one is still filled.
    setText(optionalAt(this, "fail_txt_holder|fail_txt"), text("comm_failure_caps_exclamation", "FAILURE!"));
    setText(optionalAt(this, "success_txt_holder|success_txt"), text("comm_success_caps_exclamation", "SUCCESS!"));
    setText(optionalAt(this, "info_txt_wrapper_2|txt"),
            text("battle_execute_info",
                 "**Practice makes perfect. Keep executing to increase your chance of success and more rewards!"));
}

// ---- screen --------------------------------------------------------------------------------------

const Value& XRBattleExecutionLayer::dataMap() const {
    // Built on the first call and kept for the life of the program, which is why a reference to it
    // can be returned.
    static const Value map = Value::dictionary({
        {"XRExecutionSuccessPopup", "identifier:success:"},
        {"XRExecutionFailurePopup", "identifier:failure:"},
    });
    return map;
}

void XRBattleExecutionLayer::configureWithDictionary(const Value& d) {
    auto root = mV();
    if (!root) return;
    auto self = shared_from_this();
    if (auto bg = clipOf(getAssetForLinkName("bg"))) {
        setText(bg->getChildByNameSequence("execute|title"), text("battle_execute", "FINISHER"));
        setText(bg->getChildByNameSequence("sub_title|txt"), text("battle_execute_sub", "CHOOSE YOUR FINISHING MOVE!"));
        // Taking the old background out first keeps a second configuration from stacking two of
        // them.
        root->removeChildByName("background");
        root->addChildWithNameZ(bg, "background", 0);
    }

    const bool arena = d["is_arena"].boolValue();
    const Value methods = d["methods"];
    Planks cards;
    for (size_t k = 0; k < methods.count(); ++k) {
        const Value move = methods.at(k);
        auto card = clipOf(getAssetForLinkName(arena ? "plank_execution_arena" : "plank_execution"));
        if (!card) continue;
        auto plank = clipOf(card->getChildByName("plank"));
        if (plank) plank->populateWithDictionaryAndLoader(move, self);
        // Cards fill each row from the left, and y falls as rows are added. Move 4 goes to column
        // 4 % 3 = 1 and row 4 / 3 = 1, at (105, -150). The place comes from k, so a move whose
        // card can't be made leaves its cell empty and doesn't shift the rest.
        card->setPosition({kColumnStep * static_cast<float>(k % kColumns), -kRowStep * static_cast<float>(k / kColumns)});
        // A locked move gets no listener, so pressing it sends nothing. The dictionary built here
        // is the whole request: plankPressedWithParams passes it on unchanged.
        if (plank && move["locked"].isNil())
            listen(plank, self, "plankPressed:withParams:",
                   Value::dictionaryUntilAbsent({{"opponent_id", d["opponent_id"]},
                                                 {"duel", d["duel"]},
                                                 {"attack_id", move["attack_id"]},
                                                 {"arena", d["is_arena"].isNil() ? Value() : d["is_arena"]}}));
        cards.push_back(card);
    }

    subnav_ = clipOf(getAssetForLinkName("subnav_execution"));
    if (subnav_) {
        setText(subnav_->getChildByNameSequence("info_txt|txt"), text("battle_select_exec", "Select a finisher above!"));
        setButtonText(subnav_->getChildByName("back_btn"), text("comm_back_caps", "BACK"));
        listen(subnav_->getChildByName("back_btn"), self, "backPressed:withParams:");
    }
    // Needs subnav_ to be set already, since a null linkage stands for the move bar.
    showSubnav(nullptr, Value(), false);

    auto holder = clipOf(root->getChildByName("holder"));
    if (holder) animatePlanksWithHolderOnTimeline(cards, holder, root.get());
    const float rows = std::ceil(static_cast<float>(methods.count()) / kColumns);
    // A part-filled row counts as a full one: 7 moves give ceil(7 / 3) = 3 rows, or 450. The
    // holder's y is subtracted, so a holder placed at -60 adds its drop and the height becomes
    // 510.
    setScrollHeight(this, kRowStep * rows - (holder ? holder->position().y : 0.f), true);
    sound(this, "execute_UI_window_with_choices");
}

void XRBattleExecutionLayer::showSubnav(const char* linkage, const Value& result, bool retry) {
    // With no linkage the kept move bar comes back, listeners included. With one, a new bar is
    // built whose buttons carry the reply as their params.
    std::shared_ptr<KTMovieClip> menu = subnav_;
    if (linkage) {
        menu = clipOf(getAssetForLinkName(linkage));
        if (menu) {
            auto self = shared_from_this();
            setButtonText(menu->getChildByName("exit_btn"), text("comm_exit", "EXIT"));
            listen(menu->getChildByName("exit_btn"), self, "exitClick:params:", result);
            // Retry may only be asked for with a bar that has this button; identifierFailure picks
            // the two together.
            if (retry) {
                setButtonText(menu->getChildByName("try_again_btn"), text("comm_try_again", "TRY AGAIN"));
                listen(menu->getChildByName("try_again_btn"), self, "tryAgainClick:params:", result);
            }
        }
    }
    // Kept as the screen's own menus: the shell puts back what the screen
    // keeps whenever a popup over it opens or closes (the loading notice of
    // a move closes after its reply), so a bar handed over but not kept
    // would be lost then.
    setSecondaryMenus(menu ? Value::array({Value(ObjectPtr(menu))}) : Value::array());
}

void XRBattleExecutionLayer::lockScroll(bool lock) {
    if (auto shell = baseDelegate())
        if (auto pane = shell->baseLayerGetScrollView(this)) {
            // The position is capped at 0, on locking and unlocking alike: a scrollTop of 40
            // becomes 0, while -30 stays.
            pane->setScrollPosition({0, std::min(pane->scrollTop(), 0.f)});
            pane->setScrollEnabled(!lock);
        }
    // Without this the cards behind a result could still be pressed and send another move.
    if (auto root = mV()) setTouchable(root->getChildByName("holder"), !lock);
}

std::shared_ptr<KTMovieClip> XRBattleExecutionLayer::showResult(const Value& r, const char* linkage, const char* name) {
    auto root = mV();
    auto card = clipOf(getAssetForLinkName(linkage));
    if (!root || !card) return nullptr;
    if (auto popup = clipOf(card->getChildByName("popup"))) popup->populateWithDictionaryAndLoader(r, shared_from_this());
    // A card of the same name is replaced, so a repeated reply doesn't pile up cards. kResultZ
    // keeps the new one well above the background at 0.
    root->removeChildByName(name);
    root->addChildWithNameZ(card, name, kResultZ);
    return card;
}

std::string XRBattleExecutionLayer::successSound(const Value& name) {
    const std::string n = textOf(name);
    // The tests are case-sensitive and the first hit wins, so a name holding both TWO BULLETS and
    // GASOLINE gets the two-shot sound.
    if (n.find("TWO BULLETS") != std::string::npos) return "execute_two_shots";
    if (n.find("COMPASSION") != std::string::npos) return "execute_compassion";
    if (n.find("GASOLINE") != std::string::npos) return "execute_gasoline";
    return "stamina_button_press";
}

void XRBattleExecutionLayer::identifierSuccess(const Value&, const Value& r) {
    const bool arena = r["is_arena"].boolValue();
    showResult(r, arena ? "popup_execution_success_arena" : "popup_execution_success", kSuccessCard);
    sound(this, successSound(r["name_txt"]));
    // The bar and the lock are set even if showResult could make no card, so the player still gets
    // an EXIT button.
    showSubnav("subnav_success", r, false);
    lockScroll(true);
}

void XRBattleExecutionLayer::identifierFailure(const Value&, const Value& r) {
    const bool arena = r["is_arena"].boolValue();
    showResult(r, arena ? "popup_execution_fail_arena" : "popup_execution_fail", kFailureCard);
    const bool hideRetry = r["shouldHideRetry"].boolValue();
    // A failure without a retry borrows the success bar. Linkage and flag both come from
    // hideRetry, so they can't disagree.
    showSubnav(hideRetry ? "subnav_success" : "subnav_fail", r, !hideRetry);
    lockScroll(true);
}

void XRBattleExecutionLayer::plankPressedWithParams(const Value&, const Value& params) {
    // The outcome isn't known yet: the sound below only answers the press, and the result card
    // waits for the reply.
    submit(this, "perform_execution", params);
    sound(this, "success1");
}

void XRBattleExecutionLayer::backPressedWithParams(const Value&, const Value&) {
    sound(this, "cancel_and_back_button_press");
    // This only opens the question. Unlike exitClickParams, it doesn't leave the screen itself.
    if (auto shell = baseDelegate())
        shell->baseLayerShowGenericPopup(
            this, Value::dictionary({
                      {"battleExecuteBackConfirm", true},
                      {"title", text("battle_to_list_title", "Leave Execution?")},
                      {"message", text("battle_to_list_desc", "Are you sure you want to return to the fight list?")},
                      {"show_buttons", true},
                  }));
}

void XRBattleExecutionLayer::exitClickParams(const Value&, const Value&) {
    sound(this, "cancel_and_back_button_press");
    if (auto shell = baseDelegate()) shell->baseLayerBack(this);
}

void XRBattleExecutionLayer::tryAgainClickParams(const Value&, const Value&) {
    click(this);
    // From here the screen returns to its state before the move: no failure card, the grid
    // scrolling and touchable, and the move bar back in place.
    if (auto root = mV()) root->removeChildByName(kFailureCard);
    lockScroll(false);
    showSubnav(nullptr, Value(), false);
}
