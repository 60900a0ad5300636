/*
 * Shows a boss special event as a header plank with two tabs under it, one for joining and one for
 * rewards. Configuring builds the planks of both tabs up front and records their heights and
 * banner images. selectTab then moves the shown planks to pendingRemove_ and the wanted ones to
 * pendingAdd_, and cycleContent works these off one clip at a time. waitToCycle_ holds the cycle
 * while a clip animates, until a frame callback ends the step through stepDone and starts the
 * next. Taps on rewards and buttons are passed on to the base delegate.
 */
#include "game/combat/boss/XRBossSpecialEventLayer.h"

#include <cmath>

#include "framework/display/image/KTSprite.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/data/XRViewData.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "game/shell/XRTextHolders.h"
#include "platform/foundation/Handlers.h"

// Listeners and frame callbacks reach the methods through these strings, so a renamed handler must
// be changed here and at each place that registers or removes it.
XR_HANDLERS(XRBossSpecialEventLayer, XR_HANDLER("tabButtonPressed:", tabButtonPressed),
            XR_HANDLER("headerAdded:", headerAdded), XR_HANDLER("contentAdded:", contentAdded),
            XR_HANDLER("contentRemoved:", contentRemoved), XR_HANDLER("clickJoin:withParams:", clickJoinWithParams),
            XR_HANDLER("backPressed:withParams:", backPressedWithParams),
            XR_HANDLER("showLieutenantReward:withParams:", showLieutenantRewardWithParams),
            XR_HANDLER("showReward:withParams:", showRewardWithParams));

using bossclips::clipAt;
using bossclips::clipOf;
using bossclips::setTextAt;
using bossclips::show;
using XRViewData::localized;

namespace {

// Label at which an opening plank has come far enough for the next step of the cycle.
constexpr const char* kNextPlank = "nextPlank";

}  // namespace

// ---- the header plank ---------------------------------------------------------------------------

void XRBossSpecialEventCurrentRewardInfoPlank::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    auto menu = clipOf(getChildByName("menu"));
    if (!menu) return;
    // The rank is inserted at the placeholder, so rank 7 reads "RANK 7" with the text given here.
    setTextAt(menu, "info_txt_1", localized("battle_rank_caps", "RANK %1$@", {Value(d["player_rank"].stringValue())}));
    setTextAt(menu, "info_txt_4", d["gold_item_count"].stringValue());
    heroes::loadImage(loader, menu->getChildByName("icon_holder_4"), d["gold_item_image"]);
    // Level and points share the plank with the pending status, and the start of the event decides
    // which side is filled and shown. Both sides are set each time, so populating again after the
    // start switches them over.
    const bool started = d["event_has_started"].boolValue();
    auto level = menu->getChildByName("boss_level_txt");
    auto points = menu->getChildByName("boss_points_txt");
    auto pending = menu->getChildByName("status_txt_2");
    if (started) {
        bossclips::setText(level, d["boss_level"].stringValue());
        bossclips::setText(points, d["boss_points"].stringValue());
    } else {
        bossclips::setText(pending, d["pending_event_status"].stringValue());
    }
    show(level, started);
    show(points, started);
    show(pending, !started);
}

// ---- configure --------------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRBossSpecialEventLayer::menuHolder() const { return clipAt(mV(), "menu_holder"); }

