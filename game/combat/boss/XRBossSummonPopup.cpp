/*
 * Fills the summon popup from one boss record and turns its buttons into submitted actions.
 * configureWithDictionary keeps the record, lays out one clip per requirement and then shows
 * either the create button or its locked twin. Taps arrive through the selectors in the handler
 * table, which must match the strings given to listen and to dataMap. Create leaves the popup open
 * until identifierBossCreateResult answers, while a request for items closes it at once. The
 * shell, reached through baseDelegate, plays the clicks, opens the fight and closes the popup.
 */
#include "game/combat/boss/XRBossSummonPopup.h"

#include "game/combat/boss/XRBossClipSupport.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRBossSummonPopup, XR_HANDLER("actionClose:", actionClose),
            XR_HANDLER("actionRequestItems:withParams:", actionRequestItemsWithParams),
            XR_HANDLER("actionCreate:withParams:", actionCreateWithParams),
            XR_HANDLER("assetClick:withParams:", assetClickWithParams),
            XR_HANDLER("identifier:moreComponentInfo:", identifierMoreComponentInfo),
            XR_HANDLER("identifier:bossCreateResult:", identifierBossCreateResult));

using bossclips::clipAt;
using bossclips::clipOf;
using bossclips::setTextAt;
using XRViewData::localized;

const Value& XRBossSummonPopup::dataMap() const {
    // Built once and shared by all instances, so it must hold nothing that belongs to one popup.
    // The keys are the actions submitted below, the values the selectors their replies call.
    static const Value map = Value::dictionary({
        {"boss_summon_component_request_action", "identifier:moreComponentInfo:"},
        {"boss_summon_action", "identifier:bossCreateResult:"},
    });
    return map;
}

std::shared_ptr<KTMovieClip> XRBossSummonPopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRBossSummonPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XRBossSummonPopup::contents() const { return clipAt(mV(), "centered_contents|popup"); }

void XRBossSummonPopup::configureWithDictionary(const Value& d) {
    auto popup = contents();
    // Without the popup clip nothing is stored or wired, so record_ keeps its former value.
    if (!popup) return;
    record_ = d;
    auto self = shared_from_this();
    setTextAt(popup, "name_txt", localized("boss_summon_popup_title", "Create %1$@", {Value(d["name"].stringValue())}));
    bossclips::listen(clipOf(popup->getChildByName("close_btn")), self, "actionClose:");
    auto create = clipOf(popup->getChildByName("create_btn"));
    bossclips::listen(create, self, "actionCreate:withParams:");
    setTextAt(popup, "requires_txt", localized("comm_requires_caps", "REQUIRES:"));
    auto ask = clipOf(popup->getChildByName("ask_btn"));
    // The gift id is bound to the button here, so the tap handler only passes its params on.
    // Together with the check after the loop, the button stays visible only when there is a gift
    // id and the summon is blocked.
    if (!d["summon_gift_id"].isNil())
        bossclips::listen(ask, self, "actionRequestItems:withParams:", Value::dictionary({{"gift_id", d["summon_gift_id"]}}));
    else
        bossclips::show(ask, false);

    // Reset on each fill, so that a blocked record shown earlier does not leave the new one
    // locked.
    allowed_ = true;
    Planks planks;
    const Value requirements = d["requirements"];
    const bool summonable = d["summonable"].boolValue();
    for (size_t k = 0; k < requirements.count(); ++k) {
        const Value r = requirements.at(k);
        auto clip = clipOf(getAssetForLinkName("icon_holder_required_lg"));
        if (!clip) continue;
        clip->populateWithDictionaryAndLoader(r, self);
        bossclips::listen(clip, self, "assetClick:withParams:", r);
        // Even indexes go left and odd ones right, and the integer division k / 2 gives the row.
        // Index 3 lands at x 145, y -80, and index 4 at x 0, y -160. An index whose asset is
        // missing keeps its cell empty.
        clip->setPosition({k % 2 ? kColumnStep : 0.0f, -kRowStep * static_cast<float>(k / 2)});
        if (auto icon = clip->getChildByName("icon_holder"))
            loadImageToHolderWithFilename(dynamic_cast<KTMovieClip*>(icon.get()), r["img"]);
        setTextAt(clip, "info_txt", localized("comm_count_of_format", "%1$@ / %2$@",
                                              {Value(r["owned"].stringValue()), Value(r["amt"].stringValue())}));
        // The flag belongs to the whole record, so either all the requirement clips turn grey or
        // none does.
        if (!summonable) {
            clip->setGrayscale(true);
            allowed_ = false;
        }
        planks.push_back(clip);
    }

    if (ask) setTextAt(ask, "txt", localized("boss_summon_popup_ask_button", "ASK FOR ITEMS"));
    setTextAt(create, "btn|txt", localized("comm_create_caps", "CREATE"));
    auto locked = clipOf(popup->getChildByName("create_locked"));
    setTextAt(locked, "txt", localized("comm_create_caps", "CREATE"));
    if (allowed_) {
        bossclips::show(ask, false);
        bossclips::show(locked, false);
    } else {
        bossclips::show(create, false);
    }

    auto holder = clipOf(popup->getChildByName("holder"));
    if (auto shell = baseDelegate()) shell->baseLayerDynamicContentUpdatedForClip(this, holder.get());
    if (holder) addPlanksToHolder(planks, holder.get());
}

void XRBossSummonPopup::close() {
    if (auto shell = baseDelegate()) shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

void XRBossSummonPopup::actionClose(const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    close();
}

// Closes without waiting, since the reply handler for this action has an empty body and nothing
// would close the popup later.
void XRBossSummonPopup::actionRequestItemsWithParams(const Value&, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    if (auto f = factory()) f->submitUserActionWithParams(Value("boss_summon_component_request_action"), params);
    close();
}

void XRBossSummonPopup::actionCreateWithParams(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    // The popup stays open here. The create reply closes it, whether or not the summon succeeded.
    if (auto f = factory())
        f->submitUserActionWithParams(Value("boss_summon_action"),
                                      Value::dictionaryUntilAbsent({{"key", record_["key"]},
                                                                    {"lvl_range", record_["lvl_range"]},
                                                                    {"fightIfExists", Value(false)}}));
}

// The requirement was bound to the clip when it was laid out, so its "info" text needs no lookup.
void XRBossSummonPopup::assetClickWithParams(const Value&, const Value& requirement) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlayGenericClick(this);
    shell->baseLayerShowGenericPopup(this, Value::dictionary({{"message", requirement["info"]}}));
}

void XRBossSummonPopup::identifierBossCreateResult(const Value&, const Value& r) {
    auto shell = baseDelegate();
    if (!shell) return;
    // The boss key and owner come from the reply and not from record_, because the fight to open
    // is the one the reply names.
    if (r["success"].boolValue())
        shell->baseLayerGetSceneInformationWithParams(
            this, Value("XRBossFPSFightLayer"), Value::dictionaryUntilAbsent({{"boss_key", r["boss_key"]}, {"owner_id", r["owner_id"]}}));
    shell->baseLayerPlayGenericClick(this);
    close();
}
