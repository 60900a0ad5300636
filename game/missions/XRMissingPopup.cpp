/*
 * Fills the popup that lists what a job still lacks and keeps its rows, total price and scroll
 * size in step as purchases come back. Configuration builds one clip per missing hero or item, and
 * its BUY click submits an action. The answer arrives through the selectors in dataMap, which
 * remove the row, lower the price and close up the gap. The instance name built from category and
 * id ties an answer to its row, and rows_ holds the order for layout and tells when nothing is
 * left. Configuration has to come first, since the answers work on the lists, cost and width it
 * stores.
 */
#include "game/missions/XRMissingPopup.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTExtras.h"
#include "game/data/XRViewData.h"
#include "game/heroes/records/XRInventoryItem.h"
#include "game/heroes/records/XRRecordPair.h"
#include "game/missions/XRJobMapClips.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// Click listeners and dataMap refer to methods by these strings, so a selector renamed here must
// be renamed there as well.
XR_HANDLERS(XRMissingPopup, XR_HANDLER("pressBuyAllButton:withParams:", pressBuyAllButtonWithParams),
            XR_HANDLER("pressBuyButton:withParams:", pressBuyButtonWithParams),
            XR_HANDLER("pressCloseButton:", pressCloseButton),
            XR_HANDLER("identifier:getMissingItemPurchase:", identifierGetMissingItemPurchase),
            XR_HANDLER("identifier:getAllItemPurchase:", identifierGetAllItemPurchase),
            XR_HANDLER("identifier:leave:", identifierLeave));

namespace {

using missions::clipOf;
using missions::setText;

void setButtonText(const sg::NodePtr& node, const char* key, const char* english) {
    if (auto button = clipOf(node)) setText(button->getChildByNameSequence("btn|txt"), XRLocalized(key, english));
}

// Removes the same listener before attaching it, so configuring a clip twice does not make one
// click fire the handler twice. A null clip is ignored, which lets callers pass optional buttons
// unchecked.
void onClick(KTMovieClip* clip, const ObjectPtr& target, const char* handler, const Value& params = Value()) {
    if (!clip) return;
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}

// The library clip of a row is only a wrapper; its child named "plank" carries the texts, button
// and height. Gives null when the row is null or the child is absent or of another type.
std::shared_ptr<XRMissingPlank> plankOf(const std::shared_ptr<KTMovieClip>& row) {
    return row ? std::dynamic_pointer_cast<XRMissingPlank>(row->getChildByName("plank")) : nullptr;
}

std::string text(const Value& v) { return formatValues("%@", {v}); }

}  // namespace

// ---- a row -------------------------------------------------------------------------------------

void XRMissingPlank::populateWithDictionaryAndLoader(const Value& row, const ObjectPtr& loader) {
    auto item = XREquipItem::recordFromValue(row["item"]);
    // With "missing" at 3 the English text reads "Required: 3 More".
    setText(getChildByName("missing_txt"),
            formatValues(XRLocalized("job_item_required", "Required: %1$@ More"), {Value(text(row["missing"]))}));
    setText(getChildByName("name_txt"), item ? XRViewData::upperCase(item->name().stringValue()) : std::string());
    setText(getChildByName("info_txt"), item ? item->missing_description() : std::string());
    setButtonText(buy_btn(), "scratcher_buy", "BUY");
    auto layer = std::dynamic_pointer_cast<KTLayerBase>(loader);
    // The picture needs a loader that is a layer; the popup passes itself. Without a holder,
    // record or filename the row simply stays without an image.
    if (auto holder = icon_holder(); holder && layer && item && !item->image_filename().isNil())
        layer->loadImageToHolderWithFilename(holder.get(), item->image_filename());
}

// The extra 10 is the gap to the next row, so bounds 80 high take up 90. Invalid bounds still give
// 10.
float XRMissingPlank::getHeight() {
    const CGBBox box = kt::getBounds(this);
    return (box.valid() ? box.max.y - box.min.y : 0.0f) + 10.0f;
}

// ---- the popup ---------------------------------------------------------------------------------

