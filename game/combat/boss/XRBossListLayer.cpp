/*
 * Runs a tabbed list of boss fights and fills its planks from replies. A tap on a tab lights its
 * button and plays the root clip's timeline up to a checkpoint, where that tab's setter stops the
 * clip and sends the request. The reply comes back through the data map to listReady, which lets
 * the timeline run on and rebuilds the column. The first list skips the timeline and calls its
 * setter directly. A tapped plank hands its record back, and the tab that filled the list decides
 * which screen opens.
 */
#include "game/combat/boss/XRBossListLayer.h"

#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/data/XRViewData.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/heroes/records/XRGameRecords.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Handlers.h"
#include "platform/views/Interface.h"

// The strings here are the only link between a selector and its method. The setter names also
// stand in kTabs and the reply selectors in dataMap, so a renamed entry has to change in both
// places.
XR_HANDLERS(XRBossListLayer, XR_HANDLER("publicButtonSelected", publicButtonSelected),
            XR_HANDLER("createButtonSelected", createButtonSelected), XR_HANDLER("yoursButtonSelected", yoursButtonSelected),
            XR_HANDLER("setPublic", setPublic), XR_HANDLER("setCreate", setCreate), XR_HANDLER("setYours", setYours),
            XR_HANDLER("identifier:publicReady:", identifierPublicReady),
            XR_HANDLER("identifier:createReady:", identifierCreateReady),
            XR_HANDLER("identifier:yoursReady:", identifierYoursReady),
            XR_HANDLER("bossPlankClicked:withParams:", bossPlankClickedWithParams),
            XR_HANDLER("pressInput:params:", pressInputParams));

using bossclips::clipAt;
using bossclips::clipOf;
using bossclips::setTextAt;
using XRViewData::localized;

namespace {

constexpr const char* kCheckpoint = "checkpoint";

struct TabLook {
    const char* button;     // the plain button; the lit one adds "_on"
    const char* setter;     // the checkpoint callback that asks for the list
    const char* header;
    const char* plank;
    float offset;
};
// The rows stand in the order of the Tab enum, because look() uses the enum's value as the index.
// Reordering one without the other would give a tab the wrong button, request and plank.
constexpr TabLook kTabs[] = {
    {"public_btn", "setPublic", "menu_public", "public_plank", 74},
    {"create_btn", "setCreate", "menu_create", "create_plank", 70},
    {"yours_btn", "setYours", "menu_yours", "your_plank", 16},
};
const TabLook& look(XRBossListLayer::Tab tab) { return kTabs[static_cast<int>(tab)]; }

// A child that may be absent from a plank's layout.
sg::NodePtr optional(const std::shared_ptr<KTMovieClip>& clip, const char* name) {
    // Accepts a null clip too, so the result of a failed cast can be passed straight in.
    return clip ? clip->findChildByName(name) : nullptr;
}

void grey(const sg::NodePtr& node) {
    if (auto clip = clipOf(node)) clip->setGrayscale(true);
}

}  // namespace

// ---- planks -------------------------------------------------------------------------------------

void XRBossCreatePlank::populateWithDictionaryAndLoader(const Value& value, const ObjectPtr& loader) {
    // The base class fills the plank first, and the rest only refines it. A value that isn't a
    // boss record leaves the plank as the base made it.
    XRPlank::populateWithDictionaryAndLoader(value, loader);
    auto boss = XRBossItem::recordFromValue(value);
    if (!boss) return;
    bossclips::setText(getChildByName("fastest_time_txt"), localized("boss_fastest_time_caps", "FASTEST TIME:"));
    if (!boss->image().isNil()) heroes::loadImage(loader, getChildByName("icon_holder"), boss->image());
    // The lock is only ever hidden here, so a boss that can't be summoned keeps whatever the
    // layout shows.
    if (boss->summonable().boolValue()) bossclips::show(getChildByName("locked"), false);
    bossclips::setText(getChildByName("time_txt"), boss->fastestTime().stringValue());
    const Value stars = boss->stars();
    // Without a star value all three stars keep their look. Otherwise the missing ones turn grey
    // from the right: 3 greys none, 2 greys star_3, 1 greys star_3 and star_2, and 0 or less greys
    // all three.
    if (!stars.isNil()) {
        const int64_t n = stars.longValue();
        if (n <= 2) grey(getChildByName("star_3"));
        if (n < 2) grey(getChildByName("star_2"));
        if (n <= 0) grey(getChildByName("star_1"));
    }
}

