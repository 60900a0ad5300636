/*
 * Draws the player's rank screen, a header with the fight record above a column of reward tiers,
 * and also supplies the tabs and the record header that the fight list uses. Configuration passes
 * the whole dictionary to the header, then builds one clip per tier, lets it fill its own planks,
 * places it and binds the reward tap. Small helpers write texts by child name and load rank
 * pictures, so both headers share their titles and picture paths. Taps leave for the fight list or
 * for an item's purchase screen.
 */
#include "game/combat/pvp/XRBattleRankLayer.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "game/combat/pvp/XRPvpSupport.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRBattleRankLayer, XR_HANDLER("listClick:withParams:", listClickWithParams),
            XR_HANDLER("rewardItemClicked:withParams:", rewardItemClickedWithParams));

using namespace pvp;
using XRViewData::upperCase;

namespace {

// The id goes into the file name as text, so rank 4 gives "battle_rank_2/rank_4.png".
Value rankPicture(const Value& rank) { return Value(stringWithFormat("battle_rank_2/rank_%@.png", Value(textOf(rank)))); }

// Does nothing when the holder is not a clip or no layer can be had from the loader, so the
// picture is simply left out.
void loadKeepingAspect(const ObjectPtr& loader, const sg::NodePtr& holder, const Value& file) {
    auto clip = clipOf(holder);
    KTLayerBase* layer = heroes::layerOf(loader);
    if (clip && layer) layer->loadImageToHolderWithFilenamePreserveAspectRatio(clip.get(), file, true);
}

void writeAt(const KTCustomType& clip, const char* name, const std::string& value) {
    setText(clip.getChildByName(name), value);
}

// The record titles both headers show.
void writeRecordTitles(const KTCustomType& clip) {
    // The child names must exist under the same spelling in both headers' art, since each text is
    // placed by name alone.
    writeAt(clip, "title_txt_wins", text("battle_wins", "WINS"));
    writeAt(clip, "title_txt_losses", text("battle_losses", "LOSSES"));
    writeAt(clip, "title_txt_executions", text("battle_executions", "EXECUTIONS"));
    writeAt(clip, "title_txt_executed", text("battle_executed", "TIMES EXECUTED"));
}

}  // namespace

// Each tab is a pair of clips, a plain one to press and an "_on" one for the current screen, and
// exactly one of each pair is asked to show. With true, list_btn_on and rank_btn are shown, so the
// screen only has to listen to the other screen's plain button.
void XRBattleListLayerTabs::setTabs(bool listShown) {
    const std::string list = text("battle_fight_list", "FIGHT LIST");
    const std::string rank = text("battle_rank_list", "RANK");
    setButtonText(list_btn(), list);
    setButtonText(list_btn_on(), list);
    setButtonText(rank_btn(), rank);
    setButtonText(rank_btn_on(), rank);
    setShown(list_btn(), !listShown);
    setShown(list_btn_on(), listShown);
    setShown(rank_btn(), listShown);
    setShown(rank_btn_on(), !listShown);
}

void XRBattleRankHeader::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    // The upper case is applied after formatting, so the default pattern turns rank 4 into "RANK
    // 4" and a translated word is raised as well.
    writeAt(*this, "rank_txt", upperCase(format("battle_rank", "Rank %1$@", {Value(textOf(d["rank"]))})));
    writeAt(*this, "info_txt", textOf(d["text"]));
    writeAt(*this, "times_executed_txt", textOf(d["executed"]));
    writeAt(*this, "enemies_executed_txt", textOf(d["enemiesExecuted"]));
    writeAt(*this, "wins_txt", textOf(d["wins"]));
    writeAt(*this, "losses_txt", textOf(d["losses"]));
    writeAt(*this, "points_txt", textOf(d["points"]));
    writeAt(*this, "title_txt_points", text("battle_points_title", "BATTLE POINTS"));
    writeRecordTitles(*this);
    loadKeepingAspect(loader, getChildByName("icon_holder"), rankPicture(d["rank"]));
}

// Reads other keys than XRBattleRankHeader for the same record: "kills" and "killed" instead of
// "enemiesExecuted" and "executed", and "rank_id" instead of "rank". The two dictionaries are
// therefore not interchangeable.
void XRHeaderInfo::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    // Only the rank's name is raised here, not the whole line: "captain" with id 4 reads "CAPTAIN
    // RANK 4" in the default pattern.
    writeAt(*this, "rank_txt", format("battle_rank_full", "%1$@ RANK %2$d",
                                      {Value(upperCase(textOf(d["rank_name"]))),
                                       Value(static_cast<long long>(d["rank_id"].longValue()))}));
    writeAt(*this, "wins_txt", textOf(d["wins"]));
    writeAt(*this, "losses_txt", textOf(d["losses"]));
    writeAt(*this, "executions_txt", textOf(d["kills"]));
    writeAt(*this, "times_executed_txt", textOf(d["killed"]));
    heroes::loadImage(loader, getChildByName("rank_holder"), rankPicture(d["rank_id"]));
    writeRecordTitles(*this);
    writeAt(*this, "info_txt", text("battle_list_desc", "Engage in player vs. player duels to earn\nranks to become Champion."));
}

