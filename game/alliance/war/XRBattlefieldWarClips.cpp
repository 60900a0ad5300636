/*
 * Fills the clips of the battlefield war screen from view dictionaries and turns presses on them
 * into notifications. The root passes the same view to its header and bottom bar; the bottom bar
 * takes the player's figures from "player_status" and steers the chat panel through selector
 * names. The MVP board deals its entries out to numbered planks, and the persistent header shows
 * health, armor and tokens. Chat and plank presses end as posts to the notification center, so
 * these clips need not know who reacts. Children are found by name, and many are treated as
 * optional because layouts differ.
 */
#include "game/alliance/war/XRBattlefieldWarClips.h"

#include <cmath>

#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/util/KTExtras.h"
#include "game/alliance/war/XREmpireBattleWarLayer.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/shell/XRTextHolders.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

// These tables tie selector strings to methods. The string, colons included, has to match the one
// given to listenOnly, or the press does not reach its method.
XR_HANDLERS(XREmpireWarUIBottom, XR_HANDLER("pressMiniChat:withParams:", pressMiniChatWithParams),
            XR_HANDLER("showChat:", showChat));
XR_HANDLERS(XREmpireBattleMVPPlayerPlank, XR_HANDLER("pressPlank:withParams:", pressPlankWithParams));

using namespace war;

namespace {

long long integer(const Value& v) { return static_cast<long long>(v.longValue()); }

// A named child that a layout may leave out (no miss is noted).
sg::NodePtr optional(const KTMovieClip& clip, std::string_view name) { return clip.findChildByName(name); }

KTLayerBase* layerOf(const ObjectPtr& loader) { return heroes::layerOf(loader); }

// Gives null when the loader leads to no layer or the symbol is not a clip, so callers test the
// result before use.
std::shared_ptr<KTMovieClip> buildFromLoader(const ObjectPtr& loader, const std::string& symbol) {
    auto layer = layerOf(loader);
    return layer ? clipOf(layer->getAssetForLinkName(symbol)) : nullptr;
}

}  // namespace

// ---- pane ---------------------------------------------------------------------------------------

void XRBattlefieldWarScroll::clipTouchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    KTMultitouchMovieClip::clipTouchesMoved(touches, event);
    // The screen is held weakly, so a pane that outlives it just scrolls. The base class handles
    // the move first, and the screen is told afterwards.
    if (auto screen = empireBattleWarLayer.lock()) screen->battlefieldScrollTouchesMoved();
}

// ---- root and header ----------------------------------------------------------------------------

void XRBattlefieldWar::populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(view, loader);
    if (auto h = header()) h->populateWithDictionaryAndLoader(view, loader);
    if (auto b = bottom()) b->populateWithDictionaryAndLoader(view, loader);
}

void XRBattlefieldWarSubheader::populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(view, loader);
    setShown(getChildByName("info_txt"), false);
    // The order fixes the name suffixes: the enemy fills the children ending in _1 and the own
    // empire those ending in _2.
    const Value sides[] = {view["enemyEmpire"], view["ownEmpire"]};
    for (int i = 0; i < 2; ++i) {
        const Value& side = sides[i];
        const std::string n = std::to_string(i + 1);
        setTextLabel(getChildByName("name_txt_" + n), textOf(side["empireName"]));
        setTextLabel(getChildByName("points_txt_" + n),
                     format("empire_battle_points_variable", "%1$d pts", {Value(integer(side["empirePoints"]))}));
        auto banner = clipOf(getChildByName("banner_holder_" + n));
        // Loads only into an empty holder, so refreshes do not load the banner again. The test for
        // an empty name avoids asking for a file called just ".png".
        if (banner && banner->children().empty() && !textOf(side["empireBanner"]).empty())
            heroes::loadImage(loader, banner, Value(textOf(side["empireBanner"]) + ".png"));
        const auto members = getChildByName("members_" + n);
        // The member count may be a wrapper with its own text setter or a plain label, depending
        // on the layout.
        if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(members)) wrapper->setLabelText(textOf(side["empireMemberCount"]));
        else setTextLabel(members, textOf(side["empireMemberCount"]));
    }
}

// ---- bottom bars ------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XREmpireWarUIBottom::mainInterface() const {
    auto* p = dynamic_cast<KTMovieClip*>(parent());
    // The parent comes as a plain pointer; shared_from_this turns it into an owning one. A parent
    // that is not a movie clip gives null, and with it no chat panel.
    return p ? std::dynamic_pointer_cast<KTMovieClip>(p->shared_from_this()) : nullptr;
}

std::shared_ptr<KTMovieClip> XREmpireWarUIBottom::chatPanel() const {
    auto main = mainInterface();
    // Here the chat panel is a sibling of the bar, reached through the common parent, whereas the
    // main form holds it as its own child.
    return main ? clipOf(main->findChildByName("chat_panel")) : nullptr;
}