const Value& XRMissingPopup::dataMap() const {
    // Keys for the two purchases equal the action names that purchase() submits, which is how an
    // answer finds its handler. The map is built once and lives on, so the returned reference
    // stays valid.
    static const Value map = Value::dictionary({
        {"missing_purchase", "identifier:getMissingItemPurchase:"},
        {"missing_purchase_all_for_job", "identifier:getAllItemPurchase:"},
        {"XROracleLayer", "identifier:leave:"},
        {"more_quests", "identifier:leave:"},
    });
    return map;
}

std::shared_ptr<XRMissingPopupInterface> XRMissingPopup::missingPopupInterface() const {
    return std::dynamic_pointer_cast<XRMissingPopupInterface>(mV());
}

std::shared_ptr<KTMovieClip> XRMissingPopup::scaledContents() {
    auto root = missingPopupInterface();
    return root ? root->background() : nullptr;
}

std::shared_ptr<KTMovieClip> XRMissingPopup::centeredContents() {
    auto root = missingPopupInterface();
    return root ? root->centered_contents() : nullptr;
}

std::shared_ptr<KTMovieClip> XRMissingPopup::holder() const {
    auto root = missingPopupInterface();
    auto centered = root ? root->centered_contents() : nullptr;
    auto popup = centered ? centered->popup() : nullptr;
    return popup ? popup->holder() : nullptr;
}

// Both sides go through longValue, so an id held as text "7" and one held as the number 7 give the
// same name: category 2 and id 7 make "item_2_7".
std::string XRMissingPopup::instanceNameForCategoryAndId(const Value& category, const Value& itemId) {
    return "item_" + std::to_string(category.longValue()) + "_" + std::to_string(itemId.longValue());
}

void XRMissingPopup::configureWithDictionary(const Value& d) {
    auto root = missingPopupInterface();
    auto centered = root ? root->centered_contents() : nullptr;
    auto popup = centered ? centered->popup() : nullptr;
    if (!popup) return;
    // The popup must already be owned by a shared_ptr here, as it is the target of the listeners
    // and the loader of the rows.
    auto self = shared_from_this();
    auto pane = popup->holder();
    if (pane) {
        // Automatic sizing is off because the content size is computed from the rows and forced
        // further down.
        pane->setScrollAutoSize(false);
        pane->setScrollRubberBanding(true);
    }
    setText(popup->getChildByNameSequence("bg|title"), XRLocalized("comm_missing_caps", "MISSING"));
    setButtonText(popup->buy_btn(), "comm_buy_all_caps", "BUY ALL");
    setText(popup->getChildByName("description_txt"),
            XRLocalized("job_generic__required", "You need the right people\nand equipment to pull off the job."));
    // Stored before the listeners are attached, because the BUY ALL parameters and those of each
    // row copy it.
    jobId_ = d["job_id"];
    onClick(popup->close_btn().get(), self, "pressCloseButton:");
    onClick(popup->buy_btn().get(), self, "pressBuyAllButton:withParams:", Value::dictionary({{"questId", jobId_}}));

    // A missing cost counts as 0, so the label and later subtractions have a number to work with.
    currentCost_ = d["cost"].isNil() ? Value(0) : d["cost"];
    setText(popup->getChildByName("cost_txt"), KTNumberExtras::currency(currentCost_));
    lieutenants_ = d["lieutenants"];
    assets_ = d["assets"];

    rows_.clear();
    float y = 0;
    // Appends one list below the rows already placed, sharing y across both calls so that assets
    // continue under the lieutenants. An entry without a record or a clip is skipped and takes no
    // space.
    auto addRows = [&](const Value& list, bool hero) {
        for (const Value& row : missions::listOf(list)) {
            auto item = XRInventoryItem::recordFromValue(row["item"]);
            if (!item) continue;
            const Value params = Value::dictionary({{"questId", Value(text(jobId_))},
                                                    {"id", Value(text(item->item_id()))},
                                                    {"item_category", Value(text(item->item_category()))},
                                                    {"amount", Value(text(row["missing"]))},
                                                    {"is_general", Value(hero ? "true" : "false")}});
            auto clip = clipOf(getAssetForLinkName(hero ? "plank_lieutenant" : "plank_asset"));
            if (!clip) continue;
            // The purchase answer looks the row up by this name, so it must come from the same
            // function there.
            clip->setInstanceName(instanceNameForCategoryAndId(item->item_category(), item->item_id()));
            clip->setPosition({0, y});
            if (auto plank = plankOf(clip)) {
                onClick(plank->buy_btn().get(), self, "pressBuyButton:withParams:", params);
                // Filled before it is measured, since the texts can change the bounds that
                // getHeight reads.
                plank->populateWithDictionaryAndLoader(row, self);
                y -= plank->getHeight();
            }
            rows_.push_back(clip);
        }
    };
    addRows(lieutenants_, true);
    addRows(assets_, false);
    animatePlanksWithHolderOnTimeline(rows_, pane, centered.get());
    if (pane) {
        // Rows run towards negative y, so the height is -y: two rows of 90 and 110 sit at 0 and
        // -90, end at -200 and give a content height of 200.
        currentSize_ = {pane->scrollRect().size.width, -y};
        KTScrollPane::forceScrollContentSize(*pane, currentSize_, true);
    }
    if (auto shell = baseDelegate())
        shell->baseLayerPlaySound(this, rows_.size() < 3 ? "missing_items_for_job" : "missing_items_for_job2");
}