void XRBossYoursPlank::populateWithDictionaryAndLoader(const Value& value, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(value, loader);
    auto boss = XRBossItem::recordFromValue(value);
    if (!boss) return;
    const std::string owner = boss->ownerName().stringValue();
    const std::string info = boss->info().stringValue();
    std::string line = info;
    // The owner's name is put in front of the boss in the possessive. "Wolves" gives "Wolves'
    // Hydra" and "Raven" gives "Raven's Hydra", while an empty name leaves the boss's own text.
    // The test for empty has to come first, since back() on an empty string is undefined.
    if (!owner.empty()) {
        const char last = owner.back();
        line = last == 's' || last == 'S'
                   ? localized("boss_fight_creator_title_end_s", "%1$@' %2$@", {Value(owner), Value(info)})
                   : localized("boss_fight_creator_title", "%1$@'s %2$@", {Value(owner), Value(info)});
    }
    bossclips::setText(getChildByName("info_txt"), line);
    if (!boss->image().isNil()) heroes::loadImage(loader, getChildByName("icon_holder"), boss->image());
    if (boss->banner().longValue() > 0)
        heroes::loadImage(loader, getChildByName("icon_empire"),
                          Value("dynamic_images/empire_icon_" + std::to_string(boss->banner().longValue()) + ".png"));

    // The earlier timer is passed in and its replacement stored, so a plank that is filled again
    // goes on with one countdown. The cast gives null when the layout has no such label.
    timer_ = bossclips::replaceCountdown(std::dynamic_pointer_cast<KTLabel>(getChildByName("time_txt")), this,
                                         boss->timeLeft().doubleValue(), timer_);
    // An event shows the bare number of players and other fights show it against the limit: 12
    // attackers read as "12" in an event and as "12/30" in a fight for 30.
    const int64_t players = boss->numberOfAttackers().longValue();
    bossclips::setText(getChildByName("players_txt"),
                       boss->isEvent().longValue() == 1
                           ? std::to_string(players)
                           : std::to_string(players) + "/" + std::to_string(boss->maxAttackers().longValue()));
    if (auto bar = getChildByName("progress_bar")) bar->setScaleX(boss->percentage());

    const Value state = boss->state();
    const std::string s = state.stringValue();
    auto finished = getChildByName("finished");
    auto finishedText = getChildByName("finished_txt");
    // A fight without a state, or one still engaged, shows no end mark. A state that matches none
    // of these branches leaves both clips as the layout has them.
    if (state.isNil() || s.find("engage") != std::string::npos) {
        bossclips::show(finished, false);
        bossclips::show(finishedText, false);
    } else if (s.find("collected") != std::string::npos) {
        // This test has to stand before the one for "collect", because "collected" contains that
        // word and would otherwise be shown as a reward still waiting.
        bossclips::setText(finishedText, localized("boss_fight_collected", "COLLECTED"));
        if (auto label = std::dynamic_pointer_cast<KTLabel>(finishedText)) label->setTextColor({150, 150, 150});
    } else if (s.find("collect") != std::string::npos) {
        bossclips::setText(finishedText, localized("fps_boss_collect", "COLLECT"));
    } else if (s.find("fled") != std::string::npos) {
        bossclips::setText(finishedText, localized("boss_fight_fled", "FLED"));
    }
}

// Writes a plain zero at the end, through the same formatter as the running time.
void XRBossYoursPlank::timerFinishedCountingForLabel(KTTimer*, KTLabel* label) { bossclips::showCountdownTime(label, 0); }

void XRBossYoursPlank::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label, double remaining, double) {
    bossclips::showCountdownTime(label, remaining);
}

// The timer was given this plank as its delegate, so it is stopped and dropped before the base
// class takes the plank off the screen.
void XRBossYoursPlank::onExit() {
    if (timer_) timer_->stop();
    timer_.reset();
    XRPlank::onExit();
}

// ---- the screen -----------------------------------------------------------------------------------

