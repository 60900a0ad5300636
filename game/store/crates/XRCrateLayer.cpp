/*
 * Builds the crate screen from one dictionary and then keeps it in step with purchase replies.
 * Configuring lays the tiers out one below the other and fills three lookups: records by item key,
 * the order of those keys, and planks by drop name. Button presses go out as user actions, and
 * dataMap names the handler for each reply. Won items gather in itemsJustWon_ while the popup is
 * open, and its closing lights their planks, scrolls to the topmost and empties the list. The
 * lookups must therefore be filled before replies arrive.
 */
#include "game/store/crates/XRCrateLayer.h"

#include <cctype>
#include <cmath>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "game/data/XRViewData.h"
#include "game/store/crates/XRStoreClips.h"
#include "platform/foundation/Handlers.h"

// The strings here must match those given to listen and returned by dataMap, since handlers are
// named by string in both places.
XR_HANDLERS(XRCrateLayer, XR_HANDLER("backButtonClicked:withParams:", backButtonClickedWithParams),
            XR_HANDLER("crateBuySingle:withParams:", crateBuySingleWithParams),
            XR_HANDLER("crateBuyTriple:withParams:", crateBuyTripleWithParams),
            XR_HANDLER("crateVoucherSingle:withParams:", crateVoucherSingleWithParams),
            XR_HANDLER("pressItem:withParams:", pressItemWithParams),
            XR_HANDLER("crateBuySingleIdentifier:andResult:", crateBuySingleIdentifierAndResult),
            XR_HANDLER("crateBuyTripleIdentifier:andResult:", crateBuyTripleIdentifierAndResult),
            XR_HANDLER("identifier:cratePopupClose:", identifierCratePopupClose),
            XR_HANDLER("identifier:gotNewLieutenants:", identifierGotNewLieutenants));

using namespace storeclips;
using XRViewData::localized;
using XRViewData::upperCase;

namespace {

// Shared by listen and unlisten, so that a handler is removed under the same name it was added
// with.
constexpr const char* kPressItem = "pressItem:withParams:";
constexpr const char* kBuySingle = "crateBuySingle:withParams:";
constexpr const char* kBuyVoucher = "crateVoucherSingle:withParams:";
constexpr sg::Color3B kUnownedName{0x4B, 0x4B, 0x4B};
constexpr sg::Color3B kWonName{0xFF, 0xFF, 0xFF};


}  // namespace

// The column count must be a power of two, because addTier finds the column with a bit mask. Row
// steps are negative since y grows upward and later rows lie lower.
XRCrateLayer::Grid XRCrateLayer::grid() {
    if (KTLibrary::useTabletAssets()) return {4, 0.5f, 73, -78};
    return {2, 1.0f, 146, -155};
}

// Maps reply identifiers to handlers. Voucher and paid single openings share one, as their replies
// are treated alike.
const Value& XRCrateLayer::dataMap() const {
    static const Value map = Value::dictionary({{"chest_single_purchase", "crateBuySingleIdentifier:andResult:"},
                                                {"chest_single_voucher", "crateBuySingleIdentifier:andResult:"},
                                                {"chest_triple_purchase", "crateBuyTripleIdentifier:andResult:"},
                                                {"crate_popup_closes", "identifier:cratePopupClose:"},
                                                {"got_new_lieutenants", "identifier:gotNewLieutenants:"}});
    return map;
}

bool XRCrateLayer::initWithDictionary(const Value& dictionary) {
    return initWithLinkageAndDictionary("menu_crate/menu_crate_set", dictionary);
}

