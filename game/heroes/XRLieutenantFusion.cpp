// The roster's fusion tab: a main hero and two others of the same rarity and
// star power, chosen in the choose popup, fused through the confirmation
// popup into the main hero with one more star.

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/heroes/XRLieutenantPlanks.h"
#include "game/heroes/XRLieutenantsLayer.h"
#include "game/shell/XRTextHolders.h"

using namespace heroes;

namespace {

// Each of these strings is used twice, as the name given to request and as the "type" compared
// when a choice comes back, so both sides must keep the same spelling.
constexpr const char* kChooseMain = "lieutenantsMergeMain";
constexpr const char* kChooseOther = "lieutenantsMergeOther";

std::shared_ptr<KTMovieClip> childOf(const std::shared_ptr<KTMovieClip>& clip, std::string_view name) {
    return clip ? clipOf(clip->getChildByName(name)) : nullptr;
}

}  // namespace

void XRLieutenantsLayer::setFusion() {
    clearSceneSetTabAndBackground("fusion");
    auto r = root();
    fusionScene_ = clipOf(getAssetForLinkName("menu_fusion"));
    if (!r || !fusionScene_ || !r->menu()) return;
    auto self = sharedSelfAs<Object>();
    setButtonText(fusionScene_->getChildByName("fuse_btn"), text("hero_fuse", "FUSE"));
    listen(fusionScene_->getChildByName("add_btn_1"), self, "pressAddMainFuseLieutenent");
    listen(fusionScene_->getChildByName("add_btn_2"), self, "pressAddOtherFuseLieutenent");
    listen(fusionScene_->getChildByName("add_btn_3"), self, "pressAddOtherFuseLieutenent");
    listen(fusionScene_->getChildByName("fuse_btn"), self, "pressFuse");
    listen(fusionScene_->getChildByName("info_btn"), self, "pressInfo");
    r->menu()->addChildWithName(fusionScene_, "scene");
    const float height = kt::getBounds(fusionScene_.get()).rect().size.height;
    setScrollHeight(height - r->menu()->position().y + 10, true);
    fusionState_ = -1;
    setFusionState(0);
    // State 0 has just started "fade_blue" on the glow; stopping at frame 0 afterwards lets a
    // newly opened tab begin without the fade. In the other order the fade would play.
    if (auto glow = childOf(fusionScene_, "glow")) glow->gotoAndStop(Value(0));
}

// The state says how far the choice has come: 0 no main hero, 1 main hero alone, 2 first other
// hero chosen, 3 both chosen and ready to fuse. Calling it again with 0 or 1 restarts the glow's
// fade.
void XRLieutenantsLayer::setFusionState(int state) {
    if (!fusionScene_) return;
    fusionState_ = state;
    auto s = fusionScene_;
    setShown(s->getChildByName("add_btn_1"), state == 0);
    setShown(s->getChildByName("add_btn_2"), state == 1 || state == 2);
    setShown(s->getChildByName("add_btn_3"), state == 1 || state == 2);
    // In state 1 the second add button is visible but looks disabled, because slot 1 is filled
    // first.
    if (state == 1 || state == 2) setEnabledLook(s->getChildByName("add_btn_3"), state == 2);
    auto info = s->getChildByName("info");
    const auto setInfo = [&](const std::string& value) {
        if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(info)) wrapper->setLabelText(value);
        else setText(info, value);
    };
    if (state == 0) setInfo(text("hero_fusion_info_1", "Choose the hero you want to\nlevel up!"));
    if (state == 1 || state == 2)
        setInfo(text("hero_fusion_info_2", "Choose two heroes of the\nsame rarity and starpower\n<color:#F4B52B>*These "
                                           "heroes will be permanently removed</color>"));
    // States 2 and 3 leave the glow alone, so the red fade begun in state 1 runs on while the
    // other slots fill.
    if (auto glow = childOf(s, "glow")) {
        if (state == 0) glow->gotoAndPlay(Value("fade_blue"));
        if (state == 1) glow->gotoAndPlay(Value("fade_red"));
    }
    setShown(s->getChildByName("fuse_btn"), state == 3);
    // Since resultHasStars_ is read here, the result has to be set before the state reaches 3.
    setShown(s->getChildByName("star_clip_new"), state == 3 && resultHasStars_);
    setShown(info, state != 3);
}

// ---- slots ------------------------------------------------------------------------------------------

void XRLieutenantsLayer::setFusionSlot(Value& slot, const Value& hero, const char* plankName, const char* target) {
    slot = hero;
    auto plank = fusionScene_ ? childOf(fusionScene_, plankName) : nullptr;
    if (!plank) return;
    if (hero.isDictionary()) {
        plank->populateWithDictionaryAndLoader(hero, sharedSelfAs<Object>());
        // The target travels with the click into the options list and comes back as its user data,
        // which tells the done handler which slot to change.
        listen(plank, sharedSelfAs<Object>(), "showFusionOptions:withParams:", Value::dictionary({{"target", target}}));
    } else {
        if (auto common = std::dynamic_pointer_cast<XRLieutenantCommonPlank>(plank)) common->clear();
        // An emptied plank must stop opening the options; the selector has to match the one passed
        // to listen.
        KTClipEvents::removeEventListener(*plank, "ON_CLICK", this, "showFusionOptions:withParams:");
    }
}

