/*
 * Draws a mission map as a snaking path of level buttons with the chosen level's details beside
 * it. Configuring loads two tabs of level data and picks one; a tap or tab change then plays the
 * root timeline to its "swap_contents" label, where the details are rebuilt. Details not yet held
 * are requested from the shell and come back through the data map. A scheduled update eases the
 * shared scroll, scale and opacity values and makes, moves and drops buttons and lines around the
 * visible columns. Indices count from 0, while level keys and requests count from 1.
 */
#include "game/missions/training/XRTrialvaultLayer.h"

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "game/data/XRDefines.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRScreenCalls.h"
#include "game/shell/XRTextHolders.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/UserDefaults.h"

// Click listeners and frame callbacks below name their method by these strings, so a string
// changed in one place has to change in the other. The pan and the expandable lists reach the
// layer through delegate interfaces instead and need no entry.
XR_HANDLERS(XRTrialvaultLayer, XR_HANDLER("identifier:levelData:", identifierLevelData),
            XR_HANDLER("tabPressed:tabData:", tabPressedTabData), XR_HANDLER("swapContents:tabData:", swapContentsTabData),
            XR_HANDLER("missionIconPressed:buttonData:", missionIconPressedButtonData),
            XR_HANDLER("difficultyPressed:data:", difficultyPressedData),
            XR_HANDLER("refillChancesPressed:params:", refillChancesPressedParams),
            XR_HANDLER("openClassPowerPopup:powerData:", openClassPowerPopupPowerData),
            XR_HANDLER("startCurrentMission", startCurrentMission),
            XR_HANDLER("unlockedButton:buttonData:", unlockedButtonButtonData));

// ---- geometry ----------------------------------------------------------------------------------

namespace trialvault {

// Column 0 holds one level, column 1 two and later columns three each. Index 5 gives 5 / 3 + 1 = 2
// and index 6 gives 3. Negative indices fall into column 0, which matters because the selected
// index is -1 when no level is unlocked.
int columnOfIndex(int i) {
    if (i <= 0) return 0;
    if (i <= 2) return 1;
    return i / 3 + 1;
}

// Levels past the first three are divided by three, rounding up. 4 levels give (4 - 3 + 2) / 3 + 2
// = 3 columns, 6 still give 3, and 7 give 4.
int columnCount(int levels) {
    if (levels <= 1) return 1;
    if (levels <= 3) return 2;
    return (levels - 3 + 2) / 3 + 2;
}

// The last column's offset plus a margin of 16, so the scroll range starts at 0 with the first
// column in the middle.
float scrollMax(int columns) { return static_cast<float>(columns - 1) * kColumnWidth + 16; }

// The rest height of a button before jitter and bowing. Odd columns run from 80 down to -80 and
// even ones from -80 up to 80, which makes the path snake: level index 5 ends column 2 at 80 and
// index 6 starts column 3 at 80. The clamp keeps an index outside its column within the three
// table entries.
float baseY(int index, int column) {
    if (column == 0) return 0;
    if (column == 1) return index == 1 ? 40.0f : -40.0f;
    const int k = index - firstIndexOfColumn(column);
    static const float odd[] = {80, 0, -80}, even[] = {-80, 0, 80};
    return (column % 2 == 1 ? odd : even)[std::clamp(k, 0, 2)];
}

// True where the height grows with the index, matching the order of the tables in baseY. The
// spacing around a selected button depends on the two agreeing.
bool travelsUp(int column) { return column == 0 || column % 2 == 0; }

// The offsets are computed from index and column instead of drawn at random, so a button dropped
// off screen and made again returns to the same spot. X ranges from -8 to 7 and Y from -4 to 3;
// index 4 in column 2 gives 33 % 16 - 8 = -7 and 21 % 8 - 4 = 1.
int jitterX(int i, int c) { return ((i * i + c * c + 13) % 16) - 8; }
int jitterY(int i, int c) { return ((i * i + c * c + 1) % 8) - 4; }

// The inverse of columnOfIndex: column 2 starts at 3 and column 3 at 6. The three functions must
// keep the same 1, 2, 3, 3 grouping.
int firstIndexOfColumn(int c) { return c == 0 ? 0 : c == 1 ? 1 : 3 * c - 3; }
// One past the column's last index, cut to the number of levels. With 8 levels column 3 covers 6
// to min(9, 8), so indices 6 and 7.
int endIndexOfColumn(int c, int levels) { return std::min(c == 0 ? 1 : c == 1 ? 3 : 3 * c, levels); }

}  // namespace trialvault

namespace {

using trialvault::kColumnWidth;

std::shared_ptr<KTMovieClip> clipOf(const sg::NodePtr& n) { return std::dynamic_pointer_cast<KTMovieClip>(n); }
std::shared_ptr<KTMovieClip> childAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
    return root ? clipOf(root->getChildByNameSequence(path)) : nullptr;
}
// A row the details may not have now.
std::shared_ptr<KTMovieClip> rowOf(const std::shared_ptr<KTMovieClip>& contents, const char* name) {
    return contents ? clipOf(contents->findChildByName(name)) : nullptr;
}
void setText(const sg::NodePtr& node, const std::string& text) { shell::setLabelText(node, text); }
void show(const sg::NodePtr& node, bool on) {
    if (node) node->setVisible(on);
}
void colorText(const sg::NodePtr& node, sg::Color3B color) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) label->setTextColor(color);
    else if (node) node->setColor(color);
}
// The old listener is taken off before the new one is attached, so calling this again on the same
// clip replaces the parameters instead of making one click fire twice. A null clip is ignored,
// which lets callers pass the result of a lookup unchecked.
void listen(KTMovieClip* clip, const ObjectPtr& target, const char* handler, const Value& params = Value()) {
    if (!clip) return;
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}
void setButtonLabel(const std::shared_ptr<KTMovieClip>& button, const std::string& text) {
    if (button) setText(button->getChildByNameSequence("btn|txt"), text);
}
// A title may be a label wrapper or a plain clip with a "txt" child; both are handled, and other
// nodes are left alone.
void setWrapperText(const sg::NodePtr& node, const std::string& text) {
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) wrapper->setLabelText(text);
    else if (auto clip = clipOf(node)) setText(clip->getChildByName("txt"), text);
}
std::string levelKey(int64_t number) { return "level_" + std::to_string(number); }
// Nil becomes an empty string, so a missing field shows as blank text.
std::string str(const Value& v) { return v.isNil() ? std::string() : formatValues("%@", {v}); }
// Gives a new dictionary with the same top-level entries, or an empty one when the value is no
// dictionary. Callers use it where they are about to add keys and must not write into the source.
Value mutableCopy(const Value& v) {
    Value copy = Value::dictionary();
    if (auto d = v.asDictionary()) copy.asDictionary()->addEntriesFrom(*d);
    return copy;
}

const char* kTabKey = "TV_TAB";
// Each tab remembers its own highest unlocked index, so progress in one does not hide the unlock
// animation of the other.
const char* levelDefaultsKey(int tab) { return tab == 2 ? "TV_CAMPAIGN_LEVEL" : "TV_TRAINING_OPS_LEVEL"; }

}  // namespace

// Ranks 1 to 3 are bronze, silver and gold, as in the name table of buildPlanksForDifficulty;
// anything else takes the unranked colour.
sg::Color3B XRTrialvaultLayer::rankColor(int64_t rank) {
    switch (rank) {
        case 1: return {206, 145, 66};
        case 2: return {159, 188, 202};
        case 3: return {255, 204, 0};
        default: return {237, 89, 0};
    }
}

