// The whole game walked as a player meets it. The client runs as xr-client
// runs it (launch, splash, login, the real shell) against the fake game
// server's sample script, drawing real pixels on a headless GL context. From
// the home screen the walk taps every button of the shell's bars, and of each
// screen and popup it reaches, one after the other; each tap must do what a
// tap does (a request answered with an envelope, a screen or a popup opened,
// a popup closed), and every screen and popup met must draw, show no
// localisation key or "(null)", close by its close button, and keep its named
// parts apart. The sample script's screens that no button reaches are asked
// for by their identifier, and said so. It must reach every screen and popup
// the script answers for, and those listed in openedFromTheScript().
//
// A tap is a finger's, through the touch hit-test: at the button's centre,
// else where the hit-test gives it the press, else with its panes scrolled
// to bring it under the finger; sliders, dials and wheels are dragged and
// must move. A button switched off by its screen, under a part of its own
// gets its click as the touch machinery ends a touch on it; one that
// something covers, or that lies outside the window where no scrolling or
// paging brings it, fails the walk. The way to a place is
// every tap that led there, those that left the screen as it was included,
// so a second visit meets the state the first met. Faults the game has today are
// listed in knownFaults() with what is wrong; any other fails the walk. Named
// texts and buttons over one another fail it, those drawn at one point too
// (children that no timeline places); so do a screen's texts and buttons
// under the shell's bars.
//
// It prints what it reached, and writes a contact sheet of them (one labelled
// picture each) to $XR_WALK_SHEET, else into its temporary folder.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pthread.h>

#include "framework/display/image/KTTextureLoader.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTColorTransform.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/text/KTTimer.h"
#include "framework/ui/text/KTTextEntryView.h"
#include "framework/ui/widgets/KTPaging.h"
#include "framework/ui/widgets/KTTableView.h"
#include "game/alliance/tower/XREmpireBattleNewTowerLayer.h"
#include "game/combat/boss/XRBossExecutionLayer.h"
#include "framework/ui/util/KTSharedLibStrings.h"
#include "game/combat/boss/XRBossFPSFightLayer.h"
#include "game/data/KTJsonResponder2.h"
#include "game/heroes/XRLieutenantAssignPopup.h"
#include "game/heroes/XRLieutenantsLayer.h"
#include "game/shell/KTGameKit.h"
#include "game/missions/XRJobMapClips.h"
#include "game/shell/XRIntroLayer.h"
#include "game/store/promotions/XRScratcherLayer.h"
#include "game/store/premium/XRSpeedUpPopup.h"
#include "game/store/shop/XRPurchaseItemExpandedLayer.h"
#include "game/store/shop/XRItemPlanks.h"
#include "game/store/shop/XRTechLab.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRSettingsPopup.h"
#include "game/shell/XRStartScenes.h"
#include "game/shell/XRWebAlertView.h"
#include "game/social/chat/XRChatPopup.h"
#include "game/social/home/XRMiniChatPanel.h"
#include "game/social/profile/XRProfileLayer.h"
#include "platform/app/Alert.h"
#include "platform/app/Input.h"
#include "platform/app/LifeCycle.h"
#include "platform/app/SystemEvents.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "platform/net/HttpClient.h"
#include "platform/scenegraph/Scheduler.h"
#include "platform/security/Digest.h"
#include "platform/services/GameCenter.h"
#include "platform/services/ServiceLog.h"
#include "platform/services/SocialNetwork.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/views/Controls.h"
#include "platform/views/Window.h"
#include "tests/support/ClipClick.h"
#include "tests/support/ShellScenario.h"
#include "tests/support/SourceTree.h"
#include "tests/support/WindowFinger.h"
#include "tests/game/walk/OfflineWalk.h"

namespace walktest {

namespace fs = std::filesystem;

// ---- what the walk allows, each with its reason ----------------------------------------

// Faults the walk finds in the game today (a substring of the fault as the
// walk prints it), each with what is wrong. They are printed on every run and
// do not fail it; one no longer met is printed too, to be taken off. Any
// other fault fails the walk.
const std::vector<std::pair<std::string, std::string>>& knownFaults() {
    static const std::vector<std::pair<std::string, std::string>> faults = {
        {"a finger cannot tap XRLieutenantsLayer screen:buy_btn:",
         "on the walk's first tap after reaching the fusion with one hero chosen, nothing of the BUY tab shows "
         "(the top bar's currency answers at its bounds' middle); with two heroes chosen, and by hand after the "
         "same taps through the choose popup, it answers where it shows. Why was not found"},
        {"a finger cannot tap XRLieutenantsLayer screen:menu|scene|main_lieutenant:",
         "in the same mode nothing answers where the main hero is drawn (about 25 points higher than by hand); with "
         "two heroes chosen, and by hand, its options open where it shows. Why was not found"},
        {"a finger cannot tap XRBossFPSFightLayer bottom:subnav_holder|subnav_contents|specop_btn:",
         "met once in three runs of the same tree, on a machine running four walks at once: right after the way "
         "to the first-person fight is taken again, nothing answers where the SpecOp class button is drawn; the "
         "button beside it answers a moment later, and the other runs tap it where it shows. Why was not found"},
    };
    return faults;
}

// The screens and popups a player opens from the sample script's screens
// that the script answers no request for by name: the walk reaches each of
// them, as it reaches every screen and popup the script answers for.
const std::vector<std::string>& openedFromTheScript() {
    static const std::vector<std::string> list = {
        "XRAssetPopup", "XRBossFightAttackPopup", "XRBossListLayer", "XRBossSummonPopup", "XRCrateSinglePopup",
        "XRCrateTriplePopup", "XREmpireBattleNewTowerLayer", "XREmpireBattleSelectPlayerFromAllTowersPopup",
        "XREmpireTrophyPopup", "XREmpireUpgradeExpandedLayer", "XREnergyPopup", "XRGenericMultiselectPopup",
        "XRGenericPopup", "XRLegalPopup", "XRLieutenantAssignPopup", "XRLieutenantsLayer", "XRMoreLayer",
        "XRProfileLayer", "XRPurchaseItemExpandedLayer", "XRSelectionListPopup", "XRStaminaPopup",
        "XRTechLabItemExpandedLayer",
    };
    return list;
}

// The screens and popups in another mode than their usual one (see modeOf()
// and popupModeOf()) that the sample script serves: the walk reaches each.
const std::vector<std::string>& otherModes() {
    static const std::vector<std::string> list = {"XREmpireBattleNewTowerLayer (training)",
                                                  "XREmpireBattleNewTowerLayer (own)",
                                                  "XRPurchaseItemExpandedLayer (for sale)",
                                                  "XRPurchaseItemExpandedLayer (building)",
                                                  "XRTechLabItemExpandedLayer (building)",
                                                  "XRScratcherLayer (buy more)",
                                                  "XRSpeedUpPopup (tech lab)",
                                                  "XRBossExecutionLayer (first-person)",
                                                  "XRLieutenantsLayer (fusion, 3 heroes chosen)",
                                                  "XRLieutenantAssignPopup (to assign)",
                                                  "XRBossFPSFightLayer (fled)"};
    return list;
}

// Screens that, asked for, hand what they are given to another screen, which
// stands for them on the walk; each with why.
struct HandOver {
    const char* from;
    const char* to;
    const char* why;
};
const std::vector<HandOver>& handOvers() {
    static const std::vector<HandOver> list = {
        {"XREmpireBattleTowerWarLayer", "XREmpireBattleNewTowerLayer",
         "without the kill switch in its reply, the tower war screen hands the tower to the newer tower battle screen"},
    };
    return list;
}
const char* handedTo(const std::string& cls) {
    for (const auto& h : handOvers())
        if (cls == h.from) return h.to;
    return nullptr;
}

// Buttons that switch a mode of the whole game, by the handler their tap
// runs, each with what it switches: the walk taps each twice, so that the
// places after it meet the game as a player does.
const std::vector<std::pair<std::string, std::string>>& wholeGameSwitches() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"toggleDisplayKeys", "the translator's keys: every text shows its key until they are switched off again"},
    };
    return list;
}
// Whether a click on the clip runs one of the handlers of the list.
bool clickRunsOneOf(const std::shared_ptr<KTMovieClip>& clip,
                    const std::vector<std::pair<std::string, std::string>>& handlers) {
    if (!clip) return false;
    for (const auto& handler : KTClipEvents::eventHandlers(*clip, "ON_CLICK"))
        for (const auto& [name, what] : handlers)
            if (handler == name) return true;
    return false;
}
bool switchesTheWholeGame(const std::shared_ptr<KTMovieClip>& clip) { return clickRunsOneOf(clip, wholeGameSwitches()); }

// Buttons a player taps twice, by the handler their first tap runs, each
// with why: the first tap chooses, the second (on the same button) does. The
// offline walk taps each twice, as a player does.
const std::vector<std::pair<std::string, std::string>>& chooseThenDo() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"selectJob:withParams:",
         "a job on the mission map: the first tap opens its button and centres the map on it, the second does the job"},
    };
    return list;
}
bool choosesThenDoes(const std::shared_ptr<KTMovieClip>& clip) { return clickRunsOneOf(clip, chooseThenDo()); }

// Buttons, by the handler their tap runs, whose confirmation (a generic
// popup met before) sends an action whose answer their screen shows: the
// walk says YES where it opens (see confirm()), each with what then shows.
const std::vector<std::pair<std::string, std::string>>& confirmedTaps() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"toggleChatBlockPressed:params:", "a profile's BLOCK toggle switches on or off"},
        {"pressPackPlank:params:", "the profile's packs count one fewer"},
    };
    return list;
}
bool confirmedTap(const std::shared_ptr<KTMovieClip>& clip) {
    if (!clip) return false;
    for (const auto& handler : KTClipEvents::eventHandlers(*clip, "ON_CLICK"))
        for (const auto& [name, what] : confirmedTaps())
            if (handler == name) return true;
    return false;
}

// Controls a finger drags rather than taps, by class (the button's own or
// its parent's), each with how it is dragged.
const std::vector<std::pair<std::string, std::string>>& dragControls() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"XRSliderControl", "a slider: its knob is dragged along the bar"},
        {"KTRotaryClip", "a dial: its spokes are dragged round"},
        {"KTSegmentedScroller", "a wheel of segments: dragged from one segment to the next"},
        {"KTSwipeClip", "pages swiped one after the other"},
        {"KTPanSwipeClip", "pages swiped one after the other"},
    };
    return list;
}
std::shared_ptr<KTMovieClip> dragControlOf(const std::shared_ptr<KTMovieClip>& clip) {
    if (!clip) return nullptr;
    auto* parentClip = dynamic_cast<KTMovieClip*>(clip->parent());
    auto parent = parentClip ? parentClip->sharedSelfAs<KTMovieClip>() : nullptr;
    for (const auto& candidate : {clip, parent})
        if (candidate)
            for (const auto& [cls, how] : dragControls())
                if (candidate->isKindOf(cls)) return candidate;
    return nullptr;
}

// ---- one place of the game and the way to it ----------------------------------------------

// A tap on a button: below which root, by child indices from it; its name path for people.
struct Tap {
    std::string root;  // "top", "bottom", "screen" or "popup" (the highest one)
    std::vector<size_t> indices;
    std::string name;
    // A tap on the way that left the place as it was: the popups it opened are closed after it.
    bool closeAfter = false;
};

// The way from the start: the identifier asked for, then taps.
struct Route {
    std::string identifier;
    std::vector<Tap> taps;
    std::string describe() const {
        std::string out = identifier;
        for (const auto& t : taps) out += " > " + t.root + ":" + t.name;
        return out;
    }
};

struct Place {
    std::string cls;
    bool popup = false;
    Route route;
    bool asked = false;  // reached only by asking for its identifier
    // The screen's mode where one class shows two (see modeOf()); empty for its usual one.
    std::string mode;
    // The class and mode: a screen in another mode is a place of its own.
    std::string key() const { return mode.empty() ? cls : cls + " (" + mode + ")"; }
};

// Whether a clip of that name is shown below the node (it and every parent up to the node).
bool shownNamed(const sg::NodePtr& node, const std::string& name) {
    if (!node) return false;
    for (const auto& child : node->children()) {
        if (!child->isVisible()) continue;
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(child);
        if ((clip && clip->getName() == name) || shownNamed(child, name)) return true;
    }
    return false;
}

// Screens whose class shows another mode from another reply: each mode is
// walked as a place of its own, by its name here.
std::string modeOf(const std::shared_ptr<KTLayerBase>& screen) {
    // The training room's tower: the alliance war's tower screen in training.
    if (auto tower = std::dynamic_pointer_cast<XREmpireBattleNewTowerLayer>(screen); tower && tower->isHoloDeck())
        return "training";
    // A tower of the player's own alliance: its core offers the building's own packs, not an attack.
    if (auto tower = std::dynamic_pointer_cast<XREmpireBattleNewTowerLayer>(screen); tower && tower->tower()["own_tower"].boolValue())
        return "own";
    // A shop item opened from a list: being built (its countdown and speed-up
    // button), or for sale (its amount and purchase button), beside the
    // plain view of an item the player cannot buy there.
    if (auto item = std::dynamic_pointer_cast<XRPurchaseItemExpandedLayer>(screen)) {
        if (item->timer()) return "building";
        if (item->primarySubNav() && item->primarySubNav()->getChildByName("purchase_btn")) return "for sale";
    }
    // A tech lab item being built: its countdown and SPEED UP, not the CREATE of the others.
    if (auto tech = std::dynamic_pointer_cast<XRTechLabItemExpandedLayer>(screen); tech && !tech->itemData()["building_progress"].isNil())
        return "building";
    // The finisher of a first-person fight (a community or an event boss): its moves end in that fight's own action.
    if (auto finisher = std::dynamic_pointer_cast<XRBossExecutionLayer>(screen);
        finisher && finisher->backAction().rfind("XRBossFPS", 0) == 0)
        return "first-person";
    // The roster's fusion tab with heroes chosen for it: the slots filled
    // show the buttons that choose the others, and with all three, FUSE.
    if (auto roster = std::dynamic_pointer_cast<XRLieutenantsLayer>(screen);
        roster && roster->currentTab() == "fusion" && roster->fusionState() >= 1 && roster->fusionState() <= 3) {
        const int chosen = roster->fusionState();
        return "fusion, " + std::to_string(chosen) + (chosen == 1 ? " hero" : " heroes") + " chosen";
    }
    // Another player's profile: options to duel, ally and block instead of the
    // player's own packs; an ally's offers REMOVE ALLY where another's offers ADD ALLY.
    if (auto profile = std::dynamic_pointer_cast<XRProfileLayer>(screen); profile && !profile->isSelf())
        return shownNamed(profile->mV(), "remove_ally_btn") ? "an ally's" : "another player's";
    // A first-person fight the boss has fled: its panel offers only EXIT.
    if (auto fight = std::dynamic_pointer_cast<XRBossFPSFightLayer>(screen); fight && fight->currentMenus().count() > 0) {
        auto panel = std::dynamic_pointer_cast<KTMovieClip>(fight->currentMenus().at(0).asObject());
        if (panel && panel->linkageName() == "subnav_cooldown") return "fled";
    }
    return {};
}

// Popups whose class shows another form when opened another way: each
// form is walked as a place of its own, named by its mode here.
std::string popupModeOf(const std::shared_ptr<KTLayerBase>& popup, const std::shared_ptr<KTLayerBase>& screen) {
    // The chat opened from a war or a boss fight: its own tabs and rows.
    if (popup && popup->isKindOf("XRChatPopup") && popup->mV()) {
        const std::string& form = popup->mV()->linkageName();
        if (form == "menu_war_chat") return "war";
        if (form == "menu_boss_chat") return "boss";
    }
    // The question the training room asks before a level is left: its YES
    // quits the level, and the room answers with its map.
    if (popup && std::string(popup->className()) == "XRGenericPopup")
        if (auto shell = std::dynamic_pointer_cast<XRPersistentUILayer>(popup->baseDelegate()))
            if (auto scene = shell->getCurrentScene(); scene && scene->isKindOf("XRHoloDeckLayer")) return "training";
    // A player's card for an ally: REMOVE ALLY where another's offers ADD ALLY.
    if (popup && popup->isKindOf("XRProfilePopup") && shownNamed(popup->mV(), "remove_ally_btn")) return "ally";
    // The heroes offered for the fusion's second and third slots: what is
    // chosen there fills the next slot.
    if (popup && popup->isKindOf("XRLieutenantChoosePopup")) {
        const std::string fusion = modeOf(screen);
        if (fusion == "fusion, 1 hero chosen") return "second hero";
        if (fusion == "fusion, 2 heroes chosen") return "third hero";
    }
    // A hero's card opened from the roster offers the seat and the skins;
    // from a shop or a profile, only the biography.
    if (auto card = std::dynamic_pointer_cast<XRLieutenantAssignPopup>(popup)) {
        auto body = card->contents();
        auto assign = body ? body->assign_btn() : nullptr;
        if (assign && !KTClipEvents::eventHandlers(*assign, "ON_CLICK").empty()) return "to assign";
    }
    // A scratch card without a winning number: nothing to scratch, and a band that offers another card.
    if (auto card = std::dynamic_pointer_cast<XRScratcherLayer>(popup); card && !card->canScratch()) return "buy more";
    auto shell = popup ? std::dynamic_pointer_cast<XRPersistentUILayer>(popup->baseDelegate()) : nullptr;
    if (!shell) return {};
    // The speed-up asked for by a tech lab item being built: its answer goes back to that item.
    if (std::dynamic_pointer_cast<XRSpeedUpPopup>(popup) &&
        std::dynamic_pointer_cast<XRTechLabItemExpandedLayer>(shell->getCurrentScene()))
        return "tech lab";
    // The question a scratch card asks before it closes unscratched: its YES answers the card.
    if (std::string_view(popup->className()) == "XRGenericPopup")
        for (const auto& under : shell->popupList())
            if (auto card = std::dynamic_pointer_cast<XRScratcherLayer>(under); card && card->canScratch())
                return "scratch card question";
    return {};
}

struct Reached {
    std::string cls;
    bool popup = false;
    std::string how;
    gfx::Image picture;
};

// ---- pictures ---------------------------------------------------------------------------------

size_t differingPixels(const gfx::Image& a, const gfx::Image& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return SIZE_MAX;
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.pixels.size(); i += 4)
        n += std::abs(a.pixels[i] - b.pixels[i]) + std::abs(a.pixels[i + 1] - b.pixels[i + 1]) +
                 std::abs(a.pixels[i + 2] - b.pixels[i + 2]) >
             24;
    return n;
}

// Pixels of src (RGBA, straight or premultiplied) laid over dst at (x, y), halved when `half`.
void paste(gfx::Image& dst, const gfx::Image& src, int x, int y, bool half) {
    const int step = half ? 2 : 1;
    for (int sy = 0; sy + step <= src.height; sy += step)
        for (int sx = 0; sx + step <= src.width; sx += step) {
            int sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < step; ++dy)
                for (int dx = 0; dx < step; ++dx) {
                    const uint8_t* p = src.at(sx + dx, sy + dy);
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            const int count = step * step;
            const int tx = x + sx / step, ty = y + sy / step;
            if (tx < 0 || ty < 0 || tx >= dst.width || ty >= dst.height) continue;
            uint8_t* d = dst.at(tx, ty);
            const int alpha = sum[3] / count;
            for (int c = 0; c < 3; ++c) {
                const int colour = sum[c] / count;
                const int straight = src.premultiplied ? colour : colour * alpha / 255;
                d[c] = static_cast<uint8_t>(std::min(255, straight + d[c] * (255 - alpha) / 255));
            }
            d[3] = 255;
        }
}

// One labelled picture of each place, half size, in rows.
gfx::Image contactSheet(const std::vector<Reached>& reached) {
    constexpr int kColumns = 8, kCellWidth = 160, kCellHeight = 240, kCaption = 28, kGap = 6;
    const int rows = static_cast<int>((reached.size() + kColumns - 1) / kColumns);
    gfx::Image sheet;
    sheet.width = kColumns * (kCellWidth + kGap) + kGap;
    sheet.height = std::max(1, rows) * (kCellHeight + kCaption + kGap) + kGap;
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 0);
    for (size_t i = 0; i + 3 < sheet.pixels.size(); i += 4) {
        sheet.pixels[i] = 40, sheet.pixels[i + 1] = 40, sheet.pixels[i + 2] = 48, sheet.pixels[i + 3] = 255;
    }
    gfx::TextStyle style;
    style.fontSize = 11;
    style.color = {235, 235, 235, 255};
    style.maxWidth = kCellWidth;
    style.lineBreak = gfx::LineBreak::CharWrap;
    for (size_t i = 0; i < reached.size(); ++i) {
        const int x = kGap + static_cast<int>(i % kColumns) * (kCellWidth + kGap);
        const int y = kGap + static_cast<int>(i / kColumns) * (kCellHeight + kCaption + kGap);
        const auto& r = reached[i];
        gfx::Image caption = gfx::renderText(std::to_string(i + 1) + " " + r.cls + (r.popup ? " (popup)" : ""), style,
                                             kCellWidth, kCaption);
        if (!caption.empty()) paste(sheet, caption, x, y, false);
        if (!r.picture.empty()) paste(sheet, r.picture, x, y + kCaption, true);
    }
    return sheet;
}

