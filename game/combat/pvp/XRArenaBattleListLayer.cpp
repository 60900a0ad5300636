/*
 * Runs the arena screen, where one reply decides which state is shown: the opt-in question, the
 * countdown to the start, the battle or the finished notice. List and opt-in replies go through
 * configureViewWithParams, and reward replies through configureRewards; both rebuild the content
 * of the same holder and set the scroll height to fit. Three timer slots drive the countdown
 * labels, and the timer callbacks recognise a timer by comparing it with the slots, so a slot must
 * hold the running timer or nothing. isShowingListView_ decides whether the table reports any
 * rows.
 */
#include "game/combat/pvp/XRArenaBattleListLayer.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "game/combat/pvp/XRPvpSupport.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "game/shell/XRWidgets.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRArenaBattleListLayer, XR_HANDLER("arenaListClick:withParams:", arenaListClickWithParams),
            XR_HANDLER("rewardsClick:withParams:", rewardsClickWithParams),
            XR_HANDLER("optInButtonClick:withParams:", optInButtonClickWithParams),
            XR_HANDLER("pressHelp:withParams:", pressHelpWithParams),
            XR_HANDLER("pressAsset:withParams:", pressAssetWithParams),
            XR_HANDLER("identifier:arenaOptInResult:", identifierArenaOptInResult),
            XR_HANDLER("identifier:arenaListData:", identifierArenaListData),
            XR_HANDLER("identifier:arenaRewards:", identifierArenaRewards),
            XR_HANDLER("identifier:tokensRecharged:", identifierTokensRecharged));

using namespace pvp;
using XRViewData::upperCase;

namespace {

// The number goes through the money formatter first, and the colour tag wraps the number alone, so
// the title keeps the label's own colour.
std::string marked(const char* title, const Value& number) {
    return stringWithFormat("%@: <color:#4EC5F9>%@</color>", Value(title), Value(KTConstants::formatMoneyFromNumber(number)));
}

std::string textIn(const Value& d, const char* key) { return textOf(d[key]); }

void writeAt(const KTCustomType& clip, const char* name, const std::string& value) { setLabel(clip.getChildByName(name), value); }

}  // namespace

// ---- rows, tabs and the arena card -------------------------------------------------------------

void XRArenaListPlank::populateWithDictionaryAndLoader(const Value& o, const ObjectPtr& loader) {
    XRBattleListPlank::populateWithDictionaryAndLoader(o, loader);
    const auto arena = getChildByName("arena_txt");
    // Set both ways on each fill, so a row filled again with a record that has no rank does not
    // keep the old text.
    setShown(arena, !o["rank_text"].isNil());
    if (!o["rank_text"].isNil()) setText(arena, textOf(o["rank_text"]));
}

// Each tab is a pair of clips, and the "_on" one marks the open tab. Only the plain clips get
// click listeners in configureWithDictionary, so the tab already open does not react to a tap.
void XRArenaListLayerTabs::setTabs(bool listShown) {
    setShown(list_btn(), !listShown);
    setShown(list_btn_on(), listShown);
    setShown(rewards_btn(), listShown);
    setShown(rewards_btn_on(), !listShown);
}

void XRArenaListHeader::populateWithDictionaryAndLoader(const Value& s, const ObjectPtr& loader) {
    writeAt(*this, "date_txt", textIn(s, "dates"));
    writeAt(*this, "health_txt", textIn(s, "currentHealth") + "/" + textIn(s, "maxHealth"));
    writeAt(*this, "executions_txt", textIn(s, "kills"));
    writeAt(*this, "executed_txt", textIn(s, "killed"));
    // Negative counts are raised to 0 before the cast, because -1 as an unsigned 32-bit number
    // would read 4294967295.
    setTokenStringWithCurrentTokensMaxTokens(static_cast<uint32_t>(std::max<int64_t>(0, s["currentTokens"].longValue())),
                                             static_cast<uint32_t>(std::max<int64_t>(0, s["maxTokens"].longValue())));
    writeAt(*this, "rank_txt", marked("Rank", s["position"]));
    writeAt(*this, "info_txt", marked("Points", s["points"]));
    writeAt(*this, "value_txt", KTConstants::formatMoneyFromNumber(s["contribution"]));
    writeAt(*this, "title_txt", upperCase(textIn(s, "rank_name")));
    // Capped at 1 so that health above the maximum does not stretch the bar past its full width.
    if (auto bar = getChildByName("progress_bar"))
        bar->setScaleX(std::min(1.f, healthRatio(s["currentHealth"], s["maxHealth"])));
    heroes::loadImage(loader, getChildByName("icon_holder"), s["rankImage"]);
    heroes::loadImage(loader, getChildByName("bullet_holder"), s["bulletCaseImage"]);
    heroes::loadImage(loader, getChildByName("title_holder"), s["title_image"]);
}