// The order matters: selectTab at the end reads the banner names, the plank lists and the heights,
// so all of them have to be set before it. Without a view or a menu holder nothing is set up.
void XRBossSpecialEventLayer::configureWithDictionary(const Value& d) {
    auto root = mV();
    auto holder = menuHolder();
    if (!root || !holder) return;
    auto self = shared_from_this();
    auto shell = baseDelegate();
    if (shell) shell->baseLayerSetTitleString(this, localized("boss_fight_special_event", "SPECIAL EVENT"));

    // Live means started and not yet over. The header plank tests the start alone, so after the
    // end it still shows level and points while the status here is hidden and joining is off.
    const bool live = d["event_has_started"].boolValue() && !d["event_is_over"].boolValue();
    auto status = clipAt(root, "status_wrapper");
    if (live) setTextAt(status, "status_txt", d["live_event_status"].stringValue());
    show(status, live);
    setTextAt(root, "date_wrapper|date_txt", d["event_duration"].stringValue());
    defaultHeaderImage_ = d["header_image"].stringValue();
    rewardsHeaderImage_ = d["rewards_header_image"].stringValue();

    // The "off" clips are the ones that listen, since a tab shows its "off" clip while it can
    // still be chosen.
    bossclips::listen(clipAt(root, "rewards_tab_off"), self, "tabButtonPressed:");
    bossclips::listen(clipAt(root, "join_tab_off"), self, "tabButtonPressed:");

    rewardInfoPlank_ = clipOf(getAssetForLinkName("plank_rewards_info"));
    // Positions run downward into negative y. The content starts a gap below the holder's origin,
    // and lower still by the header's height if there is one.
    float top = -kTopGap;
    if (rewardInfoPlank_) {
        rewardInfoPlank_->populateWithDictionaryAndLoader(d, self);
        holder->addChildWithName(rewardInfoPlank_, "header1");
        rewardInfoPlank_->addCallbackToFrameWithTargetSelectorAndParams(Value(kNextPlank), weakSelf(), "headerAdded:", Value());
        // Holds back the content until the header reaches its label. selectTab below then just
        // fills the queues, and headerAdded starts the cycle. Without a header the first plank
        // starts right away.
        waitToCycle_ = true;
        top -= bossclips::boundsHeight(rewardInfoPlank_.get());
    }
    buildJoinPlank(d, top);
    buildRewardPlanks(d, top);
    buildSubnav(d, live);
    // Any value other than "rewards" opens the join tab.
    selectTab(clipAt(root, d["initial_tab"].stringValue() == "rewards" ? "rewards_tab_off" : "join_tab_off"));
}

// Builds the join tab's one plank, stacked as first text, picture, second text, and works out its
// scroll height.
void XRBossSpecialEventLayer::buildJoinPlank(const Value& d, float y0) {
    auto plank = clipOf(getAssetForLinkName("plank_join_info"));
    if (!plank) return;
    auto menu = clipOf(plank->getChildByName("menu"));
    auto text1 = std::dynamic_pointer_cast<XRLabelWrapper>(menu ? menu->getChildByName("text_1") : nullptr);
    auto text2 = std::dynamic_pointer_cast<XRLabelWrapper>(menu ? menu->getChildByName("text_2") : nullptr);
    // g1 is what sizing the first text returns. Picture and second text are both moved down by it,
    // so this has to run before they are placed.
    const float g1 = text1 ? text1->setLabelTextToSize(d["join_info_1"].stringValue()) : 0;
    // The picture's size comes from the data, not from the loaded picture. The second text and the
    // scroll height use it even when no sprite is made.
    const float w = static_cast<float>(d["join_image_width"].longValue());
    const float h = static_cast<float>(d["join_image_height"].longValue());
    if (auto holder = menu ? clipOf(menu->getChildByName("holder")) : nullptr; holder && !d["join_image"].isNil()) {
        // Trailing slashes are dropped so that exactly one stands between the address and the
        // picture's name.
        std::string base = libraryUrl();
        while (!base.empty() && base.back() == '/') base.pop_back();
        if (auto sprite = KTSprite::spriteWithURLWithWidthWithHeightRoundedImage(
                Value(base + "/" + d["join_image"].stringValue()), w, h, false)) {
            // The negative x cancels the menu's own offset. With h 200 and g1 30, a sprite at y 0
            // moves to -230.
            sprite->setPosition({-menu->position().x, sprite->position().y - h - g1});
            holder->addChildWithName(sprite, "info_img");
        }
    }
    if (text2) {
        text2->setLabelTextToSize(d["join_info_2"].stringValue());
        // Moves past the first text's shift and the picture: from y -100 with g1 30 and h 200 to
        // -330.
        text2->setPosition({text2->position().x, text2->position().y - g1 - h});
    }
    plank->setPosition({0, y0});
    // Kept as a list of one, so that selectTab can treat both tabs alike.
    joinInfoPlanks_ = {plank};
    const float h1 = text1 ? bossclips::measuredHeight(text1.get()) : 0;
    const float h2 = text2 ? bossclips::measuredHeight(text2.get()) : 0;
    const float holderY = menuHolder() ? menuHolder()->position().y : 0;
    // Sums up how far down the content reaches and makes it positive. With y0 -100, texts of 40
    // and 60, a picture of 200 and the holder at y -50, the height is 450 plus kTopGap.
    joinInfoHeight_ = std::fabs(y0 - h1 - h2 - h - kTopGap + holderY);
}