void XRCrateLayer::configureWithDictionary(const Value& d) {
    auto root = crateLayerInterface();
    auto header = clipAt(root, "header");
    auto self = sharedSelfAs<Object>();
    auto back = clipAt(header, "back_btn");
    listen(back, self, "backButtonClicked:withParams:", Value::dictionary({{"identifier", "oracleCrateDynamic"}}));
    setTextAt(back, "btn|txt", localized("comm_back_caps", "BACK"));
    setTextAt(header, "spin_1_txt", "1x");
    setTextAt(header, "spin_2_txt", "3x");
    setTextAt(header, "buy_btn_1|cost_txt", "30");
    setTextAt(header, "buy_btn_2|cost_txt", "80");

    // The layout's artwork holders bound how many images show.
    if (auto images = d.objectForKey("bg_imgs").asArray()) {
        // Holders are numbered from 1 and images from 0; the first missing holder ends the loop,
        // so a gap in the numbering hides the later ones.
        for (size_t k = 1; k <= images->count(); ++k) {
            auto holder = clipAt(root, "hero_" + std::to_string(k) + "|holder");
            if (!holder) break;
            loadImage(self, holder, images->at(k - 1), true);
        }
    }

    setTextAt(header, "title_txt", d.stringForKey("title"));
    // These dictionaries and the voucher count must be set before configureCrateButtons, which
    // hands them to the button listeners.
    singleCrateActionParams_ = Value::dictionaryUntilAbsent(
        {{"amount", Value(1)}, {"crate_id", d.objectForKey("crate_id")}, {"title", d.objectForKey("title")}});
    tripleCrateActionParams_ = Value::dictionaryUntilAbsent(
        {{"amount", Value(3)}, {"crate_id", d.objectForKey("crate_id")}, {"title", d.objectForKey("title")}});
    voucherCount_ = d.intForKey("vouchers");
    configureCrateButtons();

    const Grid g = grid();
    float offset = 0;
    // The offset is the summed height of the tiers built so far. A tier the data lacks adds
    // nothing, so the next one closes up without a gap.
    for (const char* rarity : kRarities) {
        const Value tier = d.objectForKey(rarity);
        if (!tier.isDictionary()) continue;
        offset += addTier(rarity, tier, offset, g);
    }
    if (auto shell = baseDelegate()) shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, offset + kScrollPadding, true);
}