// A new main hero empties both other slots, since they were chosen to match the rarity and star
// power of the old one. Choosing the same hero again returns early and keeps them.
void XRLieutenantsLayer::setFusionLieutenantMain(const Value& hero) {
    if (hero == fusionLieutenantMain_) return;
    setFusionLieutenant2(Value());
    setFusionLieutenant1(Value());
    Value result;
    if (hero.isDictionary()) {
        auto grown = XRMutableLieutenantItem::dictionaryWithDictionary(hero);
        grown->setStar(Value(number(hero.objectForKey("star")) + 1));
        result = XRLieutenantItem::dictionaryWithDictionary(grown->asValue())->asValue();
    }
    setFusionLieutenantResult(result);
    setFusionSlot(fusionLieutenantMain_, hero, "main_lieutenant", "main");
    // Has to come last, because emptying the slots above sets states of its own: removing a main
    // hero with both slots filled passes through 2 and 1 before it ends at 0 here.
    setFusionState(hero.isDictionary() ? 1 : 0);
}

// Sets state 2 or 1 without looking at slot 2, so a caller that replaces this hero while slot 2 is
// filled must restore state 3 itself.
void XRLieutenantsLayer::setFusionLieutenant1(const Value& hero) {
    if (hero == fusionLieutenant1_) return;
    setFusionSlot(fusionLieutenant1_, hero, "fusion_lieutenant_1", "lt_1");
    setFusionState(hero.isDictionary() ? 2 : 1);
}

// Relies on slot 1 being filled: a hero here means ready to fuse, and emptying the slot falls back
// to 2.
void XRLieutenantsLayer::setFusionLieutenant2(const Value& hero) {
    if (hero == fusionLieutenant2_) return;
    setFusionSlot(fusionLieutenant2_, hero, "fusion_lieutenant_2", "lt_2");
    setFusionState(hero.isDictionary() ? 3 : 2);
}

void XRLieutenantsLayer::setFusionLieutenantResult(const Value& hero) {
    if (hero == fusionLieutenantResult_) return;
    fusionLieutenantResult_ = hero;
    if (!hero.isDictionary()) resultHasStars_ = false;
    if (!fusionScene_ || !hero.isDictionary()) return;
    auto starClip = childOf(fusionScene_, "star_clip_new");
    auto holder = childOf(starClip, "star_holder");
    empty(holder);
    // Each star load carries its own number, so a slow load for an earlier result no longer
    // matches when it arrives and is dropped.
    ++starLoads_;
    const Value star = hero.objectForKey("star");
    // The star value counts from 0 but the symbols from "star_1", with "star_9" as the cap. A main
    // hero with star 3 has a result with star 4, which loads "star_5"; a missing star gives -1 + 1
    // = 0 and hides the star clip.
    const int64_t stars = std::min<int64_t>((star.isNil() ? -1 : number(star)) + 1, 9);
    resultHasStars_ = stars >= 1;
    if (!resultHasStars_) {
        setShown(starClip, false);
        return;
    }
    const std::string url = libraryAddress(hero.objectForKey("holder_filename"));
    if (url.empty()) return;
    KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParams(
        url, "star_" + std::to_string(stars), weakSelf(), "fusionStarLoaded:",
        Value::dictionary({{"load", Value(static_cast<long long>(starLoads_))}}));
}

void XRLieutenantsLayer::fusionStarLoaded(const Value& result) {
    // A later result owns the holder now.
    if (result.objectForKey("params").objectForKey("load").longValue() != static_cast<long long>(starLoads_)) return;
    auto stars = clipOf(std::dynamic_pointer_cast<sg::Node>(result.objectForKey("mv").asObject()));
    auto holder = fusionScene_ ? childOf(childOf(fusionScene_, "star_clip_new"), "star_holder") : nullptr;
    if (!stars || !holder) return;
    empty(holder);
    holder->addChildWithName(stars, "stars");
}

void XRLieutenantsLayer::clearFusion() {
    setFusionLieutenantMain(Value());
    changeState_ = 0;
}

void XRLieutenantsLayer::identifierClearFusion(const Value&, const Value&) { clearFusion(); }

// ---- choosing ---------------------------------------------------------------------------------------