// ---- the tree of a screen ---------------------------------------------------------------------

bool shownInWorld(const sg::Node* node) {
    for (; node; node = node->parent())
        if (!node->isVisible() || node->opacity() == 0) return false;
    return true;
}

std::string nameOf(const sg::Node& node, size_t index) {
    if (auto clip = dynamic_cast<const KTMovieClip*>(&node)) {
        std::string name = clip->getName();
        // A name made of the clip's address ("subnav_contents_0x61a0...") is only its kind.
        if (const size_t address = name.find("_0x"); address != std::string::npos) name.resize(address);
        if (!name.empty()) return name;
    }
    return "#" + std::to_string(index);
}

// The names from the scene down to a node, for people.
std::string pathOf(const sg::Node* node) {
    std::string out;
    for (; node && node->parent(); node = node->parent()) {
        const auto& siblings = node->parent()->children();
        size_t index = 0;
        while (index < siblings.size() && siblings[index].get() != node) ++index;
        out = nameOf(*node, index) + (out.empty() ? "" : "|" + out);
    }
    return out;
}

sg::NodePtr nodeAt(const sg::NodePtr& root, const std::vector<size_t>& indices) {
    sg::NodePtr node = root;
    for (size_t i : indices) {
        if (!node || i >= node->children().size()) return nullptr;
        node = node->children()[i];
    }
    return node;
}

// The node at a name path as buttonsOf() gives it ("a|#2|b": "#N" is a child
// by index); where siblings share a name, the first under which the rest is found.
sg::NodePtr nodeNamed(const sg::NodePtr& node, const std::string& path, size_t start = 0) {
    if (!node || start > path.size()) return node;
    const size_t bar = std::min(path.find('|', start), path.size());
    const std::string part = path.substr(start, bar - start);
    const auto& children = node->children();
    if (part.size() > 1 && part[0] == '#') {
        const size_t i = std::stoul(part.substr(1));
        return i < children.size() ? nodeNamed(children[i], path, bar + 1) : nullptr;
    }
    for (size_t i = 0; i < children.size(); ++i)
        if (nameOf(*children[i], i) == part)
            if (auto found = nodeNamed(children[i], path, bar + 1)) return found;
    return nullptr;
}

// Rows of one table differ only by their numbers ("plank_0", "plank1"): one
// stands for all in what the walk reports of them.
std::string rowless(const std::string& name) {
    static const std::regex number("([A-Za-z_])[0-9]+(\\||$)");
    return std::regex_replace(name, number, "$1N$2");
}

struct Button {
    std::vector<size_t> indices;
    std::string name;
};

// The clips below root that a tap would click, shown, in drawing order.
void collectButtons(const sg::NodePtr& node, std::vector<size_t>& indices, const std::string& name,
                    std::vector<Button>& out) {
    if (!node->isVisible() || node->opacity() == 0) return;
    if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(node))
        if (!indices.empty() && KTClipEvents::hasEventType(*clip, "ON_CLICK")) out.push_back({indices, name});
    const auto children = node->children();
    for (size_t i = 0; i < children.size(); ++i) {
        indices.push_back(i);
        collectButtons(children[i], indices, name.empty() ? nameOf(*children[i], i) : name + "|" + nameOf(*children[i], i), out);
        indices.pop_back();
    }
}

std::vector<Button> buttonsOf(const sg::NodePtr& root) {
    std::vector<Button> out;
    if (!root) return out;
    std::vector<size_t> indices;
    collectButtons(root, indices, "", out);
    return out;
}

// Whether a button's name path ends in a close button's name.
bool isCloseButton(const std::string& name) {
    const std::string last = name.substr(name.rfind('|') == std::string::npos ? 0 : name.rfind('|') + 1);
    return last == "close_btn" || last == "close" || last == "x_btn";
}
// The name path of the close button shown below node, whether or not it
// takes taps yet; empty if none.
std::string shownCloseButton(const sg::NodePtr& node, const std::string& name) {
    if (!node || !node->isVisible() || node->opacity() == 0) return {};
    if (!name.empty() && isCloseButton(name) && std::dynamic_pointer_cast<KTMovieClip>(node)) return name;
    const auto children = node->children();
    for (size_t i = 0; i < children.size(); ++i) {
        const std::string found =
            shownCloseButton(children[i], name.empty() ? nameOf(*children[i], i) : name + "|" + nameOf(*children[i], i));
        if (!found.empty()) return found;
    }
    return {};
}

// The texts shown below root, with their name paths.
void collectTexts(const sg::NodePtr& node, const std::string& name, std::vector<std::pair<std::string, std::string>>& out) {
    if (!node->isVisible() || node->opacity() == 0) return;
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
        auto text = label->string();
        if (text && !text->string().empty()) out.emplace_back(name, text->string());
    }
    const auto children = node->children();
    for (size_t i = 0; i < children.size(); ++i)
        collectTexts(children[i], name.empty() ? nameOf(*children[i], i) : name + "|" + nameOf(*children[i], i), out);
}

// A text that is a localisation key as written ("comm_no_caps"), not its words.
bool looksLikeKey(const std::string& text) {
    static const std::regex key("[a-z][a-z0-9]*(_[a-z0-9]+)+");
    return std::regex_match(text, key);
}

// The texts below root drawn with colour markup as written ("<color:#FE0004>",
// "</color>"), their tags not read, with their name paths. The text as drawn
// counts: an attributed label keeps its tags in the text as set and draws
// them read.
std::vector<std::pair<std::string, std::string>> colourMarkupShown(const sg::NodePtr& root) {
    std::vector<std::pair<std::string, std::string>> out;
    std::function<void(const sg::NodePtr&, const std::string&)> visit = [&](const sg::NodePtr& node, const std::string& name) {
        if (!node->isVisible() || node->opacity() == 0) return;
        if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
            const auto drawn = label->activeString();
            const std::string text = drawn ? drawn->string() : std::string();
            if (text.find("<color:") != std::string::npos || text.find("</color>") != std::string::npos)
                out.emplace_back(name, text);
        }
        const auto children = node->children();
        for (size_t i = 0; i < children.size(); ++i)
            visit(children[i], name.empty() ? nameOf(*children[i], i) : name + "|" + nameOf(*children[i], i));
    };
    visit(root, "");
    return out;
}

// The world box of a node's bounds.
sg::Rect worldBox(const sg::NodePtr& node) {
    const auto box = kt::getBounds(node.get());
    const sg::Point a = node->convertToWorldSpace({box.min.x, box.min.y});
    const sg::Point b = node->convertToWorldSpace({box.max.x, box.max.y});
    return sg::Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

double area(const sg::Rect& r) { return std::max(0.0f, r.size.width) * std::max(0.0f, r.size.height); }

double overlapArea(const sg::Rect& a, const sg::Rect& b) {
    const double w = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width) - std::max(a.origin.x, b.origin.x);
    const double h = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height) - std::max(a.origin.y, b.origin.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// The parts a player reads or taps: texts and buttons. Panels, holders and
// pictures under them are drawn under the others by design.
bool readOrTapped(const std::string& name, const sg::Node& node) {
    static const std::regex part(".*_(txt|btn)");
    return dynamic_cast<const KTLabel*>(&node) != nullptr || std::regex_match(name, part);
}

bool contains(const sg::Rect& outer, const sg::Rect& inner) {
    return inner.origin.x >= outer.origin.x - 1 && inner.origin.y >= outer.origin.y - 1 &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width + 1 &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height + 1;
}

// A text with no words: it draws nothing.
bool blankText(const sg::Node& node) {
    const auto* label = dynamic_cast<const KTLabel*>(&node);
    if (!label) return false;
    const auto text = label->string();
    return !text || text->string().empty();
}

// A part drawn under another of the same name to set it off: its shadow or backdrop.
bool backdropOf(const std::string& name, const std::string& under) {
    return under == name + "_shadow" || under == name + "_bg";
}

// Two named parts over one another: "a|b ~ a|c", and whether both stand at
// one point (where neither was placed apart from the other).
struct Overlap {
    std::string pair;
    bool atOnePoint = false;
};

// Named sibling texts and buttons that cover more than half of the smaller
// one, unless the larger holds the smaller as a button holds its caption.
void collectOverlaps(const sg::NodePtr& node, const std::string& name, std::vector<Overlap>& out) {
    if (!node->isVisible() || node->opacity() == 0) return;
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(node);
    if (clip) {
        struct Part {
            std::string name;
            sg::Rect box;
            sg::Point position;
            // A part the screen made untouchable: a stand-in drawn over it
            // shows it cannot be used (a disabled face over its button).
            bool switchedOff = false;
            size_t drawn = 0;  // its place among its siblings
        };
        std::vector<Part> parts;
        for (const auto& [childName, child] : clip->subclips()) {
            if (!child || child->parent() != node.get() || !child->isVisible() || child->opacity() == 0) continue;
            if (!readOrTapped(childName, *child)) continue;
            // Captions that take turns in one place: only the one the screen fills is seen.
            if (blankText(*child)) continue;
            const sg::Rect box = worldBox(child);
            if (box.size.width < 4 || box.size.height < 4) continue;
            const auto button = std::dynamic_pointer_cast<KTMovieClip>(child);
            const bool off = button && !button->mouseEnabled();
            const auto& siblings = node->children();
            const size_t drawn = static_cast<size_t>(std::find(siblings.begin(), siblings.end(), child) - siblings.begin());
            parts.push_back({childName, box, child->position(), off, drawn});
        }
        std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.name < b.name; });
        const std::string prefix = name.empty() ? "" : name + "|";
        for (size_t i = 0; i < parts.size(); ++i)
            for (size_t j = i + 1; j < parts.size(); ++j) {
                const Part& a = parts[i];
                const Part& b = parts[j];
                const double small = std::min(area(a.box), area(b.box)), large = std::max(area(a.box), area(b.box));
                if (overlapArea(a.box, b.box) <= 0.5 * small) continue;
                // A text's own shadow or backdrop under it.
                if (backdropOf(a.name, b.name) || backdropOf(b.name, a.name)) continue;
                // An untouchable part under the one that stands in for it.
                if ((a.switchedOff && b.drawn > a.drawn) || (b.switchedOff && a.drawn > b.drawn)) continue;
                // A panel with a part laid on it.
                if (large >= 2 * small && (contains(a.box, b.box) || contains(b.box, a.box))) continue;
                const bool onePoint = std::fabs(a.position.x - b.position.x) < 0.5 && std::fabs(a.position.y - b.position.y) < 0.5;
                out.push_back({prefix + a.name + " ~ " + prefix + b.name, onePoint});
            }
    }
    const auto children = node->children();
    for (size_t i = 0; i < children.size(); ++i)
        collectOverlaps(children[i], name.empty() ? nameOf(*children[i], i) : name + "|" + nameOf(*children[i], i), out);
}

// Every named text (with words) and button shown below node, with its world
// box inside the window; with `clicked`, every clip that takes a tap too.
struct Shown {
    std::string name;
    sg::Rect box;
};
void collectShown(const sg::NodePtr& node, const std::string& name, bool clicked, std::vector<Shown>& out) {
    if (!node->isVisible() || node->opacity() == 0) return;
    if (!name.empty()) {
        const auto clip = std::dynamic_pointer_cast<KTMovieClip>(node);
        const std::string last = name.substr(name.rfind('|') == std::string::npos ? 0 : name.rfind('|') + 1);
        bool part = readOrTapped(last, *node) || (clicked && clip && KTClipEvents::hasEventType(*clip, "ON_CLICK"));
        if (blankText(*node)) part = false;
        if (part) {
            const sg::Size window = sg::Director::shared().winSize();
            const sg::Rect box = worldBox(node);
            const float x0 = std::max(0.0f, box.origin.x), y0 = std::max(0.0f, box.origin.y);
            const float x1 = std::min(window.width, box.origin.x + box.size.width);
            const float y1 = std::min(window.height, box.origin.y + box.size.height);
            if (x1 - x0 >= 4 && y1 - y0 >= 4) out.push_back({name, sg::Rect(x0, y0, x1 - x0, y1 - y0)});
        }
    }
    const auto children = node->children();
    for (size_t i = 0; i < children.size(); ++i)
        collectShown(children[i], name.empty() ? nameOf(*children[i], i) : name + "|" + nameOf(*children[i], i), clicked, out);
}

// The view classes the sample script answers for (its XR*.json; a later
// reply of the same class, XR*.N.json, and one for requests with given
// fields, XR*@KEY=VALUE.json, are no class of their own).
std::vector<std::string> sampleViewClasses() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(shelltest::sampleScript())) {
        const std::string file = entry.path().filename().string();
        const std::string stem = entry.path().stem().string();
        if (file.rfind("XR", 0) == 0 && entry.path().extension() == ".json" && stem.find('.') == std::string::npos &&
            stem.find('@') == std::string::npos)
            out.push_back(stem);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- the hostile replies ------------------------------------------------------------------

// The hostile walk plays the sample script rewritten as a careless or hostile
// server would send it. The rewrite is seeded: one seed gives the same
// replies on every run, and a failure names its seed to replay it
// (XR_WALK_SEED=N test_walk --gtest_filter=GameWalk.HostileReplies).

// The seed CI walks. `./dev fuzz` walks more, and those kept in
// kept-seeds.txt beside this file (seeds that found a fault once).
constexpr uint64_t kHostileCiSeed = 1;

// A value as it is rewritten: each value a screen reads is looked up among
// the rules of its kind, and takes the first whose share it falls in (the
// shares of a kind add up to the chance that such a value changes at all).
enum class Slot {
    Number,  // a number, or a text that is one ("80", "2.5"): a text stays a text
    Text,    // any other text
    Entry,   // an entry of an object
    List,    // a list
};
struct Rewrite {
    Slot slot;
    const char* what;
    double share;
    // The new value from the old; absent takes the entry out.
    std::function<Value(const Value&)> to;
};
const std::vector<Rewrite>& hostileRewrites() {
    static const std::string longText = [] {
        std::string t;
        for (int i = 0; i < 24; ++i) t += "Overlong reply text " + std::to_string(i) + " ";
        return t;
    }();
    static const std::vector<Rewrite> table = {
        {Slot::Number, "zero", 0.04, [](const Value&) { return Value(0); }},
        {Slot::Number, "negative", 0.04, [](const Value& v) { return Value(-std::max(1.0, std::floor(std::fabs(v.doubleValue())))); }},
        {Slot::Number, "fractional", 0.04, [](const Value& v) { return Value(std::floor(v.doubleValue()) + 0.37); }},
        {Slot::Number, "beyond 32 bits", 0.02, [](const Value&) { return Value(6442450944LL); }},
        {Slot::Number, "very large", 0.02, [](const Value&) { return Value(1e300); }},
        {Slot::Text, "empty", 0.03, [](const Value&) { return Value(""); }},
        {Slot::Text, "long", 0.03, [](const Value&) { return Value(longText); }},
        {Slot::Text, "accented", 0.03, [](const Value&) { return Value("Épée de l'Hôpital à Noël"); }},
        {Slot::Text, "Cyrillic", 0.03, [](const Value&) { return Value("Щит Пётра: Ёлка"); }},
        {Slot::Text, "emoji", 0.03, [](const Value&) { return Value("🐉 Drachen 🔥✨ 👩‍🚀"); }},
        {Slot::Entry, "missing", 0.015, [](const Value&) { return Value(); }},
        {Slot::List, "empty", 0.08, [](const Value&) { return Value::array(); }},
    };
    return table;
}

// What the rewrite leaves as it is: the envelope, and what routes a reply or
// names what the server serves.
bool untouchedFile(const std::string& file) {
    // The session: the server's addresses, the player, the certificate.
    return file == "login.json" || file == "NUVO_getPlayerCertificate.json";
}
bool untouchedKey(const std::string& key) {
    // Names a reply and each of its common results; names a product of the
    // platform's store (which refuses, with its own alert, one it does not sell).
    return key == "action" || key == "iap_product_id";
}
bool untouchedText(const std::string& text) {
    // Filled in by the server as it sends, or an address.
    for (const char* mark : {"{base}", "{graphics}", "{now}", "://"})
        if (text.find(mark) != std::string::npos) return true;
    // A class: the screen or popup a reply opens.
    static const std::regex cls("(XR|KT)[A-Z][A-Za-z0-9_]*");
    // A file the server serves (a picture, a layout, a page).
    static const std::regex file(".*/.*|.*\\.(png|jpg|jpeg|xml|plist|pvr|ccz|gz|html|txt|json|mdl|mp3|wav)", std::regex::icase);
    return std::regex_match(text, cls) || std::regex_match(text, file);
}

bool numericText(const std::string& text) {
    static const std::regex number("-?[0-9]+(\\.[0-9]+)?");
    return std::regex_match(text, number);
}

// A number as a server writes it in a text: whole numbers without a fraction.
std::string numberText(double v) {
    char buffer[32];
    if (std::fabs(v) < 9e15 && v == std::floor(v))
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
    else
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

class HostileRewriter {
public:
    HostileRewriter(uint64_t seed, const std::string& file) {
        std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                          static_cast<uint32_t>(std::hash<std::string>()(file))};
        random.seed(seq);
    }

    // An envelope: its own keys, those of "results" and of each common
    // result stay (they route the reply); what they hold is rewritten.
    Value envelope(const Value& reply) {
        Value out = Value::dictionary();
        forEachEntry(reply, [&](const Value& key, const Value& value) {
            const std::string name = key.stringValue();
            if (name == "results" && value.isDictionary()) {
                Value results = Value::dictionary();
                forEachEntry(value, [&](const Value& k, const Value& v) { results.setObjectForKey(k, rewrite(v)); });
                out.setObjectForKey(key, results);
            } else if (name == "results_common" && value.isArray()) {
                Value common = Value::array();
                for (const Value& element : *value.asArray()) {
                    Value entry = Value::dictionary();
                    forEachEntry(element, [&](const Value& k, const Value& v) {
                        entry.setObjectForKey(k, untouchedKey(k.stringValue()) ? v : rewrite(v));
                    });
                    common.append(element.isDictionary() ? entry : element);
                }
                out.setObjectForKey(key, common);
            } else {
                out.setObjectForKey(key, value);
            }
        });
        return out;
    }

    // What was changed, for the record: "rule: old -> new".
    std::vector<std::string> changes;

private:
    template <class F>
    static void forEachEntry(const Value& dictionary, F&& visit) {
        if (auto d = dictionary.asDictionary())
            for (const Value& key : d->allKeys()) visit(key, d->objectForKey(key));
    }

    const Rewrite* draw(Slot slot) {
        const double roll = std::uniform_real_distribution<double>(0, 1)(random);
        double upTo = 0;
        for (const auto& rule : hostileRewrites()) {
            if (rule.slot != slot) continue;
            upTo += rule.share;
            if (roll < upTo) return &rule;
        }
        return nullptr;
    }

    Value rewrite(const Value& value) {
        if (value.isDictionary()) {
            Value out = Value::dictionary();
            forEachEntry(value, [&](const Value& key, const Value& v) {
                const std::string name = key.stringValue();
                if (untouchedKey(name)) {
                    out.setObjectForKey(key, v);
                    return;
                }
                if (const Rewrite* rule = draw(Slot::Entry)) {
                    changes.push_back(std::string(rule->what) + ": " + name);
                    return;
                }
                out.setObjectForKey(key, rewrite(v));
            });
            return out;
        }
        if (value.isArray()) {
            if (!value.asArray()->empty())
                if (const Rewrite* rule = draw(Slot::List)) {
                    changes.push_back(std::string(rule->what) + ": a list of " + std::to_string(value.count()));
                    return rule->to(value);
                }
            Value out = Value::array();
            for (const Value& item : *value.asArray()) out.append(rewrite(item));
            return out;
        }
        const bool number = (value.isInteger() || value.isReal()) || (value.isText() && numericText(value.asText()));
        if (number) {
            const Value old = value.isText() ? Value(std::strtod(value.asText().c_str(), nullptr)) : value;
            const Rewrite* rule = draw(Slot::Number);
            if (!rule) return value;
            Value to = rule->to(old);
            // An integer stays one where the rule gives a whole number.
            if (value.isInteger() && to.isReal() && std::fabs(to.asReal()) < 9e15 && to.asReal() == std::floor(to.asReal()))
                to = Value(static_cast<long long>(to.asReal()));
            if (value.isText()) to = Value(numberText(to.doubleValue()));
            changes.push_back(std::string(rule->what) + ": " + value.stringValue() + " -> " + to.stringValue());
            return to;
        }
        if (value.isText() && !untouchedText(value.asText())) {
            const Rewrite* rule = draw(Slot::Text);
            if (!rule) return value;
            changes.push_back(std::string(rule->what) + ": " + value.asText());
            return rule->to(value);
        }
        return value;
    }

    std::mt19937_64 random;
};

// What the rewrite of a seed did, for the record.
struct HostileScript {
    std::vector<std::string> changes;
    // Every text the replies hold: the server's own words.
    std::set<std::string> texts;
};

void collectReplyTexts(const Value& value, std::set<std::string>& out) {
    if (value.isText()) out.insert(value.asText());
    if (auto list = value.asArray())
        for (const Value& item : *list) collectReplyTexts(item, out);
    if (auto d = value.asDictionary())
        for (const Value& item : d->allValues()) collectReplyTexts(item, out);
}

// The sample script rewritten by the seed into folder (its graphics as they are).
HostileScript writeHostileScript(uint64_t seed, const fs::path& folder, std::string* error) {
    HostileScript out;
    fs::create_directories(folder);
    fs::create_directory_symlink(shelltest::sampleScript() / "graphics", folder / "graphics");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(shelltest::sampleScript()))
        if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const Value reply = parseJson(text.str());
        if (untouchedFile(name)) {
            fs::copy_file(path, folder / name);
            collectReplyTexts(reply, out.texts);
            continue;
        }
        HostileRewriter rewriter(seed, name);
        const Value hostile = rewriter.envelope(reply);
        collectReplyTexts(hostile, out.texts);
        const std::string rewritten = toJson(hostile);
        if (rewritten.empty()) {
            *error = "the rewrite of " + name + " writes no JSON";
            return out;
        }
        std::ofstream(folder / name, std::ios::binary) << rewritten;
        for (const auto& change : rewriter.changes) out.changes.push_back(name + ": " + change);
    }
    return out;
}