void XRArenaListHeader::setTokenStringWithCurrentTokensMaxTokens(uint32_t current, uint32_t maximum) {
    writeAt(*this, "tokens_txt", stringWithFormat("%lu/%lu", current, maximum));
    // The recharge countdown shows only while a token is missing: 3 of 5 shows it, 5 of 5 hides
    // it.
    setShown(getChildByName("timer_txt_2"), current < maximum);
}

// ---- panels --------------------------------------------------------------------------------------

void XRArenaOptIn::populateWithDictionaryAndLoader(const Value& s, const ObjectPtr& loader) {
    heroes::loadImage(loader, getChildByName("bg"), s["bg"]);
    heroes::loadImage(loader, getChildByName("title_holder"), s["title_image"]);
    // These two flags separate the panel's uses: the question with buttons, the countdown, and a
    // plain notice. Only the plain notice, with neither flag set, gets the warning colour below.
    const bool buttonsOn = s["showOptInButtons"].boolValue();
    const bool counting = !s["time_to_start"].isNil();
    const auto date = getChildByName("date_txt");
    setShown(date, !textIn(s, "dates").empty());
    setLabel(date, textIn(s, "dates"));

    const std::string info = textIn(s, "infoText");
    if (auto title = title_txt_wrapper()) {
        title->setVisible(!info.empty());
        if (!info.empty()) {
            title->setLabelText(info);
            if (!buttonsOn && !counting) setLabelColor(title, kWarning);
        }
    }
    const std::string rules = textIn(s, "rules");
    auto group = buttons();
    if (auto wrapper = arena_txt_wrapper()) {
        wrapper->setVisible(!rules.empty());
        if (!rules.empty()) {
            // The label reports how much it grew to fit the rules, and the buttons move down by
            // that much so the text does not run into them. With the group at y 100 and a growth
            // of 30 it ends at 70. The move starts from the current position, so it counts on a
            // popup not yet filled.
            const float growth = wrapper->setLabelTextToSize(rules);
            if (buttonsOn && group) group->setPosition({group->position().x, group->position().y - growth});
            else if (!counting) setLabelColor(wrapper, kWarning);
        }
    }
    setShown(group, buttonsOn);
}

void XRArenaRewardsSubheader::populateWithDictionaryAndLoader(const Value& r, const ObjectPtr& loader) {
    writeAt(*this, "title_txt", upperCase(textIn(r, "rank_name")));
    heroes::loadImage(loader, getChildByName("icon_holder"), r["rank_img"]);
    writeAt(*this, "rank_txt", marked("Rank", r["position"]));
    writeAt(*this, "info_txt", marked("Points", r["points"]));
    writeAt(*this, "value_txt", KTConstants::formatMoneyFromNumber(r["contribution"]));
    heroes::loadImage(loader, getChildByName("bullet_holder"), r["bullet_case_img"]);
}

void XRArenaRewardTitlePlank::populateWithDictionaryAndLoader(const Value& h, const ObjectPtr&) {
    writeAt(*this, "title_txt", textIn(h, "title_txt"));
    writeAt(*this, "desc_txt", textIn(h, "desc_txt"));
}

void XRArenaPlankTier::populateWithDictionaryAndLoader(const Value& h, const ObjectPtr&) {
    writeAt(*this, "title1_txt", textIn(h, "tier_txt"));
    writeAt(*this, "title2_txt", textIn(h, "prize_txt"));
}

void XRArenaRewardPlank::populateWithDictionaryAndLoader(const Value& row, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(row, loader);
    writeAt(*this, "rank_txt", textIn(row, "info"));
    writeAt(*this, "reward_txt", textIn(row, "reward"));
}

// ---- screen --------------------------------------------------------------------------------------