// Replies named "trialvaultLevel" are routed to identifierLevelData. Both the details request and
// the refill popup use that name.
const Value& XRTrialvaultLayer::dataMap() const {
    static const Value map = Value::dictionary({{"trialvaultLevel", "identifier:levelData:"}});
    return map;
}

std::shared_ptr<XRTrialvaultLayerInterface> XRTrialvaultLayer::trialvaultInterface() const {
    return std::dynamic_pointer_cast<XRTrialvaultLayerInterface>(mV());
}

// Finds a button by the name createButtonAndLineIfNeededColumn gave it. Null is a normal result
// here, since buttons exist just for columns near the scroll position.
std::shared_ptr<KTMovieClip> XRTrialvaultLayer::button(int index) const {
    auto root = trialvaultInterface();
    auto holder = root ? root->mission_buttons() : nullptr;
    return holder ? clipOf(holder->findChildByName("button_" + std::to_string(index))) : nullptr;
}

std::shared_ptr<KTMovieClip> XRTrialvaultLayer::line(int index) const {
    auto root = trialvaultInterface();
    auto holder = root ? root->mission_buttons() : nullptr;
    return holder ? clipOf(holder->findChildByName("line_" + std::to_string(index))) : nullptr;
}

// ---- configuration -----------------------------------------------------------------------------

void XRTrialvaultLayer::configureWithDictionary(const Value& dictionary) {
    // The data may come wrapped under the layer's name or bare, and both forms are accepted.
    const Value d = dictionary["XRTrialvaultLayer"].isDictionary() ? dictionary["XRTrialvaultLayer"] : dictionary;
    XRLayerBase::configureWithDictionary(d);
    auto root = trialvaultInterface();
    if (!root) return;
    auto shell = baseDelegate();
    if (shell) shell->baseLayerSetTitleString(this, XRLocalized("trialvault_title", "TRIALVAULT"));
    auto self = shared_from_this();
    if (auto pan = root->pan_clip()) {
        pan->setSwipeDelegate(std::dynamic_pointer_cast<PanSwipeProtocol>(self));
        pan->panMultiplier = -1.0f;
    }
    auto tabs = root->buttons();
    const std::string ops = XRLocalized("trialvault_campaign_1", "TRAINING OPS");
    const std::string campaign = XRLocalized("trialvault_campaign_2", "CAMPAIGN");
    for (const char* name : {"tab_1_btn", "tab_1_btn_on"}) setButtonLabel(childAt(tabs, name), ops);
    for (const char* name : {"tab_2_btn", "tab_2_btn_on"}) setButtonLabel(childAt(tabs, name), campaign);
    listen(childAt(tabs, "tab_1_btn").get(), self, "tabPressed:tabData:", Value::dictionary({{"tab", 1}}));

    mEquippedHeroes = d["equipped_heroes"];
    mRefillCosts = d["refill_cost"];
    // The detailed missions are copied because identifierLevelData adds levels to them as they
    // arrive. The simple lists below are read and not changed, so they are kept as given.
    mTrainingOpsDetailed = mutableCopy(d["mission_data"]["campaign_1"]);
    mCampaignsDetailed = mutableCopy(d["mission_data"]["campaign_2"]);
    mTrainingOps = d["mission_data_simple"]["campaign_1"];
    mCampaigns = d["mission_data_simple"]["campaign_2"];

    // The campaign counts as open once its first level is listed. Otherwise its tab is dimmed and
    // gets neither a listener nor mouse input.
    const bool campaignOpen = !mCampaigns["level_1"].isNil();
    if (auto tab2 = childAt(tabs, "tab_2_btn")) {
        if (campaignOpen) {
            listen(tab2.get(), self, "tabPressed:tabData:", Value::dictionary({{"tab", 2}}));
        } else {
            colorText(tab2->getChildByNameSequence("btn|txt"), kDisabledTabColor);
            tab2->setMouseEnabled(false);
            tab2->setMouseChildren(false);
        }
    }
    // An explicit start tab wins over the one saved by the last selectTab. A wish for tab 2 falls
    // back to 1 while the campaign is closed, so the screen does not open on a tab that cannot be
    // tapped.
    Value start = d["start_tab"];
    if (start.isNil()) start = UserDefaults::standard().objectForKey(kTabKey);
    selectTab(start.longValue() == 2 && campaignOpen ? 2 : 1);
    // When the selected level is just being unlocked, its details wait: the button's animation
    // reaches "unlocked" and unlockedButtonButtonData then starts the swap that fills them.
    if (mSelectedIndex != mAnimateUnlockedIndex) selectMissionPlayFrame(mSelectedIndex, "intro");

    // The scheduled closure holds a weak pointer, so it does not keep the screen alive by itself.
    auto weak = weakSelfAs<XRTrialvaultLayer>();
    schedule("updateVisuals", [weak](float dt) {
        if (auto screen = weak.lock()) screen->updateVisuals(dt);
    });
    // The panel is absent while details are still requested or an unlock animation is pending; the
    // scroll height is then 0 and is corrected later through scrollHeightUpdated.
    auto info = std::dynamic_pointer_cast<XRTrialvaultMissionInfo>(rowOf(root->contents(), "missionInfoPlank"));
    auto holder = info ? info->content_holder() : nullptr;
    if (shell) shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, holder ? holder->getCurrentHeight() : 0, true);
}

// Undoes what configuring set up: the update is stopped and the pan and list holder lose their
// delegate before the base class leaves, so neither calls into a screen that has gone.
void XRTrialvaultLayer::onExit() {
    unschedule("updateVisuals");
    if (auto root = trialvaultInterface()) {
        if (auto pan = root->pan_clip()) pan->setSwipeDelegate(nullptr);
        auto info = std::dynamic_pointer_cast<XRTrialvaultMissionInfo>(rowOf(root->contents(), "missionInfoPlank"));
        if (auto holder = info ? info->content_holder() : nullptr) holder->setDelegate(nullptr);
    }
    XRLayerBase::onExit();
}

// ---- tabs --------------------------------------------------------------------------------------

void XRTrialvaultLayer::showTab(int tab) {
    auto root = trialvaultInterface();
    auto tabs = root ? root->buttons() : nullptr;
    show(childAt(tabs, "tab_1_btn"), tab != 1);
    show(childAt(tabs, "tab_1_btn_on"), tab == 1);
    show(childAt(tabs, "tab_2_btn"), tab != 2);
    show(childAt(tabs, "tab_2_btn_on"), tab == 2);
}