// ---- a hang ---------------------------------------------------------------------------------

// The sanitizers' run-time, where the program has one.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

// Watches the main thread: one that neither ends a frame nor takes a step of
// the walk for that many seconds of real time hangs (a frame of the
// sanitizer build takes well under a second; an endless loop or a timer that
// re-enters itself at one moment of the test clock never ends it). It says
// what the walk was doing and the note (the seed to replay), prints the main
// thread's stack where a sanitizer can, and ends the program.
class HangWatch {
public:
    HangWatch(double seconds, std::string note) : note_(std::move(note)), main_(::pthread_self()) {
        current() = this;
        struct sigaction action {};
        action.sa_handler = [](int) {
            if (__sanitizer_print_stack_trace) __sanitizer_print_stack_trace();
            std::_Exit(1);
        };
        ::sigaction(SIGUSR2, &action, nullptr);
        frameCallback_ = RunLoop::main().addFrameCallback([](double) { beat(); });
        thread_ = std::thread([this, seconds] { watch(seconds); });
    }
    ~HangWatch() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
        RunLoop::main().cancel(frameCallback_);
        current() = nullptr;
    }
    static void beat() { beats().fetch_add(1, std::memory_order_relaxed); }
    // The walk's step, and a beat.
    static void step(const std::string& what) {
        beat();
        if (HangWatch* watch = current()) {
            std::lock_guard lock(watch->mutex_);
            watch->step_ = what;
        }
    }

private:
    static HangWatch*& current() {
        static HangWatch* watch = nullptr;
        return watch;
    }
    static std::atomic<uint64_t>& beats() {
        static std::atomic<uint64_t> count{0};
        return count;
    }
    void watch(double seconds) {
        std::unique_lock lock(mutex_);
        uint64_t last = beats().load();
        auto since = std::chrono::steady_clock::now();
        while (!wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_; })) {
            const uint64_t now = beats().load();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
                continue;
            }
            if (std::chrono::steady_clock::now() - since < std::chrono::duration<double>(seconds)) continue;
            std::fprintf(stderr, "HANG: no frame and no step of the walk for %.0f s, after: %s\n%s\n", seconds,
                         step_.c_str(), note_.c_str());
            std::fflush(stderr);
            ::pthread_kill(main_, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::seconds(10));
            std::_Exit(1);
        }
    }

    std::string note_;
    pthread_t main_;
    TimerId frameCallback_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string step_;
    std::thread thread_;
};

// ---- the walk ---------------------------------------------------------------------------------

class GameWalk : public xrtest::ShellScenario {
protected:

    // The walk takes minutes of real time under the sanitizers: the server answers until its end.
    GameWalk() { serverLifetime = std::chrono::seconds(0); }

    void SetUp() override {
        setLogSink([this](LogLevel level, const std::string& line) {
            if (level < LogLevel::Warning) return;
            std::lock_guard lock(logMutex);
            logged.push_back(line);
            if (hostile && tracing()) std::fprintf(stderr, "          log: %s\n", line.c_str());
            // A parser missing a value it needs: the rewrite keeps each
            // value's kind, so only an entry it took out goes missing (or
            // one that a rewritten value no longer leads to).
            static const std::regex needed("(has no value for|no list under) \"[^\"]+\"");
            if (hostile && std::regex_search(line, needed)) neededEntryDropped = true;
        });
        xrtest::ShellScenario::SetUp();
        copyClientBundle();
        // Real pixels: the director draws on a headless context of the phone's size.
        use.reset();
        // Mesa draws in this thread: the walk draws a small picture often.
        std::string error;
        context = xrtest::drawIntoHeadlessContext(&error);
        ASSERT_TRUE(context) << error;
    }
    void TearDown() override {
        xrtest::ShellScenario::TearDown();
        KTColorTransform::reset();
        context.reset();
        setLogSink(nullptr);
    }

    // ---- moving the game on ----

    // Until the requests are answered and the pictures in, then the opening animations.
    void settle() {
        auto idle = [&] {
            auto s = shell();
            return KTJsonResponder2::pendingRequestCount() == 0 && KTTextureLoader::pendingRequests() == 0 &&
                   offlineAnswersPending() == 0 && (!s || !s->loadingPopup());
        };
        // Again while the frames start new requests (a screen that asks as it arrives).
        for (int round = 0; round < 3; ++round) {
            const size_t before = requestCount();
            until(idle, 15.0);
            frames(0.4);
            if (requestCount() == before && idle()) break;
        }
        // A reply may hold its entry back for whole seconds ("delay" in its
        // view): after an answer, the moment it waits, and what it starts.
        if (requestCount() != answered) {
            frames(kLongestReplyDelay);
            until(idle, 15.0);
            frames(0.4);
        }
        answered = requestCount();
    }
    // The requests the game made: to the server, or offline to the offline factory.
    size_t requestCount() const {
        if (!offline) return server->requestCount();
        auto factory = offlineFactoryOf(controller);
        return factory ? factory->requestsTaken() : 0;
    }
    size_t offlineAnswersPending() const {
        auto factory = offline ? offlineFactoryOf(controller) : nullptr;
        return factory ? factory->answersPending() : 0;
    }
    // The longest a parsed reply waits before it reaches the screens, and a frame.
    static constexpr double kLongestReplyDelay = 1.1;
    size_t answered = 0;

    gfx::Image picture() {
        sg::Director::shared().drawScene(0);
        return context->readPixels();
    }

    sg::NodePtr screenRoot() const {
        auto s = shell();
        auto scene = s ? s->getCurrentScene() : nullptr;
        return scene ? scene->mV() : nullptr;
    }
    std::shared_ptr<KTLayerBase> topPopup() const {
        auto s = shell();
        return s ? s->getHighestZOrderPopup() : nullptr;
    }
    sg::NodePtr rootNamed(const std::string& root) const {
        auto s = shell();
        if (!s) return nullptr;
        if (root == "top") return s->top();
        if (root == "bottom") return s->bottom();
        if (root == "screen") return screenRoot();
        auto popup = topPopup();
        return popup ? popup->mV() : nullptr;
    }
    std::string currentClass() const {
        auto s = shell();
        auto scene = s ? s->getCurrentScene() : nullptr;
        return scene ? scene->className() : std::string();
    }

    void closeAllPopups() {
        if (!shell()) return;
        for (int guard = 0; guard < 20; ++guard) {
            auto popup = topPopup();
            if (!popup) break;
            shell()->closePopup(popup);
            settle();
            // One whose closing animation never ends is taken off as its end would.
            if (topPopup() == popup) shell()->basePopupClose(popup.get());
        }
        if (shell()->chatPopup()) {
            shell()->closeChatPopup();
            settle();
        }
        // A loading popup left behind by a request that was never answered.
        if (auto loading = shell()->loadingPopup()) {
            trace("a loading popup stays: " + std::string(loading->className()));
            shell()->closeLoadingPopupAnimated(loading);
            settle();
        }
    }

    // The highest popup closed as a player closes it: by its close button,
    // so that what opened it hears that it closed (the crate screen rolls in
    // its open roll popup until that popup says it closed). One that shows
    // none is left to the shell.
    void closeByItsButton(const std::shared_ptr<KTLayerBase>& popup) {
        if (!popup || topPopup() != popup) return;
        awaitPopupArmed();
        const std::string close = shownCloseButton(popup->mV(), "");
        if (close.empty() || topPopup() != popup || !click(Tap{"popup", {}, close})) return;
        // Its closing animation, then what the shell shows next (a popup queued behind it).
        until([&] { return topPopup() != popup; }, 2.0);
        settle();
    }

    // The popups that are not among those given, closed by their close
    // buttons, else as closeAllPopups() closes them.
    void closePopupsOpenedSince(const std::vector<std::shared_ptr<KTLayerBase>>& before) {
        for (int guard = 0; guard < 20 && shell(); ++guard) {
            auto popup = topPopup();
            if (!popup || std::find(before.begin(), before.end(), popup) != before.end()) break;
            closeByItsButton(popup);
            if (topPopup() != popup) continue;
            shell()->closePopup(popup);
            settle();
            if (topPopup() == popup) shell()->basePopupClose(popup.get());
        }
    }

    // The shown button a tap names, or null.
    std::shared_ptr<KTMovieClip> buttonOf(const Tap& tap) const {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(nodeNamed(rootNamed(tap.root), tap.name));
        if (!clip) clip = std::dynamic_pointer_cast<KTMovieClip>(nodeAt(rootNamed(tap.root), tap.indices));
        if (!clip || !shownInWorld(clip.get()) || !KTClipEvents::hasEventType(*clip, "ON_CLICK")) return nullptr;
        return clip;
    }

    // A tap as a finger makes it, through the touch hit-test (fingerTap). A
    // button no finger reaches gets its click as the touch machinery ends a
    // touch on it, so that the walk goes on; one that another part covers is a fault.
    bool click(const Tap& tap) {
        if (tap.root == "popup") awaitPopupArmed();
        // The button may come with a screen still on its way, or be a row
        // its table makes once its pane is scrolled to it.
        until([&] {
            if (!buttonOf(tap)) scrollOutTableRows(rootNamed(tap.root));
            return buttonOf(tap) != nullptr;
        }, 5.0);
        auto clip = buttonOf(tap);
        if (!clip) return false;
        const auto playingBefore = playingTimelines();
        if (!fingerTap(tap, clip)) xrtest::clickClip(clip);
        settle();
        playShowsOut(playingBefore);
        typeIntoOpenField(tap.name);
        return true;
    }

    // A popup that opens with a show of its own takes taps once the show is
    // over (a crate's reels spin and the prizes light up first): its close
    // button, where it shows one, is waited for as a player waits for it.
    // A popup that lays its rows in one after another (each at a mark of
    // the one before: a list of choices, whose CANCEL comes last) is looked
    // at once they all stand, as a player waits for them.
    void awaitPopupArmed() {
        auto popup = topPopup();
        if (!popup) return;
        const std::string close = shownCloseButton(popup->mV(), "");
        if (!close.empty())
            until([&] { return topPopup() != popup || buttonOf(Tap{"popup", {}, close}) != nullptr; }, kLongestPopupShow);
        const auto rowsToCome = [&] {
            if (auto pending = popup->callbacks().asDictionary())
                for (const Value& key : pending->allKeys())
                    if (popup->callbacks()[key.asText()].isDictionary()) return true;
            return false;
        };
        if (rowsToCome()) until([&] { return topPopup() != popup || !rowsToCome(); }, kLongestPopupShow);
    }
    // A crate's popup arms its buttons at the latest 15 s after a roll.
    static constexpr double kLongestPopupShow = 16.0;

    // ---- after a tap: the shows it started, the field it opened, the list it opened ----