// Lays the reward planks out from top to bottom, with y as a running position that is lowered
// after each plank by its height.
void XRBossSpecialEventLayer::buildRewardPlanks(const Value& d, float y) {
    auto self = shared_from_this();
    rewardsPlanks_.clear();
    // Places a clip at the current y, which it sees by reference. A plank of 30 placed at -100
    // puts the next one at -130. If the asset is missing it returns null, and the callers then
    // leave y alone.
    auto place = [&](const char* linkage) {
        auto clip = clipOf(getAssetForLinkName(linkage));
        if (!clip) return clip;
        clip->setPosition({0, y});
        rewardsPlanks_.push_back(clip);
        return clip;
    };
    const Value tiers = d["rewards"];
    for (size_t t = 0; t < tiers.count(); ++t) {
        const Value tier = tiers.at(t);
        if (auto title = place("plank_reward_tier_title")) {
            setTextAt(title, "menu|title_txt", tier["reward_name"].stringValue());
            y -= bossclips::boundsHeight(title.get());
        }
        // The description varies in length, so its text is sized first and then measured.
        // Measuring earlier would let the next plank overlap it or leave a hole.
        if (auto description = place("plank_reward_tier_description")) {
            auto info = clipAt(description, "menu|info_txt");
            auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(info);
            if (wrapper)
                wrapper->setLabelTextToSize(tier["reward_description"].stringValue());
            else
                bossclips::sizeText(info, tier["reward_description"].stringValue());
            y -= info ? bossclips::measuredHeight(info.get()) : 0;
        }
        if (auto header = place("plank_reward_tier_header")) {
            setTextAt(header, "menu|level_txt", tier["reward_level_name"].stringValue());
            y -= bossclips::boundsHeight(header.get());
        }
        const Value items = tier["items"];
        for (size_t i = 0; i < items.count(); ++i) {
            const Value entry = items.at(i);
            auto row = place("plank_reward");
            if (!row) continue;
            auto menu = clipOf(row->getChildByName("menu"));
            setTextAt(menu, "level_txt", entry["level"].stringValue());
            setTextAt(menu, "amount_txt", entry["count"].stringValue());
            setTextAt(menu, "reward_txt", entry["item"]["name"].stringValue());
            // Shows the background on every second row (1, 3, 5), counted anew within each tier.
            if (menu) show(menu->getChildByName("bg"), i % 2 == 1);
            y -= bossclips::boundsHeight(row.get());
            // Decides what a tap on the row opens: heroes get the lieutenant popup, currency gets
            // nothing and loses its info button, and everything else gets the asset popup.
            if (entry["is_general"].longValue() == 1) {
                // The server's item is turned into a hero record now, with a key translation
                // between "image_full" and "img_full", and travels as the listener's parameter
                // until the row is tapped.
                const Value hero = XRLieutenantItem::populateItemFromServerWithTranslations(
                                       entry["item"], Value::dictionary({{"image_full", "img_full"}}))
                                       ->asValue();
                bossclips::listen(row, self, "showLieutenantReward:withParams:", hero);
            } else if (entry["is_currency"].boolValue()) {
                if (menu) show(menu->getChildByName("info_btn"), false);
            } else {
                bossclips::listen(row, self, "showReward:withParams:", entry["item"]);
            }
        }
    }
    const float holderY = menuHolder() ? menuHolder()->position().y : 0;
    // Same sum as for the join plank, with y now at the bottom of the last row. Without any
    // rewards it covers just the header and the gaps.
    rewardsHeight_ = std::fabs(y - kTopGap + holderY);
}

