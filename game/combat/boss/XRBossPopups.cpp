/*
 * Fills the two boss popups from their dictionaries and answers their clicks. The information
 * popup lays out reward rows and passes itself to its inner clip, which wires the switches and the
 * code so that their clicks come back to the popup's handlers. A switch click changes the toggle
 * at once and submits an action; the reply to the public one then either confirms it or turns it
 * back. The reward popup stacks its rows downward with a running y and sizes the scroll area from
 * where that y ends.
 */
#include "game/combat/boss/XRBossPopups.h"

#include <algorithm>
#include <cctype>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/text/KTLabel.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "game/heroes/records/XRInventoryItem.h"
#include "platform/app/Input.h"
#include "platform/foundation/Handlers.h"

// Binds the selector strings to methods. The same strings are passed to listen and stored in
// dataMap, so renaming one means changing it in each of those places too.
XR_HANDLERS(XRBossFightInfoPopup, XR_HANDLER("closeButtonClick:withParams:", closeButtonClickWithParams),
            XR_HANDLER("offToggleClick:withParams:", offToggleClickWithParams),
            XR_HANDLER("featureOffToggleClick:withParams:", featureOffToggleClickWithParams),
            XR_HANDLER("identifier:makePublicReturnData:", identifierMakePublicReturnData),
            XR_HANDLER("copyToClipboard:params:", copyToClipboardParams));
XR_HANDLERS(XRRewardPopup, XR_HANDLER("pressClose:params:", pressCloseParams));

using bossclips::clipAt;
using bossclips::clipOf;
using bossclips::listen;
using bossclips::setText;
using bossclips::setTextAt;
using XRViewData::localized;

namespace {

// A stat given as a number; text and anything else count as 0.
int64_t statOf(const Value& v) { return v.isNumber() ? v.longValue() : 0; }

// A node that is null or not a label is left as it is.
void colourLabel(const sg::NodePtr& node, const Value& rarity) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) label->setColor(XRDefines::getColorForRarityString(rarity.stringValue()));
}

void disableTree(sg::Node* node) {
    auto clip = dynamic_cast<KTMovieClip*>(node);
    if (clip) {
        clip->setMouseEnabled(false);
        clip->setMouseChildren(false);
    }
    // Recursion goes on through nodes that aren't movie clips, because a touchable clip may sit
    // below one of them.
    if (node)
        for (const auto& child : node->children()) disableTree(child.get());
}

// Shared by the inner clip, which adds the listener, and by the reply handler, which removes it.
// Removal has to name the same selector that was added.
constexpr const char* kPublicListener = "offToggleClick:withParams:";
constexpr const char* kFeatureListener = "featureOffToggleClick:withParams:";

}  // namespace

// ---- information popup --------------------------------------------------------------------------

const Value& XRBossFightInfoPopup::dataMap() const {
    // Static because the method returns a reference, which must outlive the call. The entry routes
    // the "bossFightMakePublic" reply to identifierMakePublicReturnData.
    static const Value map = Value::dictionary({{"bossFightMakePublic", "identifier:makePublicReturnData:"}});
    return map;
}

std::shared_ptr<KTMovieClip> XRBossFightInfoPopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRBossFightInfoPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XRBossFightInfoPopup::contents() const { return clipAt(mV(), "centered_contents|popup"); }
// The inner clip lives inside "holder", the same clip that configureWithDictionary sets up as the
// scroll pane, so its switches and reward list scroll together.
std::shared_ptr<KTMovieClip> XRBossFightInfoPopup::inner() const { return clipAt(contents(), "holder|popup_inner"); }
std::shared_ptr<KTMovieClip> XRBossFightInfoPopup::publicToggle() const { return clipAt(inner(), "on_off_toggle"); }
std::shared_ptr<KTMovieClip> XRBossFightInfoPopup::featureToggle() const { return clipAt(inner(), "on_off_toggle_feature"); }