    // The timelines shown and playing (clips of more than one frame), with
    // the frame each stands at.
    std::map<const KTMovieClip*, std::pair<std::weak_ptr<KTMovieClip>, int>> playingTimelines() const {
        std::map<const KTMovieClip*, std::pair<std::weak_ptr<KTMovieClip>, int>> out;
        std::function<void(const sg::NodePtr&)> visit = [&](const sg::NodePtr& node) {
            if (!node->isVisible()) return;
            if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(node); clip && clip->playing() && clip->frameCount() > 1)
                out[clip.get()] = {clip, clip->currentFrame()};
            for (const auto& child : node->children()) visit(child);
        };
        if (auto scene = KTSceneManager::currentScene()) visit(scene);
        return out;
    }

    // The shows a tap started play to their end, so that what their ends
    // call runs (a hit's mark taken off, a milestone's cleanup, a stack of
    // choices closing one by one): the clock moves on while a timeline that
    // was not playing before the tap still plays, until each has stopped,
    // gone, or come round to its start again (a loop), at most
    // kLongestShow seconds. Only the timelines and the run loop's timers
    // move meanwhile; the next frame draws where they stand.
    // `step`: the clock's step. A playhead that steps past a timeline's
    // last frame comes round without calling that frame's callbacks, so a
    // show whose end calls something is played a frame at a time.
    void playShowsOut(const std::map<const KTMovieClip*, std::pair<std::weak_ptr<KTMovieClip>, int>>& before,
                      double step = 0.25) {
        auto& director = sg::Director::shared();
        if (director.isPaused()) return;
        auto shows = playingTimelines();
        for (auto it = shows.begin(); it != shows.end();) {
            const auto was = before.find(it->first);
            it = was != before.end() && !was->second.first.expired() ? shows.erase(it) : std::next(it);
        }
        auto ended = [&](std::pair<std::weak_ptr<KTMovieClip>, int>& show) {
            auto clip = show.first.lock();
            if (!clip || !clip->parent() || !shownInWorld(clip.get()) || !clip->playing()) return true;
            const int frame = clip->currentFrame();
            const bool round = frame < show.second;
            show.second = frame;
            return round || frame >= clip->frameCount() - 1;
        };
        for (double t = 0; t < kLongestShow; t += step) {
            for (auto it = shows.begin(); it != shows.end();) it = ended(it->second) ? shows.erase(it) : std::next(it);
            if (shows.empty() && !countdownEndingWithin(kLongestShow - t)) break;
            director.scheduler().update(static_cast<float>(step));
            loop.advance(step);
        }
        if (!shows.empty()) trace("shows still playing after " + std::to_string(kLongestShow) + " s: " + std::to_string(shows.size()));
    }
    static constexpr double kLongestShow = 6.0;
    // One frame of the sample timelines (30 a second).
    static constexpr double kTimelineFrame = 1.0 / 30;

    // Whether a countdown shown in a label (a stagger's, a cooldown's) runs
    // out within so many seconds: the player sees it end, and what its end
    // calls runs, as at a show's end.
    static bool countdownEndingWithin(double seconds) {
        bool ending = false;
        std::function<void(const sg::NodePtr&)> visit = [&](const sg::NodePtr& node) {
            if (auto timer = std::dynamic_pointer_cast<KTTimer>(node); timer && timer->running()) {
                const double left = timer->duration() - (secondsSince1970() - timer->timestamp());
                if (left <= seconds) ending = true;
            }
            for (const auto& child : node->children())
                if (!ending) visit(child);
        };
        if (auto scene = KTSceneManager::currentScene()) visit(scene);
        return ending;
    }

    // What the walk types into a field a tap opened: a short text, with
    // letters beyond ASCII.
    static constexpr const char* kTypedText = "Zoë 東京";

    // The field the keyboard types into while it is up; null when it is down.
    static views::View* fieldTyping() {
        views::View* field = views::Window::main()->firstResponder();
        return field && field->takesTextInput() ? field : nullptr;
    }

    // A tap that brought the keyboard up: the player types a short text
    // through the host's keyboard and confirms it, with DONE on the entry
    // bar the client shows over the keyboard, clicked where it is drawn
    // through the host's input path, else (a field with no bar) with the
    // keyboard's own Done key. The keyboard is down then, so that neither
    // it nor the bar covers what the next tap aims at; one that stays up
    // is a fault, and the player puts it away to go on.
    void typeIntoOpenField(const std::string& where) {
        views::View* field = fieldTyping();
        if (!field) return;
        trace("type into the field " + where + " opened");
        // Key by key, as the host hands a keyboard's characters on; digits on a number pad.
        const auto* input = dynamic_cast<const views::TextInputView*>(field);
        const std::string text = input && input->keyboardType() == views::kKeyboardNumberPad ? "250" : kTypedText;
        for (size_t at = 0; at < text.size();) {
            size_t next = at + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
            app::deliverTextInput({app::TextInputEvent::Kind::Insert, text.substr(at, next - at)});
            at = next;
        }
        KTTextEntryView* bar = nullptr;
        for (views::View* v = field; v && !bar; v = v->superview()) bar = dynamic_cast<KTTextEntryView*>(v);
        views::View* done = bar ? doneButtonOf(*bar) : nullptr;
        if (done) {
            const views::Rect box = done->convertRectToView(done->bounds(), nullptr);
            xrtest::hostTapAt({box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2});
        } else {
            app::TextInputEvent confirm;
            confirm.kind = app::TextInputEvent::Kind::Return;
            app::deliverTextInput(confirm);
        }
        ++typed;
        settle();
        if (views::View* still = fieldTyping()) {
            fail("the keyboard stays up after DONE in the field " + where + " opened");
            still->resignFirstResponder();
            settle();
        }
    }
    size_t typed = 0;
    // The DONE button shown on an entry bar.
    static views::View* doneButtonOf(views::View& bar) {
        for (const auto& child : bar.subviews()) {
            if (child->isHidden()) continue;
            if (auto* button = dynamic_cast<views::Button*>(child.get())) {
                std::string title = button->title();
                std::transform(title.begin(), title.end(), title.begin(), [](unsigned char c) { return std::tolower(c); });
                if (title == "done") return button;
            }
            if (views::View* found = doneButtonOf(*child)) return found;
        }
        return nullptr;
    }

    // A list of choices a tap opened: the list popup (rows and DONE) or
    // the stack of choices (a choice and CANCEL).
    static bool isChoiceList(const std::shared_ptr<KTLayerBase>& popup) {
        return popup && (popup->isKindOf("XRSelectionListPopup") || popup->isKindOf("XRGenericMultiselectPopup"));
    }
    // A button that closes a list without a choice (its CANCEL).
    static bool cancelsTheList(KTMovieClip& button) {
        for (const auto& handler : KTClipEvents::eventHandlers(button, "ON_CLICK"))
            if (handler.find("Cancel") != std::string::npos) return true;
        return false;
    }
    // The player picks an option of the list, one it does not mark as
    // chosen, and confirms it by the list's DONE where it has one (a
    // choice of the stack is its own confirmation): the list must close.
    // The list met first is a place of its own, whose rows and DONE the
    // walk taps there; a list of the same class that another button opens
    // tells another screen what was chosen, so it is chosen from where it opens.
    void chooseFromList(const std::shared_ptr<KTLayerBase>& list, const std::string& where) {
        awaitPopupArmed();
        const std::string cls = list->className();
        std::optional<Tap> option, chosen, done;
        for (const auto& button : buttonsOf(list->mV())) {
            auto clip = std::dynamic_pointer_cast<KTMovieClip>(nodeAt(list->mV(), button.indices));
            if (!clip) continue;
            if (isCloseButton(button.name)) {
                done = Tap{"popup", button.indices, button.name};
                continue;
            }
            if (cancelsTheList(*clip)) continue;
            auto mark = clip->getChildByName("checkmark");
            auto& slot = mark && mark->isVisible() ? chosen : option;
            if (!slot) slot = Tap{"popup", button.indices, button.name};
        }
        // Where the list offers only what is chosen already, that is chosen again.
        if (!option) option = chosen;
        const std::string what = option ? option->name : std::string("nothing (it offers no option)");
        trace("choose " + what + " in " + cls + " opened by " + where);
        if (option) {
            click(*option);
            answerAlerts("choosing " + what + " in " + cls);
        } else {
            listsWithoutOptions.insert(rowless(where));
        }
        if (done && topPopup() == list) {
            click(*done);
            answerAlerts("confirming " + what + " in " + cls);
        }
        checkLog("choosing in " + cls + " opened by " + where);
        checkRequests("choosing in " + cls + " opened by " + where);
        if (topPopup() == list) fail(cls + " opened by " + where + " does not close when " + what + " is chosen");
        closeAllPopups();
    }
    std::set<std::string> listsChosenFrom, listsWithoutOptions;

    // The field of an input popup: the button that brings up the keyboard
    // for the popup's one text ("input_txt_wrapper"); none for another popup.
    std::optional<Tap> inputFieldOf(const std::shared_ptr<KTLayerBase>& popup) const {
        if (!popup || !popup->isKindOf("XRGenericInputPopup")) return std::nullopt;
        for (const auto& button : buttonsOf(popup->mV()))
            if (button.name.size() >= 17 && button.name.compare(button.name.size() - 17, 17, "input_txt_wrapper") == 0)
                return Tap{"popup", button.indices, button.name};
        return std::nullopt;
    }
    // An input popup of a class met before, opened by another button: it
    // tells that button's screen what was typed, so the player fills it in
    // from there (a tap on its field, a text typed, DONE), as the popup met
    // first is filled in on its own walk; then it is closed.
    void fillInput(const std::shared_ptr<KTLayerBase>& popup, const std::string& where) {
        awaitPopupArmed();
        const auto field = inputFieldOf(popup);
        if (!field) return;
        trace("fill in " + std::string(popup->className()) + " opened by " + where);
        const size_t before = typed;
        click(*field);
        answerAlerts("filling in " + std::string(popup->className()) + " opened by " + where);
        checkLog("filling in " + std::string(popup->className()) + " opened by " + where);
        checkRequests("filling in " + std::string(popup->className()) + " opened by " + where);
        if (typed > before) inputsFilled.insert(rowless(where));
        closeAllPopups();
    }
    std::set<std::string> inputsFilledFrom, inputsFilled;

    // The YES of a confirmation (a generic popup), if it shows one.
    std::optional<Tap> confirmationOf(const std::shared_ptr<KTLayerBase>& popup) const {
        if (!popup || !popup->isKindOf("XRGenericPopup")) return std::nullopt;
        for (const auto& button : buttonsOf(popup->mV()))
            if (button.name.size() >= 7 && button.name.compare(button.name.size() - 7, 7, "yes_btn") == 0)
                return Tap{"popup", button.indices, button.name};
        return std::nullopt;
    }
    // A confirmation met before that a button of confirmedTaps() asks for:
    // the player says YES where it opens, once for each button.
    void confirm(const std::shared_ptr<KTLayerBase>& popup, const std::string& where) {
        awaitPopupArmed();
        const auto yes = confirmationOf(popup);
        if (!yes) return;
        trace("confirm " + std::string(popup->className()) + " opened by " + where);
        click(*yes);
        answerAlerts("confirming " + std::string(popup->className()) + " opened by " + where);
        checkLog("confirming " + std::string(popup->className()) + " opened by " + where);
        checkRequests("confirming " + std::string(popup->className()) + " opened by " + where);
        closeAllPopups();
    }
    std::set<std::string> confirmedFrom;
    // ---- a finger on a button ----

    // A finger's tap on a button: at its centre; else at a point of it that
    // the hit-test gives it (a hit area off its centre, a row half under a
    // bar); else with the panes it lies in scrolled to bring it where a
    // finger reaches it. A drag control that takes no tap at its centre is
    // dragged once instead, and must move. False when no finger tapped it: a
    // part of its own takes presses, it lies outside the window (a fault), or
    // something covers it (a fault).
    // A button shown that takes no touches now (its own or a parent's off).
    static bool switchedOff(const std::shared_ptr<KTMovieClip>& clip) {
        return clip && !(clip->mouseEnabled() && KTClipEvents::parentMouseChildrenIsSet(clip.get()));
    }
    bool fingerTap(const Tap& tap, const std::shared_ptr<KTMovieClip>& clip) {
        const auto popup = tap.root == "popup" ? topPopup() : nullptr;
        const std::string where = rowless((popup ? popup->className() : currentClass()) + " " + tap.root + ":" + tap.name);
        // A screen may take touches off its parts for a while (an opening
        // pan): the player waits for them; one that stays off is not offered.
        auto touchable = [&] { return !switchedOff(clip); };
        if (!touchable() && !until(touchable, 6.0)) {
            fingerWays["switched off by their screen, not tapped"].insert(where);
            return false;
        }
        if (byHand()) return fingerTapByHand(clip, where);
        const auto touch = xrtest::touchClip(clip);
        if (touch.kind == xrtest::TouchOutcome::Tapped) {
            fingerPoint = xrtest::clipCentre(clip);
            return true;
        }
        if (touch.kind == xrtest::TouchOutcome::OwnPart) return false;
        const auto control = dragControlOf(clip);
        std::optional<sg::Point> point = pointTakingPress(clip);
        bool scrolled = false;
        if (!point && (point = scrollIntoReach(clip))) scrolled = true;
        if (control) {
            fingerWays["dragged rather than tapped (" + std::string(control->className()) + ")"].insert(where);
            dragOnce(control, point, where);
            return false;
        }
        if (point && xrtest::touchClipAt(clip, *point).kind == xrtest::TouchOutcome::Tapped) {
            fingerWays[scrolled ? "a finger tapped after scrolling their pane" : "a finger tapped off their centre"].insert(where);
            fingerPoint = *point;
            return true;
        }
        if (touch.kind == xrtest::TouchOutcome::OffScreen) {
            // Outside the window, where no scroll position or page of its
            // panes brings it: no finger ever presses it.
            bool inPane = false;
            for (sg::Node* node = clip->parent(); node && !inPane; node = node->parent())
                if (auto* pane = dynamic_cast<KTMovieClip*>(node)) inPane = pane->activeScrollView();
            if (covered.insert(where).second)
                fail("a finger cannot reach " + where + ": outside the window" +
                     (inPane ? " at every scroll position of its panes" : ""));
            return false;
        }
        // A clip whose tap does nothing by design: it swallows taps over what lies under it.
        if (KTClipEvents::hasEventSelector(*clip, "ON_CLICK", "doNothing")) {
            fingerWays["that swallow taps by design (doNothing), not tapped"].insert(where);
            return false;
        }
        const auto cover = xrtest::touchClip(clip).cover;
        std::string coverName = cover ? cover->getName() : std::string();
        if (const size_t address = coverName.find("_0x"); address != std::string::npos) coverName.resize(address);
        if (coverName.empty()) coverName = cover ? std::string("a part") : std::string("nothing that takes presses");
        if (covered.insert(where).second) {
            const sg::Rect box = worldBox(clip);
            trace("covered " + where + " (" + clip->className() + " at " + std::to_string(box.origin.x) + "," +
                  std::to_string(box.origin.y) + " " + std::to_string(box.size.width) + "x" +
                  std::to_string(box.size.height) + ") under " + coverName +
                  (cover ? std::string(" (") + cover->className() + " " + pathOf(cover.get()) + ")" : std::string()) +
                  (topPopup() ? std::string(" in ") + topPopup()->className() : std::string()));
            fail("a finger cannot reach " + where + ": under " + coverName);
        }
        return false;
    }
    // Every tap is a click at the window pixel where the button's text or
    // art is drawn, through the host's input path, and a button that
    // another button or nothing answers for where it is drawn fails the
    // walk. The hostile walk, which looks at no picture, taps through the
    // touch hit-test; XR_WALK_BY_HAND=0 has any walk tap so, =1 by hand.
    bool byHand() const {
        const char* v = std::getenv("XR_WALK_BY_HAND");
        if (v && std::string(v) == "0") return false;
        if (v && std::string(v) == "1") return true;
        return !hostile;
    }

    // A finger's tap on a button, as a player makes it with the mouse: a
    // click at the window pixel where the middle of what the button shows
    // is drawn (its text, else its art), through the host's input path. A
    // button that shows nothing where a finger reaches it (outside the
    // window, or scrolled out of its pane) is brought in by scrolling its
    // panes. The click lifts only over the button; over anything else the
    // touch is cancelled, and a button that another button or nothing
    // answers for is a fault, one line each. A drag control is dragged
    // once instead, and must move. False when no finger tapped it: a part
    // of its own takes presses, or the fault above.
    // `where`: the screen and button, as failures name them; fingerTap has
    // waited for the button to take touches.
    bool fingerTapByHand(const std::shared_ptr<KTMovieClip>& clip, const std::string& where) {
        auto attempt = tapAtDrawnCentre(clip);
        fingerPoint = attempt.point;
        if (attempt.tapped && attempt.offMiddle)
            fingerWays["a finger tapped off the middle of what they show (something else answers there)"].insert(where);
        if (attempt.tapped) return true;
        if (attempt.ownPart) return false;
        if (const auto control = dragControlOf(clip)) {
            fingerWays["dragged rather than tapped (" + std::string(control->className()) + ")"].insert(where);
            // Its panes scrolled to bring it where a finger reaches it, as a player would.
            const auto reached = handScrollIntoReach(clip, false);
            dragOnce(control, reached ? std::optional<sg::Point>(reached->point) : std::nullopt, where);
            return false;
        }
        // A clip whose tap does nothing by design: it swallows taps over what lies under it.
        if (KTClipEvents::hasEventSelector(*clip, "ON_CLICK", "doNothing")) {
            fingerWays["that swallow taps by design (doNothing), not tapped"].insert(where);
            return false;
        }
        if (auto scrolled = handScrollIntoReach(clip, true)) {
            fingerWays["a finger tapped after scrolling their pane"].insert(where);
            fingerPoint = scrolled->point;
            return true;
        }
        if (!covered.insert(where).second) return false;
        const std::string answered = attempt.pressed ? pathOf(attempt.pressed.get()) : std::string("nothing");
        const std::string point = std::to_string(static_cast<int>(attempt.point.x)) + "," +
                                  std::to_string(static_cast<int>(attempt.point.y)) +
                                  (attempt.drawn ? "" : " (its bounds' middle: nothing of it shows)");
        if (attempt.window.first < 0)
            fail("a finger cannot tap " + where + ": at " + point + ", outside the window");
        else
            fail("a finger cannot tap " + where + ": at " + point + " (window pixel " + std::to_string(attempt.window.first) +
                 "," + std::to_string(attempt.window.second) + ") " + answered + " answers");
        return false;
    }
    // Where the last finger tap went down.
    sg::Point fingerPoint;

    struct FingerAttempt {
        bool drawn = false;     // something of the button shows
        bool reached = false;   // the touch pressed the button
        bool tapped = false;    // the click reached the button and was made
        bool ownPart = false;   // a part of the button with presses of its own took it
        bool offMiddle = false; // the middle of what shows answered for something else; another point of it did not
        sg::Point point;        // the world point clicked
        std::pair<int, int> window{-1, -1};
        std::shared_ptr<KTMovieClip> pressed;
    };
    // One click where a player aims at the button: at the middle of what it
    // shows (its text, else its art), or of the part of its bounds inside
    // the window when the picture shows nothing of it (a hit area drawn by
    // nothing). Where only a part of it shows (the window's edge cuts it)
    // or nothing of it does, and something else answers at that middle, a
    // player's finger finds another point of that part where the button
    // answers; none there, and the click goes to the middle all the same.
    // Without `lift` the touch is cancelled whatever it pressed: it only
    // finds out what a finger there reaches.
    FingerAttempt tapAtDrawnCentre(const std::shared_ptr<KTMovieClip>& clip, bool lift = true) {
        FingerAttempt out;
        const auto shown = xrtest::drawnBoxOfButton(*context, clip);
        out.drawn = shown.has_value();
        const sg::Rect bounds = worldBox(clip);
        const sg::Rect whole = shown ? *shown : bounds;
        out.point = xrtest::centreOf(whole);
        const auto aim = insideWindow(whole);
        if (!aim) return out;
        out.point = xrtest::centreOf(*aim);
        const auto inWindow = insideWindow(bounds);
        const bool partShown = !shown || !inWindow || inWindow->size.width < bounds.size.width ||
                               inWindow->size.height < bounds.size.height;
        if (partShown && xrtest::pressAt(out.point) != clip)
            for (const sg::Point p : gridOf(*aim))
                if (xrtest::pressAt(p) == clip) {
                    out.point = p;
                    out.offMiddle = true;
                    break;
                }
        xrtest::WindowFinger finger;
        const auto tap =
            finger.tapWorld(out.point, [&](const std::shared_ptr<KTMovieClip>& pressed) { return lift && pressed == clip; });
        out.window = {tap.x, tap.y};
        out.pressed = tap.pressed;
        out.reached = tap.pressed == clip;
        out.tapped = tap.lifted;
        for (const sg::Node* n = tap.pressed.get(); n && !out.reached; n = n->parent())
            if (n == clip.get()) out.ownPart = true;
        return out;
    }
    // The part of a world box inside the window; none when none is.
    static std::optional<sg::Rect> insideWindow(const sg::Rect& box) {
        const sg::Size window = sg::Director::shared().winSize();
        const float x0 = std::max(0.0f, box.origin.x), y0 = std::max(0.0f, box.origin.y);
        const float x1 = std::min(window.width, box.origin.x + box.size.width);
        const float y1 = std::min(window.height, box.origin.y + box.size.height);
        if (x1 <= x0 || y1 <= y0) return std::nullopt;
        return sg::Rect(x0, y0, x1 - x0, y1 - y0);
    }

    // The points of a clip's box inside the window, in a grid.
    static std::vector<sg::Point> pointsOf(const std::shared_ptr<KTMovieClip>& clip) {
        const sg::Size window = sg::Director::shared().winSize();
        const sg::Rect box = worldBox(clip);
        const float x0 = std::max(0.0f, box.origin.x), y0 = std::max(0.0f, box.origin.y);
        const float x1 = std::min(window.width - 1, box.origin.x + box.size.width);
        const float y1 = std::min(window.height - 1, box.origin.y + box.size.height);
        if (x1 <= x0 || y1 <= y0) return {};
        return gridOf(sg::Rect(x0, y0, x1 - x0, y1 - y0));
    }
    // Points spread over a world box, in a grid.
    static std::vector<sg::Point> gridOf(const sg::Rect& box) {
        constexpr int kGrid = 9;
        std::vector<sg::Point> out;
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j)
                out.push_back({box.origin.x + box.size.width * (i + 0.5f) / kGrid,
                               box.origin.y + box.size.height * (j + 0.5f) / kGrid});
        return out;
    }

    // A point of the window where the hit-test gives the clip a finger's press.
    static std::optional<sg::Point> pointTakingPress(const std::shared_ptr<KTMovieClip>& clip) {
        for (const sg::Point p : pointsOf(clip))
            if (xrtest::pressAt(p) == clip) return p;
        return std::nullopt;
    }

    // As scrollIntoReach, for the finger that taps by hand: the touch at the
    // middle of what the button shows must reach it (a tap with `tap`).
    std::optional<FingerAttempt> handScrollIntoReach(const std::shared_ptr<KTMovieClip>& clip, bool tap) {
        return scrollUntil(clip, [&]() -> std::optional<FingerAttempt> {
            if (auto attempt = tapAtDrawnCentre(clip, tap); attempt.reached) return attempt;
            return std::nullopt;
        });
    }
    // Scrolls the panes the clip lies in, the nearest first, through their
    // range until a finger reaches it, and answers where; a pane where it is
    // not reached goes back to where it stood. A pager scrolls only within
    // its page: it is turned page by page, where a swipe leaves it.
    static std::optional<sg::Point> scrollIntoReach(const std::shared_ptr<KTMovieClip>& clip) {
        return scrollUntil(clip, [&] { return pointTakingPress(clip); });
    }
    // Scrolls as above until `reached` answers something, with the clip shown.
    template <class Reached>
    static auto scrollUntil(const std::shared_ptr<KTMovieClip>& clip, Reached reached) -> decltype(reached()) {
        for (sg::Node* node = clip->parent(); node; node = node->parent()) {
            auto* pane = dynamic_cast<KTMovieClip*>(node);
            if (!pane || !pane->activeScrollView()) continue;
            const sg::Point start = pane->scrollPosition();
            for (const sg::Point p : scrollStops(*pane)) {
                pane->setScrollPosition(p);
                sg::Director::shared().drawScene(0);
                if (!shownInWorld(clip.get())) continue;
                if (auto found = reached()) return found;
            }
            pane->setScrollPosition(start);
            sg::Director::shared().drawScene(0);
        }
        return std::nullopt;
    }
    // A table makes its rows as its pane brings them into view: one that
    // lists entries but has made no row yet (the heroes' grid lies below the
    // chairs until the player scrolls down to it) has its pane scrolled
    // through, as a player scrolls down to the rows and back, so that they
    // stand to be tapped.
    static void scrollOutTableRows(const sg::NodePtr& node) {
        if (!node || !node->isVisible()) return;
        if (auto table = std::dynamic_pointer_cast<KTTableView>(node)) {
            auto d = table->tableViewDelegate();
            bool rows = false;
            for (const auto& name : table->subclipNames()) rows = rows || name.starts_with(KTTableView::kPlankPrefix);
            if (d && !rows && d->KTTableViewNumberOfElements(table.get()) > 0)
                for (sg::Node* n = table->parent(); n; n = n->parent()) {
                    auto* pane = dynamic_cast<KTMovieClip*>(n);
                    if (!pane || !pane->activeScrollView()) continue;
                    const sg::Point start = pane->scrollPosition();
                    for (const sg::Point p : scrollStops(*pane)) pane->setScrollPosition(p);
                    pane->setScrollPosition(start);
                    sg::Director::shared().drawScene(0);
                    break;
                }
        }
        for (const auto& child : node->children()) scrollOutTableRows(child);
    }
    // Where a finger leaves a pane: each page of a pager, else steps through
    // its range along each way it scrolls.
    static std::vector<sg::Point> scrollStops(const KTMovieClip& pane) {
        const sg::Point start = pane.scrollPosition();
        std::vector<sg::Point> stops;
        if (const auto* pager = dynamic_cast<const KTSegmentedScroller*>(&pane); pager && pager->segments > 0) {
            for (unsigned k = 0; k < pager->segments; ++k) stops.push_back({pager->segmentBase(static_cast<int>(k)), start.y});
            return stops;
        }
        const auto range = KTScrollPane::boundsOf(pane);
        // At least 16 stops, and none further apart than half the window,
        // so that no row passes from below the window to above it between two.
        const sg::Size window = sg::Director::shared().winSize();
        const float longest = std::max(std::fabs(range.top - range.bottom), std::fabs(range.right - range.left));
        const int kSteps = std::max(16, static_cast<int>(std::ceil(longest / std::max(1.0f, window.height / 2))));
        for (int i = 0; i <= kSteps; ++i) {
            const float t = static_cast<float>(i) / kSteps;
            if (pane.useScrollY()) stops.push_back({start.x, range.bottom + (range.top - range.bottom) * t});
            if (pane.useScrollX()) stops.push_back({range.left + (range.right - range.left) * t, start.y});
        }
        return stops;
    }

    // Drags a control from a point of it (where it takes a press, else the
    // middle of what shows of it) across to its far side, sideways and then
    // up or down, and checks that the picture changes: the control moved.
    void dragOnce(const std::shared_ptr<KTMovieClip>& control, std::optional<sg::Point> from, const std::string& where) {
        const auto points = pointsOf(control);
        const sg::Point middle = points.empty() ? xrtest::clipCentre(control) : points[points.size() / 2];
        const sg::Size window = sg::Director::shared().winSize();
        if (middle.x < 0 || middle.y < 0 || middle.x >= window.width || middle.y >= window.height) {
            fail("the drag control " + where + " lies outside the window");
            return;
        }
        const sg::Point start = from.value_or(middle);
        const sg::Rect box = worldBox(control);
        const float across = std::max(24.0f, box.size.width / 2), down = std::max(24.0f, box.size.height / 2);
        const sg::Point sideways{start.x < middle.x ? across : -across, 0};
        const sg::Point upOrDown{0, start.y < middle.y ? down : -down};
        const gfx::Image before = picture();
        for (const sg::Point way : {sideways, upOrDown}) {
            constexpr int kMoves = 8;
            TouchScript finger;
            finger.down({{1, start.x, start.y}});
            frames(0.1);
            for (int i = 1; i <= kMoves; ++i) {
                finger.move({{1, start.x + way.x * i / kMoves, start.y + way.y * i / kMoves}});
                frames(1.0 / 15);
            }
            finger.up({1});
            settle();
            if (differingPixels(before, picture()) >= 40) return;
        }
        fail("the drag control " + where + " does not move when dragged");
    }

    // ---- the mini chat's preview ----

    // A finger on the mini chat's handle drags it `by` points up, a point a
    // frame, and lets go: where the panel's contents stand once they settle.
    float dragMiniChatHandle(const std::shared_ptr<XRMiniChatPanel>& panel, int by) {
        const auto handle = panel ? panel->part("chat_handle") : nullptr;
        if (!handle) {
            fail("the mini chat shows no handle");
            return -1;
        }
        const sg::Point start = xrtest::centreOf(worldBox(handle));
        TouchScript finger;
        finger.down({{1, start.x, start.y}});
        frames(0.1);
        for (int i = 1; i <= by; ++i) {
            finger.move({{1, start.x, start.y + static_cast<float>(i)}});
            frames(1.0 / 15);
        }
        finger.up({1});
        settle();
        trace("the mini chat dragged by " + std::to_string(by) + " stands at " + std::to_string(panel->contentsY()));
        return panel->contentsY();
    }

    // The shown mini chat panels (the bottom bar's, a screen's own) whose preview stands closed.
    std::vector<std::shared_ptr<XRMiniChatPanel>> closedChatPreviews() const {
        std::vector<std::shared_ptr<XRMiniChatPanel>> out;
        std::function<void(const sg::NodePtr&)> visit = [&](const sg::NodePtr& node) {
            if (!node->isVisible()) return;
            if (auto panel = std::dynamic_pointer_cast<XRMiniChatPanel>(node); panel && panel->contentsY() <= 0)
                out.push_back(panel);
            for (const auto& child : node->children()) visit(child);
        };
        for (const char* root : {"bottom", "screen"})
            if (auto node = rootNamed(root)) visit(node);
        return out;
    }

    // A tap on the mini chat opens its preview over the foot of the screen,
    // and it stays open from screen to screen: the player closes it again
    // with a tap on the tab whose section it shows (a tap on the other tab
    // switches sections), which must close it. True when a preview opened.
    bool closeChatPreviewsOpenedSince(const std::vector<std::shared_ptr<XRMiniChatPanel>>& closed, const std::string& where) {
        bool opened = false;
        for (const auto& panel : closed) {
            if (panel->contentsY() <= 0 || !shownInWorld(panel.get())) continue;
            opened = true;
            trace("tap on " + where + " opens the chat preview");
            const auto secondary = panel->part("plank_attach_secondary");
            const bool onSecondary = secondary && secondary->isVisible();
            const auto tab = panel->part(onSecondary ? "chat_handle_secondary" : "chat_handle");
            std::optional<sg::Point> onTab;
            if (tab)
                for (const sg::Point p : pointsOf(tab))
                    if (xrtest::pressAt(p) == panel) {
                        onTab = p;
                        break;
                    }
            if (!onTab) {
                fail("the chat preview opened by " + where + " has no tab a finger reaches to close it");
                continue;
            }
            xrtest::touchClipAt(panel, *onTab);
            settle();
            if (panel->contentsY() > 0) fail("the chat preview opened by " + where + " does not close by a tap on its tab");
            checkLog("closing the chat preview");
        }
        return opened;
    }

    // Follows a route from a clean state: no popup, the route's screen asked for, its taps.
    bool follow(const Route& route) {
        if (!shell()) return false;
        closeAllPopups();
        const size_t before = requestCount();
        const auto scene = shell()->getCurrentScene();
        shell()->getSceneInformationWithParams(Value(route.identifier), Value());
        until([&] { return requestCount() > before || shell()->getCurrentScene() != scene; }, 15.0);
        settle();
        answerAlerts("asking for " + route.identifier);
        return replay(route.taps, route.identifier);
    }
    // Taps made again on the way to a place: those that left it as it was close what they opened.
    bool replay(const std::vector<Tap>& taps, const std::string& to) {
        for (const auto& tap : taps) {
            if (!shell()) return false;
            const auto popupsBefore = shell()->popupList();
            const bool switchBack = switchesTheWholeGame(buttonOf(tap));
            const bool twice = offline && choosesThenDoes(buttonOf(tap));
            if (!click(tap)) {
                trace("no button " + tap.root + ":" + tap.name + " on " + currentClass());
                return false;
            }
            if ((switchBack || twice) && shell()) click(tap);
            answerAlerts("the tap on " + tap.name + " on the way to " + to);
            if (tap.closeAfter) closePopupsOpenedSince(popupsBefore);
        }
        return shell() != nullptr;
    }

    // An alert over the game: the player reads it and answers its first
    // button. True when one was up. On the hostile walk, an alert is a fault
    // unless it is the server's own error: its words come from a reply, or
    // it says a reply could not be read after the rewrite took out an entry
    // its parser needs (the log names the entry missing).
    bool answerAlerts(const std::string& where) {
        bool alerted = false;
        for (int guard = 0; guard < 5; ++guard) {
            const auto front = app::AlertCenter::shared().frontAlert();
            if (!front) break;
            const std::string alert = front->title() + " | " + front->message();
            trace("alert after " + where + ": " + alert);
            alerts.push_back(where + ": " + alert);
            if (hostile && !serversOwnError(front->message()))
                hostileFaults.push_back("an alert after " + where + ": " + alert);
            app::AlertCenter::shared().answer(0);
            settle();
            alerted = true;
        }
        return alerted;
    }
    bool serversOwnError(const std::string& message) {
        if (!message.empty() && hostileScript.texts.count(message)) return true;
        std::lock_guard lock(logMutex);
        const bool unreadable = message == "Error getting data" && neededEntryDropped;
        neededEntryDropped = false;
        return unreadable;
    }
    bool reach(const Place& place) {
        if (!follow(place.route)) {
            trace("the route to " + place.cls + " breaks");
            return false;
        }
        // A request's loading popup still up: its answer first.
        until([&] { return !topPopup() || !topPopup()->isKindOf("XRLoadingPopup"); }, 10.0);
        auto popup = topPopup();
        if (place.popup) {
            if (popup && popup->className() == place.cls && popupModeOf(popup, shell()->getCurrentScene()) == place.mode) {
                awaitPopupArmed();
                return true;
            }
        } else if (currentClass() == place.cls && modeOf(shell()->getCurrentScene()) == place.mode) {
            // What opens over a screen as it arrives was met on the way here.
            closeAllPopups();
            return true;
        }
        trace("the route to " + place.cls + " shows " + (popup ? popup->className() : currentClass()));
        return false;
    }

    // ---- what each place must be ----

    void fail(const std::string& what) {
        trace("FAULT " + what);
        failures.push_back(what);
    }
    // With XR_WALK_TRACE set, each step as it is taken.
    static bool tracing() {
        static const bool on = std::getenv("XR_WALK_TRACE") != nullptr;
        return on;
    }
    static void trace(const std::string& line) {
        HangWatch::step(line);
        if (!tracing()) return;
        std::fprintf(stderr, "[%7.1f s] %s\n", static_cast<double>(std::clock()) / CLOCKS_PER_SEC, line.c_str());
    }

    void checkLog(const std::string& where) {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(logMutex);
            lines.swap(logged);
        }
        // Replies the hostile walk rewrote are logged as the client finds them wrong.
        if (hostile) return;
        for (const auto& line : lines) fail("log after " + where + ": " + line);
    }

    void checkRequests(const std::string& where) {
        if (offline) return;
        const auto unscripted = server->unscripted();
        for (size_t i = unscriptedSeen; i < unscripted.size(); ++i)
            fail("request with no envelope after " + where + ": " + unscripted[i]);
        unscriptedSeen = unscripted.size();
    }

    // The checks of a place met for the first time, its picture kept.
    void record(const Place& place, const sg::NodePtr& root) {
        trace("reached " + place.cls + (place.popup ? " (popup)" : ""));
        Reached r{place.key(), place.popup, place.asked ? "asked for " + place.route.identifier : place.route.describe(), {}};
        // The hostile walk looks for crashes, hangs and alerts: not at pictures.
        if (hostile) {
            reached.push_back(std::move(r));
            return;
        }
        r.picture = picture();
        if (root) {
            // Draws something: the picture differs without it.
            root->setVisible(false);
            const gfx::Image without = picture();
            root->setVisible(true);
            if (differingPixels(r.picture, without) < 40) fail(place.cls + " draws nothing");
            std::vector<std::pair<std::string, std::string>> texts;
            collectTexts(root, "", texts);
            for (const auto& [name, text] : texts) {
                if (text.find("(null)") != std::string::npos) fail(place.cls + " shows \"" + text + "\" at " + name);
                if (looksLikeKey(text)) fail(place.cls + " shows the key \"" + text + "\" at " + name);
            }
            for (const auto& [name, text] : colourMarkupShown(root))
                fail(place.cls + " shows colour markup as text \"" + text + "\" at " + name);
            std::vector<Overlap> overlaps;
            collectOverlaps(root, "", overlaps);
            for (const auto& overlap : overlaps) {
                const std::string key = place.cls + ": " + overlap.pair;
                if (!overlapsSeen.insert(rowless(key)).second) continue;
                fail("overlap in " + key + (overlap.atOnePoint ? " (drawn at one point)" : ""));
            }
            // A screen lies under the shell's bars. One whose pane scrolls
            // brings what passes under them into view; one that stands still
            // keeps its texts and buttons clear of theirs.
            if (!place.popup) {
                auto screen = std::dynamic_pointer_cast<XRLayerBase>(shell() ? shell()->getCurrentScene() : nullptr);
                if (screen && screen->mV() == root && !screen->persistentScrollEnabled()) checkUnderBars(place.cls, root);
            }
        } else {
            fail(place.cls + " has no layout");
        }
        reached.push_back(std::move(r));
    }

    // A screen's text or button that one of the bars' parts covers for the most part.
    void checkUnderBars(const std::string& cls, const sg::NodePtr& root) {
        std::vector<Shown> bars, parts;
        for (const char* bar : {"top", "bottom"})
            if (auto node = rootNamed(bar); node && shownInWorld(node.get())) collectShown(node, bar, true, bars);
        collectShown(root, "", false, parts);
        for (const auto& part : parts)
            for (const auto& cover : bars) {
                if (overlapArea(part.box, cover.box) <= 0.5 * area(part.box)) continue;
                const std::string key = cls + ": " + part.name + " under " + cover.name;
                if (overlapsSeen.insert(rowless(key)).second) fail("under the shell's bars in " + key);
                break;
            }
    }

    bool seen(const std::string& cls) const { return known.count(cls) > 0; }

    // Whether the game stands where the place leaves it: its screen, its popup on top.
    struct Standing {
        std::shared_ptr<KTLayerBase> scene, popup;
        bool operator==(const Standing&) const = default;
    };
    Standing standing() const {
        auto s = shell();
        return s ? Standing{s->getCurrentScene(), topPopup()} : Standing{};
    }

    // The buttons a player taps on a place, with the root each lies under:
    // its own, and on a screen the sub-navigation it puts into the shell's
    // bars (what the bars do not show on the home screen).
    std::vector<std::pair<std::string, Button>> placeButtons(const Place& place) const {
        std::vector<std::pair<std::string, Button>> out;
        const std::string rootName = place.popup ? "popup" : "screen";
        scrollOutTableRows(rootNamed(rootName));
        for (auto& button : buttonsOf(rootNamed(rootName))) out.emplace_back(rootName, button);
        if (place.popup) return out;
        for (const char* bar : {"top", "bottom"})
            for (auto& button : buttonsOf(rootNamed(bar)))
                if (!homeBarButtons.count(std::string(bar) + ":" + button.name)) out.emplace_back(bar, button);
        return out;
    }

    // What a tap on a button does, as far as the walk tells rows apart: a
    // row of a list (a name with a number) stands for the rows of its name
    // whose taps run the same handlers; a row that runs others (a locked row,
    // a row of another kind) is a kind of its own. Any other button is its own kind.
    std::string rowKind(const std::string& root, const Button& button) const {
        const std::string kind = root + ":" + rowless(button.name);
        if (kind == root + ":" + button.name) return kind;
        return kind + handlersOf(root, button) + buildingOf(root, button);
    }
    // A row of a list whose item is being built shows its countdown and
    // opens the item's building view: a kind of its own beside the rows of
    // items for sale or to make.
    std::string buildingOf(const std::string& root, const Button& button) const {
        const auto clicked = nodeAt(rootNamed(root), button.indices);
        for (sg::Node* node = clicked.get(); node; node = node->parent()) {
            auto* clip = dynamic_cast<KTMovieClip*>(node);
            if (const auto progress = clip ? clip->getChildByName("building_progress") : nullptr)
                return shownInWorld(progress.get()) ? " building" : "";
            if (dynamic_cast<XRPurchaseItemPlank*>(node)) break;
        }
        return "";
    }
    // The handlers a tap on the button runs, each after a space.
    std::string handlersOf(const std::string& root, const Button& button) const {
        return handlersOf(std::dynamic_pointer_cast<KTMovieClip>(nodeAt(rootNamed(root), button.indices)));
    }
    // The same of a clip, and the setting it changes where it is a settings row.
    std::string handlersOf(const std::shared_ptr<KTMovieClip>& clip) const {
        std::string handlers;
        if (!clip) return handlers;
        for (const auto& handler : KTClipEvents::eventHandlers(*clip, "ON_CLICK")) handlers += " " + handler;
        if (const std::string setting = settingOfRow(clip.get()); !setting.empty()) handlers += " setting " + setting;
        return handlers;
    }

    // Where the text typed into a chat's input goes: the chat popup's one
    // input sends to the tab shown (the world, the alliance, a room, a
    // player), so the input of each tab is a button of its own. Empty for
    // any other button.
    std::string chatInputSendsTo(const std::string& name) const {
        auto chat = std::dynamic_pointer_cast<XRChatPopup>(topPopup());
        if (!chat || !(name == "input_wrapper" || name.ends_with("|input_wrapper"))) return {};
        return " sends " + chat->activeAction();
    }

    // The setting a row of the settings popup changes. Every toggle there
    // runs one handler and every slider another, but each row sets what its
    // "settingId" names: a row of another setting is a kind of its own.
    std::string settingOfRow(const sg::Node* node) const {
        auto popup = std::dynamic_pointer_cast<XRSettingsPopup>(topPopup());
        if (!popup) return {};
        for (; node; node = node->parent())
            if (auto row = dynamic_cast<const XRSettingsPlank*>(node))
                return popup->plankParams(row).objectForKey("settingId").stringValue();
        return {};
    }

    // A button by its name and the handlers its tap runs: a tab may show
    // other buttons under the names the place showed before (the chat's
    // MESSAGE tab, whose rows open a conversation where the WORLD tab's
    // rows open a profile), and those are tapped too.
    std::string tapKind(const std::string& root, const std::string& name, const std::shared_ptr<KTMovieClip>& clip) const {
        return root + ":" + name + handlersOf(clip) + chatInputSendsTo(name);
    }
    std::string tapKind(const std::string& root, const Button& button) const {
        return tapKind(root, button.name, std::dynamic_pointer_cast<KTMovieClip>(nodeAt(rootNamed(root), button.indices)));
    }

    static bool startsWith(const std::vector<Tap>& taps, const std::vector<Tap>& first) {
        if (first.size() > taps.size()) return false;
        for (size_t i = 0; i < first.size(); ++i)
            if (taps[i].root != first[i].root || taps[i].name != first[i].name) return false;
        return true;
    }

    // Taps each button of the place in turn, every row of a list among them,
    // from the place as its route leaves it. A tap that leaves the place as
    // it was (a tab, a toggle, a page of a list) may show buttons it did not
    // show: they are tapped too, after the taps that showed them.
    void explore(const Place& place) {
        struct Queued {
            Tap tap;
            std::vector<Tap> after;  // the taps since the place was reached that showed it
            std::string kind;        // its name, handlers, setting and where typing goes (tapKind())
        };
        std::vector<Queued> queue;
        std::set<std::string> queued, rowKinds;
        auto scan = [&](const std::vector<Tap>& after) {
            for (const auto& [root, button] : placeButtons(place)) {
                // A button is known by its name and what its tap runs: a
                // tab may show another button under the name of one it took
                // away (a room's row where a chat line's stood).
                const std::string kind = tapKind(root, button);
                if (!queued.insert(kind).second) continue;
                if (!rowKinds.insert(rowKind(root, button) + chatInputSendsTo(button.name)).second) continue;
                queue.push_back({Tap{root, button.indices, button.name}, after, kind});
            }
        };
        scan({});
        Standing start = standing();
        // The taps made here since the place was last reached: what the next
        // tap meets depends on them (a tab chosen, a list paged), so the way
        // to what it opens goes through them.
        std::vector<Tap> since;
        for (size_t i = 0; i < queue.size(); ++i) {
            Tap tap = queue[i].tap;
            const std::vector<Tap> after = queue[i].after;
            if (endsTheSession(tap.name)) {
                lastTaps.push_back({place, tap});
                continue;
            }
            // A tap since that showed it (a tab) may have taken the button
            // away (another tab chosen since), or shown another under its
            // name: the way is taken again.
            // A button no longer under its name is gone too, though another
            // stands at its place in the tree (a tab's rows where the rows of
            // the tab it showed stood).
            const bool goneSince =
                since.size() > after.size() &&
                (tapKind(tap.root, tap.name, buttonOf(tap)) != queue[i].kind || !nodeNamed(rootNamed(tap.root), tap.name));
            // A tap since may have switched it off while it shows (a details
            // panel that takes the map's touches until it is left): the way
            // is taken again, where a player meets it on.
            const bool offSince = since.size() > after.size() && switchedOff(buttonOf(tap));
            if (standing() != start || !startsWith(since, after) || goneSince || offSince) {
                if (!reach(place)) {
                    fail("could not reach " + place.key() + " again by " + place.route.describe());
                    return;
                }
                start = standing();
                since.clear();
                if (!replay(after, place.key())) {
                    skipped.push_back(place.key() + " " + tap.name + " (the taps that showed it show it no more)");
                    continue;
                }
                since = after;
            }
            if (tapAndSee(place, tap, since) && standing() == start) {
                tap.closeAfter = true;
                since.push_back(tap);
                scan(since);
            }
        }
        if (place.popup) playPopupShowOut(place);
    }

    // A popup still up once its buttons are tapped: its own show plays to
    // its end, as a player who waits sees it, so that what the end calls
    // runs (a notice that closes itself at its last frame), as after a tap.
    // It plays a timeline frame at a time: the walk draws 15 frames a
    // second, two frames of a timeline each, and a show of an even number
    // of frames (the level-up's 40, the mastered mission's 90) steps from
    // its second last frame round to its start, past the last one.
    void playPopupShowOut(const Place& place) {
        auto popup = topPopup();
        if (!popup || popup->className() != place.cls) return;
        auto elsewhere = playingTimelines();
        for (auto it = elsewhere.begin(); it != elsewhere.end();) {
            bool inPopup = false;
            for (const sg::Node* n = it->first; n && !inPopup; n = n->parent()) inPopup = n == popup.get();
            it = inPopup ? elsewhere.erase(it) : std::next(it);
        }
        playShowsOut(elsewhere, kTimelineFrame);
        settle();
        answerAlerts("the end of " + place.cls + "'s show");
        checkLog("the end of " + place.cls + "'s show");
        checkRequests("the end of " + place.cls + "'s show");
    }

    // Buttons that end the session: tapped once everything else is done.
    static bool endsTheSession(const std::string& name) { return name == "log_out"; }

    // One tap, and what it did; false when the button was gone by then.
    bool tapAndSee(const Place& place, const Tap& tap, const std::vector<Tap>& since = {}) {
        // A screen's sub-navigation lies in the shell's bars: named with its bar.
        const bool inBar = (tap.root == "top" || tap.root == "bottom") && place.cls.rfind("the ", 0) != 0;
        const std::string where = place.key() + " " + (inBar ? tap.root + ":" : std::string()) + tap.name;
        auto s = shell();
        const auto sceneBefore = s->getCurrentScene();
        const auto popupsBefore = s->popupList();
        const auto popupBefore = topPopup();
        const size_t requestsBefore = requestCount();
        const auto previewsBefore = closedChatPreviews();
        trace("tap " + where);
        const bool switchBack = switchesTheWholeGame(buttonOf(tap));
        const bool twice = offline && choosesThenDoes(buttonOf(tap));
        // Rows of one list that run other handlers (a settings row that
        // posts news, one that sets the description) each tell their own
        // handler what is typed into the input popup they open.
        const std::string inputFrom = rowless(where) + handlersOf(buttonOf(tap));
        const bool confirms = confirmedTap(buttonOf(tap));
        if (!click(tap)) {
            skipped.push_back(where);
            return false;
        }
        if (switchBack && shell()) {
            trace("tap " + where + " again: it switches the whole game");
            click(tap);
        }
        if (twice && shell()) {
            trace("tap " + where + " again: the first tap chose it");
            click(tap);
        }
        if (!shell()) {
            auto scene = KTSceneManager::currentScene();
            fail("tap on " + where + " leaves the shell" + (scene ? std::string(" for ") + scene->className() : ""));
            return true;
        }
        ++taps;
        const bool alerted = answerAlerts(where);
        checkLog("tap on " + where);
        checkRequests("tap on " + where);
        Route route = place.route;
        route.taps.insert(route.taps.end(), since.begin(), since.end());
        route.taps.push_back(tap);
        bool outcome = alerted || requestCount() > requestsBefore;
        if (closeChatPreviewsOpenedSince(previewsBefore, where)) outcome = true;
        // A popup opened over what was there.
        auto popup = topPopup();
        // A loading popup stands for its request, which is checked above.
        if (popup && popup->isKindOf("XRLoadingPopup")) popup = popupBefore;
        if (popup && popup != popupBefore &&
            std::find(popupsBefore.begin(), popupsBefore.end(), popup) == popupsBefore.end()) {
            outcome = true;
            const std::string cls = popup->className();
            const Place found{cls, true, route, false, popupModeOf(popup, shell()->getCurrentScene())};
            const bool first = !seen(found.key());
            if (first) {
                known.insert(found.key());
                record(found, popup->mV());
                pending.push_back(found);
            }
            // A list of choices another button opens: chosen from there.
            if (!first && isChoiceList(popup) && listsChosenFrom.insert(rowless(where)).second)
                chooseFromList(popup, where);
            // An input popup another button opens: filled in from there.
            else if (!first && inputFieldOf(popup) && inputsFilledFrom.insert(inputFrom).second)
                fillInput(popup, where);
            // A confirmation another button asks for: answered YES from there.
            else if (!first && confirms && confirmationOf(popup) && confirmedFrom.insert(rowless(where)).second)
                confirm(popup, where);
            // Whether it closes is checked once for each class.
            else if (closeChecked.insert(cls).second) {
                checkCloses(cls, where);
            } else {
                closeByItsButton(popup);
                closeAllPopups();
            }
        } else if (place.popup && popupBefore && popup != popupBefore) {
            outcome = true;  // the popup closed (or gave way)
            walkTheScreensNewMode(sceneBefore, route);
        }
        auto scene = shell()->getCurrentScene();
        if (scene && scene != sceneBefore) {
            outcome = true;
            Place found{scene->className(), false, route, false, modeOf(scene)};
            if (!seen(found.key())) {
                closeAllPopups();
                known.insert(found.key());
                record(found, scene->mV());
                if (confinedTo.empty() || found.cls == confinedTo) pending.push_back(found);
            } else if (!place.popup && found.key() == place.key() &&
                       retabbed.insert(place.key() + " " + tap.root + ":" + tap.name).second) {
                // The screen made anew by a tap of its own (a tab that asks
                // for its page): what that shows is walked too.
                trace("tap on " + where + " shows " + found.key() + " anew");
                pending.push_back(found);
            }
        }
        if (!outcome) quiet.push_back(where);
        return true;
    }

    // A choice in a popup that leaves the screen beneath in another mode (a
    // hero chosen for the fusion): that mode is walked as a place of its own,
    // by the way that made it.
    void walkTheScreensNewMode(const std::shared_ptr<KTLayerBase>& sceneBefore, const Route& route) {
        auto scene = shell()->getCurrentScene();
        if (!scene || scene != sceneBefore || topPopup()) return;
        Place found{scene->className(), false, route, false, modeOf(scene)};
        if (found.mode.empty() || seen(found.key())) return;
        trace("a choice leaves " + found.key());
        known.insert(found.key());
        record(found, scene->mV());
        if (confinedTo.empty() || found.cls == confinedTo) pending.push_back(found);
    }

    // The highest popup closes by its close button.
    void checkCloses(const std::string& cls, const std::string& where) {
        auto popup = topPopup();
        if (!popup) return;
        awaitPopupArmed();
        Tap close;
        for (const auto& button : buttonsOf(popup->mV())) {
            if (isCloseButton(button.name)) {
                close = Tap{"popup", button.indices, button.name};
                break;
            }
        }
        if (close.name.empty()) {
            noCloseButton.insert(cls);
            closeAllPopups();
            return;
        }
        click(close);
        settle();
        if (topPopup() == popup) frames(1.5);  // a long closing animation
        if (topPopup() == popup) {
            fail(cls + " does not close by " + close.name + " (opened by " + where + ")");
            closeAllPopups();
        }
        checkLog("closing " + cls);
    }

    // Explores the places met and not yet explored, and what they lead to.
    void drain() {
        while (!pending.empty()) {
            Place place = pending.front();
            pending.erase(pending.begin());
            if (!reach(place)) {
                fail("could not reach " + place.key() + " by " + place.route.describe());
                continue;
            }
            explore(place);
        }
    }

    // The bars' buttons as the home screen shows them.
    void noteHomeBars() {
        for (const char* bar : {"top", "bottom"})
            for (const auto& button : buttonsOf(rootNamed(bar))) homeBarButtons.insert(std::string(bar) + ":" + button.name);
    }

    // One screen asked for by its identifier, and what its buttons open; of
    // the screens they lead to, only those of its class are walked further.
    // A screen that hands what it is given over (handOvers()) stands for it
    // there, in the mode it shows.
    void walkFrom(const std::string& identifier) {
        enterShell();
        sg::Director::shared().setAnimationInterval(1.0 / 15);
        settle();
        checkLog("the login");
        checkRequests("the login");
        noteHomeBars();
        confinedTo = identifier;
        Place place{identifier, false, Route{identifier, {}}, true, {}};
        follow(place.route);
        checkLog("asking for " + identifier);
        checkRequests("asking for " + identifier);
        const char* to = handedTo(identifier);
        if (to && currentClass() == to) {
            place.cls = to;
            place.mode = modeOf(shell()->getCurrentScene());
            confinedTo = to;
        } else if (currentClass() != identifier || !modeOf(shell()->getCurrentScene()).empty()) {
            fail("asking for " + identifier + " shows " + currentClass());
            return;
        }
        known.insert(place.key());
        record(place, screenRoot());
        pending.push_back(place);
        drain();
    }

    // The launch offline, as xr-client --offline makes it: the login leads
    // straight to the shell, whose first screen the offline factory answers.
    void enterOffline() {
        controller = make<AppController>();
        ASSERT_TRUE(controller->applicationDidFinishLaunchingWithOptions(Value()));
        ASSERT_TRUE(offlineFactoryOf(controller)) << "the client does not play offline";
        frames(6.5);
        ASSERT_TRUE(until([&] {
            auto s = shell();
            return s && s->isConfigured() && s->getCurrentScene();
        }, 30.0));
    }

    void walk() {
        if (offline)
            enterOffline();
        else
            enterShell();
        // Fewer frames: the timelines go by time, the walk draws less.
        // The hostile walk, which looks at no picture, draws fewer still.
        sg::Director::shared().setAnimationInterval(hostile ? 1.0 / 4 : 1.0 / 15);
        settle();
        checkLog("the login");
        checkRequests("the login");
        const Place home{currentClass(), false, Route{"XRHomeLayer", {}}, false, {}};
        known.insert(home.cls);
        record(home, screenRoot());
        // The bars: each of their buttons from the home screen.
        noteHomeBars();
        for (const char* bar : {"top", "bottom"}) {
            Standing start = standing();
            for (const auto& button : buttonsOf(rootNamed(bar))) {
                if (standing() != start) {
                    follow(home.route);
                    start = standing();
                }
                tapAndSee(Place{std::string("the ") + bar + " bar", false, home.route, false, {}}, Tap{bar, button.indices, button.name});
            }
        }
        pending.insert(pending.begin(), home);
        drain();
        // The sample script's screens (offline, the offline samples') no button reached: asked for.
        for (const auto& cls : offline ? offlineViewClasses() : sampleViewClasses()) {
            if (seen(cls)) continue;
            Place place{cls, false, Route{cls, {}}, true, {}};
            follow(place.route);
            checkLog("asking for " + cls);
            checkRequests("asking for " + cls);
            auto popup = topPopup();
            if (popup && popup->className() == cls) {
                place.popup = true;
                record(place, popup->mV());
            } else if (currentClass() == cls) {
                record(place, screenRoot());
            } else if (const char* to = handedTo(cls); to && currentClass() == to) {
                trace("asking for " + cls + " shows " + to + ", to which it hands over");
                known.insert(cls);
                if (seen(to)) continue;
                place.cls = to;
                record(place, screenRoot());
                known.insert(to);
                pending.push_back(place);
                drain();
                continue;
            } else {
                fail("asking for " + cls + " shows " + (popup ? popup->className() : currentClass()));
                continue;
            }
            known.insert(cls);
            pending.push_back(place);
            drain();
        }
        // Last, the buttons that end the session.
        for (const auto& [place, tap] : lastTaps) {
            if (!reach(place)) continue;
            logOutAndBackIn(place, tap);
            break;
        }
    }

    // Log out, then in again by the login screen's button, clicked where it
    // is drawn: the shell comes back with the home screen.
    void logOutAndBackIn(const Place& place, const Tap& tap) {
        const std::string where = place.cls + " " + tap.name;
        trace("tap " + where);
        if (!click(tap)) {
            skipped.push_back(where);
            return;
        }
        ++taps;
        if (!until([&] { return loginScreen() != nullptr; }, 15.0)) {
            auto scene = KTSceneManager::currentScene();
            fail("tap on " + where + " shows no login screen but " + (scene ? scene->className() : "nothing"));
            return;
        }
        checkLog("tap on " + where);
        auto button = loginScreen()->mV()->getChildByNameSequence("iphone_btn|btn|txt");
        if (!button) {
            fail("the login screen has no iphone_btn");
            return;
        }
        trace("tap the login screen's iphone_btn");
        xrtest::hostTapAt(xrtest::drawnCentre(button.get()));
        until([&] { return shell() && shell()->isConfigured() && shell()->getCurrentScene(); }, 20.0);
        if (shell()) settle();
        checkLog("logging in again");
        checkRequests("logging in again");
        if (currentClass() != "XRHomeLayer")
            fail("logging in again after " + where + " shows " + (shell() ? currentClass() : std::string("no shell")));
    }

    // The login screen, while its scene shows.
    static std::shared_ptr<XRLoginLayer> loginScreen() {
        auto scene = KTSceneManager::currentScene();
        for (const auto& child : scene ? scene->children() : std::vector<sg::NodePtr>{})
            if (auto found = std::dynamic_pointer_cast<XRLoginLayer>(child); found && found->mV()) return found;
        return nullptr;
    }

    void report() {
        std::ostringstream out;
        out << "The walk reached " << reached.size() << " screens and popups (" << taps << " taps):\n";
        for (size_t i = 0; i < reached.size(); ++i)
            out << "  " << i + 1 << ". " << reached[i].cls << (reached[i].popup ? " (popup)" : "") << "  <- "
                << reached[i].how << "\n";
        if (!noCloseButton.empty()) {
            out << "Popups without a close button (closed by the shell):";
            for (const auto& cls : noCloseButton) out << " " << cls;
            out << "\n";
        }
        out << "Texts typed into the fields taps opened: " << typed << "\n";
        out << "Lists of choices chosen from where another button opens them: " << listsChosenFrom.size() << "\n";
        for (const auto& l : listsChosenFrom) out << "  " << l << "\n";
        out << "Input popups filled in where another button opens them: " << inputsFilled.size() << "\n";
        for (const auto& i : inputsFilled) out << "  " << i << "\n";
        out << "Lists of choices that offered no option (confirmed as they stood): " << listsWithoutOptions.size() << "\n";
        for (const auto& l : listsWithoutOptions) out << "  " << l << "\n";
        out << "Buttons gone by the time of their tap: " << skipped.size() << "\n";
        for (const auto& k : skipped) out << "  " << k << "\n";
        out << "Alerts the taps showed: " << alerts.size() << "\n";
        for (const auto& a : alerts) out << "  " << a << "\n";
        for (const auto& [way, buttons] : fingerWays) {
            out << "Buttons " << way << ": " << buttons.size() << "\n";
            for (const auto& b : buttons) out << "  " << b << "\n";
        }
        out << "Buttons a finger cannot reach (clicked instead): " << covered.size() << "\n";
        for (const auto& c : covered) out << "  " << c << "\n";
        out << "Taps with nothing to see (no request, screen or popup): " << quiet.size() << "\n";
        for (const auto& q : quiet) out << "  " << q << "\n";
        std::printf("%s", out.str().c_str());
        if (hostile) return;
        const char* target = std::getenv("XR_WALK_SHEET");
        const fs::path sheet = target && *target ? fs::path(target) : fs::temp_directory_path() / "walk-contact-sheet.png";
        std::string error;
        EXPECT_TRUE(gfx::writePngFile(sheet.string(), contactSheet(reached), true, &error)) << error;
        std::printf("Contact sheet: %s\n", sheet.string().c_str());
    }

    // The faults found, each printed; any not among knownFaults() fails the test.
    // everyPlace: the whole walk, which meets every known fault.
    void expectNoFreshFaults(bool everyPlace = true);
    // The walk from `screen` on the walk's own copy of the script, the
    // screen's reply changed by `change` (read from the reply file `from`,
    // else from the screen's own).
    void walkFromChanged(const std::string& screen, const std::function<void(Value&)>& change, const std::string& from = {});

    // ---- another player ----

    // The sample script with the files of another player's script
    // (tools/xr-fakeserver/NAME, if named) in place of its own, as links in
    // the test's folder: a file of it is changed by putting another in its place.
    static fs::path overlaidScript(const std::string& name = "") {
        const fs::path folder = fs::path(Paths::bundle()).parent_path() / ("script-" + (name.empty() ? "sample" : name));
        fs::create_directories(folder);
        std::vector<fs::path> layers{shelltest::sampleScript()};
        if (!name.empty()) layers.push_back(xrtest::sourceTree() / "tools/xr-fakeserver" / name);
        for (const fs::path& from : layers)
            for (const auto& entry : fs::directory_iterator(from)) {
                const fs::path to = folder / entry.path().filename();
                fs::remove(to);
                fs::create_symlink(fs::canonical(entry.path()), to);
            }
        return folder;
    }

    // The intro, while it is the scene shown.
    static std::shared_ptr<XRIntroLayer> intro() {
        auto scene = KTSceneManager::currentScene();
        if (!scene) return nullptr;
        for (const auto& child : scene->children())
            if (auto found = std::dynamic_pointer_cast<XRIntroLayer>(child)) return found;
        return nullptr;
    }
    std::string introPage() const {
        auto i = intro();
        return i ? i->currentIntroPageLinkage() : std::string();
    }
    // A finger's tap on a part of the intro, at its centre.
    void tapInIntro(const std::shared_ptr<KTMovieClip>& clip, const std::string& what) {
        trace("tap " + what);
        const auto touch = clip ? xrtest::touchClip(clip) : xrtest::TouchOutcome{};
        if (!clip || touch.kind != xrtest::TouchOutcome::Tapped) {
            fail("a finger cannot tap " + what + (clip ? std::string() : std::string(": none shown")) +
                 (touch.cover ? std::string(": under ") + touch.cover->className() + " " + pathOf(touch.cover.get()) : std::string()));
            if (clip) xrtest::clickClip(clip);
        }
        ++taps;
        settle();
        checkLog("tap on " + what);
        checkRequests("tap on " + what);
    }
    // Types a name through the host's text input and sends it with the return key.
    void typeName(const std::string& name) {
        trace("type " + name);
        app::deliverTextInput({app::TextInputEvent::Kind::Insert, name});
        app::TextInputEvent send;
        send.kind = app::TextInputEvent::Kind::Return;
        app::deliverTextInput(send);
        settle();
        checkLog("typing the name " + name);
        checkRequests("typing the name " + name);
    }
    bool keyboardUp() const {
        auto i = intro();
        auto entry = i ? i->textEntryView() : nullptr;
        return entry && entry->showingKeyboard();
    }

    // From the launch through the intro's pages to the shell's first screen,
    // each page met recorded as a place.
    void walkTheIntro() {
        XRIntroLayer::install();
        controller = make<AppController>();
        ASSERT_TRUE(controller->applicationDidFinishLaunchingWithOptions(Value()));
        frames(6.5);
        ASSERT_TRUE(until([&] {
            auto i = intro();
            return i && i->configured() && i->currentIntroPage();
        }, 30.0)) << "no intro; " << ::testing::PrintToString(server->actions());
        sg::Director::shared().setAnimationInterval(1.0 / 15);
        checkLog("the login");
        checkRequests("the login");
        auto still = [&] {
            auto page = intro() ? intro()->currentIntroPage() : nullptr;
            auto contents = page ? page->contents() : nullptr;
            return contents && page->parent() && !contents->playing();
        };
        auto meet = [&] {
            const std::string page = introPage();
            if (known.insert("XRIntroLayer " + page).second)
                record(Place{"XRIntroLayer", false, Route{"the intro", {}}, false, page}, intro()->mV());
        };
        // The comic: a tap anywhere once a panel stands still.
        for (int i = 0; i < 80 && intro() && introPage() != "page_hero_select"; ++i) {
            until(still, 10.0);
            meet();
            if (introPage() == "page_hero_select") break;
            tapInIntro(intro()->introInterface(), "the intro's " + introPage());
        }
        ASSERT_EQ(introPage(), "page_hero_select");
        until(still, 10.0);
        meet();
        auto hero = std::dynamic_pointer_cast<KTMovieClip>(
            intro()->currentIntroPage()->contents()->getChildByNameSequence("hero_holder|hero_1"));
        tapInIntro(hero, "the intro's first hero");
        ASSERT_TRUE(until([&] { return introPage() == "page_name_screen" && keyboardUp(); }, 20.0)) << introPage();
        meet();
        // The first name is taken: the server's popup says so, and closes by its button.
        typeName("Walker");
        auto popup = intro() ? intro()->getHighestZOrderPopup() : nullptr;
        ASSERT_TRUE(popup) << "no popup for a name the server refuses";
        record(Place{popup->className(), true, Route{"the intro", {}}, false, {}}, popup->mV());
        known.insert(popup->className());
        // It closes by its close button, or, where it shows none, by a tap on it.
        std::shared_ptr<KTMovieClip> close;
        auto closeButton = [&] {
            const auto buttons = buttonsOf(popup->mV());
            for (const auto& button : buttons)
                if (isCloseButton(button.name) || buttons.size() == 1)
                    close = std::dynamic_pointer_cast<KTMovieClip>(nodeAt(popup->mV(), button.indices));
            return close != nullptr;
        };
        until(closeButton, kLongestPopupShow);
        tapInIntro(close, std::string(popup->className()) + "'s close button");
        ASSERT_TRUE(until([&] { return keyboardUp(); }, 10.0)) << "the keyboard does not come back for another name";
        typeName("Walker Two");
        ASSERT_TRUE(until([&] {
            auto s = shell();
            return s && s->isConfigured() && s->getCurrentScene();
        }, 30.0)) << ::testing::PrintToString(server->actions());
        settle();
        checkLog("the end of the intro");
        checkRequests("the end of the intro");
        const Place home{currentClass(), false, Route{"the intro", {}}, false, {}};
        known.insert(home.key());
        record(home, screenRoot());
    }

    // The guide's welcome, which the server's guided flow opens over the new
    // player's first home screen: a tap anywhere closes a bubble and shows the
    // next; after the last the dialogue closes. What the bubbles said, in order.
    std::vector<std::string> tapThroughTheDialogue() {
        std::vector<std::string> said;
        auto dialogue = [&] {
            auto popup = topPopup();
            return popup && popup->isKindOf("XRDialoguePopup") ? popup : nullptr;
        };
        if (!until([&] { return dialogue() != nullptr; }, 10.0)) {
            fail("no dialogue over the first home screen");
            return said;
        }
        auto popup = dialogue();
        const Place place{popup->className(), true, Route{"the intro", {}}, false, {}};
        known.insert(place.key());
        for (int i = 0; i < 5 && dialogue() == popup; ++i) {
            until([&] { return !popup->mV()->playing(); }, 5.0);
            if (i == 0) record(place, popup->mV());
            said.push_back(shell::labelText(popup->mV()->getChildByNameSequence("chat_bubble_text|txt")));
            tapInIntro(popup->mV(), "the dialogue's bubble");
        }
        if (dialogue()) fail("the dialogue does not close after its last bubble");
        return said;
    }

    // ---- the guided flow ----

    // The shell's overlay, where the guide frames what a flow focuses.
    std::shared_ptr<XRUserInterface> overlay() const {
        auto s = shell();
        return s ? s->userInterface() : nullptr;
    }

    // The guide framing the clip named `instance` as a player sees it once it
    // has settled: its reticle over the clip, its help bubble shown (the
    // text it says is returned), the shaded band left clear around it. A
    // failure names what is missing.
    std::string theGuidesHelpAt(const std::string& instance) {
        const XRReticleRecord* framing = nullptr;
        sg::Point centre, reticle;
        auto ui = overlay();
        auto shown = [&] {
            framing = nullptr;
            if (!ui) return false;
            for (const auto& r : ui->reticleObjects())
                if (r.focusMC && r.focusMC->instanceName() == instance) framing = &r;
            return framing && framing->mainReticle->opacity() == 255 && framing->helpMC &&
                   framing->helpMC->opacity() == 255 && ui->blockScreenTopClip() && ui->blockScreenBottomClip() &&
                   ui->blockScreenTopClip()->opacity() == 255;
        };
        // The reticle comes to stand over the middle of the clip.
        auto over = [&] {
            if (!shown()) return false;
            const CGBBox box = kt::getBounds(framing->focusMC.get());
            centre = framing->focusMC->convertToWorldSpace({(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2});
            reticle = framing->mainReticle->convertToWorldSpace({0, 0});
            return std::fabs(reticle.x - centre.x) <= 2 && std::fabs(reticle.y - centre.y) <= 2;
        };
        if (!until(shown, 10.0)) {
            fail("the guide does not frame " + instance + " with its help and band" +
                 (framing ? std::string() : std::string(": no reticle on it")));
            return {};
        }
        if (!until(over, 5.0)) {
            fail("the guide's reticle stands off " + instance + ": at " + std::to_string(reticle.x) + "," +
                 std::to_string(reticle.y) + ", the clip's middle at " + std::to_string(centre.x) + "," + std::to_string(centre.y));
            if (!shown()) return {};
        }
        // The band leaves the clip clear.
        const float top = ui->convertToWorldSpace(ui->blockScreenTopClip()->position()).y;
        const float bottom = ui->convertToWorldSpace(ui->blockScreenBottomClip()->position()).y;
        if (!(bottom < centre.y && centre.y < top)) fail("the shaded band covers " + instance);
        auto text = framing->helpMC->getChildByName("txt");
        return text ? shell::labelText(text) : std::string();
    }

    // ---- the new player's first job ----

    // The map's selected job button, or null.
    std::shared_ptr<XRJobAreaAnimatedButton> selectedJobOnTheMap() const {
        std::function<std::shared_ptr<XRJobAreaAnimated>(const sg::NodePtr&)> area = [&](const sg::NodePtr& node) {
            if (auto found = std::dynamic_pointer_cast<XRJobAreaAnimated>(node)) return found;
            for (const auto& child : node ? node->children() : std::vector<sg::NodePtr>{})
                if (auto found = area(child)) return found;
            return std::shared_ptr<XRJobAreaAnimated>();
        };
        auto map = area(screenRoot());
        return map ? map->selectedJobButton() : nullptr;
    }

    // The new player taps JOBS on the home screen: the map's reply brings a
    // slide-in tutorial, and the map holds back its first job until the
    // tutorial has slid out, then selects that job.
    void openTheFirstJobUnderItsTutorial() {
        auto jobs = tapOn("screen", "contents|jobs");
        if (!jobs) {
            fail("no JOBS on the new player's home screen");
            return;
        }
        trace("tap XRHomeLayer " + jobs->name);
        click(*jobs);
        auto tutorial = [&] {
            auto popup = topPopup();
            return popup && popup->isKindOf("XRSlideInPopup") ? popup : nullptr;
        };
        if (!until([&] { return currentClass() == "XRJobsLayer" && tutorial(); }, 10.0)) {
            fail("the new player's map comes without its tutorial");
            return;
        }
        settle();
        if (selectedJobOnTheMap()) fail("the map selects a job under its tutorial");
        if (!until([&] { return !tutorial(); }, 20.0)) fail("the map's tutorial does not slide out");
        settle();
        auto selected = selectedJobOnTheMap();
        if (!selected || selected->instanceName() != "job_1")
            fail("the map does not select the first job once its tutorial is gone");
    }

    // ---- away and back ----

    // The first button shown below a root whose tap runs `handler`, tapped
    // by hand; false when there is none.
    bool tapRunning(const std::string& root, const std::string& handler) {
        for (const auto& button : buttonsOf(rootNamed(root)))
            if ((handlersOf(root, button) + " ").find(" " + handler + " ") != std::string::npos) {
                trace("tap " + root + ":" + button.name);
                return click(Tap{root, button.indices, button.name});
            }
        return false;
    }

    // The button of a bar or place whose name path ends in `name`.
    std::optional<Tap> tapOn(const std::string& root, const std::string& name) const {
        for (const auto& button : buttonsOf(rootNamed(root)))
            if (button.name == name || button.name.ends_with("|" + name)) return Tap{root, button.indices, button.name};
        return std::nullopt;
    }

    // The player leaves the game (its window minimised, as the host tells
    // the game) for longer than the game waits before it refreshes what it
    // shows, and comes back to it.
    void awayAndBack(app::LifeCycle& life) {
        life.minimised();
        loop.advance(AppController::kRefreshInterval + 10);
        life.restored();
        settle();
    }

    // The web alert laid over the game's window, while one is.
    static std::shared_ptr<shell::XRWebAlertView> webAlert() {
        for (const auto& view : views::Window::main()->subviews())
            if (auto alert = std::dynamic_pointer_cast<shell::XRWebAlertView>(view)) return alert;
        return nullptr;
    }

    // The window point at the middle of where a web view shows a link to
    // `url`; none when it shows none.
    static std::optional<sg::Point> linkShown(const views::WebView& web, const std::string& url) {
        const views::Rect frame = web.frame();
        std::optional<views::Rect> found;
        for (float y = 0; y < frame.size.height; y += 1)
            for (float x = 0; x < frame.size.width; x += 1) {
                if (web.linkAt({x, y}) != url) continue;
                const views::Rect dot(x, y, 1, 1);
                found = found ? found->unionWith(dot) : dot;
            }
        if (!found) return std::nullopt;
        const views::Rect shown = web.convertRectToView(*found, nullptr);
        return sg::Point{shown.origin.x + shown.size.width / 2, shown.origin.y + shown.size.height / 2};
    }

    std::unique_ptr<gfx::GLContext> context;
    // The walk of the client offline (OfflineWalk.h).
    bool offline = false;
    // The hostile walk: the rewrite it plays, and what it found.
    bool hostile = false;
    HostileScript hostileScript;
    bool neededEntryDropped = false;
    std::vector<std::string> hostileFaults;
    std::mutex logMutex;
    std::vector<std::string> logged;
    size_t unscriptedSeen = 0;
    std::set<std::string> known;
    std::vector<Place> pending;
    std::vector<Reached> reached;
    std::vector<std::string> failures, quiet, skipped, alerts;
    std::set<std::string> noCloseButton;
    std::set<std::string> overlapsSeen, closeChecked, covered;
    std::map<std::string, std::set<std::string>> fingerWays;
    std::vector<std::pair<Place, Tap>> lastTaps;
    // The bars' buttons on the home screen ("top:NAME"): on another screen,
    // the others are its own sub-navigation.
    std::set<std::string> homeBarButtons;
    // The taps that made a screen anew, each walked once.
    std::set<std::string> retabbed;
    // A walk from one screen (walkFrom()): the class whose screens it walks.
    std::string confinedTo;
    size_t taps = 0;
};