// Places the tier's clip `offset` below its layout position, fills it with planks and records each
// drop for the later win display. Returns 0 when the tier has no clip, so the following tiers do
// not move.
float XRCrateLayer::addTier(const std::string& rarity, const Value& tier, float offset, const Grid& g) {
    auto clip = clipOf(getAssetForLinkName("menu_crate/plank_tier_" + rarity));
    if (!clip) return 0;
    // Epic leads kRarities, so its offset is 0 and it keeps the layout's position.
    if (rarity != "epic") clip->setPosition({clip->position().x, clip->position().y - offset});
    // The data may rename the tier for display, but the clip names are still built from `rarity`.
    const std::string label = tier.hasKey("rarity_text") ? tier.stringForKey("rarity_text") : rarity;
    setText(clip->getChildByName("name_txt"),
            localized("oracle_crate_chance", "%1$@ Drop: %2$@%% Chance", {Value(XRViewData::capitalized(label)), tier.objectForKey("chance")}));

    auto holder = clipOf(clip->getChildByName("holder"));
    auto self = sharedSelfAs<Object>();
    const Value drops = tier.objectForKey("drops");
    const size_t count = drops.count();
    // Six drops in four columns give (6 - 1) / 4 = 1, the second row. The zero check is needed
    // because count is unsigned and 0 - 1 would wrap.
    const int lastRow = count > 0 ? static_cast<int>((count - 1) / static_cast<size_t>(g.columns)) : 0;
    // Two planks alone in a tablet's last row stand in the middle.
    const bool centreLastRow = KTLibrary::useTabletAssets() && (count & 3) == 2;
    for (size_t i = 0; i < count; ++i) {
        const Value record = drops.at(i);
        const bool hero = record.boolForKey("is_lieutenant");
        auto plank = clipOf(getAssetForLinkName((hero ? "menu_crate/plank_lt_" : "menu_crate/plank_asset_") + rarity));
        // A drop without a plank leaves its cell empty, as positions follow the index, and it
        // stays out of the lookups below.
        if (!plank) continue;
        if (hero)
            plank->populateWithDictionaryAndLoader(record, self);
        else
            loadImage(self, clipOf(plank->getChildByName("icon_holder")), record.objectForKey("image_filename"), true);
        auto name = plank->getChildByName("name_txt");
        // A missing count is treated like zero: the plank is grey until a win brings its colour
        // back.
        if (record.objectForKey("owned").isNil() || record.longForKey("owned") < 1) {
            plank->setGrayscale(true);
            setTextColor(name, kUnownedName);
        }
        plank->setScale(g.scale);
        // Kept in itemPlankInfo_ as well, so that the win mark can open the same details as the
        // plank.
        const Value clickParams = Value::dictionary(
            {{"item", record}, {"type", Value(localized("oracle_drop_chance", "%@ DROP", {Value(upperCase(rarity))}))}});
        listen(plank, self, kPressItem, clickParams);
        if (auto text = std::dynamic_pointer_cast<KTLabel>(name)) {
            text->setAutoscale(false);
            text->setFontSize(12);
        }
        setText(name, upperCase(record.stringForKey("name")));

        // With two columns, drop 3 gets column 3 & 1 = 1 and row 3 / 2 = 1, so it stands at x =
        // 146 + 15 = 161, y = -155.
        const int column = static_cast<int>(i) & (g.columns - 1);
        const int row = static_cast<int>(i) / g.columns;
        float x = static_cast<float>(column) * g.columnStep + 15;
        // With six drops on a tablet, the last two move from columns 0 and 1 to 1 and 2, at x 88
        // and 161.
        if (centreLastRow && row == lastRow) x += g.columnStep;
        plank->setPosition({x, static_cast<float>(row) * g.rowStep});
        if (holder) holder->addChildWithName(plank, "plank_asset_" + rarity + "_" + std::to_string(i));

        // This key must have the form of the "unique_item_id" in the reply about won items, which
        // is looked up in rewardItems_.
        const std::string key = record.stringForKey("item_category") + "_" + record.stringForKey("item_id");
        // Appended just at the first sight of a key, so a repeated item keeps its first place in
        // the order while its record is replaced by the later one.
        if (rewardItems_.objectForKey(key).isAbsent()) rewardOrder_.append(Value(key));
        rewardItems_.setObjectForKey(Value(key), record);
        // Keyed by name, not by item key: a later drop of the same name takes over the entry, and
        // its plank is the one lit on a win.
        itemPlankInfo_.setObjectForKey(record.objectForKey("name"),
                                       Value::dictionary({{"plankItem", Value(std::static_pointer_cast<Object>(plank))},
                                                          {"clickParams", clickParams}}));
    }
    if (auto list = clipAt(crateLayerInterface(), "holder")) list->addChildWithName(clip, rarity + "_tier");
    // The height runs from the clip's origin to below the last row. With the holder at y = -40 and
    // six drops on a tablet it is 46 + 78 * 2 = 202; on a phone, 46 + 155 * 3 = 511.
    const float top = holder ? 6 - holder->position().y : 6;
    const float rows = std::ceil(static_cast<float>(count) / static_cast<float>(g.columns));
    return top - g.rowStep * rows;
}

// Run at configuration and again after each purchase reply, since the voucher count decides which
// single button shows. The hidden button also loses its listener, so exactly one of the two ways
// to open a single crate is active.
void XRCrateLayer::configureCrateButtons() {
    auto header = clipAt(crateLayerInterface(), "header");
    auto self = sharedSelfAs<Object>();
    auto single = clipAt(header, "buy_btn_1");
    auto voucher = clipAt(header, "free_btn");
    listen(clipAt(header, "buy_btn_2"), self, "crateBuyTriple:withParams:", tripleCrateActionParams_);
    if (voucherCount_ <= 0) {
        show(single, true);
        listen(single, self, kBuySingle, singleCrateActionParams_);
        show(voucher, false);
        unlisten(voucher, this, kBuyVoucher);
        return;
    }
    show(single, false);
    unlisten(single, this, kBuySingle);
    show(voucher, true);
    setTextAt(voucher, "cost_txt", localized("crate_free", "FREE"));
    setTextAt(voucher, "info_txt", std::to_string(voucherCount_));
    // The same parameters as the paid button; crateVoucherSingleWithParams adds the voucher flag
    // when pressed.
    listen(voucher, self, kBuyVoucher, singleCrateActionParams_);
}