std::shared_ptr<KTMovieClip> XREmpireWarUIBottomMain::chatPanel() const { return clipOf(getChildByName("chat_panel")); }

void XREmpireWarUIBottom::populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) {
    enterUIDataWithLoader(view, loader);
    if (auto panel = chatPanel()) {
        // Presses on the panel are routed to this bar, whose handler passes them back to the
        // panel's "pressHandler".
        listenOnly(panel, shared_from_this(), "pressMiniChat:withParams:");
        if (auto contents = clipOf(panel->findChildByName("mini_chat_contents"))) contents->populateWithDictionaryAndLoader(view, loader);
        // The panel is put back as the stored settings describe it: open or closed, and when open,
        // on its primary or its other section.
        const Value state = UserDefaults::standard().objectForKey("chatIsOpen");
        if (state["isOpen"].boolValue()) {
            // The panel is driven only by selector name, so this code does not depend on its
            // class. A panel lacking a selector skips that step.
            if (panel->respondsTo("setPositionOpen")) panel->perform("setPositionOpen");
            if (!state["isPrimary"].boolValue() && panel->respondsTo("switchSections:withCrossfade:"))
                panel->perform("switchSections:withCrossfade:", Value(true), Value(false));
        } else if (panel->respondsTo("setPositionClosed")) {
            panel->perform("setPositionClosed");
        }
    }
    if (auto name = optional(*this, "skill_name_txt")) setTextLabel(name, "");
    // Skill and pack items start hidden at each fill, and a layout without them is accepted.
    for (const char* hidden : {"skill_info", "token_pack", "health_pack", "info_btn"})
        if (auto node = optional(*this, hidden)) node->setVisible(false);
    if (!isMainForm()) {
        if (auto node = optional(*this, "packs_background")) node->setVisible(false);
        if (auto tokens = clipOf(optional(*this, "tokens_wrapper"))) tokens->setTrackClipInFlowManager(true);
    }
}

void XREmpireWarUIBottom::enterUIDataWithLoader(const Value& view, const ObjectPtr& loader) {
    // Health and points come from here. The token count is not part of this fill and needs its own
    // call to setTokensAndTokensMax.
    const Value s = view["player_status"];
    if (auto bar = clipOf(getChildByName("health_bar"))) bar->populateWithDictionaryAndLoader(s, loader);
    configurePlayerHealthBarAndLoader(s, loader);
    setBattlePointsLabel(s["points"]);
}

void XREmpireWarUIBottom::configurePlayerHealthBarAndLoader(const Value& status, const ObjectPtr& loader) {
    if (auto bar = clipOf(getChildByName("health_bar"))) bar->populateWithDictionaryAndLoader(status, loader);
}

void XREmpireWarUIBottom::setBattlePointsLabel(const Value& points) {
    setTextLabel(getChildByNameSequence("points_wrapper|points_txt_wrapper"),
                 format("comm_player_points_format", "%1$@ pts", {Value(textOf(points))}));
}

void XREmpireWarUIBottom::setTokensAndTokensMax(const Value& tokens, const Value& maximum) {
    // 12 tokens with a maximum of 20 read "12/20".
    setTextLabel(getChildByNameSequence("tokens_wrapper|amount_txt_wrapper"),
                 stringWithFormat("%@/%@", Value(textOf(tokens)), Value(textOf(maximum))));
}

void XREmpireWarUIBottom::showChat(const Value& params) { NotificationCenter::defaultCenter().post(kChatClick, Value(), params); }

void XREmpireWarUIBottom::pressMiniChatWithParams(const Value&, const Value&) {
    // Both arguments are ignored, since the panel itself decides what a press does.
    if (auto panel = chatPanel(); panel && panel->respondsTo("pressHandler")) panel->perform("pressHandler");
}

// ---- result overlay -----------------------------------------------------------------------------

void XREmpireBattleResultOverlay::showResultWithLoader(bool victory, const ObjectPtr& loader) {
    auto title = buildFromLoader(loader, victory ? "title_victory_centered" : "title_defeat_centered");
    if (title) {
        setTextLabel(title->getChildByName("txt"), victory ? text("comm_victory_caps", "VICTORY") : text("comm_defeat_caps", "DEFEAT"));
        if (auto holder = clipOf(getChildByNameSequence("result|title_holder"))) {
            // The former title is removed first, so showing a second result does not stack two
            // titles.
            holder->removeChildByName("title");
            holder->addChildWithName(title, "title");
        }
    }
    // Plays even when no title could be built, and comes last so that the title is in place before
    // the animation starts.
    gotoAndPlay(Value("showResult"));
}

// ---- MVP boards ---------------------------------------------------------------------------------

