/*
 * Fills the boss voting and leaderboard clips from dictionaries. A boss row writes its labels,
 * starts a countdown that calls back into the row to rewrite the time, and passes taps with the
 * full record to its delegate. The leaderboard places its trophy and season under fixed child
 * names, so filling it again replaces the old clips. Its setters for sort, page and info line can
 * then be called on their own, and do nothing when the button or header clip they need is missing.
 */
#include "game/alliance/home/XREmpireSegmentClips.h"

#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "game/alliance/home/XREmpireSupport.h"
#include "game/heroes/records/XRGameRecords.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XREmpireBossPlank, XR_HANDLER("voteUp:params:", voteUpParams), XR_HANDLER("voteDown:params:", voteDownParams),
            XR_HANDLER("bossSelected:params:", bossSelectedParams));

using namespace alliance;

// ---- boss voting -----------------------------------------------------------------------------------

void XREmpireVoteBoss::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    if (auto h = header()) setText(h->getChildByName("info_txt"), textOf(d.objectForKey("info")));
}

void XREmpireBossPlank::populateWithDictionaryAndLoader(const Value& value, const ObjectPtr& loader) {
    auto boss = XREmpireBossItem::recordFromValue(value);
    // A value that yields no record leaves the row as it was, without a timer or listeners.
    if (!boss) return;
    setText(time_left_txt(), text("empire_boss_vote_time_left", "TIME LEFT:"));
    setText(name_txt(), textOf(boss->name()));
    heroes::loadImage(loader, icon_holder(), boss->image());
    setText(info_txt(), textOf(boss->votes()));
    const double left = boss->timeLeft().doubleValue();
    // Time already run out is shown as zero instead of a negative time, and the timer below is
    // then not started.
    setText(time_txt(), KTConstants::returnFormattedTimeHMMSS(left > 0 ? left : 0));
    // The timer gets the same value as time left and as maximum, with an interval of 1.0. Its
    // callbacks at the end of this class write the label from then on.
    if (left > 0)
        if (auto label = std::dynamic_pointer_cast<KTLabel>(time_txt()))
            KTTimer::timerWithLabelDelegateTimeLeftAndMaxTimeAndTimeInterval(label, this, left, left, 1.0)->start();
    if (auto b = bar()) b->setScaleX(boss->percentage());
    // Attackers are shown against the limit, for example "3/10".
    setText(amount_txt(), stringWithFormat("%@/%@", Value(textOf(boss->numberOfAttackers())),
                                           Value(textOf(boss->maxAttackers()))));
    auto self = shared_from_this();
    listen(icon_holder(), self, "bossSelected:params:", value);
    // One flag decides both buttons. When it is true, the up button is live and the down button is
    // grey; when false, it is the other way round. Only the live button gets a listener here, so
    // one vote is offered at a time.
    const bool up = boss->canUpVote().boolValue();
    if (auto down = vote_down_btn()) down->setGrayscale(up);
    if (auto upBtn = vote_up_btn()) upBtn->setGrayscale(!up);
    if (up) listen(vote_up_btn(), self, "voteUp:params:", value);
    else listen(vote_down_btn(), self, "voteDown:params:", value);
}

// The result is null if no delegate is set or it is of another type, so the three tap handlers
// test it before calling.
XREmpireBossPlankDelegate* XREmpireBossPlank::bossDelegate() const {
    return dynamic_cast<XREmpireBossPlankDelegate*>(movieClipDelegate().get());
}

void XREmpireBossPlank::voteUpParams(const Value&, const Value& boss) {
    if (auto d = bossDelegate()) d->empireBossPlankVoteUpBoss(this, boss);
}

void XREmpireBossPlank::voteDownParams(const Value&, const Value& boss) {
    if (auto d = bossDelegate()) d->empireBossPlankVoteDownBoss(this, boss);
}

void XREmpireBossPlank::bossSelectedParams(const Value&, const Value& boss) {
    if (auto d = bossDelegate()) d->empireBossPlankSelectedBoss(this, boss);
}

// Writing zero here means the final display does not depend on the last tick landing exactly on
// zero.
void XREmpireBossPlank::timerFinishedCountingForLabel(KTTimer*, KTLabel* label) {
    if (label) label->setString(KTConstants::returnFormattedTimeHMMSS(0));
}

void XREmpireBossPlank::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label, double remaining,
                                                                         double) {
    if (label) label->setString(KTConstants::returnFormattedTimeHMMSS(remaining > 0 ? remaining : 0));
}

// ---- leaderboards ----------------------------------------------------------------------------------

void XRButtonHolderLeader::showKind(bool boss) {
    // Each kind has a plain clip and an "_on" clip, and exactly one of the two is shown. With boss
    // true, boss_btn_on and battle_btn are visible and the other two are hidden.
    setShown(boss_btn(), !boss);
    setShown(boss_btn_on(), boss);
    setShown(battle_btn(), boss);
    setShown(battle_btn_on(), !boss);
}