XRArenaBattleListLayer::~XRArenaBattleListLayer() {
    // The timers are given this layer as a plain pointer, so they must stop before it goes away.
    // Those in retired_ were stopped when they were retired.
    for (auto* timer : {&rewardTimer_, &tokenTimer_, &arenaTimer_})
        if (*timer) (*timer)->stop();
}

bool XRArenaBattleListLayer::initWithDictionary(const Value& d) {
    // Both flags are set before the base init runs, so that whatever it triggers already finds the
    // list view chosen.
    duelBool_ = true;
    isShowingListView_ = true;
    return initWithLinkageAndDictionary("menu_arena_list", d);
}

const Value& XRArenaBattleListLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"battle_list_battle_action", "identifier:attackStartResult:"},
        {"arena_opt_in_or_cancel", "identifier:arenaOptInResult:"},
        {"arenaListData", "identifier:arenaListData:"},
        {"arenaRewardData", "identifier:arenaRewards:"},
        {"recharge_tokens", "identifier:tokensRecharged:"},
    });
    return map;
}

void XRArenaBattleListLayer::movedToForegroundAfterInterval() {
    // Coming back to the front asks for the screen's data again, as tokens, health and the battle
    // state may have moved on meanwhile.
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRArenaBattleListLayer"), Value());
}

void XRArenaBattleListLayer::onExit() {
    // A screen off the stage counts nothing down: its timers end with it.
    for (auto* timer : {&rewardTimer_, &tokenTimer_, &arenaTimer_}) retire(*timer);
    XRLayerBase::onExit();
}

void XRArenaBattleListLayer::configureWithDictionary(const Value& d) {
    auto root = arenaInterface();
    if (!root) return;
    auto self = shared_from_this();
    root->setTableViewDelegate(sharedSelfAs<XRArenaBattleListLayer>());
    setTitle(this, text("battle_arena_title", "BATTLE ROYALE"));
    // Cleared so that the fill below can attach the help listener afresh.
    helpSet_ = false;
    if (auto tabs = root->buttons()) {
        const std::string list = text("battle_fight_list", "FIGHT LIST");
        const std::string rewards = text("battle_rewards_list", "REWARDS");
        setButtonText(tabs->list_btn(), list);
        setButtonText(tabs->list_btn_on(), list);
        setButtonText(tabs->rewards_btn(), rewards);
        setButtonText(tabs->rewards_btn_on(), rewards);
        listen(tabs->list_btn(), self, "arenaListClick:withParams:");
        listen(tabs->rewards_btn(), self, "rewardsClick:withParams:");
    }
    // Marks the first fill, which leaves out the table reload and the slide sound of the battle
    // branch; the sound is played once below instead. The reply handlers clear the flag before
    // they fill the view.
    isInitialLoad_ = true;
    configureViewWithParams(d);
    sound(this, "UI_slides_in");
}

// Builds the panel shared by the opt-in, get-ready and finished states and hangs it in the holder
// under a fixed name, by which the next fill removes it. Returns null when the interface, its
// holder or the asset is missing.
std::shared_ptr<KTMovieClip> XRArenaBattleListLayer::addPanel(const Value& state, bool withButtons) {
    auto root = arenaInterface();
    auto panel = std::dynamic_pointer_cast<XRArenaOptInInterface>(getAssetForLinkName("popup_opt_in"));
    if (!root || !root->holder() || !panel) return nullptr;
    auto self = shared_from_this();
    if (auto popup = panel->popup()) {
        popup->populateWithDictionaryAndLoader(state, self);
        if (withButtons)
            if (auto group = popup->buttons()) {
                setButtonText(group->yes_btn(), text("comm_yes_caps", "YES"));
                setButtonText(group->no_btn(), text("comm_no_caps", "NO"));
                // Both buttons share one handler and differ only in the bound "opt_in" value.
                listen(group->yes_btn(), self, "optInButtonClick:withParams:", Value::dictionary({{"opt_in", true}}));
                listen(group->no_btn(), self, "optInButtonClick:withParams:", Value::dictionary({{"opt_in", false}}));
            }
    }
    root->holder()->addChildWithName(panel, "popup_opt_in");
    // The bounds are refreshed after the popup is filled, because callers take the scroll height
    // from them.
    kt::updateBoundsFromChildren(panel.get());
    return panel;
}