void XREmpireBattleMVPLeaderboard::populateWithDictionaryAndLoader(const Value& alliance, const ObjectPtr& loader) {
    const Value board = alliance["MVPInfo"];
    // Slots count from 1 and entries from 0: slot_1 takes board[0] and slot_5 takes board[4].
    for (int i = 1; i <= 5; ++i)
        if (auto slot = clipOf(getChildByName("slot_" + std::to_string(i))))
            slot->populateWithDictionaryAndLoader(board[i - 1], loader);
    if (auto chat = clipOf(getChildByName("slot_chat"))) chat->populateWithDictionaryAndLoader(alliance["chatPreview"], loader);
}

std::string XREmpireBattleMVPPlayerPlank::classIcon(const Value& cls) {
    // The numbering matches the class icons of the persistent header. Any number other than 1, 2
    // or 3, including 4, gives the sniper icon.
    switch (cls.longValue()) {
    case 1: return "common_graphics/icon_class_assassin.png";
    case 2: return "common_graphics/icon_class_enforcer.png";
    case 3: return "common_graphics/icon_class_heavy_weapons.png";
    default: return "common_graphics/icon_class_sniper.png";
    }
}

void XREmpireBattleMVPPlayerPlank::populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) {
    auto title = getChildByName("title_txt");
    auto info = getChildByName("info_txt");
    auto classHolder = clipOf(getChildByName("class_holder"));
    // An entry takes one of three forms. With "id" it is a player, shown in full and pressable;
    // with only "category" it is an award nobody holds, shown grey with its title; with neither,
    // the plank's parts are hidden. The "id" test must come first, because a player's entry
    // carries a category too.
    if (entry.hasKey("id")) {
        XRLieutenantCommonPlank::populateWithDictionaryAndLoader(entry["lt"], loader);
        // Without a value the title is the category alone, with no colon behind it.
        setTextLabel(title, entry.hasKey("value") ? stringWithFormat("%@: %@", Value(textOf(entry["category"])),
                                                                     Value(KTNumberExtras::withCommas(entry["value"])))
                                                  : textOf(entry["category"]));
        setTextLabel(info, format("player_level", "LV%1$@ %2$@", {Value(textOf(entry["level"])), Value(textOf(entry["name"]))}));
        setShown(title, true);
        setShown(info, true);
        // Undoes the grey and the hidden parts that an earlier fill without a player may have left
        // on the same plank.
        setGrey(sharedSelfAs<sg::Node>(), false);
        setShown(classHolder, true);
        if (classHolder) classHolder->removeAllChildren();
        heroes::loadImage(loader, classHolder, Value(classIcon(entry["class"])));
        // The entry is bound to the listener and comes back as the second argument of the press
        // handler, which posts it whole.
        listenOnly(sharedSelfAs<sg::Node>(), shared_from_this(), "pressPlank:withParams:", entry);
    } else if (entry.hasKey("category")) {
        // No lieutenant belongs to this form, so the base plank gets a dictionary with just the
        // "invisible" flag.
        XRLieutenantCommonPlank::populateWithDictionaryAndLoader(Value::dictionary({{"invisible", true}}), loader);
        setTextLabel(title, textOf(entry["category"]));
        setShown(title, true);
        setShown(info, false);
        setShown(classHolder, false);
        setGrey(sharedSelfAs<sg::Node>(), true);
        if (textOf(entry["category"]).empty()) setShown(icon_holder(), false);
    } else {
        for (const auto& node : {title, info, sg::NodePtr(classHolder), sg::NodePtr(icon_holder())}) setShown(node, false);
    }
}

void XREmpireBattleMVPPlayerPlank::pressPlankWithParams(const Value&, const Value& entry) {
    NotificationCenter::defaultCenter().post(kMVPClick, Value(), entry);
}

std::string XREmpireBattleMVPChatPlank::cutToFit(const std::string& text, float available, float needed) {
    // Shortens in proportion to height, not by measuring again and again. For 100 code points
    // needing 80 where 60 are available, the share is 75; three are given up for the dots, leaving
    // 72 and "...". Text that fits is returned unchanged.
    if (!(needed > available)) return text;
    std::vector<size_t> starts;   // byte offset of every code point
    // In UTF-8 a continuation byte has 10 as its top bits. Recording only the other bytes means
    // the cut below cannot split a character's bytes.
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    // With no room at all the share is 0, which leaves only the dots.
    const double share = available > 0 ? std::floor(available / needed * static_cast<double>(starts.size())) : 0;
    // The floor at 0 must come before the cast, because converting a negative double to an
    // unsigned type is undefined. A share of 2 would otherwise give -1.
    const size_t keep = static_cast<size_t>(std::max(0.0, share - 3));
    // Also covers an empty text, where there are no starts and the end is 0.
    const size_t end = keep < starts.size() ? starts[keep] : text.size();
    return text.substr(0, end) + "...";
}