void XRBossSpecialEventLayer::buildSubnav(const Value& d, bool live) {
    auto subnav = clipOf(getAssetForLinkName("subnav"));
    if (!subnav) return;
    auto self = shared_from_this();
    auto join = clipOf(subnav->getChildByName("join_btn"));
    // The join button gets a listener just while the event is live, otherwise it is greyed out.
    // The keys "action" and "params" are the ones clickJoinWithParams reads back.
    if (live)
        bossclips::listen(join, self, "clickJoin:withParams:",
                          Value::dictionary({{"action", d["join_action"]}, {"params", d["join_params"]}}));
    else if (join)
        join->setGrayscale(true);
    bossclips::listen(clipOf(subnav->getChildByName("leave_btn")), self, "backPressed:withParams:");
    secondaryMenus_ = Value::array({Value(std::static_pointer_cast<Object>(subnav))});
    if (auto shell = baseDelegate()) shell->baseLayerSetSecondaryMenus(this, secondaryMenus_);
}

// ---- tabs and the content cycle -----------------------------------------------------------------------

void XRBossSpecialEventLayer::tabButtonPressed(const Value& clip) {
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "click");
    selectTab(bossclips::clipIn(clip));
}

// Switches the tab by refilling the queues. The cycle then plays the change out.
void XRBossSpecialEventLayer::selectTab(const std::shared_ptr<KTMovieClip>& pressed) {
    auto root = mV();
    // While old planks are still closing, further taps are ignored. A tap while planks are still
    // being added is accepted: those not yet added are dropped and those already shown go to the
    // removal queue.
    if (!root || !pendingRemove_.empty()) return;
    pendingAdd_.clear();
    pendingRemove_.insert(pendingRemove_.end(), current_.begin(), current_.end());
    current_.clear();
    // A null clip counts as the join tab.
    const bool rewards = pressed && pressed == clipAt(root, "rewards_tab_off");
    if (auto banner = clipAt(root, "image_holder_banner")) {
        // The old banner is removed first, so a tab without an image name leaves the holder empty.
        banner->removeAllChildrenWithCleanup(true);
        const std::string& image = rewards ? rewardsHeaderImage_ : defaultHeaderImage_;
        if (!image.empty()) loadImageToHolderWithFilename(banner.get(), Value(image));
    }
    // The chosen tab shows its "on" clip and the other its "off" clip, so each pair is set to
    // opposite values.
    show(root->getChildByName("rewards_tab_on"), rewards);
    show(root->getChildByName("join_tab_off"), rewards);
    show(root->getChildByName("rewards_tab_off"), !rewards);
    show(root->getChildByName("join_tab_on"), !rewards);
    if (auto shell = baseDelegate())
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, rewards ? rewardsHeight_ : joinInfoHeight_, true);
    // The queue is a copy, because cycleContent empties it while the full list is needed again
    // when the tab is next chosen.
    const Planks& queue = rewards ? rewardsPlanks_ : joinInfoPlanks_;
    pendingAdd_.assign(queue.begin(), queue.end());
    // Returns at once if a step is still running. That step's end then picks up the new queues.
    cycleContent();
}

