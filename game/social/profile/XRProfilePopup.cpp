/*
 * Fills a player's profile card from one dictionary and turns its buttons into server actions or
 * requests for other screens. configureWithDictionary populates the card, labels the buttons and
 * binds handler names with their parameters; the handler table ties those names to methods.
 * Battles and chats take two steps: a press submits an action, and the reply routed by dataMap
 * decides whether the popup closes and what opens next. duelBool_ carries the choice between duel
 * and war from the press to that reply.
 */
#include "game/social/profile/XRProfilePopup.h"

#include <algorithm>
#include <cctype>

#include "framework/ui/text/KTFontProperties.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/text/KTTextHolder.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRViewData.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/social/profile/XRProfileLayer.h"
#include "platform/foundation/Handlers.h"

// These strings are repeated in the listen calls and in dataMap, so a renamed handler must change
// in each place. The colons match the arguments: close takes none, the others take two.
XR_HANDLERS(XRProfilePopup, XR_HANDLER("duel:params:", duel), XR_HANDLER("invade:params:", invade),
            XR_HANDLER("ally:params:", ally), XR_HANDLER("removeAlly:params:", removeAlly),
            XR_HANDLER("chat:params:", chat), XR_HANDLER("profileWall:params:", profileWall),
            XR_HANDLER("profile:params:", profile), XR_HANDLER("empire:params:", empire), XR_HANDLER("close", close),
            XR_HANDLER("identifier:attackStartResult:", identifierAttackStartResult),
            XR_HANDLER("identifier:canChatWithPlayer:", identifierCanChatWithPlayer));

using namespace heroes;

namespace {

}  // namespace

// ---- the card ----------------------------------------------------------------------------------

std::string XRProfilePopupView::classIcon(const std::string& cls) {
    // Testing the name first keeps an unknown class from turning into an image path. For example,
    // "sniper" gives common_graphics/icon_class_sniper.png.
    if (cls == "enforcer" || cls == "heavy_weapons" || cls == "assassin" || cls == "sniper")
        return "common_graphics/icon_class_" + cls + ".png";
    return std::string();
}

// The caller tests for the empty string and then leaves faction_holder as it is.
std::string XRProfilePopupView::factionIcon(const Value& faction) {
    switch (number(faction)) {
        case 1: return "common_graphics/icon_mafia.png";
        case 2: return "common_graphics/icon_syndicate.png";
        case 3: return "common_graphics/icon_cartel.png";
        case 4: return "common_graphics/icon_street.png";
        default: return std::string();
    }
}