// Works from the outside in: close button and scroll pane, then the inner clip's texts and
// switches, then the reward rows, whose number sets the scroll height. The UI lock comes last and
// is released in closeButtonClickWithParams.
void XRBossFightInfoPopup::configureWithDictionary(const Value& d) {
    auto popup = contents();
    auto self = shared_from_this();
    listen(clipAt(popup, "close_btn"), self, "closeButtonClick:withParams:");
    auto pane = clipAt(popup, "holder");
    if (pane) {
        pane->setScrollRubberBanding(true);
        // Automatic sizing is off because the content size is worked out from the row count
        // further down.
        pane->setScrollAutoSize(false);
    }
    auto in = inner();
    // Passing self as the popup makes the switch and code clicks arrive at this object's handlers,
    // not at the inner clip.
    if (in) in->populateWithDictionaryAndLoader(d, self);
    setTextAt(popup, "title_txt", localized("boss_fight_info_popup_title", "INFORMATION"));

    const Value rewards = d["rewards"];
    KTLayerBase::Planks rows;
    for (size_t k = 0; k < rewards.count(); ++k) {
        auto row = clipOf(getAssetForLinkName("plank_reward"));
        // Every row uses the same link name, so when one can't be created the loop stops instead
        // of trying again for the rest.
        if (!row) break;
        if (auto plank = clipOf(row->getChildByName("plank"))) plank->populateWithDictionaryAndLoader(rewards.at(k), self);
        // Lower rows have smaller y. The offset is taken from the row's own starting position, so
        // the third row (k = 2) sits 140 below where it was created.
        row->setPosition({row->position().x, row->position().y - kRowStep * static_cast<float>(k)});
        rows.push_back(row);
    }
    auto list = clipAt(in, "holder");
    if (pane) {
        const float listY = list ? list->position().y : 0;
        // The list starts partway down the inner clip, so the space above it is added by
        // subtracting its y. With the list at -200 and 4 rows, the height is 280 + 200 = 480.
        KTScrollPane::forceScrollContentSize(*pane, {pane->scrollRect().size.width, kRowStep * static_cast<float>(rewards.count()) - listY},
                                             true);
    }
    // The rows have not been added to any parent here; they are handed over together with the list
    // that is to hold them.
    if (list) animatePlanksWithHolderOnTimeline(rows, list, centeredContents().get());
    if (auto shell = baseDelegate()) shell->baseLayerLockUI(this);
}

void XRBossFightInfoPopupInner::disableToggle(const std::shared_ptr<KTMovieClip>& toggle) {
    if (!toggle) return;
    disableTree(toggle.get());
    toggle->setGrayscale(true);
}

// The general texts come from localized strings, while the state of both switches and the boss
// code come from the "public" record. That same record is attached to the switch listeners, so a
// click hands it back to the popup as its parameters.
void XRBossFightInfoPopupInner::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& popup) {
    const Value p = d["public"];
    auto self = std::static_pointer_cast<KTMovieClip>(shared_from_this());
    setTextAt(self, "possible_rewards_txt", localized("boss_fight_info_popup_possible_rewards", "POSSIBLE REWARDS"));
    setTextAt(self, "public_wrapper|title_txt", localized("boss_fight_info_popup_public_title", "MAKE BOSS PUBLIC"));
    setTextAt(self, "public_wrapper|info_txt",
              localized("boss_fight_info_popup_public_info", "Allow strangers to join your boss fight (cannot be undone)."));
    setTextAt(self, "feature_wrapper|title_txt", localized("boss_fight_info_popup_feature_title", "FEATURE BOSS"));
    setTextAt(self, "feature_wrapper|info_txt",
              localized("boss_fight_info_popup_feature_info", "Add this boss to your Empire's boss list for your allies to fight."));
    auto code = clipOf(getChildByName("boss_code"));
    setTextAt(code, "title_txt", localized("boss_fight_info_popup_code_title", "BOSS CODE:"));
    setTextAt(code, "info_txt", localized("boss_fight_info_popup_code_info", "Give this code to friends to help you fight this boss."));

    const bool own = p["is_own_boss"].longValue() == 1;
    const bool isPublic = p["public"].boolValue();
    auto publicToggle = clipOf(getChildByName("on_off_toggle"));
    if (publicToggle) {
        // Being on and being disabled are separate questions. Another player's boss is always
        // grey, on or off. An own private boss gets a click listener, and an own public boss shows
        // as on with neither a listener nor greying.
        if (isPublic) publicToggle->gotoAndPlay(Value("toggle_on"));
        if (!own)
            disableToggle(publicToggle);
        else if (!isPublic)
            listen(clipOf(publicToggle->getChildByName("off_btn")), popup, kPublicListener, p);
    }
    auto featureToggle = clipOf(getChildByName("on_off_toggle_feature"));
    if (featureToggle) {
        const bool featured = p["already_featured"].longValue() == 1;
        if (featured) featureToggle->gotoAndPlay(Value("toggle_on"));
        // Featuring needs all three: not yet featured, an own boss and an empire. Everything else
        // is greyed, including an own boss already featured, which differs from the public switch.
        if (!featured && own && p["has_empire"].longValue() == 1)
            listen(clipOf(featureToggle->getChildByName("off_btn")), popup, kFeatureListener, p);
        else
            disableToggle(featureToggle);
    }
    if (code) {
        setText(code, p["code"].stringValue());
        // No parameters are attached, because the handler reads the code back from the clip's
        // text.
        listen(code, popup, "copyToClipboard:params:");
    }
}