// Switches the data and resets the path for a tab. The old buttons must go first, because they are
// found by index name and the new tab uses the same names. It does not fill the details; the
// callers do that afterwards.
void XRTrialvaultLayer::selectTab(int tab) {
    auto root = trialvaultInterface();
    if (auto holder = root ? root->mission_buttons() : nullptr) holder->removeAllChildren();
    mCurrentTab = static_cast<uint8_t>(tab);
    mCurrentTabButtons = tab == 2 ? mCampaigns : mTrainingOps;
    mCurrentTabDetailed = tab == 2 ? mCampaignsDetailed : mTrainingOpsDetailed;
    UserDefaults::standard().setObjectForKey(kTabKey, Value(static_cast<int64_t>(tab)));
    showTab(tab);

    // The last unlocked level: the highest "level_N" present, counting from
    // the number of entries (total_level among them).
    const int64_t c = static_cast<int64_t>(mCurrentTabButtons.count());
    // With level_1 to level_5 and total_level the count is 6, so level 5 is tried first and found,
    // giving index 4. If total_level were not counted, the loop would still climb from 4 to 5.
    auto has = [&](int64_t n) { return !mCurrentTabButtons[levelKey(n)].isNil(); };
    int64_t n;
    if (has(c - 1)) {
        n = c - 1;
        for (int64_t k = c; has(k); ++k) n = k;
    } else if (c - 1 >= 2) {
        n = 1;
        // Reached when further keys push the count past the last level. With level_1, level_2 and
        // two other keys the count is 4, level 3 is missing and the walk down finds level 2.
        for (int64_t k = c - 2; k >= 1; --k)
            if (has(k)) {
                n = k;
                break;
            }
    } else {
        // Few or no entries. With total_level alone the count is 1 and n is 0, so the unlocked
        // index becomes -1 and no level counts as open.
        n = c - 1;
    }
    mLastUnlockedIndex = static_cast<int32_t>(n - 1);
    const Value stored = UserDefaults::standard().objectForKey(levelDefaultsKey(tab));
    // An unlock is animated when the index passes the saved one, or when nothing was saved yet.
    // Saving it right away keeps the next visit from animating the same level again.
    if (stored.isNil() || stored.longValue() < mLastUnlockedIndex) {
        mAnimateUnlockedIndex = mLastUnlockedIndex;
        UserDefaults::standard().setObjectForKey(levelDefaultsKey(tab), Value(static_cast<int64_t>(mLastUnlockedIndex)));
    }
    mCurrentTotalLevels = static_cast<int32_t>(mCurrentTabButtons["total_level"].longValue());
    // Without a level total there is no path to lay out; updateVisuals stops at the same
    // condition.
    if (mCurrentTotalLevels <= 0) return;
    mColumnMax = trialvault::columnCount(mCurrentTotalLevels);
    mScrollMax = trialvault::scrollMax(mColumnMax);
    // The path grows from scale 0 and fades in, while the position starts 180 short of the target,
    // so it slides into place as updateVisuals eases these values.
    mScrollScale = 0;
    mScrollScaleTarget = 1;
    mScrollOpacityTarget = 1;
    mSelectedIndex = mLastSelectedIndex = mLastUnlockedIndex;
    mSelectedColumn = trialvault::columnOfIndex(mSelectedIndex);
    mScrollTarget = static_cast<float>(mSelectedColumn) * kColumnWidth;
    mScrollPosition = mScrollTarget - 180;
    // Far beyond the 0.4 seconds of the ring change in ringRadius, so the lines meet the selected
    // button at its full ring size from the start.
    mNewSelectItemTime = 999.0f;
}

// Fades and shrinks the old path, then leaves the data change to the "swap_contents" label.
// mCurrentTab keeps its old value until selectTab runs there, while the tab buttons switch at
// once.
void XRTrialvaultLayer::tabPressedTabData(const Value&, const Value& data) {
    const int tab = static_cast<int>(data["tab"].longValue());
    auto root = trialvaultInterface();
    if (!root || tab == mCurrentTab) return;
    mScrollScaleTarget = mScrollOpacityTarget = 0;
    mScrollTarget = mScrollPosition + 180;
    showTab(tab);
    // The callback has to be in place before the timeline is started, or the label could pass
    // without a swap. The tab number travels along in the parameters.
    root->addCallbackToFrameWithTargetSelectorAndParams(Value("swap_contents"), weakSelf(), "swapContents:tabData:", data);
    root->gotoAndPlay(Value("play_swap_contents"));
}

void XRTrialvaultLayer::swapContentsTabData(const Value&, const Value& data) {
    // Removed first, since selectMissionPlayFrame plays from this very label and would otherwise
    // call back here again.
    if (auto root = trialvaultInterface())
        root->removeCallbackFromFrameWithTargetAndSelector(Value("swap_contents"), this, "swapContents:tabData:");
    // A tap on a mission passes no tab, so just the details are rebuilt; a tab press also changes
    // the tab before its selected level is shown.
    if (!data["tab"].isNil() && data["tab"].longValue() != mCurrentTab) selectTab(static_cast<int>(data["tab"].longValue()));
    selectMissionPlayFrame(mSelectedIndex, "swap_contents");
}

// Serves both a real tap and the end of an unlock animation. The latter passes a nil sender, which
// is how the two are told apart.
void XRTrialvaultLayer::missionIconPressedButtonData(const Value& sender, const Value& data) {
    const int i = static_cast<int>(data["buttonIndex"].longValue());
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "select_hero");
    if (auto previous = button(mSelectedIndex)) previous->gotoAndPlay(Value("shrink_animation"));
    if (auto tapped = button(i)) tapped->gotoAndPlay(Value("enlarge_animation"));
    // Done before the early return below, so tapping the selected level again still brings a
    // panned path back to it.
    mSelectedColumn = trialvault::columnOfIndex(i);
    mScrollTarget = static_cast<float>(mSelectedColumn) * kColumnWidth;
    // A second tap on the selected level needs no new details. After an unlock the level is
    // already selected but its panel is still empty, so the nil sender lets that case go on.
    if (i == mSelectedIndex && !sender.isNil()) return;
    mLastSelectedIndex = mSelectedIndex;
    mSelectedIndex = i;
    // Restarts the ring change: the lines follow the new button's ring as it grows and the former
    // one's as it shrinks.
    mNewSelectItemTime = 0;
    auto root = trialvaultInterface();
    if (!root) return;
    root->addCallbackToFrameWithTargetSelectorAndParams(Value("swap_contents"), weakSelf(), "swapContents:tabData:",
                                                        Value());
    root->gotoAndPlay(Value("play_swap_contents"));
}

// ---- the details of a level --------------------------------------------------------------------

Value XRTrialvaultLayer::currentDetails() const { return mCurrentTabDetailed[levelKey(mSelectedIndex + 1)]; }

