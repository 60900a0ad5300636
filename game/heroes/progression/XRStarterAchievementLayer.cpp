/*
 * Shows up to three starter goals and turns taps on them into claims or jumps to another screen.
 * Setup waits for the opening animation to reach its "opened" frame, then asks for the goals.
 * Replies to both the first request and a claim arrive in the same handler, which refills the rows
 * and gives each the one click listener its status calls for. A row's look is set by the plank's
 * inner clip, while the listeners belong to the layer.
 */
#include "game/heroes/progression/XRStarterAchievementLayer.h"

#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/util/KTConstants.h"
#include "game/heroes/XRHeroSupport.h"
#include "platform/foundation/Handlers.h"

// The callback strings below and the selectors in dataMap refer to methods by these names, so
// renaming one means changing it in both places.
XR_HANDLERS(XRStarterAchievementLayer, XR_HANDLER("loadAchievements", loadAchievements),
            XR_HANDLER("identifier:withAchievementData:", identifierWithAchievementData),
            XR_HANDLER("identifier:newStarterAchievementPopup:", identifierNewStarterAchievementPopup),
            XR_HANDLER("onClickClaimAchievementFrom:withAchievementId:", onClickClaimAchievementFromWithAchievementId),
            XR_HANDLER("onClickFromGoal:showHomeScreenWithHighlight:", onClickFromGoalShowHomeScreenWithHighlight),
            XR_HANDLER("onClickFromGoal:showScene:", onClickFromGoalShowScene));

using namespace heroes;

namespace {
constexpr const char* kLoadCallback = "loadAchievements";
// configurePlankWithDictionary picks from this list by index: 0 is the home screen, 1 a scene, 2 a
// claim. The removal loops run over the whole list, so a new kind of click must be added here to
// be cleared too.
constexpr const char* kGoalHandlers[] = {"onClickFromGoal:showHomeScreenWithHighlight:", "onClickFromGoal:showScene:",
                                         "onClickClaimAchievementFrom:withAchievementId:"};
}  // namespace

void XRStarterAchievementPlankAchievementInner::populateWithDictionaryAndLoader(const Value& goal,
                                                                               const ObjectPtr& loader) {
    // Three looks come from one number. 100 shows the incomplete clip and the reward; 101 shows
    // the checkmark, the collect button and the reward; any other value counts as finished and
    // shows the checkmark and the completed clip without a reward.
    const int64_t status = number(goal["status"]);
    const bool inProgress = status == kInProgress;
    const bool claimable = status == kClaimable;
    setShown(getChildByName("checkmark"), !inProgress);
    setShown(getChildByName("incomplete_clip"), inProgress);
    auto collect = clipOf(getChildByName("collect_clip"));
    setShown(collect, claimable);
    if (claimable && collect) setButtonText(collect->getChildByName("collect_btn"), text("comm_collect_caps", "COLLECT"));
    setShown(getChildByName("completed_clip"), !inProgress && !claimable);
    setText(getChildByName("task_txt"), textOf(goal["description"]));
    setText(getChildByName("name_txt"), textOf(goal["name"]));
    setText(getChildByName("title"), textOf(goal["achievement_type"]));
    const bool rewardShown = inProgress || claimable;
    setShown(getChildByName("reward_txt"), rewardShown);
    setShown(getChildByName("reward_holder"), rewardShown);
    // A finished goal needs no reward text or icon, since both clips were just hidden.
    if (!rewardShown) return;
    setText(getChildByName("reward_txt"), text("achievement_reward", "Reward:") + textOf(goal["reward_description"]));
    auto holder = clipOf(getChildByName("reward_holder"));
    // The loader must be a layer for the icon to load; configurePlankWithDictionary passes the
    // popup itself. Without a layer, a holder or an icon, the rest of the row is still filled.
    if (KTLayerBase* layer = layerOf(loader); holder && layer && !goal["reward_icon"].isNil())
        layer->loadImageToHolderWithFilenamePreserveAspectRatio(holder.get(), goal["reward_icon"], true);
}

const Value& XRStarterAchievementLayer::dataMap() const {
    // A claim's reply goes to the same method as the first load, so the rows are redrawn from
    // fresh data and no separate update is needed. The map is static because a reference to it is
    // returned.
    static const Value map = Value::dictionary({{"get_starter_achievement_data", "identifier:withAchievementData:"},
                                                {"claim_starter_achievement", "identifier:withAchievementData:"},
                                                {"XRStarterAchievementLayer", "identifier:newStarterAchievementPopup:"}});
    return map;
}

std::shared_ptr<KTMovieClip> XRStarterAchievementLayer::child(const std::string& path) const {
    return mV() ? clipOf(mV()->getChildByNameSequence(path)) : nullptr;
}

std::shared_ptr<KTMovieClip> XRStarterAchievementLayer::plank(int index) const {
    // The index is not checked and must lie between 0 and 2, the entries of kRows.
    return child(std::string("container|listHolder|planks|") + kRows[index]);
}