// Ids are compared as text, and an unknown one gives an empty string, which leaves the season clip
// with a blank title.
std::string XREmpireLeaderBoard::seasonName(const std::string& id) {
    if (id == "1") return text("comm_spring_caps", "SPRING");
    if (id == "2") return text("comm_summer_caps", "SUMMER");
    if (id == "3") return text("comm_fall_caps", "FALL");
    if (id == "4") return text("comm_winter_caps", "WINTER");
    if (id == "100") return text("comm_lifetime_caps", "LIFETIME");
    return std::string();
}

void XREmpireLeaderBoard::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    const Value rank = d.objectForKey("rank");
    auto header = icon_holder();
    if (header) {
        // The picture under "image_notext" is preferred, and "image" is used only when the first
        // is empty.
        const Value plate = textOf(rank.objectForKey("image_notext")).empty() ? rank.objectForKey("image")
                                                                              : rank.objectForKey("image_notext");
        heroes::loadImage(loader, header->holder(), plate);
    }
    setTierText(rank);
    if (auto trophies = header ? header->trophy_holder() : nullptr) {
        // The old trophy is removed before the new one is looked up, so a dictionary without a
        // trophy also clears the one shown earlier.
        if (trophies->findChildByName("trophy")) trophies->removeChildByName("trophy");
        const Value trophy = d.objectForKey("current_trophy");
        // The record names its own clip through "linkage". If no such asset is found, the holder
        // stays empty.
        if (trophy.isDictionary())
            if (auto clip = assetOf(loader, textOf(trophy.objectForKey("linkage")))) {
                clip->populateWithDictionaryAndLoader(trophy, loader);
                trophies->addChildWithName(clip, "trophy");
            }
    }
    auto buttons = button_holder();
    if (auto seasons = buttons ? buttons->season_holder() : nullptr) {
        if (seasons->findChildByName("season")) seasons->removeChildByName("season");
        const Value season = d.objectForKey("time_filter");
        const std::string id = textOf(season.objectForKey("season_id"));
        // The id is part of the asset name: "2" asks for "plank_season_2", which is then titled
        // SUMMER. Without that asset no season is shown.
        if (auto clip = assetOf(loader, "plank_season_" + id)) {
            setText(clip->getChildByName("title"), seasonName(id));
            const Value year = season.objectForKey("season_year");
            // A year of 1 or less is not written, so the clip keeps the text it came with.
            if (number(year) > 1) setText(clip->getChildByName("txt"), textOf(year));
            clip->setZOrder(10);
            seasons->addChildWithName(clip, "season");
        }
    }
}

void XREmpireLeaderBoard::setTierText(const Value& rank) {
    const std::string title = textOf(rank.objectForKey("rank_title"));
    // A rank without a title falls back to the general LEADERBOARD caption.
    if (auto header = icon_holder())
        setText(header->leaderboard_txt(), title.empty() ? text("boss_leaderboard_caps", "LEADERBOARD") : title);
}

void XREmpireLeaderBoard::setCurrentSort(const std::string& sort) {
    auto buttons = button_holder();
    auto button = buttons ? buttons->sort_btn() : nullptr;
    if (!button) return;
    setLabel(button->info_txt_wrapper(), sort);
    // Setting a sort also brings the button back after hideSortButton.
    button->setVisible(true);
}

void XREmpireLeaderBoard::setCurrentPage(long page) {
    auto buttons = button_holder();
    auto button = buttons ? buttons->page_btn() : nullptr;
    if (button) setLabel(button->info_txt_wrapper(), format("comm_page_num", "Page %1$d", {Value(static_cast<long long>(page))}));
}

void XREmpireLeaderBoard::hideSortButton() {
    if (auto buttons = button_holder()) setShown(buttons->sort_btn(), false);
}

void XREmpireLeaderBoard::setCurrentInfoTxt(const std::string& line) {
    if (auto header = icon_holder()) setText(header->txt(), line);
}

void XREmpireLeaderBoard::makeInfoTextRed() {
    // Only the colour is set here. setCurrentInfoTxt does not set one, so a caller that wants
    // white again has to call makeInfoTextWhite.
    if (auto header = icon_holder()) setLabelColor(header->txt(), {255, 0, 0});
}

void XREmpireLeaderBoard::makeInfoTextWhite() {
    if (auto header = icon_holder()) setLabelColor(header->txt(), {255, 255, 255});
}

void XREmpireLeaderboardPlank::populateWithDictionaryAndLoader(const Value& row, const ObjectPtr& loader) {
    if (auto holder = rank_holder()) {
        auto label = holder->getChildByName("rank_txt");
        // The place shown comes from the row's "order" field, cut to a whole number, and not from
        // the row's position in a list.
        setText(label, stringWithFormat("%d", static_cast<long long>(number(row.objectForKey("order")))));
        if (auto l = std::dynamic_pointer_cast<KTLabel>(label)) l->setAutoscale(true);
    }
    // Name, icon, points and size sit in a nested "empire" dictionary, while the place is on the
    // row itself.
    const Value empire = row.objectForKey("empire");
    heroes::loadImage(loader, icon_holder(), empire.objectForKey("empireicon"));
    setLabel(name_txt_wrapper(), textOf(empire.objectForKey("empirename")));
    setLabel(info_txt_wrapper(), textOf(empire.objectForKey("rankpts")));
    setLabel(info_txt_wrapper_2(), textOf(empire.objectForKey("empiresize")));
}