const Value& XRBossListLayer::dataMap() const {
    // Keys are request names and values are handler selectors. A submitted boss code shares the
    // public list's handler, so its result appears as planks of the public tab.
    static const Value map = Value::dictionary({
        {"bossListCreate", "identifier:createReady:"},
        {"bossListYours", "identifier:yoursReady:"},
        {"bossListPublic", "identifier:publicReady:"},
        {"submit_boss_code", "identifier:publicReady:"},
    });
    return map;
}

// The keyboard panel is loaded from a layout chosen by device type. If that yields no text view
// the layer still starts, which is why later uses test textEntryView_ first.
bool XRBossListLayer::initWithDictionary(const Value& d) {
    if (!initWithLinkageAndDictionary("menu_boss_list", d)) return false;
    const std::string panel = app::device().idiom == app::DeviceIdiom::Tablet ? "TextViewKeyboard_ipad" : "TextViewKeyboard";
    auto views = views::loadInterface(panel, sharedSelfAs<XRBossListLayer>());
    if (!views.empty()) textEntryView_ = std::dynamic_pointer_cast<KTTextEntryView>(views.front());
    if (textEntryView_) textEntryView_->textEntryDelegate = sharedSelfAs<XRBossListLayer>();
    return true;
}

std::shared_ptr<KTMovieClip> XRBossListLayer::list() const { return clipAt(mV(), "list"); }

// Builds the path below the root clip, with "_on" added for the lit version: the lit Yours button
// is "boss_list_buttons|yours_btn_on".
std::shared_ptr<KTMovieClip> XRBossListLayer::tabButton(Tab tab, bool lit) const {
    return clipAt(mV(), std::string("boss_list_buttons|") + look(tab).button + (lit ? "_on" : ""));
}

void XRBossListLayer::configureWithDictionary(const Value& d) {
    auto root = mV();
    if (!root) return;
    auto self = shared_from_this();
    bossclips::listen(tabButton(Tab::Public, false), self, "publicButtonSelected");
    bossclips::listen(tabButton(Tab::Create, false), self, "createButtonSelected");
    bossclips::listen(tabButton(Tab::Yours, false), self, "yoursButtonSelected");
    if (auto shell = baseDelegate()) shell->baseLayerSetTitleString(this, localized("boss_title", "BOSSES"));
    // Forgetting the lit button marks the coming list as the first one. listReady sees that no
    // button is active and then lights the tab itself, as selectTab hasn't run.
    activeButton_.reset();
    // The public tab is never the first one.
    if (!d.isNull() && d["start_tab"].stringValue() == "bossListCreate")
        setCreate();
    else
        setYours();
}

// Puts the keyboard away, so it doesn't stay up over the next screen.
void XRBossListLayer::losingFocus() {
    if (textEntryView_) textEntryView_->resignFirstResponder();
}

// ---- tabs -------------------------------------------------------------------------------------------

void XRBossListLayer::publicButtonSelected() { selectTab(Tab::Public); }
void XRBossListLayer::createButtonSelected() { selectTab(Tab::Create); }
void XRBossListLayer::yoursButtonSelected() { selectTab(Tab::Yours); }

void XRBossListLayer::selectTab(Tab tab) {
    auto root = mV();
    if (!root) return;
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "UI_slides_in");
    const int checkpoint = root->getFrameIndexFromLabel(kCheckpoint);
    // A second tap can come while the switch is still on its way to the checkpoint. The earlier
    // tab's callback is removed then, or both setters would fire there and two lists be requested.
    // This must happen before activeButton_ changes, because clearFrameCallbacks uses it to find
    // the callback to remove.
    if (root->playing() && root->currentFrame() < checkpoint) clearFrameCallbacks();
    activeButton_ = tabButton(tab, true);
    setButtonActive();
    // Registered before the timeline starts, so the callback is in place when the checkpoint is
    // reached.
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(kCheckpoint), weakSelf(), look(tab).setter, Value());
    root->gotoAndPlay(Value("switch_menus"));
}

// Removes the setter belonging to the lit button only, and does nothing while no button is active.
void XRBossListLayer::clearFrameCallbacks() {
    auto root = mV();
    auto active = activeButton();
    if (!root || !active) return;
    for (Tab tab : {Tab::Public, Tab::Create, Tab::Yours})
        if (active == tabButton(tab, true))
            root->removeCallbackFromFrameWithTargetAndSelector(Value(kCheckpoint), this, look(tab).setter);
}