// Rebuilds the panel from top to bottom, with y as the running offset, then plays the root from
// the given label. The index has to equal mSelectedIndex, because buildPlanksForDifficulty reads
// the level through that member.
void XRTrialvaultLayer::selectMissionPlayFrame(int index, const std::string& label) {
    auto root = trialvaultInterface();
    auto contents = root ? root->contents() : nullptr;
    if (!contents) return;
    contents->removeAllChildren();
    const Value details = mCurrentTabDetailed[levelKey(index + 1)];
    auto shell = baseDelegate();
    // The level's details are not held yet. The timeline is parked on the swap label with an empty
    // panel, and identifierLevelData calls this method again when the reply has stored them.
    if (details.isNil()) {
        root->gotoAndStop(Value("swap_contents"));
        if (shell)
            shell->baseLayerGetSceneInformationWithParams(
                this, Value("trialvaultLevel"),
                Value::dictionary({{"campaign", static_cast<int64_t>(mCurrentTab)}, {"level", static_cast<int64_t>(index + 1)}}));
        return;
    }
    auto self = shared_from_this();
    float y = 0;
    // Chances.
    if (details["max_tries"].longValue() > 0) {
        if (auto chances = clipOf(getAssetForLinkName("plank_chances_left"))) {
            chances->setPosition({0, 0});
            contents->addChildWithName(chances, "chancesPlank");
            auto refill = clipOf(chances->getChildByName("refill_btn"));
            setButtonLabel(refill, XRLocalized("trialvault_refill", "REFILL"));
            const Value tries = details["tries"], max = details["max_tries"];
            // The refill button shows when no tries are left and at least one refill remains; in
            // the other cases it is hidden.
            if (tries.longValue() >= 1) {
                shell::setMarkedText(chances->getChildByName("txt"),
                                     formatValues(XRLocalized("trialvault_chances_left",
                                                              "Chances Left: <color:#00FE04>%1$@/%2$@</color>"),
                                                  {Value(str(tries)), Value(str(max))}));
                show(refill, false);
            } else {
                shell::setMarkedText(chances->getChildByName("txt"),
                                     formatValues(XRLocalized("trialvault_no_chances",
                                                              "Chances Left: <color:#FE0004>0</color>/%1$@"),
                                                  {Value(str(max))}));
                const int64_t refills = details["refills"].longValue();
                if (refills >= 1) listen(refill.get(), self, "refillChancesPressed:params:",
                                         Value::dictionary({{"resetChances", refills}}));
                else show(refill, false);
            }
        }
        // The offset moves even if the plank could not be made. With chances the title sits at
        // -25, otherwise at 0.
        y = -25;
    }
    // Title.
    if (auto title = getAssetForLinkName("plank_mission_title")) {
        shell::setMarkedText(title, formatValues(XRLocalized("trialvault_mission_form", "LEVEL %1$@: <color:#7798C9>%2$@</color>"),
                                                 {Value(std::to_string(index + 1)), Value(str(details["name"]))}));
        title->setPosition({0, y});
        contents->addChildWithName(title, "missionTitle");
    }
    y -= 20;
    // Difficulty tabs.
    if (details["difficulties"].count() >= 3) {
        if (auto tabs = clipOf(getAssetForLinkName("tabs_difficulty"))) {
            const char* names[] = {"EASY", "MEDIUM", "HARD"};
            const char* keys[] = {"trialvault_easy", "trialvault_medium", "trialvault_hard"};
            for (int k = 1; k <= 3; ++k) {
                const std::string plain = "tab_" + std::to_string(k) + "_btn";
                const std::string text = XRLocalized(keys[k - 1], names[k - 1]);
                setButtonLabel(childAt(tabs, plain), text);
                setButtonLabel(childAt(tabs, plain + "_on"), text);
                listen(childAt(tabs, plain).get(), self, "difficultyPressed:data:", Value::dictionary({{"diffIndex", k}}));
            }
            tabs->setPosition({0, y - 3});
            contents->addChildWithName(tabs, "difficultyTabs");
        }
        y -= 37;
    } else {
        y -= 7;
    }
    // The details panel.
    auto info = std::dynamic_pointer_cast<XRTrialvaultMissionInfo>(getAssetForLinkName("plank_mission_info"));
    if (info) {
        setText(info->getChildByName("objective_title"), XRLocalized("trialvault_objective", "Mission Objective:"));
        if (auto label = std::dynamic_pointer_cast<KTLabel>(info->getChildByName("info_txt"))) label->setVerticalAlignment(0);
        setText(info->getChildByName("info_txt"), str(details["info"]));
        // Either "hint_1" or the single "hint" key fills the first line.
        Value hint = details["hint_1"];
        if (hint.isNil()) hint = details["hint"];
        setText(info->getChildByName("hint1_txt"), str(hint));
        setText(info->getChildByName("hint2_txt"), str(details["hint_2"]));
        const Value enemies = details["enemies"];
        // The portrait art exists per count, so two enemies use "mission_heroes_2"; enemies after
        // the third are not shown.
        const size_t shown = std::min<size_t>(enemies.count(), 3);
        if (shown > 0) {
            if (auto portraits = clipOf(getAssetForLinkName("mission_heroes_" + std::to_string(shown)))) {
                for (size_t k = 1; k <= shown; ++k) {
                    const Value enemy = enemies.at(k - 1);
                    const std::string n = std::to_string(k);
                    if (!enemy["animation_xml"].isNil() && !enemy["linkage"].isNil()) {
                        // The art may finish loading after another level was chosen and this panel
                        // dropped. The weak pointer then fails to lock and the result is ignored.
                        std::weak_ptr<KTMovieClip> weakHolder = childAt(portraits, "anim_holder_" + n);
                        const std::string linkage = enemy["linkage"].stringValue();
                        KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(
                            enemy["animation_xml"].stringValue(), [weakHolder, linkage](const KTLibraryPtr& lib) {
                                auto holder = weakHolder.lock();
                                auto art = lib && holder ? KTMovieClip::movieWithLibraryAndLinkName<KTMovieClip>(lib, linkage)
                                                         : nullptr;
                                if (!art) return;
                                const sg::Rect bounds = kt::getBounds(art.get()).rect();
                                const sg::Size size = holder->holderSize();
                                // The art is stretched to fill the holder, each axis on its own:
                                // bounds of 200 x 100 in a 100 x 100 holder give scales 0.5 and 1.
                                // Empty bounds keep the scale and avoid a division by zero.
                                if (bounds.size.width > 0 && bounds.size.height > 0) {
                                    art->setScaleX(size.width / bounds.size.width);
                                    art->setScaleY(size.height / bounds.size.height);
                                }
                                holder->removeChildByName("animated_portrait");
                                holder->addChildWithName(art, "animated_portrait");
                            });
                    } else if (auto holder = childAt(portraits, "image_holder_" + n); holder && !enemy["image"].isNil()) {
                        loadImageToHolderWithFilename(holder.get(), enemy["image"]);
                    }
                }
                if (auto holder = info->mission_heroes_holder()) holder->addChildWithName(portraits, "enemy_heroes");
            }
        }
        info->setPosition({0, y});
        contents->addChildWithName(info, "missionInfoPlank");
        // The lower the panel sits, the larger the offset: at y = -82 it is 289 + 231 = 520, at y
        // = -27 it is 465.
        if (auto holder = info->content_holder()) holder->setScrollHeightOffset(289 - (y - 149));
    }
    // A newly shown level starts on the first difficulty. The panel must already be among the
    // contents, as this call looks it up by name.
    buildPlanksForDifficulty(1);
    root->gotoAndPlay(Value(label));
}

// Makes an opened list with a title bar of 28 units. It returns null when the art is missing or of
// another type, and callers then leave the list out.
std::shared_ptr<KTExpandableList> XRTrialvaultLayer::newList(const std::string& title) {
    auto list = std::dynamic_pointer_cast<KTExpandableList>(getAssetForLinkName("plank_expandable_list"));
    if (!list) return nullptr;
    list->setExpandable(true);
    list->setExpanded(true);
    list->topHeight = 28.0f;
    if (auto top = list->top()) setWrapperText(top->getChildByName("title_wrapper"), title);
    return list;
}