void XRCrateLayer::submit(const char* action, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
}

void XRCrateLayer::crateBuySingleWithParams(const Value&, const Value& params) { submit("chest_single_purchase", params); }
void XRCrateLayer::crateBuyTripleWithParams(const Value&, const Value& params) { submit("chest_triple_purchase", params); }

void XRCrateLayer::crateVoucherSingleWithParams(const Value&, const Value& params) {
    // The copy keeps the flag out of singleCrateActionParams_, which the paid button and the popup
    // use too. Parameters that are no dictionary are replaced by an empty one.
    Value withVoucher = params.isDictionary() ? params.copy() : Value::dictionary();
    withVoucher.setObjectForKey(Value("is_voucher"), Value(true));
    submit("chest_single_voucher", withVoucher);
}

// Handles single, voucher and triple replies; `popupClass` matters just when no popup is open yet.
void XRCrateLayer::purchaseResult(const Value& data, const char* popupClass) {
    auto shell = baseDelegate();
    if (shell) shell->baseLayerPlaySound(this, "slotmachine");
    // A reply without a reward or with no rolls opens nothing, but the voucher count and the
    // buttons are still updated below.
    if (!data.objectForKey("reward").isNil() && data.longForKey("rolls") > 0 && shell) {
        Value items = Value::array();
        // The popup gets the crate's drops in display order, one entry per item key.
        for (const Value& key : *rewardOrder_.asArray()) items.append(rewardItems_.objectForKey(key));
        const Value popup = Value::dictionaryUntilAbsent({{"reward", data.objectForKey("reward")},
                                                          {"items", items},
                                                          {"single_purchase_params", singleCrateActionParams_},
                                                          {"triple_purchase_params", tripleCrateActionParams_},
                                                          {"vouchers", Value(data.longForKey("vouchers"))}});
        for (const char* key : {"info", "favor", "title"})
            if (!data.objectForKey(key).isNil()) popup.setObjectForKey(Value(key), data.objectForKey(key));
        // An open popup receives the new roll as data instead of a second popup being stacked on
        // it. The flag is cleared in identifierCratePopupClose, so a popup that closed without
        // that message would keep taking later rolls.
        if (popupOpen_) {
            shell->dontUseBaseLayerHandleReceivedDataForIdentifier(this, popup, "crate_reroll");
        } else {
            shell->dontUseBaseLayerDontUseThisPopupIdWithParams(this, popupClass, popup);
            popupOpen_ = true;
        }
    }
    voucherCount_ = data.intForKey("vouchers");
    configureCrateButtons();
}

void XRCrateLayer::crateBuySingleIdentifierAndResult(const Value&, const Value& data) {
    purchaseResult(data, "XRCrateSinglePopup");
}

void XRCrateLayer::crateBuyTripleIdentifierAndResult(const Value&, const Value& data) {
    purchaseResult(data, "XRCrateTriplePopup");
}

// Collects the won records without showing them yet, so wins from several rolls in one popup add
// up until it closes. Ids that match no drop of this crate are passed over.
void XRCrateLayer::identifierGotNewLieutenants(const Value&, const Value& data) {
    auto list = data.objectForKey("new_lieutenants").asArray();
    if (!list) return;
    for (const Value& entry : *list) {
        const Value record = rewardItems_.objectForKey(entry.objectForKey("unique_item_id").stringValue());
        if (!record.isAbsent()) itemsJustWon_.append(record);
    }
}