void XREmpireBattleMVPChatPlank::populateWithDictionaryAndLoader(const Value& preview, const ObjectPtr& loader) {
    XRLieutenantCommonPlank::populateWithDictionaryAndLoader(preview["lt"], loader);
    auto label = textLabelOf(getChildByNameSequence("chat_bubble|info_txt"));
    std::string message = textOf(preview["info_txt"]);
    // The lieutenant part is already filled at this point; only the message is skipped when the
    // bubble has no label.
    if (!label) return;
    // Measured only: the label keeps its place and box at every refresh.
    const sg::Size box = label->dimensions();
    const float available = box.height - 10;
    // The height is measured on the text after the label's own processing, as that can differ from
    // the raw message. The cut is then made on the raw message.
    const KTText processed = label->optionalProcessingWithProperties(KTText(message), *label->properties());
    const float needed = processed.multiLineSizeWithWidth(label->font(), box.width, label->nsLineBreakMode()).height;
    message = cutToFit(message, available, needed);
    label->setAutoblock(true);
    setText(label, message);
}

// ---- battle header ------------------------------------------------------------------------------

float XREmpireBattlePersistentHeader::barScale(const Value& value, const Value& maximum) {
    const double max = maximum.doubleValue();
    // Written as a negation so that NaN is caught along with zero and negative maximums; the bar
    // is then empty. 30 of 120 gives a scale of 0.25.
    if (!(max > 0)) return 0;
    return static_cast<float>(value.doubleValue() / max);
}

void XREmpireBattlePersistentHeader::populateWithDictionaryAndLoader(const Value& s, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(s, loader);
    if (auto armor = getChildByName("armor_bar")) armor->setScaleX(barScale(s["armor"], s["armor_max"]));
    if (auto bar = getChildByName("bar")) bar->setScaleX(barScale(s["health"], s["health_max"]));
    // One label serves both figures: armor is shown while at least one whole point is left, and
    // health after that.
    const bool noArmor = s["armor"].longValue() <= 0;
    // Rounding up keeps a player with 0.4 health from reading as 0 while still alive.
    setTextLabel(getChildByName("health_txt"),
                 noArmor ? format("health_pack_num_caps", "HEALTH: %1$d/%2$d",
                                  {Value(static_cast<long long>(std::ceil(s["health"].doubleValue()))), Value(integer(s["health_max"]))})
                         : format("armor_num", "ARMOR: %1$d/%2$d",
                                  {Value(static_cast<long long>(std::ceil(s["armor"].doubleValue()))), Value(integer(s["armor_max"]))}));
    setTokensAndTokensMax(s["tokens"], s["max_tokens"]);
    auto skull = getChildByName("skull_icon");
    auto classIcon = clipOf(getChildByName("class_icon_attach"));
    // The visibility of the two icons serves as the state. At zero health a visible class icon is
    // swapped for the skull; if it is already hidden, nothing changes.
    if (s["health"].doubleValue() <= 0) {
        if (classIcon && classIcon->isVisible()) {
            classIcon->setVisible(false);
            setShown(skull, true);
        }
        return;
    }
    // For a living player the visible skull is the sign that a swap is due. If health goes from 0
    // to 50, the next fill shows the class icon and hides the skull, and later fills leave here.
    if (!skull || !skull->isVisible()) return;
    static const char* const kinds[] = {"assassin", "enforcer", "heavy", "sniper"};
    const long long cls = integer(s["class"]);
    // The icon is built once and found by name afterwards. The range test guards the array index:
    // class 3 reads kinds[2] and builds "icon_heavy_small", while a class of 0 or 5 adds no icon.
    if (classIcon && !classIcon->findChildByName("class_icon") && cls >= 1 && cls <= 4)
        if (auto icon = buildFromLoader(loader, stringWithFormat("icon_%@_small", Value(kinds[cls - 1]))))
            classIcon->addChildWithName(icon, "class_icon");
    setShown(classIcon, true);
    setShown(skull, false);
}

void XREmpireBattlePersistentHeader::setTokensAndTokensMax(const Value& tokens, const Value& maximum) {
    // This header has one plain label for tokens, unlike the bottom bar with its nested wrapper.
    setTextLabel(getChildByName("info_txt_1"), format("battle_tokens", "TOKENS: %1$@/%2$@", {Value(textOf(tokens)), Value(textOf(maximum))}));
}

void XREmpireBattlePersistentHeader::hideAllItems() {
    // Skull and class icon are both hidden here, so a later populate takes one of its early
    // returns and brings back neither.
    for (const char* name : {"token_icon", "info_txt_1", "info_txt_2", "bar", "health_txt", "skull_icon", "class_icon_attach"})
        setShown(getChildByName(name), false);
}