// Lays the rewards out three to a row and sets the list's height by hand from the rows used. An
// empty set adds no list, so no bare title appears.
void XRTrialvaultLayer::addRewardList(KTExpandableListHolder& holder, const std::vector<Value>& rewards,
                                      size_t firstIndex, const char* name, const std::string& title, bool gold) {
    (void)firstIndex;
    if (rewards.empty()) return;
    auto list = newList(title);
    if (!list) return;
    if (gold)
        if (auto top = list->top()) colorText(top->getChildByNameSequence("title_wrapper|txt"), kGoldTitleColor);
    auto content = list->content();
    float x = 4, y = 0;
    for (const Value& reward : rewards) {
        auto row = clipOf(getAssetForLinkName("plank_reward_item"));
        if (!row) continue;
        std::string label, image;
        if (reward["item"].isDictionary()) {
            label = str(reward["item"]["name"]);
            image = str(reward["item"]["image"]);
        } else {
            // A reward without an item is a currency. An unlisted type keeps an empty label and
            // loads no image, but still takes a cell.
            const std::string type = reward["type"].stringValue();
            if (type == "skill_points") label = XRLocalized("trialvault_stats", "Stat Points"), image = "items_vantor/item_currency_sp.png";
            else if (type == "favor_points") label = XRLocalized("trialvault_power_credits", "Power Credits"), image = "items_vantor/item_currency_power.png";
            else if (type == "class_coins") label = XRLocalized("trialvault_class_coins", "Class Coins"), image = "items_vantor/item_currency_class.png";
            else if (type == "cash") label = XRLocalized("comm_cash_caps", "CASH"), image = "items_vantor/item_currency_cash.png";
        }
        const Value amount = reward["amount"].isNil() ? Value(0) : reward["amount"];
        setText(row->getChildByName("name_txt"), formatValues("%1$@ (x%2$@)", {Value(label), Value(str(amount))}));
        if (auto holder = clipOf(row->getChildByName("image_holder")); holder && !image.empty())
            loadImageToHolderWithFilename(holder.get(), Value(image));
        row->setPosition({x, y});
        // The index is the reward's place in the unsplit list, which buildPlanksForDifficulty
        // wrote into the copy.
        if (content) content->addChildWithName(row, "reward_" + reward["@index"].stringValue());
        // Cells start at x 4, 108 and 212; the next step reaches 316, past 300, and wraps to a new
        // row 65 lower.
        x += 104;
        if (x > 300) {
            x = 4;
            y -= 65;
        }
    }
    // Counts a row that is only partly filled. Four rewards end with x = 108 and y = -65, so y
    // becomes -130 and the height 145; three have already wrapped to x = 4 and give 80.
    if (x > 10) y -= 65;
    list->contentHeight = -y + 15;
    holder.addChildWithName(list, name);
}

// Adds one row for each usable hero. The key decides what is shown: "leader" marks the leader, "1"
// to "3" are class numbers, and other keys show the plain name.
void XRTrialvaultLayer::addHeroList(KTExpandableListHolder& holder, const Value& heroes) {
    auto list = newList(XRLocalized("trialvault_heroes", "YOUR HEROES"));
    if (!list) return;
    auto content = list->content();
    auto self = shared_from_this();
    float y = 0;
    auto dict = heroes.asDictionary();
    for (const Value& keyValue : dict ? dict->allKeys() : std::vector<Value>{}) {
        const std::string key = keyValue.stringValue();
        Value entry = heroes[key];
        // An empty entry means the hero comes from the player's equipped ones. The leader is found
        // through the stored leader seat, other keys are themselves the seat.
        if (entry.count() == 0) {
            const Value seat = key == "leader" ? mEquippedHeroes["leader_seat"] : keyValue;
            entry = mEquippedHeroes["generals"][str(seat)];
        }
        const Value heroValue = entry["hero"];
        // Entries without a hero are skipped before y moves, so they leave no gap between the
        // rows.
        if (!heroValue.isDictionary()) continue;
        auto hero = XRLieutenantItem::recordFromValue(heroValue);
        auto row = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("plank_hero_info"));
        if (!row || !hero) continue;
        if (auto frame = clipOf(row->getChildByName("image_frame")))
            loadImageToHolderWithFilename(frame.get(), Value("common_graphics/portrait_" + str(hero->rarity()) + ".jpg"));
        if (auto image = clipOf(row->getChildByName("image_hero")); image && !hero->image_small_filename().isNil())
            loadImageToHolderWithFilename(image.get(), hero->image_small_filename());
        const bool seatKey = key == "1" || key == "2" || key == "3";
        std::string name;
        if (key == "leader")
            name = formatValues("%@ - <color:#FC821F>%@</color>",
                                {Value(str(hero->name())), Value(XRLocalized("class_leader_caps", "LEADER"))});
        else if (seatKey)
            name = formatValues("%@ - %@", {Value(str(hero->name())), Value(XRDefines::getNameForClass(Value(key)))});
        else
            name = str(hero->name());
        shell::setMarkedText(row->getChildByName("name_txt"), name);
        // A class key sets the class directly, even if the hero lists others; otherwise the first
        // of the hero's classes is used, or an empty class when there is none.
        const Value heroClass = seatKey ? Value(key) : Value(str(hero->classes().isArray() && hero->classes().count() > 0
                                                                       ? hero->classes().at(0)
                                                                       : Value()));
        if (auto icon = clipOf(row->getChildByName("image_class")))
            loadImageToHolderWithFilename(icon.get(), Value(XRDefines::getImageForClass(heroClass)));
        // The hero's own power text is preferred, with the general class text standing in when it
        // is nil or empty.
        const Value power = hero->powerText();
        setText(row->getChildByName("info_txt"), power.isNil() || str(power).empty() ? XRDefines::getInfoForClass(heroClass)
                                                                                   : str(power));
        // All three frames are hidden first, then shown one by one for skills that have an image,
        // so an empty slot shows no frame.
        for (int k = 1; k <= 3; ++k) show(row->getChildByName("class_frame_" + std::to_string(k)), false);
        const Value skills = entry["skill"];
        for (size_t k = 1; k <= std::min<size_t>(skills.count(), 3); ++k) {
            const Value skill = skills.at(k - 1);
            if (skill["img"].isNil()) continue;
            if (auto icon = clipOf(row->getChildByName("icon_holder_" + std::to_string(k)))) {
                loadImageToHolderWithFilename(icon.get(), skill["img"]);
                listen(icon.get(), self, "openClassPowerPopup:powerData:", skill);
            }
            show(row->getChildByName("class_frame_" + std::to_string(k)), true);
        }
        row->setPosition({0, y});
        // Rows are 125 high, so two heroes give a content height of 250.
        y -= 125;
        row->setTrackClipInFlowManager(true);
        if (content) content->addChildWithName(row, "hero_" + key);
    }
    list->contentHeight = -y;
    holder.addChildWithName(list, "heroes_plank");
}