TEST_F(GameWalk, EveryScreenAndPopupAPlayerCanReach) {
    walk();
    report();
    for (const auto& cls : sampleViewClasses())
        if (!seen(cls)) fail(cls + " was not reached");
    for (const auto& cls : openedFromTheScript())
        if (!seen(cls)) fail(cls + " was not reached");
    for (const auto& key : otherModes())
        if (!seen(key)) fail(key + " was not reached");
    expectNoFreshFaults();
}

// The reply file `name` of the script in folder, parsed (a link to the
// sample's file is read through).
Value readReply(const fs::path& folder, const std::string& name) {
    std::ifstream in(fs::canonical(folder / name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return parseJson(text.str());
}

// reply written over the script's file `name` in folder: a link to the
// sample's file is replaced, so the sample stays as it is.
void writeReply(const fs::path& folder, const std::string& name, const Value& reply) {
    const fs::path file = folder / name;
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << toJson(reply);
}

// A new player: the launch shows the intro, not the shell. The player taps
// through the comic, chooses a hero, and types a name through the host's
// text input (the server refuses the first with its popup, which a tap
// closes); the shell then shows the home screen, where the server's guided
// flow opens the guide's welcome dialogue, tapped through, and then frames
// the JOBS plank with its help; the player taps JOBS where it is drawn, and
// the map's reply moves the guide on to the first job.
TEST_F(GameWalk, ANewPlayerWalksThroughTheIntroToTheHomeScreen) {
    const fs::path folder = overlaidScript("newplayer");
    std::string error;
    ASSERT_TRUE(server->loadScript(folder.string(), &error)) << error;
    walkTheIntro();
    EXPECT_EQ(tapThroughTheDialogue(), (std::vector<std::string>{"Welcome to the base, commander.", "Start with a job."}));
    EXPECT_EQ(currentClass(), "XRHomeLayer");
    EXPECT_EQ(theGuidesHelpAt("jobs"), "Missions earn gold and experience. Tap JOBS to take your first one.");
    openTheFirstJobUnderItsTutorial();
    EXPECT_EQ(theGuidesHelpAt("job_1"), "Your first job. Tap it to see what it asks.");
    report();
    const auto actions = server->actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "intro_choose_class"), 1) << ::testing::PrintToString(actions);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "intro_choose_name"), 2) << ::testing::PrintToString(actions);
    expectNoFreshFaults(false);
}