// Starts at most one animated step and then waits for its callback. Removals go first, so the new
// planks come in after the old ones are gone.
void XRBossSpecialEventLayer::cycleContent() {
    auto holder = menuHolder();
    if (waitToCycle_ || !holder) return;
    if (!pendingRemove_.empty()) {
        waitToCycle_ = true;
        // Taken from the back, so the plank added last closes first. It stays in pendingRemove_
        // until contentRemoved erases it, which keeps selectTab blocked until the last one is
        // gone.
        auto clip = pendingRemove_.back();
        const sg::Point world = clip->convertToWorldSpace({0, 0});
        // A plank whose origin lies below the screen's lower edge is removed without its closing
        // animation. contentRemoved leads back into cycleContent, so several such planks go in one
        // chain of calls, and the return keeps this call from starting another step.
        if (world.y < 0) {
            contentRemoved(Value(std::static_pointer_cast<Object>(clip)));
            return;
        }
        clip->addCallbackToFrameWithTargetSelectorAndParams(Value("closed"), weakSelf(), "contentRemoved:", Value());
        clip->gotoAndPlay(Value("close"));
        return;
    }
    if (!pendingAdd_.empty()) {
        waitToCycle_ = true;
        auto clip = pendingAdd_.front();
        pendingAdd_.erase(pendingAdd_.begin());
        // Planks are reused between tabs and may have been left in their closed state, so each one
        // is rewound before it is added.
        clip->gotoAndPlay(Value(0));
        current_.push_back(clip);
        // The name comes from the child count: with the header alone in the holder the first is
        // "content1", the next "content2". Names do not clash because the old planks are removed
        // before new ones are added, which matters as contentRemoved removes by name.
        holder->addChildWithName(clip, "content" + std::to_string(holder->children().size()));
        clip->addCallbackToFrameWithTargetSelectorAndParams(Value(kNextPlank), weakSelf(), "contentAdded:", Value());
    }
}

// Common end of each step. The callback is removed because the clip may be played again later, and
// the flag must be cleared before cycleContent, which returns at once while it is set.
void XRBossSpecialEventLayer::stepDone(const Value& value, const char* label, const char* handler) {
    if (auto clip = bossclips::clipIn(value)) clip->removeCallbackFromFrameWithTargetAndSelector(Value(label), this, handler);
    waitToCycle_ = false;
    cycleContent();
}

// Releases the content that configureWithDictionary held back.
void XRBossSpecialEventLayer::headerAdded(const Value& clip) { stepDone(clip, kNextPlank, "headerAdded:"); }

void XRBossSpecialEventLayer::contentAdded(const Value& clip) { stepDone(clip, kNextPlank, "contentAdded:"); }

void XRBossSpecialEventLayer::contentRemoved(const Value& value) {
    auto clip = bossclips::clipIn(value);
    // If the value carries no clip, the back of the queue is the one cycleContent was closing.
    if (!clip && !pendingRemove_.empty()) clip = pendingRemove_.back();
    if (clip) {
        // Has to happen before stepDone, which would otherwise pick the same clip from the back
        // again. The local pointer keeps the clip alive meanwhile.
        std::erase(pendingRemove_, clip);
        if (auto holder = menuHolder()) holder->removeChildByName(clip->instanceName());
    }
    stepDone(value, "closed", "contentRemoved:");
}

// ---- taps -----------------------------------------------------------------------------------------------

void XRBossSpecialEventLayer::clickJoinWithParams(const Value&, const Value& params) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlaySound(this, "click");
    // Both values come from the dictionary that buildSubnav attached to the button.
    shell->baseLayerGetSceneInformationWithParams(this, params["action"], params["params"]);
}

void XRBossSpecialEventLayer::backPressedWithParams(const Value&, const Value&) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlaySound(this, "cancel_and_back_button_press");
    shell->baseLayerBack(this);
}

// The hero is the record prepared in buildRewardPlanks. The popup is requested with assigning and
// skin selection switched off.
void XRBossSpecialEventLayer::showLieutenantRewardWithParams(const Value&, const Value& hero) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlaySound(this, "click");
    shell->baseLayerGetSceneInformationWithParams(
        this, Value("XRLieutenantAssignPopup"),
        Value::dictionary({{"canAssign", false}, {"canSelectSkins", false}, {"lieutenant", hero}}));
}

// The popup takes a list and an index, so the single item is wrapped in an array and index 0
// points at it.
void XRBossSpecialEventLayer::showRewardWithParams(const Value&, const Value& item) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlaySound(this, "click");
    shell->baseLayerGetSceneInformationWithParams(this, Value("XRAssetPopup"),
                                                  Value::dictionary({{"index", 0}, {"items", Value::array({item})}}));
}