// Fills the lower part of the panel and the start button for one difficulty, 1 to 3. It can be
// called again on the same panel, since it empties the list holder first; without a panel it
// changes just the tabs.
void XRTrialvaultLayer::buildPlanksForDifficulty(unsigned d) {
    mCurrentDifficulty = d;
    auto root = trialvaultInterface();
    auto contents = root ? root->contents() : nullptr;
    if (auto tabs = rowOf(contents, "difficultyTabs"))
        for (unsigned k = 1; k <= 3; ++k) {
            const std::string plain = "tab_" + std::to_string(k) + "_btn";
            show(tabs->getChildByName(plain + "_on"), k == d);
            show(tabs->getChildByName(plain), k != d);
        }
    auto info = std::dynamic_pointer_cast<XRTrialvaultMissionInfo>(rowOf(contents, "missionInfoPlank"));
    auto holder = info ? info->content_holder() : nullptr;
    if (!holder) return;
    holder->removeAllChildren();
    const Value details = currentDetails();
    // The rank comes from the simple list behind the path's buttons, not from the mission details.
    // A missing rank reads as 0, unranked.
    const int64_t rank = mCurrentTabButtons[levelKey(mSelectedIndex + 1)]["rank"][std::to_string(d)].longValue();
    static const char* rankKeys[] = {"trialvault_unranked", "trialvault_bronze", "trialvault_silver", "trialvault_gold"};
    static const char* rankNames[] = {"UNRANKED", "BRONZE", "SILVER", "GOLD"};
    // Keeps the index within the four names of the two tables.
    const int64_t r = std::clamp<int64_t>(rank, 0, 3);
    setText(info->getChildByName("rank_txt"), formatValues("%@: %@", {Value(XRLocalized("comm_rank_caps", "RANK")),
                                                                     Value(XRLocalized(rankKeys[r], rankNames[r]))}));
    colorText(info->getChildByName("rank_txt"), rankColor(r));

    const Value difficulty = details["difficulties"][std::to_string(d)];
    // Rewards may sit directly under the difficulty or deeper under its reward data; the second
    // place is tried when the first is nil.
    Value rewards = difficulty["rewards"];
    if (rewards.isNil()) rewards = difficulty["reward_data"]["rewards"]["gold"];
    if (rewards.isArray() && rewards.count() > 0) {
        std::vector<Value> gold, chance;
        for (size_t k = 0; k < rewards.count(); ++k) {
            // Each reward is copied before the index is added, so the details kept for the tab
            // stay as they were received.
            Value reward = mutableCopy(rewards.at(k));
            reward.setObjectForKey(Value("@index"), Value(static_cast<int64_t>(k)));
            (reward["one_time"].boolValue() ? gold : chance).push_back(reward);
        }
        // One-time rewards belong to reaching gold, rank 3, so their list disappears once that
        // rank is held. The chance rewards stay.
        if (rank < 3)
            addRewardList(*holder, gold, 0, "gold_rewards_plank",
                          XRLocalized("trialvault_gold_rewards", "GOLD RANK REWARD"), true);
        addRewardList(*holder, chance, 0, "rewards_plank", XRLocalized("trialvault_rewards", "CHANCE REWARDS"), false);
    }
    if (difficulty["available_heroes"].count() > 0) addHeroList(*holder, difficulty["available_heroes"]);
    // Set before the positions are computed, so that a height the holder reports from here on
    // reaches scrollHeightUpdated.
    holder->setDelegate(std::dynamic_pointer_cast<KTExpandableListHolderDelegate>(shared_from_this()));
    holder->updateExpandablePositions();

    // START.
    const int64_t stamina = details["stamina_cost"].longValue();
    // A mission without a stamina cost gets the bar with a plain accept button; the other bar has
    // a cost text to fill.
    auto subnav = clipOf(getAssetForLinkName(stamina < 1 ? "subnav_trialvault" : "subnav_trialvault_2"));
    mCurrentSubnav = subnav;
    if (!subnav) return;
    auto startButton = clipOf(subnav->getChildByName("button"));
    listen(startButton.get(), shared_from_this(), "startCurrentMission");
    if (stamina < 1) {
        setButtonLabel(startButton, XRLocalized("trialvault_accept_mission", "ACCEPT MISSION"));
    } else {
        setButtonLabel(startButton, XRLocalized("trialvault_start", "START"));
        if (startButton)
            setText(startButton->getChildByName("cost_txt"),
                    formatValues(XRLocalized("trialvault_stamina_amount", "%@ stamina"), {Value(str(details["stamina_cost"]))}));
    }
    if (auto shell = baseDelegate()) shell->baseLayerSetSecondaryMenus(this, Value::array({Value(ObjectPtr(subnav))}));
}

void XRTrialvaultLayer::difficultyPressedData(const Value&, const Value& data) {
    buildPlanksForDifficulty(static_cast<unsigned>(data["diffIndex"].longValue()));
}

// Passes on the new height when a list changes, without returning to the top, so the player's
// scroll position is kept.
void XRTrialvaultLayer::scrollHeightUpdated(KTExpandableListHolder& holder) {
    if (auto shell = baseDelegate()) shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, holder.getCurrentHeight(), false);
}

void XRTrialvaultLayer::openClassPowerPopupPowerData(const Value&, const Value& power) {
    if (auto shell = baseDelegate())
        shell->baseLayerShowGenericPopup(this, Value::dictionary({{"title", power["name"]},
                                                                  {"message", power["desc"]},
                                                                  {"image", power["img"]},
                                                                  {"image_holder_type", "icon_holder_ring"}}));
}

void XRTrialvaultLayer::refillChancesPressedParams(const Value&, const Value& params) {
    const int64_t left = params["resetChances"].longValue();
    // The price table is keyed by the number of the refill, counted up: 5 left reads entry "1", 1
    // left reads entry "5".
    const Value price = mRefillCosts[std::to_string(6 - left)];
    if (auto shell = baseDelegate())
        shell->baseLayerShowGenericPopup(
            this,
            Value::dictionary(
                {{"title", XRLocalized("trialvault_refill_chances", "Refill Chances?")},
                 {"message", formatValues(XRLocalized("trialvault_refill_msg",
                                                      "You have %1$@ refills left today for this level. Refill your "
                                                      "chances for  %2$@ power points?"),
                                          {Value(std::to_string(left)), Value(str(price))})},
                 {"show_buttons", true},
                 {"yes_override", Value(str(price))},
                 {"yes_icon", "common_graphics/icon_favor.png"},
                 {"close_action", "trialvaultLevel"},
                 {"close_params", Value::dictionary({{"campaign", static_cast<int64_t>(mCurrentTab)},
                                                     {"level", static_cast<int64_t>(mSelectedIndex + 1)},
                                                     {"refill_tries", 1}})}}));
}

// Asks the shell for the battle with the current tab, level and difficulty. Campaign and level go
// as keys such as "campaign_2" and "level_5" here, unlike the plain numbers of a details request.
void XRTrialvaultLayer::startCurrentMission() {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlaySound(this, "select_hero");
    shell->baseLayerGetSceneInformationWithParams(
        this, Value("XRHoloDeckLayer"),
        Value::dictionary({{"campaign", mCurrentTab == 2 ? "campaign_2" : "campaign_1"},
                           {"level", Value(levelKey(mSelectedIndex + 1))},
                           {"difficulty", Value(std::to_string(mCurrentDifficulty))},
                           {"auto_complete", 0},
                           {"restart", 1}}));
}

// Stores a level's details under its own campaign, which may not be the tab on show by the time
// the reply arrives. A reply without a mission is dropped.
void XRTrialvaultLayer::identifierLevelData(const Value&, const Value& data) {
    const Value entry = data["trialvaultLevel"].isDictionary() ? data["trialvaultLevel"] : data;
    const Value mission = entry["mission"];
    if (!mission.isDictionary()) return;
    const std::string key = "level_" + str(entry["level"]);
    // A reference, so the level is added to the member itself and stays there for later visits to
    // the tab.
    Value& detailed = entry["campaign"].longValue() == 2 ? mCampaignsDetailed : mTrainingOpsDetailed;
    if (!detailed.isDictionary()) detailed = Value::dictionary();
    detailed.setObjectForKey(Value(key), mission);
    // Taken again after the store, because the member may just have been given a new dictionary.
    mCurrentTabDetailed = mCurrentTab == 2 ? mCampaignsDetailed : mTrainingOpsDetailed;
    // Only the shown level's details fill the panel: the details of another
    // level or campaign are kept for later, and asking again for the shown
    // one would repeat the same request for ever.
    if (mCurrentTabDetailed[levelKey(mSelectedIndex + 1)].isNil()) return;
    selectMissionPlayFrame(mSelectedIndex, "swap_contents");
}