void XRMissingPopup::purchase(const char* action, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "stamina_button_press");
}

void XRMissingPopup::pressBuyAllButtonWithParams(const Value&, const Value& params) {
    purchase("missing_purchase_all_for_job", params);
}

void XRMissingPopup::pressBuyButtonWithParams(const Value&, const Value& params) { purchase("missing_purchase", params); }

void XRMissingPopup::pressCloseButton(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    closeAnimated();
}

void XRMissingPopup::closeAnimated() {
    if (auto shell = baseDelegate()) shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

void XRMissingPopup::close() {
    if (auto shell = baseDelegate()) shell->basePopupClose(this);
}

// Uses the same stacking as configuration, but only moves existing clips, so the rows close up
// after one has been removed.
float XRMissingPopup::layOutRows(const std::vector<std::shared_ptr<KTMovieClip>>& rows) {
    float y = 0;
    for (const auto& row : rows) {
        row->setPosition({0, y});
        if (auto plank = plankOf(row)) y -= plank->getHeight();
    }
    return y;
}

void XRMissingPopup::identifierGetMissingItemPurchase(const Value&, const Value& data) {
    // Only the first entry of "items" is handled; an absent or empty list gives nil and leaves the
    // popup unchanged.
    const Value result = data["items"].isArray() && data["items"].count() > 0 ? data["items"].at(0) : Value();
    auto pane = holder();
    if (result.isNil() || !pane) return;
    const std::string name = instanceNameForCategoryAndId(result["item_category"], result["id"]);
    pane->removeChildByName(name);
    // The pane and rows_ each hold the clip, so it has to leave both; otherwise the layout would
    // keep a gap for it and the empty check below would not trigger.
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const auto& row) { return row->instanceName() == name; }),
                rows_.end());
    if (rows_.empty()) {
        closeAnimated();
        return;
    }
    // The price falls by unit cost times the amount bought, with the cost taken from the stored
    // lists rather than from the answer. At a total of 500, buying 3 at 60 each drops 180 and
    // leaves 320.
    int64_t drop = 0;
    for (const Value& list : {lieutenants_, assets_})
        for (const Value& row : missions::listOf(list)) {
            auto item = XRPurchaseItem::recordFromValue(row["item"]);
            if (item && item->item_category().longValue() == result["item_category"].longValue() &&
                item->item_id().longValue() == result["id"].longValue())
                drop = XRViewData::saturatingAdd(
                    drop, XRViewData::saturatingMultiply(item->cost().longValue(), result["amount"].longValue()));
        }
    currentCost_ = Value(XRViewData::saturatingSubtract(currentCost_.longValue(), drop));
    auto root = missingPopupInterface();
    if (auto popup = root && root->centered_contents() ? root->centered_contents()->popup() : nullptr)
        setText(popup->getChildByName("cost_txt"), KTNumberExtras::currency(currentCost_));
    const float y = layOutRows(rows_);
    // Only the height changes; the width is still the one measured from the pane during
    // configuration.
    currentSize_.height = -y;
    KTScrollPane::forceScrollContentSize(*pane, currentSize_, false);
}

void XRMissingPopup::identifierGetAllItemPurchase(const Value&, const Value&) { closeAnimated(); }

// Closes at once, without the closing animation that a finished purchase or the close button
// plays.
void XRMissingPopup::identifierLeave(const Value&, const Value&) { close(); }