void XRStarterAchievementLayer::configureWithDictionary(const Value&) {
    playSound(sharedSelfAs<Object>(), "UI_window_slides_down");
    setShown(child("container|bubble"), false);
    // The root clip must already exist here. The request waits for this frame, so a reply cannot
    // refill the rows before the popup has opened.
    mV()->addCallbackToFrameWithTargetSelectorAndParams(Value("opened"), weakSelf(), kLoadCallback, Value());
    if (auto d = baseDelegate()) d->baseLayerLockUI(this);
    if (auto planks = child("container|listHolder|planks")) planks->setScaleY(kIpadScaleRatio);
    setText(mV()->getChildByNameSequence("container|title_txt"), text("achievement_starter_title", "YOUR GOALS"));
}

void XRStarterAchievementLayer::loadAchievements() {
    // Removed first, so that playing through this frame again does not send a second request.
    mV()->removeCallbackFromFrameWithTargetAndSelector(Value("opened"), this, kLoadCallback);
    attachCloseListeners();
    if (auto f = factory()) f->submitUserActionWithParams(Value("get_starter_achievement_data"), Value());
    tellDelegateOpened();
    if (auto pane = child("container|listHolder")) {
        pane->setScrollRubberBanding(true);
        pane->setScrollAutoSize(false);
        // The planks clip was stretched vertically by the same ratio in configureWithDictionary,
        // so the scroll height must be too: a ratio of 1.5 would give 374 * 1.5 = 561. Automatic
        // sizing is switched off beforehand so that this size holds.
        KTScrollPane::forceScrollContentSize(*pane, {kListWidth, kListHeight * kIpadScaleRatio}, false);
    }
}

void XRStarterAchievementLayer::identifierWithAchievementData(const Value&, const Value& data) {
    if (auto bubble = child("container|bubble")) {
        bubble->setVisible(true);
        bubble->populateWithDictionaryAndLoader(Value::dictionary({{"info_txt", data["header_message"]}}),
                                                sharedSelfAs<Object>());
    }
    const Value goals = data["categories"];
    // Goals are matched to rows by position alone, so the order of the reply decides which plank
    // shows which goal.
    for (int i = 0; i < 3; ++i) {
        auto row = plank(i);
        if (!row) continue;
        // A reply with fewer goals leaves the rows it has none for hidden.
        const Value goal = goals[i];
        row->setVisible(goal.isDictionary());
        if (goal.isDictionary())
            configurePlankWithDictionary(row, goal);
        else
            for (const char* handler : kGoalHandlers) KTClipEvents::removeEventListener(*row, "ON_CLICK", this, handler);
    }
    // Restarts the list's animation once the rows hold their new content.
    if (auto planks = child("container|listHolder|planks")) planks->gotoAndPlay(Value(0));
}

void XRStarterAchievementLayer::configurePlankWithDictionary(const std::shared_ptr<KTMovieClip>& row, const Value& goal) {
    // The row may still carry the listener of its earlier status. Clearing all three first means a
    // goal that was just claimed cannot send its claim again, and repeated replies do not stack
    // listeners.
    for (const char* handler : kGoalHandlers) KTClipEvents::removeEventListener(*row, "ON_CLICK", this, handler);
    auto self = sharedSelfAs<Object>();
    const int64_t status = number(goal["status"]);
    if (status == XRStarterAchievementPlankAchievementInner::kInProgress) {
        // A home screen target wins over a scene when a goal has both. With neither, the row gets
        // no listener and a tap does nothing.
        if (!goal["home_screen_plank"].isNil())
            KTClipEvents::attachEventListener(*row, "ON_CLICK", self, kGoalHandlers[0], goal["home_screen_plank"]);
        else if (!goal["ios_scene"].isNil())
            KTClipEvents::attachEventListener(*row, "ON_CLICK", self, kGoalHandlers[1], goal["ios_scene"]);
    } else if (status == XRStarterAchievementPlankAchievementInner::kClaimable) {
        // The id travels with the listener and comes back as the second argument of the claim
        // handler.
        KTClipEvents::attachEventListener(*row, "ON_CLICK", self, kGoalHandlers[2], goal["id"]);
    }
    row->populateWithDictionaryAndLoader(goal, self);
}

void XRStarterAchievementLayer::onClickClaimAchievementFromWithAchievementId(const Value&, const Value& id) {
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    // The row is left unchanged here; it changes only when the reply arrives.
    if (auto f = factory())
        f->submitUserActionWithParams(Value("claim_starter_achievement"),
                                      Value::dictionaryUntilAbsent({{Value("achievement_id"), id}}));
}

void XRStarterAchievementLayer::onClickFromGoalShowHomeScreenWithHighlight(const Value&, const Value& highlight) {
    // The destination is requested first and the popup closes afterwards, even when there is no
    // factory to ask.
    if (auto f = factory())
        f->getInformationForIdentifierWithParams(Value("XRHomeLayer"), Value::dictionary({{"home_highlight", highlight}}));
    closeButtonClick();
}

void XRStarterAchievementLayer::onClickFromGoalShowScene(const Value&, const Value& scene) {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(scene, Value::dictionary());
    closeButtonClick();
}

void XRStarterAchievementLayer::identifierNewStarterAchievementPopup(const Value&, const Value&) { closeButtonAction(); }

// Frames count from 0; a root without frames gives 0 instead of -1.
Value XRStarterAchievementLayer::closeEndFrame() const { return Value(std::max(0, mV()->frameCount() - 1)); }