// "rarity_text" wins over "rarity" when present. One stat is enough to bring in both lines: attack
// 5 without a defense gives "RARE\nBLADE\n5 Attack\n0 Defense". Stats sent as text count as 0.
std::string XRBossFightInfoPopupRewardPlank::rewardText(const Value& r) {
    const Value rarity = r["rarity_text"].isNil() ? r["rarity"] : r["rarity_text"];
    std::string text = XRViewData::upperCase(rarity.stringValue()) + "\n" + XRViewData::upperCase(r["name"].stringValue());
    const int64_t attack = statOf(r["attack"]), defense = statOf(r["defense"]);
    if (attack != 0 || defense != 0)
        text = localized("boss_fight_reward_item_stats", "%1$@\n%2$d Attack\n%3$d Defense", {Value(text), Value(attack), Value(defense)});
    return text;
}

void XRBossFightInfoPopupRewardPlank::populateWithDictionaryAndLoader(const Value& r, const ObjectPtr& popup) {
    auto item = XRInventoryItem::recordFromValue(r);
    auto layer = std::dynamic_pointer_cast<KTLayerBase>(popup);
    if (auto holder = clipOf(getChildByName("icon_holder")); holder && layer) {
        // Lieutenants use their small picture. A reward without the chosen file name keeps its
        // holder as it is.
        const Value image = r["is_lieutenant"].boolValue() ? r["image_small_filename"] : r["image_filename"];
        if (!image.isNil()) layer->loadImageToHolderWithFilenamePreserveAspectRatio(holder.get(), image, true);
    }
    (void)item;
    auto info = getChildByName("info_txt");
    setText(info, rewardText(r));
    // The colour is looked up by "rarity" even when the text above shows "rarity_text".
    colourLabel(info, r["rarity"]);
}

// Without a shell nothing happens, since the click sound, the closing and the unlocking all go
// through it. The unlock balances the lock taken in configureWithDictionary.
void XRBossFightInfoPopup::closeButtonClickWithParams(const Value&, const Value&) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlayGenericClick(this);
    shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
    shell->baseLayerUnlockUI(this);
}

// The toggle moves before the server has answered, so the tap feels immediate;
// identifierMakePublicReturnData moves it back on failure. The parameters are the "public" record
// attached when the listener was added, sent on unchanged.
void XRBossFightInfoPopup::offToggleClickWithParams(const Value&, const Value& p) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    if (auto toggle = publicToggle()) toggle->gotoAndPlay(Value("toggle_on"));
    if (auto f = factory()) f->submitUserActionWithParams(Value("boss_public"), p);
}

// Follows the same steps as the public switch, with its own toggle and the "boss_featured" action.
void XRBossFightInfoPopup::featureOffToggleClickWithParams(const Value&, const Value& p) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    if (auto toggle = featureToggle()) toggle->gotoAndPlay(Value("toggle_on"));
    if (auto f = factory()) f->submitUserActionWithParams(Value("boss_featured"), p);
}

void XRBossFightInfoPopup::identifierMakePublicReturnData(const Value&, const Value& r) {
    auto toggle = publicToggle();
    if (!toggle) return;
    // On failure the listener is kept, so the player can try again. On success the toggle already
    // shows on, and only the listener goes, so another tap can't submit the action twice.
    if (!r["result"].boolValue()) {
        toggle->gotoAndPlay(Value("toggle_off"));
        return;
    }
    if (auto off = clipOf(toggle->getChildByName("off_btn"))) KTClipEvents::removeEventListener(*off, "ON_CLICK", this, kPublicListener);
}

// Copies the text displayed in the clip that was tapped. The copy doesn't depend on the shell;
// only the confirmation popup does.
void XRBossFightInfoPopup::copyToClipboardParams(const Value& clip, const Value&) {
    auto code = bossclips::clipIn(clip);
    if (!code) return;
    app::setClipboardText(bossclips::textOf(code->getChildByName("txt")));
    if (auto shell = baseDelegate())
        shell->baseLayerShowGenericPopup(
            this, Value::dictionary({{"title", localized("boss_fight_code_copied", "Boss Code Copied")},
                                     {"message", localized("boss_fight_code_copied_message",
                                                           "The current boss code has been copied to the clipboard!")}}));
}

// ---- reward popup -------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRRewardPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XRRewardPopup::contents() const { return clipAt(mV(), "centered_contents|popup"); }

// Anything other than the two named types, including an empty one, is labelled as research points.
std::string XRRewardPopup::currencyLabel(const std::string& type) {
    if (type == "favor") return localized("oracle_favor_reward", "Power Credit(s)");
    if (type == "class_coins") return localized("reward_class_coins", "Class Coin(s)");
    return localized("reputation_reward_amount", "Research Point(s)");
}