// ---- the path ----------------------------------------------------------------------------------

void XRTrialvaultLayer::panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(float, float change, float, bool ended) {
    mScrollTarget += change;
    if (ended) mPanningActive = false;
}

// Eases in fixed steps so that speed does not depend on the frame rate. A frame worth 2.5 steps
// runs two and carries the half over; the count is passed on so buttons and background ease
// equally often.
void XRTrialvaultLayer::updateVisuals(float dt) {
    mUpdateTime += dt;
    mNewSelectItemTime += dt;
    int steps = 0;
    while (mUpdateTime > trialvault::kStep) {
        // Unless a pan is active, a target outside the range loses a seventh of its overshoot per
        // step: -70 becomes -60.
        if (!mPanningActive) {
            if (mScrollTarget < 0) mScrollTarget += (0 - mScrollTarget) / 7;
            else if (mScrollTarget > mScrollMax) mScrollTarget += (mScrollMax - mScrollTarget) / 7;
        }
        // The position chases a point with half the overshoot, so the path resists at its ends: a
        // target of -60 is followed as -30.
        float e = mScrollTarget;
        if (e < 0) e /= 2;
        else if (e > mScrollMax) e = mScrollMax + (e - mScrollMax) / 2;
        mScrollPosition += (e - mScrollPosition) / 7;
        mScrollScale += (mScrollScaleTarget - mScrollScale) / 14;
        // Opacity moves linearly, so a full fade takes about twenty steps. Stopping at the target
        // keeps it from swinging around it.
        if (mScrollOpacity < mScrollOpacityTarget) mScrollOpacity = std::min(mScrollOpacity + 0.05f, mScrollOpacityTarget);
        else if (mScrollOpacity > mScrollOpacityTarget) mScrollOpacity = std::max(mScrollOpacity - 0.05f, mScrollOpacityTarget);
        mScrollOpacity = std::min(mScrollOpacity, 1.0f);
        mUpdateTime -= trialvault::kStep;
        ++steps;
    }
    if (mCurrentTotalLevels <= 0) return;
    const int cc = static_cast<int>(std::lround(mScrollPosition / kColumnWidth));
    // Buttons are kept for the centre column and three on each side, cut to the path's ends. At
    // column 5 of a long path that is 2 to 8.
    const int lo = std::max(cc - 3, 0), hi = std::min(cc + 3, mColumnMax - 1);
    // Sweeps the three columns beyond each side of the window rather than the whole path. That
    // suffices as long as the window moves no more than three columns between two calls.
    for (int c = std::max(lo - 3, 0); c <= std::min(hi + 3, mColumnMax - 1); ++c) {
        if (c >= lo && c <= hi) continue;
        for (int i = trialvault::firstIndexOfColumn(c); i < trialvault::firstIndexOfColumn(c) + (c == 0 ? 1 : c == 1 ? 2 : 3); ++i)
            removeButtonAndLine(i);
    }
    // Creating, moving and joining run as separate passes: a line needs both its buttons at their
    // new places, and the second may belong to the next column.
    for (int c = lo; c <= hi; ++c)
        for (int i = trialvault::firstIndexOfColumn(c); i < trialvault::endIndexOfColumn(c, mCurrentTotalLevels); ++i)
            createButtonAndLineIfNeededColumn(i, c);
    for (int c = lo; c <= hi; ++c)
        for (int i = trialvault::firstIndexOfColumn(c); i < trialvault::endIndexOfColumn(c, mCurrentTotalLevels); ++i)
            updateButtonColumnPosXPosYTravelsUpLoopTimes(i, c, static_cast<float>(c) * kColumnWidth,
                                                         trialvault::baseY(i, c), trialvault::travelsUp(c), steps);
    for (int c = lo; c <= hi; ++c)
        for (int i = trialvault::firstIndexOfColumn(c); i < trialvault::endIndexOfColumn(c, mCurrentTotalLevels); ++i)
            updateLine(i);
    if (steps >= 1) {
        auto root = trialvaultInterface();
        auto slide = childAt(root ? root->grid_clip() : nullptr, "slide_clip");
        if (slide) {
            // The background drifts more slowly than the path, from 0 to -280 over the whole
            // scroll range, so halfway gives -140. A zero range would divide by zero and stays at
            // 0.
            const float target = mScrollMax != 0 ? mScrollPosition / mScrollMax * -280.0f : 0.0f;
            float x = slide->position().x;
            for (int k = 0; k < steps; ++k) x += (target - x) / 15;
            slide->setPosition({x, slide->position().y});
            slide->setOpacity(100);
        }
    }
}

// A difficulty with no rank entry shows "empty", which differs from rank 0, "not_clear". With
// ranks {"1": 3} the easy clip shows gold and the other two are empty. A rank outside 0 to 3
// leaves the clip's frame as it is.
void XRTrialvaultLayer::setRankClipWithRanksAndRankValue(KTMovieClip* clip, const Value& ranks, const std::string& key) {
    if (!clip) return;
    const Value rank = ranks[key];
    if (rank.isNil()) {
        clip->gotoAndStop(Value("empty"));
        return;
    }
    static const char* labels[] = {"not_clear", "bronze", "silver", "gold"};
    const int64_t r = rank.longValue();
    if (r >= 0 && r <= 3) clip->gotoAndStop(Value(labels[r]));
}

// Makes the button and the line to the next level if they are absent. It may run every frame, and
// a button that returns to view gets its state from the indices again.
void XRTrialvaultLayer::createButtonAndLineIfNeededColumn(int i, int c) {
    auto root = trialvaultInterface();
    auto holder = root ? root->mission_buttons() : nullptr;
    if (!holder) return;
    const float x = static_cast<float>(c) * kColumnWidth - mScrollPosition;
    if (!button(i)) {
        auto icon = clipOf(getAssetForLinkName("mission_icon"));
        if (!icon) return;
        // The glow ring never counts in the button's bounds, so neither in
        // where a tap lands: a clip that keeps zero bounds passes none up.
        if (auto ring = clipOf(icon->getChildByName("ring_4"))) ring->setForceZeroBounds(true);
        setText(icon->getChildByNameSequence("level_txt_wrapper|txt"), XRLocalized("comm_lvl_caps", "LVL"));
        setText(icon->getChildByNameSequence("level_txt_wrapper|level_txt"), std::to_string(i + 1));
        const Value entry = mCurrentTabButtons[levelKey(i + 1)];
        if (!entry.isNil()) {
            setRankClipWithRanksAndRankValue(clipOf(icon->getChildByName("clear_easy")).get(), entry["rank"], "1");
            setRankClipWithRanksAndRankValue(clipOf(icon->getChildByName("clear_medium")).get(), entry["rank"], "2");
            setRankClipWithRanksAndRankValue(clipOf(icon->getChildByName("clear_hard")).get(), entry["rank"], "3");
            if (auto badge = clipOf(icon->getChildByName("icon_holder")); badge && !entry["badge"].isNil())
                loadImageToHolderWithFilename(badge.get(), entry["badge"]);
        }
        const Value data = Value::dictionary({{"buttonIndex", static_cast<int64_t>(i)}});
        // A locked level gets no listener, so tapping it selects nothing.
        if (i > mLastUnlockedIndex) {
            icon->gotoAndStop(Value("locked"));
        } else {
            listen(icon.get(), shared_from_this(), "missionIconPressed:buttonData:", data);
            // The index is cleared when the animation reaches "unlocked", so a button dropped and
            // made again before that plays the animation anew.
            if (i == mAnimateUnlockedIndex) {
                icon->gotoAndPlay(Value("unlock_animation"));
                icon->addCallbackToFrameWithTargetSelectorAndParams(Value("unlocked"), weakSelf(), "unlockedButton:buttonData:",
                                                                    data);
            } else {
                icon->gotoAndStop(Value(i == mSelectedIndex ? "enlarged" : "unlocked"));
            }
        }
        // Starts at height 0 in its column and is eased to its place by the update that follows.
        icon->setPosition({x, 0});
        holder->addChildWithNameZ(icon, "button_" + std::to_string(i), 1);
    }
    if (!line(i) && i < mCurrentTotalLevels - 1) {
        if (auto segment = clipOf(getAssetForLinkName("mission_line"))) {
            segment->setPosition({x, 0});
            holder->addChildWithNameZ(segment, "line_" + std::to_string(i), 0);
        }
    }
}