// A reply of the sample script written over the script's own in folder as
// `to`: the reply file `from` with its entry `entry` changed by `change`.
void writeChangedReply(const fs::path& folder, const std::string& from, const std::string& to, const std::string& entry,
                       const std::function<void(Value&)>& change) {
    Value reply = readReply(folder, from);
    Value changed = reply["results"][entry];
    ASSERT_TRUE(changed.isDictionary()) << from;
    change(changed);
    writeReply(folder, to, reply);
}

void GameWalk::walkFromChanged(const std::string& screen, const std::function<void(Value&)>& change,
                               const std::string& from) {
    const fs::path folder = overlaidScript();
    ASSERT_NO_FATAL_FAILURE(writeChangedReply(folder, from.empty() ? screen + ".json" : from, screen + ".json", screen, change));
    std::string error;
    ASSERT_TRUE(server->loadScript(folder.string(), &error)) << error;
    walkFrom(screen);
    report();
}

// The tower war screen's reply with the server's kill switch for the newer
// tower screen on: the tower of the reply file `from`, changed by `change`.
void writeKillSwitchTower(const fs::path& folder, const std::string& from, const std::function<void(Value&)>& change = {}) {
    writeChangedReply(folder, from, "XREmpireBattleTowerWarLayer.json", "XREmpireBattleTowerWarLayer", [&](Value& tower) {
        tower.setObjectForKey(Value("eve_fps_killswitch"), Value(true));
        if (change) change(tower);
    });
}