// The base class gets only the nested "lt" dictionary; the rest of the card reads the top level of
// d. loader is handed to loadImage for each picture, and the popup passes itself.
void XRProfilePopupView::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    XRLieutenantCommonPlank::populateWithDictionaryAndLoader(d["lt"], loader);
    auto chat = getChildByName("chat_txt");
    if (auto label = std::dynamic_pointer_cast<KTLabel>(chat)) {
        // The wall post is cut to the label's width in the label's own font instead of being
        // shrunk, so autoscaling goes off first.
        label->setAutoscale(false);
        const KTFontPtr font = label->font();
        // Without a font there is nothing to measure with, so the text goes in at full length.
        const Value cut = font ? KTStrings::truncateStringForWidthWithFont(Value(textOf(d["chat"])),
                                                                           label->dimensions().width, font->textStyle())
                               : Value(textOf(d["chat"]));
        label->setString(KTText(cut.stringValue()));
    } else {
        setText(chat, textOf(d["chat"]));
    }
    setText(getChildByName("dialogue_txt"), textOf(d["dialogue"]));
    setText(getChildByName("info_txt"), textOf(d["info"]));
    setText(getChildByName("rank_txt"), textOf(d["rank_txt"]));
    if (auto name = std::dynamic_pointer_cast<KTTextHolder>(getChildByName("name_txt_clip")))
        setText(name->text(), XRViewData::upperCase(textOf(d["name"])));

    auto empire = clipOf(getChildByName("empire_btn"));
    const std::string empireName = textOf(d["empire"]);
    if (empire) {
        auto empireText = empire->getChildByName("empire_txt");
        if (!empireName.empty()) {
            // An empire named Wolves shows as [WOLVES].
            setText(empireText, "[" + XRViewData::upperCase(empireName) + "]");
            if (!d["empire_img"].isNil()) loadImage(loader, empire->getChildByName("empire_holder"), d["empire_img"]);
        } else {
            // A player without an empire gets a white label on a greyed button.
            // configureWithDictionary tests the same name and binds no press when it is empty.
            if (auto label = std::dynamic_pointer_cast<KTLabel>(empireText)) label->setTextColor({255, 255, 255});
            setText(empireText, text("profile_free_agent", "Free Agent"));
            setGrey(empire, true);
        }
    }
    // Items count from 0 and holders from 1: item 0 goes to asset_holder_1 and item 5 to
    // asset_holder_6. Further items are ignored, and with fewer items the remaining holders stay
    // untouched.
    if (auto items = d["items"].asArray())
        for (size_t i = 0; i < std::min(items->count(), kItemHolders); ++i)
            loadImage(loader, getChildByName("asset_holder_" + std::to_string(i + 1)), items->at(i)["image_filename"]);
    if (!d["class"].isNil()) {
        const std::string icon = classIcon(textOf(d["class"]));
        if (!icon.empty()) loadImage(loader, getChildByName("class_holder"), Value(icon));
    }
    // A rank_id of 7 loads battle_rank_2/rank_7.png.
    if (!d["rank_id"].isNil())
        loadImage(loader, getChildByName("rank_holder"), Value("battle_rank_2/rank_" + textOf(d["rank_id"]) + ".png"));
    const std::string faction = factionIcon(d["faction"]);
    if (!faction.empty()) loadImage(loader, getChildByName("faction_holder"), Value(faction));
}

// ---- the popup ---------------------------------------------------------------------------------

const Value& XRProfilePopup::dataMap() const {
    // Keys are the action names passed to send, values the handlers that take their replies. The
    // map is static because the method returns a reference, which must outlive the call.
    static const Value map = Value::dictionary({{"battle_list_battle_action", "identifier:attackStartResult:"},
                                                {"can_chat_with_player", "identifier:canChatWithPlayer:"}});
    return map;
}

// This lookup, centeredContents and card all test mV() first, so they give null while the popup
// has no clip.
std::shared_ptr<KTMovieClip> XRProfilePopup::scaledContents() {
    return mV() ? clipOf(mV()->getChildByName("background")) : nullptr;
}

std::shared_ptr<KTMovieClip> XRProfilePopup::centeredContents() {
    return mV() ? clipOf(mV()->getChildByName("centered_contents")) : nullptr;
}

// The cast also gives null when the child exists but is not the card type; configureWithDictionary
// then stops after the base class's part.
std::shared_ptr<XRProfilePopupView> XRProfilePopup::card() const {
    return mV() ? std::dynamic_pointer_cast<XRProfilePopupView>(mV()->getChildByNameSequence("centered_contents|popup"))
                : nullptr;
}

void XRProfilePopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    auto view = card();
    if (!view) return;
    auto self = sharedSelfAs<XRProfilePopup>();
    view->populateWithDictionaryAndLoader(d, self);
    struct Label {
        const char* button;
        const char* key;
        const char* english;
    };
    // Each row gives the button, its text key and the English default. Buttons that are hidden
    // further down get their label here too.
    static const Label kLabels[] = {{"duel_btn", "battle_duel", "DUEL"},
                                    {"invade_btn", "battle_war", "WAR"},
                                    {"ally_btn", "profile_popup_add_ally", "ADD ALLY"},
                                    {"remove_ally_btn", "profile_popup_remove_ally", "REMOVE ALLY"},
                                    {"gift_btn", "persistent_gift", "GIFT"},
                                    {"chat_btn", "profile_popup_chat", "CHAT"},
                                    {"profile_btn", "profile_popup_profile", "PROFILE >"}};
    for (const Label& l : kLabels) setButtonText(view->getChildByName(l.button), text(l.key, l.english));
    setText(view->getChildByNameSequence("input_txt|txt"),
            text("profile_popup_chat_input_placeholder", "Leave a wall post..."));
    setText(view->getChildByNameSequence("empire_btn|txt"), text("profile_popup_view_empire", "VIEW EMPIRE"));

    Value player;
    // On the viewer's own card these buttons are greyed and bound to nothing, and the profile and
    // wall presses carry player_id 0 instead of the id in d.
    if (d["is_self"].boolValue()) {
        for (const char* b : {"duel_btn", "invade_btn", "ally_btn", "gift_btn", "chat_btn"})
            setGrey(view->getChildByName(b), true);
        setShown(view->getChildByName("remove_ally_btn"), false);
        player = Value::dictionary({{"player_id", 0}});
    } else {
        const Value id = d["player_id"];
        // Duel and war send the same action later; the "duel" entry, "1" here and "0" below, tells
        // them apart.
        listen(view->getChildByName("duel_btn"), self, "duel:params:",
               Value::dictionaryUntilAbsent({{"duel", "1"}, {"opponent_id", id}}));
        listen(view->getChildByName("invade_btn"), self, "invade:params:",
               Value::dictionaryUntilAbsent({{"duel", "0"}, {"opponent_id", id}}));
        listen(view->getChildByName("chat_btn"), self, "chat:params:", d);
        player = Value::dictionaryUntilAbsent({{"player_id", id}});
        // Exactly one of ally_btn and remove_ally_btn is shown. removeAlly is bound to all of d
        // because it reads player_id, while ally gets a small dictionary whose key, target_id, is
        // the one it sends.
        if (d["ally"].boolValue()) {
            setShown(view->getChildByName("ally_btn"), false);
            setShown(view->getChildByName("remove_ally_btn"), true);
            listen(view->getChildByName("remove_ally_btn"), self, "removeAlly:params:", d);
        } else {
            listen(view->getChildByName("ally_btn"), self, "ally:params:", Value::dictionaryUntilAbsent({{"target_id", id}}));
            setGrey(view->getChildByName("gift_btn"), true);
            setShown(view->getChildByName("remove_ally_btn"), false);
        }
    }
    // The handler reads empire_id, so it needs the whole dictionary and not just the name tested
    // here.
    if (!textOf(d["empire"]).empty()) listen(view->getChildByName("empire_btn"), self, "empire:params:", d);
    listen(view->getChildByName("profile_btn"), self, "profile:params:", player);
    listen(view->getChildByName("input_txt"), self, "profileWall:params:", player);
    listen(view->getChildByName("close_btn"), self, "close");
}

// send, ask, sound and closePopup do nothing when the factory or delegate is gone, so the handlers
// call them without testing.
void XRProfilePopup::send(const char* action, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
}

void XRProfilePopup::ask(const char* identifier, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerGetSceneInformationWithParams(this, Value(identifier), params);
}

void XRProfilePopup::sound(const char* name) {
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, name);
}

void XRProfilePopup::closePopup() {
    if (auto shell = baseDelegate()) shell->basePopupClose(this);
}

// The flag is set before the request goes out, because identifierAttackStartResult reads it to
// pick the layer.
void XRProfilePopup::duel(const Value&, const Value& params) {
    duelBool_ = true;
    startBattle(params);
    sound("click");
}

void XRProfilePopup::invade(const Value&, const Value& params) {
    duelBool_ = false;
    startBattle(params);
    sound("click");
}