void XRCrateLayer::identifierCratePopupClose(const Value&, const Value&) {
    // From here on the next purchase reply opens a fresh popup.
    popupOpen_ = false;
    highlightAndScrollToItemsJustWon();
}

// Marks the plank of each won drop, then scrolls once to the highest of them. Records are matched
// to planks by name through itemPlankInfo_.
void XRCrateLayer::highlightAndScrollToItemsJustWon() {
    auto self = sharedSelfAs<Object>();
    // Starts far below any expected position, so that the first plank found replaces it.
    float highest = -10000000;
    bool found = false;
    for (const Value& record : *itemsJustWon_.asArray()) {
        const Value info = itemPlankInfo_.objectForKey(record.objectForKey("name"));
        auto plank = clipOf(std::dynamic_pointer_cast<sg::Node>(info.objectForKey("plankItem").asObject()));
        if (!plank) continue;
        if (auto anim = clipOf(getAssetForLinkName(record.stringForKey("rarity") + "_win"))) {
            auto imageHolder = clipOf(anim->getChildByName("image_holder"));
            if (imageHolder) imageHolder->populateWithDictionaryAndLoader(record, self);
            // A drop won again keeps one mark: the new one in place of the last roll's.
            plank->removeChildByName("winAnimation");
            plank->addChildWithNameZ(anim, "winAnimation", 100);
            // Presses move from the plank to the image in the mark lying over it, with the same
            // click parameters, so the details still open.
            unlisten(plank, this, kPressItem);
            listen(imageHolder, self, kPressItem, info.objectForKey("clickParams"));
        }
        plank->setGrayscale(false);
        setTextColor(plank->getChildByName("name_txt"), kWonName);
        // Planks sit in the holders of different tiers, so their own positions cannot be compared;
        // in world space the greatest y is the topmost plank.
        if (auto parent = plank->parent()) highest = std::max(highest, parent->convertToWorldSpace(plank->position()).y);
        found = true;
    }
    if (found) {
        // Brought back into the layer's space, as the scroll target is reckoned from there: with
        // scrollTop 500 and y = -300 the pane moves to 800.
        const float y = crateLayerInterface() ? crateLayerInterface()->convertToNodeSpace({0, highest}).y : highest;
        auto shell = baseDelegate();
        if (auto pane = shell ? shell->baseLayerGetScrollView(this) : nullptr)
            pane->runAction(KTScrollTo::actionWithDurationTo(kScrollSeconds, {0, pane->scrollTop() - y}));
    }
    // Emptied even when no plank was found, so the next closing does not mark old wins again.
    itemsJustWon_ = Value::array();
}

void XRCrateLayer::pressItemWithParams(const Value&, const Value& params) {
    auto shell = baseDelegate();
    if (!shell) return;
    const Value record = params.objectForKey("item");
    // Lieutenants open their own popup for viewing, with assigning and skin choice turned off;
    // other drops go to the asset popup as a list of one, hence index 0.
    if (record.boolForKey("is_lieutenant")) {
        shell->baseLayerGetSceneInformationWithParams(
            this, Value("XRLieutenantAssignPopup"),
            Value::dictionary({{"lieutenant", record}, {"canAssign", Value(false)}, {"canSelectSkins", Value(false)}}));
        return;
    }
    shell->baseLayerGetSceneInformationWithParams(
        this, Value("XRAssetPopup"),
        Value::dictionary({{"index", Value(0)}, {"items", Value::array({record})}, {"type", params.objectForKey("type")}}));
}

void XRCrateLayer::backButtonClickedWithParams(const Value&, const Value& params) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlaySound(this, "cancel_and_back_button_press");
    // `params` is the dictionary set on the back button in configureWithDictionary, passed on
    // unchanged to the oracle screen.
    shell->baseLayerGetSceneInformationWithParams(this, Value("XROracleLayer"), params);
}