// The sample player's alliance at war, with the server's kill switch for
// the newer tower screen on: the tower war screen shows the tower itself
// rather than handing it over, and its buttons are walked.
TEST_F(GameWalk, WithTheKillSwitchOnTheTowerWarScreenShowsTheTowerItself) {
    const fs::path folder = overlaidScript();
    ASSERT_NO_FATAL_FAILURE(writeKillSwitchTower(folder, "XREmpireBattleTowerWarLayer.json"));
    std::string error;
    ASSERT_TRUE(server->loadScript(folder.string(), &error)) << error;
    walkFrom("XREmpireBattleTowerWarLayer");
    report();
    expectNoFreshFaults(false);
}

// The sample player leaves the game and comes back, twice, and logs in
// again, as the server of the instructions script (laid over the sample's)
// answers: the refresh on the first return carries its own instructions (a
// notice page laid over the game, a sound, goals reached, a debug report),
// the refresh on the second ends the session, and the next login is told
// the client must be updated. The game hears the leaving and the return as
// the host tells it; every tap is a click where the player sees its target.
TEST_F(GameWalk, AwayAndBackThePlayerMeetsTheServersOwnInstructions) {
    std::string error;
    ASSERT_TRUE(server->loadScript(overlaidScript("instructions").string(), &error)) << error;
    shell::XRWebAlertView::install();
    // The server's authority trusted as xr-client --ca trusts it: the notice
    // page is fetched as a page is, without the game's pinned certificate.
    const std::string authority = (fs::path(Paths::bundle()).parent_path() / "authority.pem").string();
    ASSERT_TRUE(server->writeAuthorityFile(authority));
    net::HttpClient::setTrustedCAFile(authority);
    struct Untrust {
        ~Untrust() { net::HttpClient::setTrustedCAFile(""); }
    } untrust;
    controller = make<AppController>();
    app::LifeCycle life(*controller);
    life.launched();
    awaitShell();
    sg::Director::shared().setAnimationInterval(1.0 / 15);
    settle();
    checkLog("the login");
    checkRequests("the login");
    // On a screen that refreshes the player's data on a return.
    const auto more = tapOn("bottom", "more_btn");
    ASSERT_TRUE(more && click(*more)) << "no MORE on the bottom bar";
    ASSERT_EQ(currentClass(), "XRMoreLayer");
    record(Place{"XRMoreLayer", false, Route{"the bottom bar", {*more}}, false, {}}, screenRoot());

    awayAndBack(life);
    checkRequests("the first return");
    // The quick tip shows on a return (it asks for the tips) and the data is refreshed.
    EXPECT_TRUE(received("quickTipsData")) << ::testing::PrintToString(server->actions());
    EXPECT_TRUE(received("refreshPersistentData")) << ::testing::PrintToString(server->actions());
    // The notice page, where the server placed it, once it has faded in.
    auto alert = webAlert();
    ASSERT_TRUE(alert && alert->webView) << "no notice page over the game";
    ASSERT_TRUE(until([&] { return !alert->webView->isLoading() && !alert->isFading() && alert->alpha() == 1; }, 10.0));
    EXPECT_EQ(alert->frame().origin.y, 60);
    EXPECT_EQ(alert->frame().size.height, 360);
    // Its link to the notes opens outside the game, and the page goes.
    const std::string notes = "https://forum.game.test/notes";
    const auto link = linkShown(*alert->webView, notes);
    ASSERT_TRUE(link) << "the notice page shows no link to the notes";
    xrtest::hostTapAt(*link);
    until([&] { return webAlert() == nullptr; }, 5.0);
    EXPECT_FALSE(webAlert()) << "the notice page stays after its link was clicked";
    const auto opened = app::SystemServices::openedURLs();
    EXPECT_TRUE(std::find(opened.begin(), opened.end(), notes) != opened.end()) << ::testing::PrintToString(opened);
    // The server's two popups, the one on top first: "Harbour event" closes
    // by the button the server named, "Double gold tonight" by its close button.
    const std::map<std::string, std::string> closedBy = {{"Harbour event", "event_btn"}, {"Double gold tonight", "close_btn"}};
    std::set<std::string> popupsMet;
    for (size_t i = 0; i < closedBy.size(); ++i) {
        std::shared_ptr<KTLayerBase> popup;
        ASSERT_TRUE(until([&] {
            popup = topPopup();
            return popup && popup->isKindOf("XRGenericServerPopup") && popup->configured();
        }, 10.0)) << "no server popup but " << (popup ? popup->className() : "none");
        const std::string title = shell::labelText(popup->mV()->getChildByNameSequence("popup|title_txt"));
        ASSERT_TRUE(closedBy.count(title) && popupsMet.insert(title).second) << "the server popup \"" << title << "\"";
        record(Place{"XRGenericServerPopup", true, Route{"the first return", {}}, false, title}, popup->mV());
        const auto tap = tapOn("popup", closedBy.at(title));
        ASSERT_TRUE(tap && click(*tap)) << "no " << closedBy.at(title) << " on the server popup \"" << title << "\"";
        EXPECT_TRUE(until([&] { return topPopup() != popup; }, 5.0)) << "\"" << title << "\" stays after its " << closedBy.at(title);
    }
    // The sound's volumes, and the goals' toast in the top bar.
    EXPECT_EQ(shell()->soundVolumes(), (std::vector<std::string>{"sfx 80", "music 70"}));
    const std::string toast = shell::labelText(shell()->top()->getChildByNameSequence("popup_achievement_complete|text_wrapper|txt"));
    EXPECT_TRUE(toast == "Night Shift" || toast == "Back on the streets") << toast;
    checkLog("the first return");

    // The second return: the server has ended the session.
    awayAndBack(life);
    ASSERT_TRUE(until([&] { return loginScreen() != nullptr; }, 15.0)) << "the session the server ended shows no login screen";
    checkLog("the second return");
    checkRequests("the second return");
    // Away once more from the login screen: the return, logged out, shows it
    // again and logs nobody in.
    life.minimised();
    loop.advance(5);
    life.restored();
    ASSERT_TRUE(until([&] { return loginScreen() != nullptr; }, 10.0)) << "no login screen after a return logged out";
    until([] { return false; }, 1.0);
    const auto actions = server->actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "login"), 1) << ::testing::PrintToString(actions);
    auto button = loginScreen()->mV()->getChildByNameSequence("iphone_btn|btn|txt");
    ASSERT_TRUE(button) << "the login screen has no iphone_btn";
    xrtest::hostTapAt(xrtest::drawnCentre(button.get()));
    // This login is told to update the client: the update screen, and its button opens the store.
    std::shared_ptr<XRUpdateApp> update;
    ASSERT_TRUE(until([&] {
        auto scene = KTSceneManager::currentScene();
        for (const auto& child : scene ? scene->children() : std::vector<sg::NodePtr>{})
            if (auto found = std::dynamic_pointer_cast<XRUpdateApp>(child); found && found->mV()) update = found;
        return update != nullptr;
    }, 15.0)) << "no update screen after a login the server refuses for an old client";
    until([] { return false; }, 1.0);
    record(Place{"XRUpdateApp", false, Route{"the login", {}}, false, {}}, update->mV());
    auto updateButton = std::dynamic_pointer_cast<KTMovieClip>(update->mV()->getChildByNameSequence("popup|update_btn"));
    const auto box = xrtest::drawnBoxOfButton(*context, updateButton);
    ASSERT_TRUE(box) << "the update screen shows no update button";
    // The button's panel shows behind the whole of its word (measured with
    // the screen's own panel, of the same picture, hidden).
    auto screenPanel = update->mV()->getChildByNameSequence("popup|bg");
    ASSERT_TRUE(screenPanel);
    screenPanel->setVisible(false);
    const auto art = xrtest::drawnBox(*context, updateButton->getChildByNameSequence("btn|art"));
    screenPanel->setVisible(true);
    ASSERT_TRUE(art) << "the update button draws no panel";
    for (const sg::Point corner : {box->origin, sg::Point{box->origin.x + box->size.width, box->origin.y + box->size.height}})
        EXPECT_TRUE(art->containsPoint(corner)) << "the update button's panel (" << art->origin.x << ", " << art->origin.y
                                                << ", " << art->size.width << " x " << art->size.height
                                                << ") does not lie behind its word at " << corner.x << ", " << corner.y;
    const auto tap = xrtest::WindowFinger().tapWorld(xrtest::centreOf(*box));
    EXPECT_EQ(tap.pressed, updateButton) << "the click on UPDATE pressed " << (tap.pressed ? tap.pressed->getName() : std::string("nothing"));
    EXPECT_EQ(app::SystemServices::openedURLs().back(), "https://store.game.test/vantor");
    checkLog("the update");
    checkRequests("the update");
    report();
    expectNoFreshFaults(false);
}

// The sample player's device as a phone is: signed in to the platform's game
// centre, registered for pushes, sent a push while away and opened from it,
// short of memory, and opened from a link of the social network. The game
// hears each as the platform tells it; every tap is a click where the
// player sees its target.
TEST_F(GameWalk, AwayAndBackThePlatformsOwnEventsReachTheGame) {
    std::string error;
    ASSERT_TRUE(server->loadScript(overlaidScript().string(), &error)) << error;
    svc::GameCenter::setCurrent(std::make_shared<svc::LocalGameCenter>(std::string("G:1971")));
    KTGameKit::resetShared();
    // The social network knows the request a friend sent the player.
    svc::SocialNetwork::setCurrent(std::make_shared<svc::LocalSocialNetwork>(parseJson(R"({"requests": {"4207": {
        "data": "{\"ktUserId\": \"77\", \"ktUserName\": \"Rook\"}",
        "from": {"id": "5501", "name": "Ana Lívia"}, "to": {"id": "5502", "name": "Walker"}}}})")));
    struct LocalAgain {
        ~LocalAgain() {
            svc::GameCenter::setCurrent(nullptr);
            svc::SocialNetwork::setCurrent(nullptr);
            KTGameKit::resetShared();
        }
    } localAgain;
    svc::ServiceLog::clear();
    controller = make<AppController>();
    app::LifeCycle life(*controller);
    life.launched();
    awaitShell();
    sg::Director::shared().setAnimationInterval(1.0 / 15);
    settle();
    checkLog("the login");
    checkRequests("the login");
    const auto field = [&](const std::string& action, const std::string& name) {
        for (const auto& request : server->requests())
            if (request.action == action) return request.field(name);
        return std::string("(not sent)");
    };
    // The game centre's player: the game tells the server the hash of its id
    // (the 32 bytes of its SHA-256, as the platform prints data).
    ASSERT_TRUE(until([&] { return received("logged_into_game_kit"); }, 5.0)) << ::testing::PrintToString(server->actions());
    EXPECT_EQ(field("logged_into_game_kit", "game_kit_hash"), AppController::printedHash(sec::sha256(std::string_view("G:1971"))));

    // Registered for pushes: the device's token goes to the server in hex.
    app::testing::deliverDeviceToken({0x0a, 0xbc, 0xff, 0x01});
    ASSERT_TRUE(until([&] { return received("got_device_token"); }, 5.0)) << ::testing::PrintToString(server->actions());
    EXPECT_EQ(field("got_device_token", "token"), "0ABCFF01");

    // Away, a push about the news comes; the player opens the game from it:
    // the badge shows its count and the game opens on the news.
    life.minimised();
    app::testing::deliverRemoteNotification(
        parseJson(R"({"aps": {"alert": "You were attacked!", "badge": 3}, "XR": {"d": {"scene": "XRNewsLayer"}}})"),
        app::ApplicationState::Inactive);
    EXPECT_EQ(app::SystemServices::applicationIconBadgeNumber(), 3);
    life.restored();
    settle();
    EXPECT_TRUE(until([&] { return currentClass() == "XRNewsLayer"; }, 10.0)) << "the push opened " << currentClass();
    checkLog("the push");
    checkRequests("the push");

    // Short of memory, the game lets its libraries go; the next screen loads
    // its own again and draws, and answers a click.
    const size_t libraries = KTLibraryCache::libraryCache()->count();
    life.memoryWarning();
    EXPECT_LT(KTLibraryCache::libraryCache()->count(), libraries) << "no library let go";
    const auto more = tapOn("bottom", "more_btn");
    ASSERT_TRUE(more && click(*more)) << "no MORE on the bottom bar after the memory warning";
    ASSERT_EQ(currentClass(), "XRMoreLayer");
    record(Place{"XRMoreLayer", false, Route{"the bottom bar", {*more}}, false, {}}, screenRoot());

    // MORE's GAME CENTER shows the game centre's own screen, which closes.
    ASSERT_TRUE(tapRunning("screen", "gameCenterPressed")) << "MORE offers no GAME CENTER";
    until([] { return false; }, 1.0);
    EXPECT_EQ(svc::ServiceLog::callsOf("game-center").back(), "dismiss")
        << ::testing::PrintToString(svc::ServiceLog::callsOf("game-center"));

    // A link of the social network to the game's request opens the game:
    // the server hears who sent it.
    EXPECT_TRUE(app::testing::deliverOpenURL(
        "fb7001://authorize?target_url=https%3A%2F%2Fapps.social.test%2Fvantor%2F%3Fnotif_t%3Dapp_request%26request_ids%3D4207",
        "com.social.app"));
    EXPECT_TRUE(until([&] { return received("facebook_launched_from_deep_link"); }, 5.0))
        << ::testing::PrintToString(server->actions());
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"senderKTUserId", "77"}, {"senderKTUserName", "Rook"}, {"senderFBUserId", "5501"},
             {"senderFBUserName", "Ana Lívia"}, {"receiverFBUserId", "5502"}, {"receiverFBUserName", "Walker"}})
        EXPECT_EQ(field("facebook_launched_from_deep_link", name), value) << name;
    checkLog("the link");
    checkRequests("the link");
    report();
    expectNoFreshFaults(false);
}