void XRBattleRankTier::populateWithDictionaryAndLoader(const Value& tier, const ObjectPtr& loader) {
    auto name = clipOf(getChildByName("name_plank"));
    // The tier title's label lends its colour to the current rank's text. It is read before the
    // title plank is populated at the end, so it is the colour the label had on entry.
    const sg::Color3B current = labelColor(name ? name->getChildByName("info_txt") : nullptr);
    for (int n = 1; n <= 3; ++n) {
        // The clip's name has an underscore and the data key has none: plank_2 is filled from
        // "plank2".
        auto plank = std::dynamic_pointer_cast<XRPlank>(getChildByName(stringWithFormat("plank_%d", n)));
        if (!plank) continue;
        const Value entry = tier[stringWithFormat("plank%d", n)];
        // The plank fills itself first. The icon and the two colours come afterwards, so that they
        // are not overwritten by it.
        plank->populateWithDictionaryAndLoader(entry, loader);
        loadKeepingAspect(loader, plank->getChildByName("icon_holder"), rankPicture(entry["rank"]));
        if (entry["is_current_rank"].boolValue()) setLabelColor(plank->getChildByName("info_txt"), current);
        // A plank without an item keeps the reward colour it already has, and its rarity is not
        // looked up.
        if (!entry["item"].isNil())
            setLabelColor(plank->getChildByName("reward_txt"),
                          XRDefines::getColorForRarityString(entry["item"]["rarity"].stringValue()));
    }
    if (name) name->populateWithDictionaryAndLoader(tier["tier_title"], loader);
}

void XRBattleRankLayer::configureWithDictionary(const Value& d) {
    auto root = rankInterface();
    if (!root) return;
    auto self = shared_from_this();
    if (auto header = root->header()) header->populateWithDictionaryAndLoader(d, self);

    const Value tiers = d["tiers"];
    Planks planks;
    for (size_t i = 0; i < tiers.count(); ++i) {
        const Value tier = tiers.at(i);
        // The third plank alone decides the layout: with an item there the tier uses "tier_set"
        // and gets a listener, without one it uses "tier_set_sp_only" and gets none.
        const Value item = tier["plank3"]["item"];
        auto clip = clipOf(getAssetForLinkName(item.isNil() ? "tier_set_sp_only" : "tier_set"));
        // A tier whose clip cannot be made is skipped, yet the later ones keep their places
        // because the position follows i and not the number of clips built.
        if (!clip) continue;
        clip->populateWithDictionaryAndLoader(tier, self);
        // The first tier stands at kFirstTier and each following one kTierStep lower, so the third
        // is at kFirstTier - 2 * kTierStep.
        clip->setPosition({0, kFirstTier - kTierStep * static_cast<float>(i)});
        // The item is bound as the listener's parameter, which is how rewardItemClickedWithParams
        // receives it.
        if (!item.isNil()) listen(clip->getChildByName("plank_3"), self, "rewardItemClicked:withParams:", item);
        planks.push_back(clip);
    }
    // The finished clips are handed over together, after the loop, with the header as their
    // holder. Without a header this step does not run.
    if (auto header = root->header()) animatePlanksWithHolderOnTimeline(planks, header, root.get());

    setTitle(this, text("battle_rank_title", "RANK"));
    if (auto tabs = root->buttons()) {
        tabs->setTabs(false);
        listen(tabs->list_btn(), self, "listClick:withParams:");
    }
    // Uses the number of tiers in the data, not of clips built, in line with the positions above.
    // Three tiers need 3 * kTierStep + kExtraHeight.
    setScrollHeight(this, static_cast<float>(tiers.count()) * kTierStep + kExtraHeight, true);
}

void XRBattleRankLayer::listClickWithParams(const Value&, const Value&) {
    // The name must stay equal to the list screen's class name, as it is passed as plain text. The
    // list screen in turn compares against "XRBattleRankLayer" in shouldReplaceOnBack.
    askScene(this, "XRBattleListLayer", Value::dictionary());
    click(this);
}

void XRBattleRankLayer::rewardItemClickedWithParams(const Value&, const Value& item) {
    click(this);
    // The whole item dictionary becomes the purchase screen's parameters. Without a base delegate
    // no screen is requested.
    if (auto d = baseDelegate()) d->dontUseBaseLayerDontUseThisSceneIdWithParams(this, "XRPurchaseItemExpandedLayer", item);
}
