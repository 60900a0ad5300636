/*
 * Fills a popup that shows one hero and turns its four buttons into requests. The parameter
 * dictionary given at configuration is kept whole, and the handlers read it again at the press, so
 * they act on the hero and seat the popup was opened with. Upgrade and summary ask the shell
 * delegate for another scene, assign posts a notification, and each of them then closes the popup;
 * cancel closes it through its animation.
 */
#include "game/heroes/XRHeroSelectionList.h"

#include "game/data/XRDefines.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/heroes/XRLieutenantAssignPopup.h"
#include "game/heroes/records/XRNotificationCenter.h"

using namespace heroes;

// Reads the hero through heroValue, so a plain server dictionary and a ready record give the same
// fields. The bonus line takes `infoText` when `powerText` is absent or empty.
void XRHeroSelectionListHeader::populateWithDictionaryAndLoader(const Value& params, const ObjectPtr& loader) {
    const Value hero = heroValue(params.objectForKey("lieutenant"));
    setText(name_txt(), textOf(hero.objectForKey("name")));
    std::string bonus = textOf(hero.objectForKey("powerText"));
    if (bonus.empty()) bonus = textOf(hero.objectForKey("infoText"));
    setText(bonus_txt(), bonus);
    loadImage(loader, portrait(), hero.objectForKey("image_filename"));
    // loadImage leaves a holder as it is when there is nothing to load, so the slots are emptied
    // first; otherwise a hero with one class would keep the second icon of an earlier fill.
    empty(icon_1());
    empty(icon_2());
    empty(icon_3());
    const Value star = hero.objectForKey("star");
    // Stars count from 0 in the record and from 1 in the picture names: star 0 loads
    // icon_star_1.png, star 4 icon_star_5.png. An absent or negative star leaves the slot empty.
    if (!star.isNil() && number(star) >= 0)
        loadImage(loader, icon_1(), Value("common_graphics/icon_star_" + std::to_string(number(star) + 1) + ".png"));
    const auto classes = classesOf(hero);
    if (!classes.empty()) loadImage(loader, icon_2(), Value(XRDefines::getImageForClass(Value(classes[0]))));
    if (classes.size() >= 2) loadImage(loader, icon_3(), Value(XRDefines::getImageForClass(Value(classes[1]))));
}

std::shared_ptr<XRHeroSelectionListInterface> XRHeroSelectionList::root() const {
    return std::dynamic_pointer_cast<XRHeroSelectionListInterface>(mV());
}

void XRHeroSelectionList::populateWithDictionary(const Value& params) {
    data_ = params;
    if (auto r = root())
        if (auto header = r->header()) header->populateWithDictionaryAndLoader(params, sharedSelfAs<Object>());
}

void XRHeroSelectionList::configureWithDictionary(const Value& params) {
    populateWithDictionary(params);
    auto r = root();
    if (!r) return;
    auto self = sharedSelfAs<Object>();
    listen(r->cancel_btn(), self, "cancelSelected");
    listen(r->biography_btn(), self, "bioSelected");
    listen(r->upgrade_btn(), self, "upgradeSelected");
    const bool canAssign = params.objectForKey("canAssign").boolValue();
    // setGrey changes only the colour, so leaving out the listener is what keeps a grey button
    // from acting.
    if (canAssign) listen(r->assign_btn(), self, "assignSelected");
    setGrey(r->assign_btn(), !canAssign);
    setButtonText(r->assign_btn(), text("hero_assign", "ASSIGN"));
    setButtonText(r->upgrade_btn(), text("comm_upgrade_caps", "UPGRADE"));
    setButtonText(r->biography_btn(), text("hero_summary", "SUMMARY"));
    setButtonText(r->cancel_btn(), text("comm_cancel_caps", "CANCEL"));
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, "stamina_selection_buttons");
}

void XRHeroSelectionList::cancelSelected() {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlaySound(this, "cancel_and_back_button_press");
    // The last frame counted from 0: 20 frames give 19. A missing or empty clip gives 0, not -1.
    const int last = mV() ? std::max(0, mV()->frameCount() - 1) : 0;
    d->basePopupCloseWithAnimationEnd(this, Value("close"), Value(last));
}

void XRHeroSelectionList::bioSelected() {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerGetSceneInformationWithParams(this, Value("XRLieutenantAssignPopup"), data_);
    d->baseLayerPlayGenericClick(this);
    d->basePopupClose(this);
}

void XRHeroSelectionList::upgradeSelected() {
    auto d = baseDelegate();
    if (!d) return;
    const Value hero = heroValue(data_.objectForKey("lieutenant"));
    d->baseLayerGetSceneInformationWithParams(
        this, Value("XRHeroUpgradeLayer"), Value::dictionary({{"tab", "powers"}, {"lieutenant_id", hero.objectForKey("item_id")}}));
    d->baseLayerPlayGenericClick(this);
    d->basePopupClose(this);
}

void XRHeroSelectionList::assignSelected() {
    const Value hero = heroValue(data_.objectForKey("lieutenant"));
    // Posted before the delegate is looked up, so the seat request goes out even when there is no
    // delegate to close the popup.
    XRNotificationCenter::postNotificationWithParams(
        Value("xrForceAssignSeat"), forceAssignParams(hero, textOf(data_.objectForKey("assignSeat")), wornSkinId(hero),
                                                      data_.objectForKey("seatedLieutenants")));
    if (auto d = baseDelegate()) {
        d->baseLayerPlayGenericClick(this);
        d->basePopupClose(this);
    }
}

// These names must equal the strings given to listen in configureWithDictionary.
XR_HANDLERS(XRHeroSelectionList, XR_HANDLER("cancelSelected", cancelSelected), XR_HANDLER("bioSelected", bioSelected),
            XR_HANDLER("upgradeSelected", upgradeSelected), XR_HANDLER("assignSelected", assignSelected));