// Each tab has two clips, plain and lit, and exactly one of them is meant to show. The check on
// lit keeps a missing clip from matching when no button is active, as two null pointers would
// compare equal.
void XRBossListLayer::setButtonActive() {
    auto active = activeButton();
    for (Tab tab : {Tab::Public, Tab::Create, Tab::Yours}) {
        auto lit = tabButton(tab, true);
        const bool on = lit && lit == active;
        bossclips::show(lit, on);
        bossclips::show(tabButton(tab, false), !on);
    }
}

// Holds the timeline still until the reply arrives; listReady sets it going again. The other two
// setters work the same way.
void XRBossListLayer::setPublic() {
    if (auto root = mV()) root->stop();
    if (auto shell = baseDelegate())
        shell->baseLayerGetSceneInformationWithParams(this, Value("bossListPublic"), Value::dictionary({{"tier", "0"}}));
}

void XRBossListLayer::setCreate() {
    if (auto root = mV()) root->stop();
    if (auto shell = baseDelegate()) shell->baseLayerGetSceneInformation(this, Value("bossListCreate"));
}

void XRBossListLayer::setYours() {
    if (auto root = mV()) root->stop();
    if (auto shell = baseDelegate()) shell->baseLayerGetSceneInformation(this, Value("bossListYours"));
}

// ---- lists --------------------------------------------------------------------------------------------

void XRBossListLayer::identifierPublicReady(const Value&, const Value& data) { listReady(Tab::Public, data); }
void XRBossListLayer::identifierCreateReady(const Value&, const Value& data) { listReady(Tab::Create, data); }
void XRBossListLayer::identifierYoursReady(const Value&, const Value& data) { listReady(Tab::Yours, data); }