std::shared_ptr<KTTimer> XRArenaBattleListLayer::restart(std::shared_ptr<KTTimer>& timer, const sg::NodePtr& node,
                                                         double left, double total) {
    // The old timer is retired before the label is looked up, so when the node holds no KTLabel
    // the slot ends up empty rather than still counting for the old label.
    retire(timer);
    auto label = std::dynamic_pointer_cast<KTLabel>(labelOf(node));
    if (!label) return nullptr;
    // "left" is where the count starts and "total" its full length; they differ when a recharge is
    // already partly done.
    timer = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTime(label, this, left, total);
    timer->start();
    return timer;
}

// Stops the timer and empties its slot, but keeps the object alive in retired_. This can run
// inside that timer's own finish callback, where dropping the last reference would destroy the
// timer while its code is still on the stack. An empty slot is left alone.
void XRArenaBattleListLayer::retire(std::shared_ptr<KTTimer>& timer) {
    if (!timer) return;
    timer->stop();
    timer->destroy();
    retired_.push_back(std::move(timer));
    timer.reset();
}

void XRArenaBattleListLayer::reloadTable() {
    auto root = arenaInterface();
    if (!root) return;
    auto shell = baseDelegate();
    root->reloadData(shell ? shell->baseLayerGetScrollView(this) : nullptr);
}

// Shows the first state found in the order opt_in, get_ready, battle, finished, and ignores the
// rest of the reply. Each branch works out the scroll height it needs; a reply with none of the
// four gets the bare offset.
void XRArenaBattleListLayer::configureViewWithParams(const Value& view) {
    auto root = arenaInterface();
    if (!root) return;
    auto self = shared_from_this();
    if (auto holder = root->holder()) {
        // Both leftovers are removed by name first, so repeated replies do not stack panels and a
        // reward page does not stay on top of the list.
        holder->removeChildByName("popup_opt_in");
        holder->removeChildByName("reward_header");
    }
    if (auto tabs = root->buttons()) tabs->setTabs(true);

    Value topic;
    float height = kOffset;
    bool heightSet = false;
    if (const Value s = view["opt_in"]; !s.isNil()) {
        auto panel = addPanel(s, true);
        height = shell::boundsHeight(panel.get()) + kPanelPadding;
    } else if (const Value g = view["get_ready"]; !g.isNil()) {
        auto panel = addPanel(g, false);
        const double start = g["time_to_start"].doubleValue();
        // Despite its name, this slot counts down to the start of the battle, as the tick text
        // shows. The same value serves as time left and as total, so the count begins full.
        restart(rewardTimer_, panel ? panel->getChildByNameSequence("popup|title_txt_wrapper") : nullptr, start, start);
        height = kOffset;
    } else if (const Value b = view["battle"]; !b.isNil()) {
        topic = b["help_topic"];
        if (!b["bg"].isNil()) heroes::loadImage(self, root->bg(), b["bg"]);
        auto header = root->player_info();
        if (header) header->populateWithDictionaryAndLoader(b, self);

        // The layer keeps its own copy of the token counts, because the token timer raises them
        // between replies.
        maxTokenCount_ = static_cast<uint32_t>(std::max<int64_t>(0, b["maxTokens"].longValue()));
        currentTokenCount_ = static_cast<uint32_t>(std::max<int64_t>(0, b["currentTokens"].longValue()));
        retire(tokenTimer_);
        const auto tokenLabel = header ? header->getChildByName("timer_txt_2") : nullptr;
        if (currentTokenCount_ < maxTokenCount_) {
            setShown(tokenLabel, true);
            tokenRechargeRate_ = b["tokenRechargeRate"].doubleValue();
            // The first countdown covers only the rest of the current recharge. With a regen time
            // of 40 and a rate of 300 it starts at 40 of 300, and the later ones, started by the
            // finish callback, run the full 300.
            restart(tokenTimer_, tokenLabel, b["tokenRegenTime"].doubleValue(), tokenRechargeRate_);
        } else {
            setShown(tokenLabel, false);
        }

        retire(arenaTimer_);
        const double remaining = b["time_remaining"].doubleValue();
        const auto timeLabel = header ? header->getChildByName("time_txt") : nullptr;
        // A battle whose time is already up gets the closing text directly. No timer is started,
        // so the finish callback does not ask for the list again on its account.
        if (remaining > 0) restart(arenaTimer_, timeLabel, remaining, remaining);
        else setLabel(timeLabel, text("battle_ended", "THIS BATTLE HAS ENDED!"));

        // Anything but an array becomes an empty one, so the row count and the height below stay
        // defined.
        opponents_ = b["opponents"].isArray() ? b["opponents"] : Value::array();
        if (auto shell = baseDelegate()) shell->baseLayerAssignScrollViewDelegate(this, root);
        // With rows 60 high and 10 opponents this gives 600 plus the offset.
        height = KTTableViewGetRowHeight(root.get()) * static_cast<float>(opponents_.count()) + kOffset;
        if (!isInitialLoad_) {
            // The height goes in before the reload, which is handed the same scroll view.
            // heightSet then keeps the common call at the end from setting it twice.
            setScrollHeight(this, height, true);
            heightSet = true;
            reloadTable();
            sound(this, "UI_slides_in");
        }
    } else if (const Value f = view["finished"]; !f.isNil()) {
        auto panel = addPanel(f, false);
        height = shell::boundsHeight(panel.get()) + kPanelPadding;
    }
    // Only the battle branch fills in a topic, so the other states switch the help button off
    // here.
    setHelpEnabled(topic);
    if (!heightSet) setScrollHeight(this, height, true);
}

