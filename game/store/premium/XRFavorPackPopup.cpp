/*
 * Fills the popup that sells packs of the premium currency and turns a tap on a pack into a
 * platform purchase. configureWithDictionary lets the body clip write its own texts, then builds a
 * plank for each record and binds it to assetClickWithParams with that record. The tap starts the
 * purchase with the popup as its target and closes the popup without waiting for the result. The
 * result comes to purchasedFavorPack, which on success shows the server's popup and asks for the
 * premium store scene.
 */
#include "game/store/premium/XRFavorPackPopup.h"

#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/data/KTItem.h"
#include "game/data/XRGameSeams.h"
#include "game/data/XRLocalizedText.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRSettingsShared.h"
#include "platform/foundation/Handlers.h"

// The click bindings and the purchase manager know these methods by text alone, so a name changed
// here must change at its use too.
XR_HANDLERS(XRFavorPackPopup, XR_HANDLER("assetClick:withParams:", assetClickWithParams),
            XR_HANDLER("purchasedFavorPack:", purchasedFavorPack), XR_HANDLER("actionClose", actionClose));

using settings::clipAt;
using settings::setTextAt;

namespace {

std::string localized(const char* key, const char* english) { return XRLocalizedText::localizedString(key, english); }

// A pack record's field (records read as dictionaries, each field under its
// record key: "IAPProductId" is kept as "iAPProductId").
Value field(const Value& record, const char* key) { return record[KTRecordBase::fieldKeyForAccessor(key)]; }

}  // namespace

void XRFavorPackPopupContents::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    const auto self = std::static_pointer_cast<sg::Node>(shared_from_this());
    setTextAt(self, "title", localized("oracle_favor_options", "POWER POINT OPTIONS"));
    setTextAt(self, "your_favor_txt", localized("oracle_your_favor", "YOUR POWER:"));
    const Value head = d["head"];
    // A numeric balance is printed as a whole number, without decimals; any other value goes
    // through textForm.
    setTextAt(self, "txt", head.isNumber() ? std::to_string(head.longValue()) : XRViewData::textForm(head));
    auto time = getChildByName("time_txt");
    const Value promo = d["promo_txt"];
    if (time) {
        // Visibility is set both ways, so filling the body again without a promotion also hides
        // the earlier line.
        time->setVisible(!promo.isNil());
        if (!promo.isNil()) setTextAt(self, "time_txt", XRViewData::textForm(promo));
    }
}

// The base class fills the plank first, so the texts and the hidden icon set here hold over
// anything it did. The picture needs a loader that is a KTLayerBase; with any other loader the
// plank still gets its texts.
void XRFavorPointPlank::populateWithDictionaryAndLoader(const Value& record, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(record, loader);
    const auto self = std::static_pointer_cast<sg::Node>(shared_from_this());
    setTextAt(self, "title_txt", XRViewData::textForm(field(record, "description")));
    setTextAt(self, "cost_txt", "$" + XRViewData::textForm(field(record, "price")));
    if (auto icon = getChildByName("icon_holder")) icon->setVisible(false);
    auto layer = std::dynamic_pointer_cast<KTLayerBase>(loader);
    if (auto holder = clipAt(self, "image_holder"); holder && layer)
        layer->loadImageToHolderWithFilename(holder.get(), field(record, "iconName"));
}

std::shared_ptr<KTMovieClip> XRFavorPackPopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRFavorPackPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XRFavorPackPopup::body() const { return clipAt(mV(), "centered_contents|popup"); }

void XRFavorPackPopup::configureWithDictionary(const Value& d) {
    auto popup = body();
    if (!popup) return;
    auto holder = clipAt(popup, "holder");
    if (holder) {
        // Automatic sizing is off because the content size is forced from the record count further
        // down.
        holder->setScrollAutoSize(false);
        holder->setScrollRubberBanding(true);
    }
    const auto self = sharedSelfAs<Object>();
    popup->populateWithDictionaryAndLoader(d, self);
    settings::bindClickAt(popup, "close_btn", self, "actionClose");

    Planks planks;
    const Value records = d["planks"];
    for (size_t i = 0; i < records.count(); ++i) {
        auto asset = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("plank_pack"));
        if (!asset) continue;
        const Value record = records[i];
        // The asset is a wrapper: it is what gets positioned and animated, while the "plank"
        // inside it takes the data and the tap.
        if (auto plank = clipAt(asset, "plank")) {
            plank->populateWithDictionaryAndLoader(record, self);
            settings::bindClick(plank, self, "assetClick:withParams:", record);
        }
        // Rows go downwards by kPlankStep: -2, -100, -198 for the first three. The forced content
        // height counts records in the same step, so three records give 294.
        asset->setPosition({5, -2 - kPlankStep * static_cast<float>(i)});
        planks.push_back(asset);
    }
    if (holder) {
        animatePlanksWithHolderOnTimeline(planks, holder, centeredContents().get());
        KTScrollPane::forceScrollContentSize(
            *holder, {holder->scrollRect().size.width, kPlankStep * static_cast<float>(records.count())}, true);
    }
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "favor_point_options");
}

void XRFavorPackPopup::assetClickWithParams(const Value&, const Value& record) {
    const Value product = field(record, "IAPProductId");
    KTInAppPurchase::sharedInstance()->buyProductForTargetAndSelector(XRViewData::textForm(product), shared_from_this(),
                                                                      "purchasedFavorPack:");
    actionClose();
}

void XRFavorPackPopup::purchasedFavorPack(const Value& result) {
    // A result without a true "success" ends here and shows nothing.
    if (!result["success"].asBool()) return;
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerShowGenericPopup(this, result["data"]["results"]["popup"]);
    shell->baseLayerGetSceneInformationWithParams(this, Value("XROracleLayer"), Value());
}

// Shared by the close button and the tap on a pack; without a shell there is neither sound nor
// closing.
void XRFavorPackPopup::actionClose() {
    if (auto shell = baseDelegate()) {
        shell->baseLayerPlaySound(this, "cancel_and_back_button_press");
        shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
    }
}