void XRLieutenantsLayer::identifierFusionLieutenantChosen(const Value& identifier, const Value& data) {
    // The data is what the choose popup attached to the tapped plank: the hero as "lt" and the
    // "type". Any other identifier, such as "lieutenant_not_chosen", goes straight to the reset at
    // the end, so an abandoned change can't steer the next choice.
    if (textOf(identifier) == "lieutenant_chosen" && fusionScene_) {
        const std::string type = textOf(data.objectForKey("type"));
        const Value hero = heroValue(data.objectForKey("lt"));
        if (type == kChooseMain) {
            setFusionLieutenantMain(hero);
        } else if (type == kChooseOther) {
            switch (changeState_) {
            case 3: setFusionLieutenant2(hero); break;
            case 2:
                setFusionLieutenant1(hero);
                // setFusionLieutenant1 has left state 2 even if slot 2 is filled; this brings back
                // state 3 and with it the fuse button.
                setFusionState(fusionLieutenant2_.isDictionary() ? 3 : 2);
                break;
            case 0:
                if (fusionLieutenant1_.isDictionary()) setFusionLieutenant2(hero);
                else setFusionLieutenant1(hero);
                break;
            default: break;
            }
        }
    }
    changeState_ = 0;
}

// "first_lieutenant_id" names the hero in the other slot, whichever slot that is: while slot 1 is
// being changed, it is slot 2's hero. The key is left out when that slot is empty.
void XRLieutenantsLayer::askForOther(const Value& otherSlot) {
    Value params = Value::dictionary({{"lieutenant_id", fusionLieutenantMain_.objectForKey("item_id")},
                                      {"stars", fusionLieutenantMain_.objectForKey("star")}});
    if (otherSlot.isDictionary()) params.setObjectForKey(Value("first_lieutenant_id"), otherSlot.objectForKey("item_id"));
    request(kChooseOther, params);
}

void XRLieutenantsLayer::pressAddMainFuseLieutenent() {
    click();
    request(kChooseMain);
}

// Both add buttons come here, and the button pressed doesn't decide the slot: the chosen hero goes
// to slot 1 if that is empty, otherwise to slot 2.
void XRLieutenantsLayer::pressAddOtherFuseLieutenent() {
    click();
    askForOther(fusionLieutenant1_);
}

void XRLieutenantsLayer::pressFuse() {
    click();
    request("XRLieutenantConfirmPopup", Value::dictionary({{"main_lieutenant", fusionLieutenantMain_},
                                                           {"first_lieutenant", fusionLieutenant1_},
                                                           {"second_lieutenant", fusionLieutenant2_},
                                                           {"result_lieutenant", fusionLieutenantResult_}}));
}

void XRLieutenantsLayer::pressInfo() {
    click();
    request("XRSettingsHelpPopup", Value::dictionary({{"topic", "fuse lieutenants"}}));
}

// ---- a filled slot's options ------------------------------------------------------------------------

void XRLieutenantsLayer::showFusionOptionsWithParams(const Value&, const Value& params) {
    auto d = baseDelegate();
    if (!d) return;
    Value options = Value::array();
    for (const auto& option : {text("comm_change", "Change"), text("comm_remove", "Remove"), text("comm_cancel", "Cancel")})
        options.append(Value(option));
    d->baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(this, options, Value(text("hero_modify", "MODIFY")),
                                                                          Value(text("comm_cancel", "Cancel")),
                                                                          sharedSelfAs<Object>(), params);
}

void XRLieutenantsLayer::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) { click(); }

void XRLieutenantsLayer::selectionListDoneWithOptionsUserData(const Value&, const Value& option, const Value& userData) {
    // The option comes back as its localized text, so the keys and fallbacks compared here must
    // equal those used to build the list. "Cancel" matches neither branch and changes nothing.
    const std::string chosen = textOf(option);
    const std::string target = textOf(userData.objectForKey("target"));
    if (chosen == text("comm_remove", "Remove")) {
        if (target == "main") {
            setFusionLieutenantMain(Value());
        } else if (target == "lt_1") {
            // Copied first, because emptying slot 2 overwrites the member. The second hero then
            // moves up, so slot 2 isn't left filled behind an empty slot 1: with A and B chosen,
            // removing A leaves B in slot 1 and state 2.
            const Value second = fusionLieutenant2_;
            if (second.isDictionary()) {
                setFusionLieutenant2(Value());
                setFusionLieutenant1(second);
            } else {
                setFusionLieutenant1(Value());
            }
        } else if (target == "lt_2") {
            setFusionLieutenant2(Value());
        }
    } else if (chosen == text("comm_change", "Change")) {
        if (target == "main") {
            changeState_ = 1;
            request(kChooseMain);
        } else if (target == "lt_1") {
            // Remembered until the popup answers, so that the new hero replaces this slot's hero
            // instead of going to the slot a plain add would pick.
            changeState_ = 2;
            askForOther(fusionLieutenant2_);
        } else if (target == "lt_2") {
            changeState_ = 3;
            askForOther(fusionLieutenant1_);
        }
    }
}

void XRLieutenantsLayer::selectionListClosePopup(const Value& list) {
    sound("cancel_and_back_button_press");
    if (auto d = baseDelegate()) d->baseLayerSelectionListDone(this, list.asObject());
}