// helpSet_ records whether the click listener is attached. It keeps repeated battle replies from
// adding a second listener, which would open the help twice on one tap, and a nil topic takes the
// listener off again.
void XRArenaBattleListLayer::setHelpEnabled(const Value& topic) {
    auto root = arenaInterface();
    auto header = root ? root->player_info() : nullptr;
    auto button = header ? clipOf(header->getChildByName("info_btn")) : nullptr;
    if (!topic.isNil() && !helpSet_) {
        listen(button, shared_from_this(), "pressHelp:withParams:", Value::dictionary({{"topic", topic}}));
        helpSet_ = true;
    } else if (topic.isNil() && helpSet_) {
        if (button) KTClipEvents::removeEventListener(*button, "ON_CLICK", this, "pressHelp:withParams:");
        helpSet_ = false;
    }
}

void XRArenaBattleListLayer::configureRewards(const Value& view) {
    auto root = arenaInterface();
    if (!root || !root->holder()) return;
    auto self = shared_from_this();
    // The rewards page has no help topic, so a listener left from the battle view is taken off.
    setHelpEnabled(Value());
    if (auto tabs = root->buttons()) tabs->setTabs(false);
    // Everything in the holder goes, whatever its name, since the rewards page replaces it as a
    // whole.
    root->holder()->removeAllChildren();

    const Value r = view["rewards"];
    auto header = std::dynamic_pointer_cast<XRArenaRewardsHeader>(getAssetForLinkName("header_arena_rewards"));
    if (!header) return;
    heroes::loadImage(self, header->bg(), r["bg"]);
    // The get-ready panel, and with it this timer's label, has just been taken out of the holder.
    // The token and arena timers write to the player header and keep running.
    retire(rewardTimer_);
    auto sub = header->header();
    if (sub) sub->populateWithDictionaryAndLoader(r, self);
    root->holder()->addChildWithName(header, "reward_header");

    // The cursor for the top of the next row. It falls as rows are added, and the lambda below
    // reads it by reference.
    float y = kRewardsTop;
    // Places a row at the cursor but does not move it; the caller steps y afterwards. A missing
    // asset gives null, and the space is still used up.
    auto addRow = [&](const char* linkage, const Value& fill, const std::string& name) -> std::shared_ptr<KTMovieClip> {
        auto row = clipOf(getAssetForLinkName(linkage));
        if (!row) return nullptr;
        row->populateWithDictionaryAndLoader(fill, self);
        row->setPosition({0, y});
        if (sub) sub->addChildWithName(row, name);
        return row;
    };
    // Column 0 of kRewardSections names the list of tiers and column 1 the section's header
    // record, which fills both title rows. The loop bound has to fit the rows of that table.
    for (int s = 0; s < 4; ++s) {
        const Value sectionHeader = r[kRewardSections[s][1]];
        addRow("plank_arena_bonus", sectionHeader, stringWithFormat("plank_arena_rewards_header_%d", s));
        y -= kSectionTitleStep;
        addRow("plank_tier_arena", sectionHeader, stringWithFormat("plank_arena_rewards_title_%d", s));
        y -= kTierTitleStep;
        const Value tiers = r[kRewardSections[s][0]];
        for (size_t t = 0; t < tiers.count(); ++t) {
            const Value tier = tiers.at(t);
            // Skipped before y moves, so an empty tier leaves no gap, and tier.at(0) below can
            // rely on an entry.
            if (tier.count() == 0) continue;
            std::string reward;
            Value items = Value::array();
            for (size_t e = 0; e < tier.count(); ++e) {
                const Value entry = tier.at(e);
                const Value item = entry["item"];
                // The separator goes before every entry but the first, in white, while each reward
                // takes the colour of its item's rarity. Two entries "A" and "B" read as "A / B"
                // on the plank.
                if (e > 0) reward += "<color:#FFFFFF> / </color>";
                reward += stringWithFormat(
                    "<color:%@>%@</color>",
                    Value(KTConstants::hexFromColor(XRDefines::getColorForRarityString(item["rarity"].stringValue()))),
                    Value(textOf(entry["reward"])));
                // The text is already added at this point, so a reward without an item still shows
                // on the row but is left out of the list the popup receives.
                if (item.isNil()) continue;
                Value copy = item.copy();
                if (item["is_lieutenant"].boolValue()) {
                    // A hero record copies as itself and refuses writes: the list gets a writable hero of its own.
                    copy = XRMutableLieutenantItem::dictionaryWithDictionary(item)->asValue();
                    // The two writes go to the hero's own copy, putting the small picture and the
                    // info text under "image_filename" and "description", so the record in the
                    // reply stays as it came.
                    copy.setObjectForKey(Value("image_filename"), item["image_small_filename"]);
                    copy.setObjectForKey(Value("description"), item["infoText"]);
                }
                items.append(copy);
            }
            // The first entry speaks for the whole tier: its info names the row, and its image,
            // rank mark and clickable flag are used below.
            const Value first = tier.at(0);
            auto row = addRow("plank_arena_reward", Value::dictionary({{"info", first["info"]}, {"reward", reward}}),
                              stringWithFormat("plank_%d_%@", s, Value(textOf(first["info"]))));
            y -= kRewardStep;
            if (!row) continue;
            heroes::loadImage(self, row->getChildByName("icon_holder"), first["image"]);
            if (first["current_rank"].boolValue()) setLabelColor(row->getChildByName("info_txt"), XRArenaRewardPlank::kCurrentRank);
            // A clickable row carries all items of its tier and starts the popup at index 0. Any
            // other row loses its arrow, so it does not look tappable.
            if (first["clickable"].boolValue())
                listen(row, self, "pressAsset:withParams:",
                       Value::dictionary({{"index", 0}, {"items", items}, {"type", "REWARDS"}}));
            else
                setShown(row->getChildByName("arrow"), false);
        }
    }
    sound(this, "UI_window_slides_down");
    // y has run downwards from the top, so subtracting it turns depth into height: a cursor at
    // -900 gives 900 plus the padding.
    setScrollHeight(this, kRewardsPadding - y, true);
}