void XRProfilePopup::startBattle(const Value& params) {
    // The parameters stay bound to the button, so the extra key goes into a copy. Anything but a
    // dictionary gives a request holding only that key. The popup stays open until the reply.
    Value request = params.isDictionary() ? params.copy() : Value::dictionary();
    request.setObjectForKey(Value("from_outside_battle"), Value(true));
    send("battle_list_battle_action", request);
}

// Closes at once: dataMap has no entry for hire_ally, so this popup waits for no answer.
void XRProfilePopup::ally(const Value&, const Value& params) {
    send("hire_ally", Value::dictionaryUntilAbsent({{"target_id", params["target_id"]}}));
    closePopup();
    sound("click");
}

void XRProfilePopup::removeAlly(const Value&, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    // A missing player_id is sent as empty text, which keeps the key in the request.
    send("remove_ally", Value::dictionary({{"remove_player_id", params["player_id"].isNil() ? Value("") : params["player_id"]},
                                           {"remap_output_action", "1"},
                                           {"sort_type", "level"}}));
    closePopup();
}

void XRProfilePopup::chat(const Value&, const Value& params) {
    sound("click");
    // The popup stays open until the reply. The context is what identifierCanChatWithPlayer later
    // uses to choose the screen, so its values must match the ones compared there.
    send("can_chat_with_player",
         Value::dictionary({{"player_id", params["player_id"]},
                            {"context", params["from_chat"].boolValue() ? "within_chat" : "outside_chat"}}));
}

// Shares its action and reply handler with chat; only the "wall" context leads to the profile's
// wall.
void XRProfilePopup::profileWall(const Value&, const Value& params) {
    sound("click");
    send("can_chat_with_player", Value::dictionary({{"player_id", params["player_id"]}, {"context", "wall"}}));
}

void XRProfilePopup::profile(const Value&, const Value& params) {
    closePopup();
    ask("XRProfileLayer", XRProfileLayer::profileParams(params["player_id"]));
    sound("click");
}

void XRProfilePopup::empire(const Value&, const Value& params) {
    closePopup();
    // An empire_id of 0 means there is no screen to ask for: the popup has closed, and no click is
    // played.
    if (number(params["empire_id"]) == 0) return;
    ask("XREmpireOtherLayer", Value::dictionary({{"guild_id", params["empire_id"]}}));
    sound("click");
}

// Uses the animated close, while the handlers that lead elsewhere use closePopup.
void XRProfilePopup::close() {
    sound("cancel_and_back_button_press");
    if (auto shell = baseDelegate()) shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

void XRProfilePopup::identifierAttackStartResult(const Value&, const Value& data) {
    // A refused battle leaves the popup open, so the player can still choose another action.
    if (data["cannot_battle"].boolValue()) return;
    closePopup();
    // The whole reply is handed to the battle layer as its parameters.
    if (auto shell = baseDelegate())
        shell->dontUseBaseLayerDontUseThisSceneIdWithParams(this, duelBool_ ? "XRDuelLayer" : "XRInvadeLayer", data);
}

void XRProfilePopup::identifierCanChatWithPlayer(const Value&, const Value& data) {
    // A refusal leaves the popup open and asks for nothing.
    if (!data["can_chat"].boolValue()) return;
    const std::string context = data["context"].stringValue();
    const Value id = data["player_id"];
    if (context == "wall") {
        Value params = XRProfileLayer::profileParams(id);
        params.setObjectForKey(Value("start_tab"), Value("profileWall"));
        ask("XRProfileLayer", params);
    } else if (context == "outside_chat") {
        // From outside the chat the chat popup is requested, with the private tab as its start;
        // the within_chat branch requests the private chat data directly.
        ask("XRChatPopup", Value::dictionary({{"target_id", id}, {"start_tab", "chatPrivateData"}}));
    } else if (context == "within_chat") {
        ask("chatPrivateData", Value::dictionary({{"target_id", id}}));
    } else {
        // An unknown context returns before closePopup, so the card does not vanish with nothing
        // opened in its place.
        return;
    }
    closePopup();
}