// Common end of all three replies. Without a root or list clip it returns before touching
// anything.
void XRBossListLayer::listReady(Tab tab, const Value& data) {
    auto root = mV();
    auto holder = list();
    if (!root || !holder) return;
    root->play();
    clearFrameCallbacks();
    // The old header and planks go before new ones are added, so a repeated reply doesn't pile up
    // a second column.
    holder->removeAllChildrenWithCleanup(true);
    if (auto bg = clipAt(root, "bg")) bg->removeAllChildrenWithCleanup(true);
    // Clicks follow this field and not the lit button. After a tap on another tab the old planks
    // stay up until the reply comes, and they still have to open what they stand for.
    listTab_ = tab;
    const TabLook& t = look(tab);
    auto self = shared_from_this();

    auto header = clipOf(getAssetForLinkName(t.header));
    // The column hangs from the header's position. If the header symbol can't be built, it starts
    // from the origin.
    sg::Point anchor{};
    if (header) {
        holder->addChildWithName(header, t.header);
        anchor = header->position();
    }
    struct Label {
        Tab tab;
        const char* key;
        const char* english;
    };
    // Sets the captions of all three tabs, plain and lit, with each list, so a button already has
    // its text when it is switched on.
    for (const Label& l : {Label{Tab::Public, "boss_public_caps", "PUBLIC"}, Label{Tab::Create, "comm_create_caps", "CREATE"},
                           Label{Tab::Yours, "comm_yours_caps", "YOURS"}})
        for (bool lit : {false, true}) setTextAt(tabButton(l.tab, lit), "btn|txt", localized(l.key, l.english));
    if (header) {
        if (tab == Tab::Public) {
            auto code = clipOf(header->getChildByName("header"));
            setTextAt(code, "boss_code_txt", localized("boss_enter_code_info", "Enter a Boss Code to find a fight..."));
            setTextAt(code, "txt",
                      localized("boss_help_code_info", "Help others defeat bosses to earn rewards and spread your fame, or "
                                                       "enter a boss code to fight with your friends."));
            // Makes the header's code area the tap target that opens the keyboard; the other tabs'
            // headers only show text.
            bossclips::listen(code, self, "pressInput:params:");
        } else if (tab == Tab::Create) {
            setTextAt(header, "header|txt",
                      localized("boss_create_info", "Bosses are multiplayer missions where players can earn rewards, gear, "
                                                    "vehicles, and special weapons."));
        } else {
            setTextAt(header, "header|txt", localized("boss_saved_info", "Your boss progress is saved. Continue your fight now."));
        }
    }

    const float step = KTLibrary::useTabletAssets() ? kTabletStep : kPhoneStep;
    // Planks are stacked downwards, so y falls by one step each. On a phone the Create tab with
    // its header at 0 places them at -70, -144 and -218.
    float y = anchor.y - t.offset;
    const Value records = data["array"];
    for (size_t i = 0; i < records.count(); ++i) {
        const Value record = records.at(i);
        auto asset = clipOf(getAssetForLinkName(t.plank));
        // A record whose symbol can't be built is skipped without using up a step, so no gap is
        // left in the column.
        if (!asset) continue;
        auto plank = clipOf(asset->getChildByName("plank"));
        if (plank) plank->populateWithDictionaryAndLoader(record, self);
        // The plank layouts differ between tabs, so each of these parts is looked up and filled
        // only where it exists.
        if (auto locked = clipOf(optional(plank, "locked"))) setTextAt(locked, "txt", localized("comm_locked_caps", "LOCKED"));
        if (auto create = clipOf(optional(plank, "create_btn")))
            setTextAt(create, "btn|txt", localized("comm_create_caps", "CREATE"));
        if (auto left = optional(plank, "time_left_txt")) bossclips::setText(left, localized("empire_boss_vote_time_left", "TIME LEFT:"));
        // The record is bound to the listener and comes back as the second argument of the click
        // handler, so no lookup by index is needed.
        bossclips::listen(plank, self, "bossPlankClicked:withParams:", record);
        asset->setPosition({anchor.x, y});
        holder->addChildWithName(asset, std::string(t.plank) + "_" + std::to_string(i));
        y -= step;
    }
    auto shell = baseDelegate();
    // After the loop y lies one step below the last plank, so the height covers the whole column.
    // The three planks at -70, -144 and -218 leave y at -292, which gives 49.6 + 292 = 341.6.
    if (shell) shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, kHeightBase - y, true);

    // True only for the first list after configuring. Later lists come through selectTab, which
    // has already played the sound and lit the button.
    if (!activeButton()) {
        if (shell) shell->baseLayerPlaySound(this, "UI_slides_in");
        activeButton_ = tabButton(tab, true);
        setButtonActive();
    }
}

void XRBossListLayer::bossPlankClickedWithParams(const Value&, const Value& value) {
    auto shell = baseDelegate();
    if (!shell) return;
    // The summon popup gets the whole record, while a running fight is opened below with just its
    // boss key and owner id.
    if (listTab_ == Tab::Create) {
        shell->baseLayerPlaySound(this, "click");
        shell->baseLayerGetSceneInformationWithParams(this, Value("XRBossSummonPopup"), value);
        return;
    }
    auto boss = XRBossItem::recordFromValue(value);
    if (!boss) return;
    shell->baseLayerGetSceneInformationWithParams(
        this, Value(boss->isEvent().boolValue() ? "XRBossFPSEventFightLayer" : "XRBossFPSFightLayer"),
        Value::dictionaryUntilAbsent({{"boss_key", boss->bossKey()}, {"owner_id", boss->ownerId()}}));
}

// ---- the boss code ----------------------------------------------------------------------------------

void XRBossListLayer::pressInputParams(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    // Keyboard type 0 (default), return key 9 (done); the context names what the text is for.
    if (textEntryView_) textEntryView_->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("", 0, 9, Value("setBossWithCode:"));
}

void XRBossListLayer::textEntryViewDoneContext(KTTextEntryView& view, const Value& context) {
    // The context tells what the text was typed for, so text entered for another purpose, or none
    // at all, is ignored.
    const std::string text = view.text();
    if (!text.empty() && context.stringValue() == "setBossWithCode:") setBossWithCode(text);
}

// Can also be called directly, so it tests for an empty code itself. Without a factory nothing is
// sent.
void XRBossListLayer::setBossWithCode(const std::string& code) {
    if (code.empty()) return;
    if (auto f = factory()) f->submitUserActionWithParams(Value("submit_boss_code"), Value::dictionary({{"boss_code", code}}));
}