// ---- table -------------------------------------------------------------------------------------

int XRArenaBattleListLayer::KTTableViewNumberOfElements(KTTableView* table) {
    // Reporting no rows is what empties the fight list while the rewards are open or after the
    // battle has ended; each change of the flag therefore needs a reload to show.
    return isShowingListView_ ? XROpponentListLayer::KTTableViewNumberOfElements(table) : 0;
}

// ---- timers ------------------------------------------------------------------------------------

void XRArenaBattleListLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label,
                                                                              double remaining, double) {
    if (!label) return;
    // A last tick may come slightly past the end, and a negative time is shown as zero.
    const double left = std::max(0.0, remaining);
    std::string value;
    // The slot that holds the timer decides the wording. A retired timer matches none of them, so
    // a late tick returns without overwriting a label that a newer timer may be using.
    if (timer == rewardTimer_.get())
        value = format("battle_start_time", "GET READY! Battle starts in %1$@!", {Value(KTConstants::returnFormattedTimeHMMSS(left))});
    else if (timer == tokenTimer_.get())
        value = "(" + KTConstants::returnFormattedTimeMSS(left) + ")";
    else if (timer == arenaTimer_.get())
        value = KTConstants::returnFormattedTimeHMMSS(left);
    else
        return;
    label->setString(value);
}