// y is the top of the next row and falls as rows are added. With points but no rewards it ends at
// -53.35 - 41.35 = -94.7, and the content height becomes 12 + 94.7 = 106.7.
void XRRewardPopup::configureWithDictionary(const Value& d) {
    auto popup = contents();
    auto self = shared_from_this();
    setTextAt(popup, "name_txt", localized("boss_fight_reward_popup_title", "REWARDS"));
    auto holder = clipAt(popup, "holder");
    if (holder) {
        holder->setScrollAutoSize(false);
        holder->setScrollRubberBanding(true);
    }
    listen(clipAt(popup, "close_btn"), self, "pressClose:params:");
    float y = 0;
    // Checked only after the title and close button are set up, so a popup without a holder can
    // still be closed.
    if (!holder) return;
    if (d["points"].doubleValue() > 0) {
        if (auto row = clipOf(getAssetForLinkName("plank_reward_points"))) {
            setText(row->getChildByName("label_txt"), localized("reward_earned", "You've earned:"));
            setText(row, localized("empire_points_reward", "%1$@ pts for your Alliance!", {d["points"]}));
            row->setPosition({0, 0});
            holder->addChildWithName(row, "points");
        }
        // The space is reserved whenever there are points, even if the row clip could not be
        // created.
        y = -kPointsRowHeight;
    }
    const Value rewards = d["rewards"];
    if (rewards.count() == 0) {
        if (auto row = clipOf(getAssetForLinkName("plank_reward_empty"))) {
            setText(row, localized("reward_not_enough", "You did not contribute enough to receive a reward."));
            row->setPosition({0, y});
            holder->addChildWithName(row, "empty");
        }
        y -= kEmptyRowHeight;
    } else {
        auto shell = baseDelegate();
        for (size_t i = 0; i < rewards.count(); ++i) {
            const Value e = rewards.at(i);
            std::shared_ptr<XRRewardPopupPlank> row;
            // An entry with a "type" is a currency amount and needs a label built here. Other
            // entries are items or lieutenants, whose plank writes its own text.
            if (e.hasKey("type")) {
                auto item = XRInventoryItem::populateItemFromServerWithTranslations(e, Value());
                row = std::dynamic_pointer_cast<XRRewardPopupPlank>(getAssetForLinkName("plank_reward_asset"));
                if (row) {
                    row->populateWithDictionaryAndLoader(item ? item->asValue() : e, self);
                    // Must follow the populate call, which writes "info_txt" itself and would
                    // otherwise overwrite the name and amount. If no item record comes back, the
                    // name is taken from the raw entry.
                    setText(row->getChildByName("info_txt"),
                            (item ? item->asValue()["name"] : e["name"]).stringValue() + "\n" +
                                std::to_string(e["pts"].longValue()) + " " + currencyLabel(e["type"].stringValue()));
                }
            } else {
                const char* kind = e["is_lieutenant"].boolValue() ? "lt" : "asset";
                row = std::dynamic_pointer_cast<XRRewardPopupPlank>(getAssetForLinkName(std::string("plank_reward_") + kind));
                if (row) row->populateWithDictionaryAndLoader(e, self);
            }
            // A row that can't be created is skipped without moving y, so it leaves no gap. Its
            // index is still used up, so the "reward_" names may skip a number.
            if (!row) continue;
            row->setPosition({0, y});
            holder->addChildWithName(row, "reward_" + std::to_string(i));
            // Rows differ in height, so each is measured once its content is in place, and the
            // next one starts right below it.
            y -= row->getPlankHeight();
            if (shell) shell->baseLayerPlaySound(this, "rewards_window");
        }
    }
    KTScrollPane::forceScrollContentSize(*holder, {0, kContentPadding - y}, true);
}

// No UI unlock is needed here, because this popup's configureWithDictionary takes no lock.
void XRRewardPopup::pressCloseParams(const Value&, const Value&) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlayGenericClick(this);
    shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

void XRRewardPopupPlank::populateWithDictionaryAndLoader(const Value& r, const ObjectPtr& loader) {
    auto item = XRInventoryItem::recordFromValue(r);
    if (auto layer = std::dynamic_pointer_cast<KTLayerBase>(loader))
        if (auto holder = clipOf(getChildByName("icon_holder")); holder && !r["image_filename"].isNil())
            layer->loadImageToHolderWithFilename(holder.get(), r["image_filename"]);
    auto info = getChildByName("info_txt");
    if (auto label = std::dynamic_pointer_cast<KTLabel>(info)) label->setVerticalAlignment(0);
    // The item record's own text is preferred; the entry's "reward_txt" is used only when no
    // record could be made from it.
    setText(info, item ? item->reward_txt() : r["reward_txt"].stringValue());
    colourLabel(info, r["rarity"]);
}

float XRRewardPopupPlank::getPlankHeight() { return bossclips::measuredHeight(this); }