void XRTrialvaultLayer::removeButtonAndLine(int i) {
    auto root = trialvaultInterface();
    auto holder = root ? root->mission_buttons() : nullptr;
    if (!holder) return;
    holder->removeChildByName("button_" + std::to_string(i));
    holder->removeChildByName("line_" + std::to_string(i));
}

// Ends an unlock by selecting the level as if it were tapped, which plays the enlarge animation
// and loads the details.
void XRTrialvaultLayer::unlockedButtonButtonData(const Value& sender, const Value& data) {
    missionIconPressedButtonData(Value(), data);
    // The callback is taken from the sending clip, or from the button with that index if the
    // sender is no clip, so passing the frame again does not select the level again.
    if (auto clip = clipOf(std::dynamic_pointer_cast<sg::Node>(sender.asObject())))
        clip->removeCallbackFromFrameWithTargetAndSelector(Value("unlocked"), this, "unlockedButton:buttonData:");
    else if (auto icon = button(static_cast<int>(data["buttonIndex"].longValue())))
        icon->removeCallbackFromFrameWithTargetAndSelector(Value("unlocked"), this, "unlockedButton:buttonData:");
    // No button has index -1, so from here the level is treated like any other and its ring can
    // grow in ringRadius.
    mAnimateUnlockedIndex = -1;
}

void XRTrialvaultLayer::updateButtonColumnPosXPosYTravelsUpLoopTimes(int i, int c, float X, float Y, bool up, int steps) {
    auto icon = button(i);
    if (!icon) return;
    const float xt = X - mScrollPosition + static_cast<float>(trialvault::jitterX(i, c));
    // 1 at the centre, 0 at 260 to either side, so the path flattens and shrinks towards its ends.
    // At 130 the bow is 0.75: a height of 80 becomes 60 and the scale three quarters.
    const float bow = 1.0f - (xt / 260.0f) * (xt / 260.0f);
    float yt = (Y + static_cast<float>(trialvault::jitterY(i, c))) * bow;
    // Makes room for the enlarged button. In column 1 both buttons move apart by 15 percent; in
    // later columns the selected one is drawn towards the middle and the others are pushed away
    // from it.
    if (c == mSelectedColumn) {
        if (i == mSelectedIndex) {
            yt *= c == 1 ? 1.15f : 0.85f;
        } else if (c == 1) {
            yt *= 1.15f;
        } else {
            // A remainder of 1 means the middle of three, where both neighbours move by 6; at an
            // end the others move by 12. With index 4 selected in column 2, index 3 goes down 6
            // and index 5 up 6. Columns that run downwards reverse the signs.
            const float s = mSelectedIndex % 3 == 1 ? 6.0f : 12.0f;
            if (up) yt += mSelectedIndex > i ? -s : s;
            else yt += mSelectedIndex <= i ? -s : s;
        }
    }
    sg::Point p = icon->position();
    // A fifth of the remaining way per step. With no step due the button stays put, but opacity
    // and scale are still set.
    for (int k = 0; k < steps; ++k) {
        p.x += (xt - p.x) / 5;
        p.y += (yt - p.y) / 5;
    }
    icon->setPosition(p);
    const auto opacity = static_cast<uint8_t>(mScrollOpacity * 255);
    if (icon->opacity() != opacity) icon->setOpacity(opacity);
    // Past 260 the bow is negative; the limit at 0 hides the button instead of mirroring it.
    const float scale = std::max(0.0f, bow * mScrollScale);
    icon->setScaleX(scale);
    icon->setScaleY(scale);
}

// The radius at which a line should meet button j, scaled with the button. It goes from 25 to 37
// over 0.4 seconds for the new selection and back for the former one; after 0.2 seconds both are
// 31. A button still being unlocked counts as 25, and the selected case comes before the former
// one when both are the same index.
float XRTrialvaultLayer::ringRadius(int j, float scaleX) const {
    const float t = mNewSelectItemTime / 0.4f;
    if (j == mAnimateUnlockedIndex) return 25 * scaleX;
    if (j == mSelectedIndex) return (t > 1 ? 37 : 25 + 12 * t) * scaleX;
    if (j == mLastSelectedIndex) return (t > 1 ? 25 : 25 + 12 * (1 - t)) * scaleX;
    return 25 * scaleX;
}

// Stretches line i from the ring of button i to the ring of button i + 1. It reads the positions
// just eased, so it has to run after the buttons have moved.
void XRTrialvaultLayer::updateLine(int i) {
    auto segment = line(i);
    if (!segment) return;
    auto a = button(i), b = button(i + 1);
    if (!a) return;
    // The next button lies outside the kept columns, so the line is folded away on the first until
    // that button exists.
    if (!b) {
        segment->setPosition(a->position());
        segment->setScaleX(0);
        segment->setScaleY(0);
        return;
    }
    const float ra = ringRadius(i, a->scaleX()), rb = ringRadius(i + 1, b->scaleX());
    const float dx = b->position().x - a->position().x, dy = b->position().y - a->position().y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // The line is grey while the level it leads to is still locked.
    const bool grey = mLastUnlockedIndex < i + 1;
    if (segment->grayscale() != grey) segment->setGrayscale(grey);
    // Buttons made on one point: no direction yet, the line waits at A.
    if (d < 0.01f) {
        segment->setPosition(a->position());
        segment->setScaleX(0);
    } else {
        // Starts on the first ring's edge and covers what the two rings leave free, with a scale
        // of 1 standing for 100 units. For a distance of 100 and radii 37 and 25 it starts 37
        // along and gets a scale of 0.38.
        segment->setPosition({a->position().x + dx * ra / d, a->position().y + dy * ra / d});
        segment->setScaleX((d - ra - rb) / 100.0f);
        // Turns radians into degrees, with dy negated: a line going straight up gets -90.
        segment->setRotation(std::atan2(-dy, dx) * 57.29578f);
    }
    // The thickness follows the scale of the whole path, so lines grow in and shrink away together
    // with the buttons.
    segment->setScaleY(mScrollScale);
    const auto opacity = static_cast<uint8_t>(mScrollOpacity * 255);
    if (segment->opacity() != opacity) segment->setOpacity(opacity);
}