void XRArenaBattleListLayer::refreshTokens() {
    if (auto root = arenaInterface())
        if (auto header = root->player_info())
            header->setTokenStringWithCurrentTokensMaxTokens(currentTokenCount_, maxTokenCount_);
}

void XRArenaBattleListLayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) {
    // Timers that ended earlier have finished their last tick by now.
    std::vector<std::shared_ptr<KTTimer>> done;
    // Swapping empties retired_ first, so a timer retired during this call, even the one now
    // calling, is parked in the fresh list and outlives the call. The older ones are freed when
    // "done" goes out of scope.
    done.swap(retired_);
    if (timer == rewardTimer_.get()) {
        if (label) label->setString(text("battle_started", "BATTLE STARTED!"));
    } else if (timer == tokenTimer_.get()) {
        // The finished timer is retired before the count is checked, so a full stock leaves no
        // token timer running.
        retire(tokenTimer_);
        if (currentTokenCount_ >= maxTokenCount_) {
            refreshTokens();
            return;
        }
        // The token is granted locally, without asking the server. At 3 of 5 the count becomes 4
        // and a full recharge starts. At 4 of 5 it becomes 5, the header hides the countdown, and
        // the timer started once more ends in the early return above.
        ++currentTokenCount_;
        refreshTokens();
        auto root = arenaInterface();
        auto header = root ? root->player_info() : nullptr;
        restart(tokenTimer_, header ? header->getChildByName("timer_txt_2") : nullptr, tokenRechargeRate_,
                tokenRechargeRate_);
    } else if (timer == arenaTimer_.get()) {
        if (label) label->setString(text("battle_ended", "THIS BATTLE HAS ENDED!"));
        // Cleared before the reload, so the table empties at once, and the request below then
        // fetches the state that follows the battle.
        isShowingListView_ = false;
        reloadTable();
        submit(this, "arenaListData", Value());
    }
}

// ---- controls and replies ----------------------------------------------------------------------

void XRArenaBattleListLayer::arenaListClickWithParams(const Value&, const Value&) {
    submit(this, "arenaListData", Value());
    // Raised again so that the reload made when the reply arrives counts the opponents.
    isShowingListView_ = true;
    click(this);
}

void XRArenaBattleListLayer::rewardsClickWithParams(const Value&, const Value&) {
    askScene(this, "arenaRewardData");
    // The fight list is emptied at once instead of waiting for the reply, which builds the rewards
    // page through configureRewards.
    isShowingListView_ = false;
    reloadTable();
    click(this);
}

void XRArenaBattleListLayer::optInButtonClickWithParams(const Value&, const Value& params) {
    submit(this, "arena_opt_in_or_cancel", Value::dictionary({{"opt_in", params["opt_in"].boolValue()}}));
    click(this);
}

void XRArenaBattleListLayer::pressHelpWithParams(const Value&, const Value& params) {
    click(this);
    askScene(this, "XRSettingsHelpPopup", Value::dictionary({{"topic", params["topic"]}}));
}

void XRArenaBattleListLayer::pressAssetWithParams(const Value&, const Value& params) {
    click(this);
    askScene(this, "XRAssetPopup", params);
}

void XRArenaBattleListLayer::identifierArenaOptInResult(const Value&, const Value& data) {
    // An opt-in reply can carry the rewards page instead of a battle state, so that is checked
    // first.
    if (!data["rewards"].isNil()) {
        configureRewards(data);
        return;
    }
    isInitialLoad_ = false;
    configureViewWithParams(data);
}

void XRArenaBattleListLayer::identifierArenaListData(const Value&, const Value& data) {
    // Past the first load, a battle reply must also reload the table, or the rows would still show
    // the former opponents.
    isInitialLoad_ = false;
    configureViewWithParams(data);
}

void XRArenaBattleListLayer::identifierArenaRewards(const Value&, const Value& data) { configureRewards(data); }

void XRArenaBattleListLayer::identifierTokensRecharged(const Value&, const Value& data) {
    // The reply's counts replace the ones the token timer has been raising. Only the header text
    // and the countdown's visibility follow; the running timer is left as it is.
    currentTokenCount_ = static_cast<uint32_t>(std::max<int64_t>(0, data["currentTokens"].longValue()));
    maxTokenCount_ = static_cast<uint32_t>(std::max<int64_t>(0, data["maxTokens"].longValue()));
    refreshTokens();
}