// Requests the network loses on the way. The login's: the player answers the
// error and logs in again from the login screen. In the game: a reply that
// is no JSON, an empty one, one cut off halfway, and one that never comes
// (the request times out on the run loop's clock); each time the player
// reads why in an alert, answers it, finds the loading notice gone, and taps
// again: the screen comes.
TEST_F(GameWalk, ARequestTheNetworkLosesShowsItsErrorAndThePlayerGoesOn) {
    const auto shared = [](const char* key) {
        return KTSharedLibStrings::sharedLibStrings()->localizedStringForKey(key).value_or(key);
    };
    // The login's reply lost: its error, answered, leads to the login
    // screen, whose button logs in.
    server->setMode(xrtest::ServerMode::UnreadableBody);
    controller = make<AppController>();
    ASSERT_TRUE(controller->applicationDidFinishLaunchingWithOptions(Value()));
    frames(6.5);
    ASSERT_TRUE(until([&] { return app::AlertCenter::shared().frontAlert() != nullptr; }, 20.0))
        << "no error shown for the login's lost reply";
    server->setMode(xrtest::ServerMode::Normal);
    EXPECT_EQ(app::AlertCenter::shared().frontAlert()->message(), shared("sharedlib_bad_response"));
    app::AlertCenter::shared().answer(0);
    ASSERT_TRUE(until([&] { return loginScreen() != nullptr; }, 15.0)) << "the login's error, answered, shows no login screen";
    until([] { return false; }, 1.0);
    auto login = loginScreen()->mV()->getChildByNameSequence("iphone_btn|btn|txt");
    ASSERT_TRUE(login) << "the login screen has no iphone_btn";
    xrtest::hostTapAt(xrtest::drawnCentre(login.get()));
    awaitShell();
    sg::Director::shared().setAnimationInterval(1.0 / 15);
    settle();
    checkLog("the login");
    struct Loss {
        const char* what;
        xrtest::ServerMode mode;
        std::string message;
    };
    const Loss losses[] = {
        {"a reply that is no JSON", xrtest::ServerMode::UnreadableBody, shared("sharedlib_bad_response")},
        {"an empty reply", xrtest::ServerMode::EmptyBody, "There was an issue with the connection.  Please try again."},
        {"a reply cut off halfway", xrtest::ServerMode::DropMidBody, "The request failed."},
        {"no reply", xrtest::ServerMode::Stall, "Request timed out"},
    };
    struct Restore {
        xrtest::FakeGameServer& server;
        ~Restore() {
            KTJsonResponder2::setRequestsCountAsPendingWork(true);
            server.setMode(xrtest::ServerMode::Normal);
            server.releaseStalled();
        }
    } restore{*server};
    const Route home{"XRHomeLayer", {}};
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.what);
        ASSERT_TRUE(follow(home));
        ASSERT_EQ(currentClass(), "XRHomeLayer");
        const auto news = tapOn("bottom", "news_btn");
        ASSERT_TRUE(news) << "no NEWS on the bottom bar";
        // A request that hangs leaves the clock to run on to its time limit.
        KTJsonResponder2::setRequestsCountAsPendingWork(loss.mode != xrtest::ServerMode::Stall);
        server->setMode(loss.mode);
        const size_t before = server->requestCount();
        ASSERT_TRUE(click(*news));
        ASSERT_TRUE(until([&] { return app::AlertCenter::shared().frontAlert() != nullptr; }, 20.0))
            << "no error shown for " << loss.what;
        EXPECT_EQ(server->requestCount(), before + 1) << ::testing::PrintToString(server->actions());
        server->setMode(xrtest::ServerMode::Normal);
        server->releaseStalled();
        KTJsonResponder2::setRequestsCountAsPendingWork(true);
        const auto alert = app::AlertCenter::shared().frontAlert();
        EXPECT_EQ(alert->title(), shared("sharedlib_sorry_title"));
        EXPECT_EQ(alert->message(), loss.message);
        app::AlertCenter::shared().answer(0);
        settle();
        EXPECT_FALSE(app::AlertCenter::shared().frontAlert()) << app::AlertCenter::shared().frontAlert()->message();
        ASSERT_TRUE(shell()) << "the shell is gone after " << loss.what;
        EXPECT_FALSE(shell()->loadingPopup()) << "the loading notice stays after " << loss.what;
        EXPECT_EQ(currentClass(), "XRHomeLayer");
        checkLog(std::string("the error after ") + loss.what);
        // Again, and the screen comes.
        ASSERT_TRUE(click(*news));
        EXPECT_EQ(currentClass(), "XRNewsLayer") << "NEWS tapped again after " << loss.what;
        checkLog(std::string("NEWS tapped again after ") + loss.what);
        checkRequests(std::string("NEWS tapped again after ") + loss.what);
    }
    expectNoFreshFaults(false);
}

// The same screen on a tower of the player's own alliance: its core offers
// the building's own action in place of an attack (the hospital's health
// packs, the bunker's armor packs, the silo's nuke), which the walk taps,
// so that the server is asked for it.
struct OwnTower {
    const char* type;
    const char* action;  // the request the core's button makes
    Value extra;         // what the building of that type carries
};
const std::vector<OwnTower>& ownTowers() {
    static const std::vector<OwnTower> list = {
        {"hospital", "empire_battle_heal_action", Value()},
        {"bunker_upgrade", "empire_battle_armor_action",
         Value::dictionary({{"armor_pack_info", Value::dictionary({{"num_packs", 2}})}})},
        // Armed (one of three tokens in) and not launched: its button is on.
        {"nuke", "empire_battle_activate_nuke_action",
         Value::dictionary({{"nuke_info", Value::dictionary({{"current_activation_tokens", 1},
                                                             {"required_activation_tokens", 3},
                                                             {"required_launch_tokens", 1},
                                                             {"power_rate", 1},
                                                             {"cur_power", 0},
                                                             {"min_power", 0},
                                                             {"max_power", 100},
                                                             {"time_activated", 0},
                                                             {"time_launched", 0},
                                                             {"time_until_launch", 0}})}})},
    };
    return list;
}

class OwnTowerWalk : public GameWalk, public ::testing::WithParamInterface<size_t> {};

TEST_P(OwnTowerWalk, WithTheKillSwitchTheCoreOffersTheBuildingsOwnAction) {
    const OwnTower& own = ownTowers()[GetParam()];
    const fs::path folder = overlaidScript();
    ASSERT_NO_FATAL_FAILURE(writeKillSwitchTower(folder, "XREmpireBattleTowerWarLayer@tower_formation_id=o1.json", [&](Value& tower) {
        Value building = tower["building"];
        building.setObjectForKey(Value("type_str"), Value(own.type));
        if (auto extra = own.extra.asDictionary())
            extra->forEach([&](const Value& key, const Value& value) {
                building.setObjectForKey(key, value);
                return true;
            });
    }));
    std::string error;
    ASSERT_TRUE(server->loadScript(folder.string(), &error)) << error;
    walkFrom("XREmpireBattleTowerWarLayer");
    report();
    const auto actions = server->actions();
    EXPECT_TRUE(std::count(actions.begin(), actions.end(), own.action) > 0)
        << own.type << " asks for no " << own.action << ": " << ::testing::PrintToString(actions);
    expectNoFreshFaults(false);
}
INSTANTIATE_TEST_SUITE_P(KillSwitch, OwnTowerWalk, ::testing::Range<size_t>(0, 3),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(ownTowers()[info.param].type); });

// The alliance war screen once the battle is over, which the sample war,
// under way, does not show: the player collects the spoils (the rewards
// popup). Walked from the screen, as the sample player meets it then.
TEST_F(GameWalk, AfterTheAllianceWarItsCollectButtonAsksForTheSpoils) {
    const fs::path folder = overlaidScript();
    ASSERT_NO_FATAL_FAILURE(writeChangedReply(folder, "XREmpireBattleWarLayer.json", "XREmpireBattleWarLayer.json",
                                              "XREmpireBattleWarLayer", [](Value& war) {
                                                  Value status = war["battle_status"];
                                                  status.setObjectForKey(Value("time_left"), Value(0));
                                                  status.setObjectForKey(Value("time_left_to_collect"), Value(600));
                                                  status.setObjectForKey(Value("won"), Value(true));
                                                  war.setObjectForKey(Value("can_collect"), Value(true));
                                              }));
    std::string error;
    ASSERT_TRUE(server->loadScript(folder.string(), &error)) << error;
    walkFrom("XREmpireBattleWarLayer");
    report();
    const auto actions = server->actions();
    EXPECT_TRUE(std::count(actions.begin(), actions.end(), "empire_battle_collect_action") > 0)
        << ::testing::PrintToString(actions);
    EXPECT_TRUE(seen("XREmpireBattleRewardsPopup"));
    expectNoFreshFaults(false);
}

// The alliance war with the player's own nuke counting down its last
// seconds: the countdown runs out while the player looks at the
// battlefield, the game asks for the launch, and the strike falls on the
// building the reply names. The reply's moments stand on the client's clock.
TEST_F(GameWalk, InTheAllianceWarTheOwnNukeLaunchesWhenItsCountdownRunsOut) {
    server->setNow([] { return secondsSince1970(); });
    ASSERT_NO_FATAL_FAILURE(walkFromChanged("XREmpireBattleWarLayer", [](Value& war) {
        Value nuke = war["nuke_battle_data"]["9"];
        nuke.setObjectForKey(Value("time_until_launch"), Value(4));
    }));
    EXPECT_TRUE(received("empire_battle_launch_nuke_action")) << ::testing::PrintToString(server->actions());
    expectNoFreshFaults(false);
}

// A tower of the player's own alliance in the war, its building an armor
// bunker, as the newer tower screen shows it: its core offers the bunker's
// armor pack, which the player uses (the sample war serves its own tower as
// a hospital). Walked from the tower screen.
TEST_F(GameWalk, InTheAllianceWarAnOwnBunkersCoreUsesItsArmorPack) {
    ASSERT_NO_FATAL_FAILURE(walkFromChanged(
        "XREmpireBattleTowerWarLayer",
        [](Value& tower) {
            Value building = tower["building"];
            building.setObjectForKey(Value("type_str"), Value("bunker_upgrade"));
            building.setObjectForKey(Value("armor_pack_info"), Value::dictionary({{"num_packs", 2}}));
        },
        "XREmpireBattleTowerWarLayer@tower_formation_id=o1.json"));
    EXPECT_TRUE(seen("XREmpireBattleNewTowerLayer (own)"));
    EXPECT_TRUE(received("empire_battle_armor_action")) << ::testing::PrintToString(server->actions());
    expectNoFreshFaults(false);
}

// An alliance tower in peacetime as a member who is no officer sees it:
// ADD YOURSELF on the defense and the offense, and an empty defender card
// that adds the player too (the sample player is an officer, who adds
// others). Walked from the tower screen.
TEST_F(GameWalk, InTheAllianceAMemberWhoIsNoOfficerAddsHimselfToATower) {
    ASSERT_NO_FATAL_FAILURE(walkFromChanged("XREmpireBattleTowerLayer", [](Value& tower) {
        tower.setObjectForKey(Value("is_officer"), Value(false));
    }));
    EXPECT_TRUE(received("empire_battle_move_player_action")) << ::testing::PrintToString(server->actions());
    expectNoFreshFaults(false);
}

// The player leaves the alliance from its settings (the last row, QUIT,
// and YES in the question it asks): the server is told, the settings close
// and the game goes home. A walk of its own, as leaving ends what the
// sample walk does with the alliance; every tap where the player sees it.
TEST_F(GameWalk, InTheAllianceThePlayerLeavesItFromItsSettings) {
    enterShell();
    sg::Director::shared().setAnimationInterval(1.0 / 15);
    settle();
    noteHomeBars();
    ASSERT_TRUE(follow(Route{"XREmpireLayer", {}}));
    ASSERT_EQ(currentClass(), "XREmpireLayer");
    ASSERT_TRUE(tapRunning("screen", "settings:") || tapRunning("bottom", "settings:"))
        << "no settings tab on the alliance screen";
    settle();
    ASSERT_TRUE(topPopup() && topPopup()->isKindOf("XREmpireSettingsPopup"));
    ASSERT_TRUE(tapRunning("popup", "quitEmpire:withParams:")) << "no QUIT row";
    settle();
    ASSERT_TRUE(topPopup() && topPopup()->isKindOf("XRGenericPopup"));
    ASSERT_TRUE(tapRunning("popup", "actionConfirm:withParams:")) << "no YES in the question";
    settle();
    const auto actions = server->actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "empire_quit_action"), 1) << ::testing::PrintToString(actions);
    EXPECT_FALSE(topPopup() && topPopup()->isKindOf("XREmpireSettingsPopup"));
    EXPECT_EQ(currentClass(), "XRHomeLayer");
    checkLog("leaving the alliance");
    checkRequests("leaving the alliance");
    expectNoFreshFaults(false);
}

// The alliance war before the player joined it: the join panel (the
// sides, the cost, the time left) and JOIN, which the player taps; the
// battlefield follows. Walked from the war screen.
TEST_F(GameWalk, InTheAllianceWarThePlayerJoinsTheBattle) {
    ASSERT_NO_FATAL_FAILURE(walkFromChanged("XREmpireBattleWarLayer", [](Value& war) {
        war.setObjectForKey(Value("has_joined_battle"), Value(false));
    }));
    EXPECT_TRUE(received("empire_battle_opt_in_action")) << ::testing::PrintToString(server->actions());
    expectNoFreshFaults(false);
}

// The home screen in states the sample player's does not show: no boss
// fight under way (the boss plank offers to start one), the alliance at war,
// and a training mission under way above the planks. Walked from the home
// screen: each of those planks opens what it offers.
TEST_F(GameWalk, AHomeWithABossToStartAWarOnAndAMissionUnderWayOpensEachFromItsPlank) {
    const fs::path folder = overlaidScript();
    ASSERT_NO_FATAL_FAILURE(writeChangedReply(folder, "XRHomeLayer.json", "XRHomeLayer.json", "XRHomeLayer", [](Value& home) {
        home.setObjectForKey(Value("home_variant"), Value("openTrialvaultTop"));
        home.setObjectForKey(Value("monster"), parseJson(R"({"state": "summon", "health_max": 0, "locked": false})"));
        home.setObjectForKey(Value("empire_war"), parseJson(R"({"has_war": true, "battle_over": false, "time_left": 5400,
            "enemy_name": "Owls", "pts_yours": 1200, "pts_other": 900})"));
    }));
    std::string error;
    ASSERT_TRUE(server->loadScript(folder.string(), &error)) << error;
    walkFrom("XRHomeLayer");
    // Its mini chat dragged up by its handle past the preview's height and
    // let go short of the whole chat: it follows the finger, then stands
    // open at its preview.
    ASSERT_TRUE(follow(Route{"XRHomeLayer", {}}));
    const auto closed = closedChatPreviews();
    ASSERT_FALSE(closed.empty());
    const auto chat = closed.front();
    EXPECT_FLOAT_EQ(dragMiniChatHandle(chat, 40), XRMiniChatPanel::kPreviewHeight / chat->scaleS());
    report();
    const auto screens = server->actions();
    for (const char* asked : {"bossListCreate", "XRHoloDeckLayer"})
        EXPECT_TRUE(std::count(screens.begin(), screens.end(), asked) > 0) << asked << " " << ::testing::PrintToString(screens);
    EXPECT_TRUE(seen("XREmpireBattleSelectPopup"));
    expectNoFreshFaults(false);
}

void GameWalk::expectNoFreshFaults(bool everyPlace) {
    // Offline the walk meets the game's faults the sample player's walk
    // lists as well as those of the offline samples.
    static const auto bothLists = [] {
        auto all = walktest::knownFaults();
        const auto& own = offlineKnownFaults();
        all.insert(all.end(), own.begin(), own.end());
        return all;
    }();
    const auto& known = offline ? bothLists : walktest::knownFaults();
    std::string fresh;
    size_t knownMet = 0;
    // Each known fault met, with the whole lines it matched.
    std::map<size_t, std::vector<std::string>> met;
    for (const auto& f : failures) {
        bool isKnown = false;
        for (size_t i = 0; i < known.size(); ++i)
            if (f.find(known[i].first) != std::string::npos) {
                met[i].push_back(f);
                isKnown = true;
            }
        if (isKnown)
            ++knownMet;
        else
            fresh += "\n  " + f;
    }
    std::printf("Known faults met: %zu\n", knownMet);
    for (const auto& [i, lines] : met) {
        std::printf("  %s: %s\n", known[i].first.c_str(), known[i].second.c_str());
        for (const auto& line : lines) std::printf("    met: %s\n", line.c_str());
    }
    for (size_t i = 0; everyPlace && i < known.size(); ++i)
        if (!met.count(i)) std::printf("Known fault no longer met (take it off the list): %s\n", known[i].first.c_str());
    EXPECT_TRUE(fresh.empty()) << "faults:" << fresh;
}

// The client offline (xr-client --offline): no server, and the offline
// factory's samples answer every request. The walk goes as for the sample
// player, and asks for the screens and popups of the offline samples that no
// button reached.
TEST_F(GameWalk, OfflineEveryScreenAndPopupAPlayerCanReach) {
    OfflinePlay play;
    offline = true;
    walk();
    report();
    for (const auto& cls : offlineViewClasses())
        if (!seen(cls)) fail(cls + " was not reached");
    EXPECT_EQ(server->requestCount(), 0u) << ::testing::PrintToString(server->actions());
    expectNoFreshFaults();
}

// The seed of the hostile walk: XR_WALK_SEED, else the one CI walks.
uint64_t hostileSeed() {
    const char* text = std::getenv("XR_WALK_SEED");
    return text && *text ? std::strtoull(text, nullptr, 10) : kHostileCiSeed;
}
// How long the main thread may stand still before the walk calls it a hang
// (real seconds): XR_WALK_HANG_SECONDS, else 120.
double hangSeconds() {
    const char* text = std::getenv("XR_WALK_HANG_SECONDS");
    const double seconds = text && *text ? std::strtod(text, nullptr) : 0;
    return seconds > 0 ? seconds : 120;
}

// The walk on the sample script rewritten by a seed (see hostileRewrites()):
// it fails on a crash, a hang, a sanitizer's report or an alert that is not
// the server's own error; what the friendly walk would also call a fault is
// printed, not failed.
TEST_F(GameWalk, HostileReplies) {
    const uint64_t seed = hostileSeed();
    static std::string replay;
    replay = "The hostile walk's seed is " + std::to_string(seed) + " (replay: XR_WALK_SEED=" + std::to_string(seed) +
             " test_walk --gtest_filter=GameWalk.HostileReplies)";
    std::printf("%s\n", replay.c_str());
    std::fflush(stdout);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback([] { std::fprintf(stderr, "%s\n", replay.c_str()); });
    std::string error;
    // XR_WALK_HOSTILE_SCRIPT names a new folder to keep the rewritten script in, to read or to serve.
    const char* keep = std::getenv("XR_WALK_HOSTILE_SCRIPT");
    const fs::path folder = keep && *keep ? fs::path(keep) : fs::temp_directory_path() / ("hostile-script-" + std::to_string(seed));
    hostileScript = writeHostileScript(seed, folder, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(server->loadScript(folder.string(), &error)) << error;
    hostile = true;
    std::printf("It rewrote %zu values of the sample script.\n", hostileScript.changes.size());
    if (std::getenv("XR_WALK_TRACE"))
        for (const auto& change : hostileScript.changes) std::printf("  %s\n", change.c_str());
    {
        HangWatch watch(hangSeconds(), replay);
        walk();
    }
    report();
    std::printf("What the walk on the sample's own replies would call a fault: %zu\n", failures.size());
    for (const auto& f : failures) std::printf("  %s\n", f.c_str());
    std::string found;
    for (const auto& f : hostileFaults) found += "\n  " + f;
    EXPECT_TRUE(hostileFaults.empty()) << replay << "; it found:" << found;
}

}  // namespace walktest
