/*
 * Shows one item in detail, with its cost, description and construction bar, and picks the button
 * menu that fits its state: view, upgrade, purchase or speed up. Configuration fills the panel,
 * remembers the menu for the idle state and starts a countdown if the item is being built.
 * Purchase and speed-up results come back through the selectors in dataMap(), update the same
 * panel and swap the menu. When the countdown ends, the remembered menu returns. The timer points
 * back at this layer, so it is detached on exit and on destruction.
 */
#include "game/store/shop/XRPurchaseItemExpandedLayer.h"

#include <algorithm>
#include <cctype>

#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTExtras.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "game/store/shop/XRItemPlanks.h"
#include "game/store/shop/XRShopClips.h"
#include "platform/foundation/Handlers.h"

// Buttons, the selection list and the action results reach the layer by these strings, which must
// match those passed to button(), listen() and dataMap().
XR_HANDLERS(XRPurchaseItemExpandedLayer, XR_HANDLER("amountClicked:withParams:", amountClickedWithParams),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup),
            XR_HANDLER("purchaseSubNavClick:withParams:", purchaseSubNavClickWithParams),
            XR_HANDLER("identifier:purchaseResult:", identifierPurchaseResult),
            XR_HANDLER("backSubNavClick:withParams:", backSubNavClickWithParams),
            XR_HANDLER("pressSpeedUp:withParams:", pressSpeedUpWithParams),
            XR_HANDLER("identifier:getSpeedUpData:", identifierGetSpeedUpData));

using namespace shopclips;

namespace {

// One place for the cost format, so that the first fill and later updates share the same upper
// limit.
std::string money(const Value& cost) {
    return KTNumberExtras::currencyWithMax(cost, XRPurchaseItemExpandedInterface::kMaxCost);
}

// These two types get the property treatment: no amount chooser, a cost without the "x", and a
// possible level instead of an owned count.
bool propertyType(const Value& record) {
    const int64_t type = number(record["item_type"]);
    return type == 1200 || type == 1500;
}

}  // namespace

// ---- the panel ---------------------------------------------------------------------------------

void XRPurchaseItemExpandedInterface::showCost(const Value& cost, bool property) {
    const std::string c = money(cost);
    if (property) {
        // A property is bought singly, so its cost slides over by the width of the amount field,
        // which is then hidden. The shift is relative to the current place and is meant to be made
        // once for a panel.
        moveBy(cost_txt(), boundsWidth(amount().get()), 0);
        setText(cost_txt(), c);
        show(amount(), false);
    } else {
        // Reads as a cost, an "x" and the amount; the "1" agrees with the starting value of
        // itemPurchaseCount_.
        setText(cost_txt(), c + " x");
        setText(nodeAt(amount(), "txt"), "1");
    }
}

void XRPurchaseItemExpandedInterface::populateWithDictionary(const Value& record) {
    setText(name_txt(), XRViewData::upperCase(record["name"].stringValue()));
    if (has(record, "rarity")) setTextColor(name_txt(), XRDefines::getColorForRarityString(record["rarity"].stringValue()));
    setText(info_txt(), has(record, "attack")
                            ? format("item_atk_def", "%1$d Attack/%2$d Defense",
                                     {Value::integer64(number(record["attack"])), Value::integer64(number(record["defense"]))})
                            : std::string());
    // A ready-made power text wins over the bare number, and with neither the line is hidden.
    if (has(record, "power_txt")) {
        setText(power_txt(), record["power_txt"].stringValue());
    } else if (has(record, "power")) {
        setText(power_txt(), format("item_power", "POWER: %1$@", {record["power"]}));
    } else {
        setText(power_txt(), "");
        show(power_txt(), false);
    }
    if (has(record, "owned")) {
        // Units still being built count as owned: 3 owned with 2 in progress reads 5. A property
        // with a buff shows the same sum as its level.
        const int64_t n = number(record["owned"]) + number(record["building_progress"]["quantity"]);
        setText(owned_txt(), record["property_with_buff"].boolValue()
                                 ? format("item_level", "Level: %1$d", {Value::integer64(n)})
                                 : format("item_owned_only", "Owned: %1$d", {Value::integer64(n)}));
    } else {
        show(owned_txt(), false);
    }
    // The text of "info_2" is used only when the record has no description.
    adjustDescriptionFieldSize(has(record, "description") ? record["description"].stringValue()
                                                          : record["info_2"].stringValue());
    if (has(record, "cost")) {
        showCost(record["cost"], propertyType(record));
    } else {
        show(cost_txt(), false);
        show(amount(), false);
    }
    // The construction bar takes the place of the info, power and owned lines, so these are hidden
    // while it shows.
    if (has(record, "building_progress")) {
        if (auto bar = building_progress()) bar->populateWithDictionary(record["building_progress"]);
        show(info_txt(), false);
        show(power_txt(), false);
        show(owned_txt(), false);
    } else {
        show(building_progress(), false);
    }
}

void XRPurchaseItemExpandedInterface::updateWithDictionary(const Value& update) {
    if (has(update, "building_progress")) {
        // Written although the line is hidden just below, because complete() later shows it
        // without setting its text again.
        setText(owned_txt(), format("item_owned_only", "Owned: %1$d", {Value::integer64(number(update["owned"]))}));
        if (auto bar = building_progress()) {
            bar->populateWithDictionary(update["building_progress"]);
            bar->setVisible(true);
        }
        show(info_txt(), false);
        show(power_txt(), false);
        show(owned_txt(), false);
    } else {
        show(building_progress(), false);
        show(info_txt(), true);
        show(power_txt(), true);
        show(owned_txt(), true);
        setText(owned_txt(), format("hero_owned", "Owned: %1$@", {update["owned"]}));
    }
    // Comes after both branches so that it can replace the "Owned" wording with a level. An update
    // without "item_type", such as the one built after a purchase, never gets here.
    if (has(update, "power_short") && has(update, "item_type") && propertyType(update))
        setText(owned_txt(), format("item_level_format", "Level: %1$@", {update["owned"]}));
    // An update without a next cost leaves the shown price alone. Other items keep the trailing
    // "x" in front of the amount field.
    if (has(update, "cost_of_next_item")) {
        const std::string c = money(update["cost_of_next_item"]);
        setText(cost_txt(), update["isProperty"].boolValue() ? c : c + " x");
    }
}

// Fits the panel to the description by stretching the middle piece and moving the bottom. The
// larger font and the moves are relative, so it expects the panel as the library laid it out.
void XRPurchaseItemExpandedInterface::adjustDescriptionFieldSize(const std::string& description) {
    auto label = labelOf(info_txt_2());
    setText(info_txt_2(), description);
    float need = 10;
    if (label) {
        label->setAutoscale(false);
        label->setFontSize(label->fontSize() + 2);
        label->sizeToString(KTText(description));
        // The text gets a margin of 10, so a measured height of 90 asks for 100.
        need = label->dimensions().height + 10;
    }
    moveBy(info_txt_2(), 0, -5);
    const float mid = boundsHeight(middle().get());
    // The panel never shrinks below its drawn middle. A need of 100 over a middle of 50 scales it
    // by 2 and moves the bottom by -45; a short text keeps the scale at 1 and moves the bottom by
    // +5.
    need = std::max(need, mid);
    // A middle piece without height keeps its scale; the bottom still follows the text.
    if (auto m = middle(); m && mid > 0) m->setScaleY(std::max(1.0f, need / mid));
    moveBy(bottom(), 0, -(need - mid - 5));
    // The bounds depend on the moved and scaled children, so this comes last.
    kt::updateBoundsFromChildren(this);
}

// Undoes the hiding done for a construction, relying on the texts already set by the earlier fill
// or update.
void XRPurchaseItemExpandedInterface::complete() {
    show(building_progress(), false);
    show(info_txt(), true);
    show(power_txt(), true);
    show(owned_txt(), true);
}

// ---- the screen --------------------------------------------------------------------------------

const Value& XRPurchaseItemExpandedLayer::dataMap() const {
    // Links the two submitted actions to the methods that take their results.
    static const Value map = Value::dictionary(
        {{"item_purchase", "identifier:purchaseResult:"}, {"speed_up", "identifier:getSpeedUpData:"}});
    return map;
}

bool XRPurchaseItemExpandedLayer::initWithDictionary(const Value& d) {
    // Set before the base initialisation, so that the count already matches the "1" in the amount
    // field when the screen is set up.
    itemPurchaseCount_ = 1;
    return initWithLinkageAndDictionary("menu_asset_expanded", d);
}

// The timer was given a plain pointer to this layer as its delegate, so it must be detached before
// the layer goes away.
XRPurchaseItemExpandedLayer::~XRPurchaseItemExpandedLayer() { stopTimer(); }

void XRPurchaseItemExpandedLayer::onExit() {
    // Stopped before the base class leaves, so no countdown callback arrives for a screen that is
    // no longer shown.
    stopTimer();
    XRLayerBase::onExit();
}

bool XRPurchaseItemExpandedLayer::isProperty(const Value& record) { return propertyType(record); }

std::shared_ptr<KTMovieClip> XRPurchaseItemExpandedLayer::menu(const char* linkage) {
    return clipOf(getAssetForLinkName(linkage));
}

// Sets a caption and, if a handler is given, listens for the tap with the given parameters. A null
// handler leaves the button captioned but without an action, which is how a locked item is shown.
void XRPurchaseItemExpandedLayer::button(const std::shared_ptr<KTMovieClip>& m, const char* child,
                                         const std::string& caption, const char* handler, const Value& params) {
    auto b = m ? m->getChildByName(child) : nullptr;
    setText(nodeAt(b, "btn|txt"), caption);
    if (handler) listen(b, sharedSelfAs<Object>(), handler, params);
}

std::shared_ptr<KTMovieClip> XRPurchaseItemExpandedLayer::speedUpMenu(const Value& itemId, const Value& backParams) {
    auto m = menu("subnav_speed_up");
    // The item id travels as "slot" through pressSpeedUpWithParams to the popup request.
    button(m, "speed_btn", text("comm_speed_up_caps", "SPEED UP"), "pressSpeedUp:withParams:",
           Value::dictionary({{"slot", itemId}}));
    button(m, "back_btn", text("comm_back_caps", "BACK"), "backSubNavClick:withParams:", backParams);
    return m;
}

// Replaces the whole set of secondary menus with this one; null clears them.
void XRPurchaseItemExpandedLayer::setOnlyMenu(const std::shared_ptr<KTMovieClip>& m) {
    setSecondaryMenus(m ? Value::array({Value(std::static_pointer_cast<Object>(m))}) : Value::array());
}

void XRPurchaseItemExpandedLayer::stopTimer() {
    if (!timer_) return;
    // The member is emptied first, so a nested call finds no timer and returns. The delegate is
    // cleared before stopping, so that stopping cannot call back into this layer.
    auto t = std::move(timer_);
    t->setTimerDelegate(nullptr);
    t->stop();
    t->exit();
}

// Ends any earlier countdown first, which keeps at most one timer alive. The count is based on the
// record's own time stamp and total, so reopening the screen does not restart it. Without a time
// label no timer is made.
void XRPurchaseItemExpandedLayer::startTimer(const Value& progress) {
    stopTimer();
    auto ui = purchaseInterface();
    auto label = labelOf(nodeAt(ui ? ui->info() : nullptr, "building_progress|time_txt"));
    if (!label) return;
    timer_ = KTTimer::timerWithLabelDelegateTimestampAndDuration(label, this, progress["time_stamp"].doubleValue(),
                                                                 progress["time_total_number"].doubleValue());
    timer_->start();
}

void XRPurchaseItemExpandedLayer::configureWithDictionary(const Value& record) {
    auto ui = purchaseInterface();
    if (!ui) return;
    auto info = ui->info();
    // Comes first because the code below corrects the cost text it wrote and reads the scale it
    // gave the middle piece.
    if (info) info->populateWithDictionary(record);
    itemID_ = number(record["item_id"]);
    if (has(record, "image_filename")) loadImageToHolderWithFilename(ui->icon_holder().get(), record["image_filename"]);

    const bool property = isProperty(record);
    std::shared_ptr<KTMovieClip> primary;
    // View only: there is no cost, or the item has a category of 1 or more and no "battleRank". A
    // priced item of category 2 is view only, but gets a purchase menu once it carries
    // "battleRank"; category 0 gets one too.
    if (!has(record, "cost") || (has(record, "item_category") && number(record["item_category"]) >= 1 &&
                                 !has(record, "battleRank"))) {
        primary = menu("subnav_view");
        if (has(record, "cost") && info) {
            // Drops the "x" that showCost() wrote, as no amount can be chosen here. Properties
            // were already shifted there, so only the others are moved now.
            setText(info->cost_txt(), money(record["cost"]));
            if (!property) moveBy(info->cost_txt(), boundsWidth(info->amount().get()), 0);
            if (auto amount = info->amount()) {
                amount->setVisible(false);
                amount->setMouseEnabled(false);
            }
        }
    } else if (has(record, "item_type") && property && record["property_with_buff"].boolValue() &&
               number(record["owned"]) >= 1) {
        // An upgrade is submitted as a purchase of the same item, through the same handler.
        primary = menu("subnav_upgrade");
        button(primary, "upgrade_btn", text("comm_upgrade_caps", "UPGRADE"), "purchaseSubNavClick:withParams:", record);
    } else {
        primary = menu("subnav_expanded");
        // A locked item still shows its purchase button, greyed and without a handler.
        const bool locked = number(record["locked"]) >= 1;
        button(primary, "purchase_btn", text("comm_purchase_caps", "PURCHASE"),
               locked ? nullptr : "purchaseSubNavClick:withParams:", record);
        if (locked)
            if (auto b = clipOf(nodeAt(primary, "purchase_btn"))) b->setGrayscale(true);
    }
    button(primary, "back_btn", text("comm_back_caps", "BACK"), "backSubNavClick:withParams:", record);
    // Kept even when the speed-up menu is shown instead, so that timerFinishedCountingForLabel can
    // bring it back.
    primarySubNav_ = primary;

    // Only items other than properties can be bought in numbers, so they alone get the amount
    // list, and the property frame is hidden for them.
    if (!property && info) {
        listen(info->amount(), sharedSelfAs<Object>(), "amountClicked:withParams:", record);
        show(ui->properties_frame(), false);
    }
    std::shared_ptr<KTMovieClip> shown = primary;
    if (has(record, "building_progress")) {
        shown = speedUpMenu(record["item_id"], record);
        startTimer(record["building_progress"]);
    }
    setOnlyMenu(shown);
    // The base from which identifierPurchaseResult counts the owned units.
    originalParams_ = record;

    // The scroll height follows the stretched middle piece: at a scale of 2 it is 252 + 110 = 362,
    // or 328 with tablet assets.
    const float middleScale = info && info->middle() ? info->middle()->scaleY() : 1.0f;
    if (auto d = baseDelegate())
        d->baseLayerSetScrollContentHeightAndGotoOrigin(
            this, (KTLibrary::useTabletAssets() ? 218.0f : 252.0f) + 55.0f * middleScale, true);
}

void XRPurchaseItemExpandedLayer::amountClickedWithParams(const Value&, const Value& record) {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlayGenericClick(this);
    Value options = Value::array();
    if (auto list = record["denominations"].asArray())
        for (const Value& v : *list) options.append(Value(XRViewData::textForm(v)));
    // Cancel is an ordinary last option, told apart by its text when the list reports back.
    options.append(Value(text("comm_cancel", "Cancel")));
    d->baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
        this, options, Value(text("property_purchase_amount", "Select a purchase amount")), Value("1"),
        sharedSelfAs<Object>(), Value());
}

void XRPurchaseItemExpandedLayer::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) {
    click(this);
}

void XRPurchaseItemExpandedLayer::selectionListDoneWithOptionsUserData(const Value&, const Value& selection,
                                                                       const Value&) {
    const std::string chosen = selection.stringValue();
    // Leaves both the count and the shown amount as they were.
    if (chosen == text("comm_cancel", "Cancel")) return;
    // The count sent with the purchase and the text on the panel are changed together, so the
    // player buys the number shown.
    itemPurchaseCount_ = selection.longValue();
    auto ui = purchaseInterface();
    auto info = ui ? ui->info() : nullptr;
    setText(nodeAt(info ? info->amount() : nullptr, "txt"), chosen);
}

void XRPurchaseItemExpandedLayer::selectionListClosePopup(const Value& list) {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlaySound(this, "cancel_and_back_button_press");
    // Closing the list is passed to the shell as done, with the list itself.
    d->baseLayerSelectionListDone(this, list.asObject());
}

void XRPurchaseItemExpandedLayer::purchaseSubNavClickWithParams(const Value&, const Value& record) {
    // The category and id come from the record bound to the button, while the amount is read at
    // the time of the tap and sent as a string.
    if (auto f = factory())
        f->submitUserActionWithParams(
            Value("item_purchase"),
            Value::dictionary({{"item_category", record["item_category"]},
                               {"id", record["item_id"]},
                               {"amount", std::to_string(itemPurchaseCount_)}}));
    sound(this, "chaching");
}

void XRPurchaseItemExpandedLayer::identifierPurchaseResult(const Value&, const Value& view) {
    const auto built = view["build_items"].asArray();
    // A result without built items changes nothing on the screen.
    if (!built || built->empty()) return;
    auto ui = purchaseInterface();
    auto info = ui ? ui->info() : nullptr;
    const Value message = view["message"];
    for (const Value& r : *built) {
        // The result may list other items; just the one on this screen updates the panel.
        if (number(r["item_id"]) != itemID_) continue;
        const Value progress = r["building_progress"];
        // Adds the new quantity to the last known count: 3 owned and 1 now building gives 4. The
        // sum is stored back, so a second purchase goes on from 4.
        const int64_t owned = number(originalParams_["owned"]) + number(progress["quantity"]);
        // Works on a copy so that the record already bound to the buttons keeps its values.
        // Anything but a dictionary is replaced by an empty one.
        Value params = originalParams_.isDictionary() ? originalParams_.copy() : Value::dictionary();
        params.setObjectForKey(Value("owned"), Value::integer64(owned));
        originalParams_ = params;
        Value update = Value::dictionary({{"building_progress", progress}, {"owned", Value::integer64(owned)}});
        if (has(message, "cost_of_next_item")) update.setObjectForKey(Value("cost_of_next_item"), message["cost_of_next_item"]);
        // Renamed on the way, because updateWithDictionary reads "isProperty" to decide whether
        // the cost gets its "x".
        if (!message["is_property"].isAbsent()) update.setObjectForKey(Value("isProperty"), message["is_property"]);
        if (info) info->updateWithDictionary(update);
        // Back needs no record, since its handler ignores both arguments.
        setOnlyMenu(speedUpMenu(r["item_id"], Value()));
        startTimer(progress);
    }
}

void XRPurchaseItemExpandedLayer::backSubNavClickWithParams(const Value&, const Value&) {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlaySound(this, "cancel_and_back_button_press");
    d->baseLayerBack(this);
}

void XRPurchaseItemExpandedLayer::pressSpeedUpWithParams(const Value&, const Value& params) {
    click(this);
    ask(this, "XRSpeedUpPopup", params);
}

void XRPurchaseItemExpandedLayer::identifierGetSpeedUpData(const Value&, const Value& record) {
    // Halts the old countdown before the new record is shown; startTimer() below replaces it if
    // the item is still being built.
    if (timer_) timer_->stop();
    // The fresh record becomes the base for later purchase results.
    originalParams_ = record;
    auto ui = purchaseInterface();
    auto info = ui ? ui->info() : nullptr;
    if (info) info->updateWithDictionary(record);
    std::shared_ptr<KTMovieClip> m;
    // Picks the menu again from the new state: no cost means view only, an unfinished construction
    // keeps the speed-up menu with a new countdown, and an owned property with "power_short" can
    // be upgraded. What remains can be purchased.
    if (!has(record, "cost")) {
        m = menu("subnav_view");
    } else if (has(record, "building_progress")) {
        m = speedUpMenu(record["item_id"], record);
        startTimer(record["building_progress"]);
    } else if (has(record, "power_short") && has(record, "item_type") && isProperty(record) &&
               number(record["owned"]) >= 1) {
        m = menu("subnav_upgrade");
        button(m, "upgrade_btn", text("comm_upgrade_caps", "UPGRADE"), "purchaseSubNavClick:withParams:", record);
    } else {
        m = menu("subnav_expanded");
        button(m, "purchase_btn", text("comm_purchase_caps", "PURCHASE"), "purchaseSubNavClick:withParams:", record);
    }
    button(m, "back_btn", text("comm_back_caps", "BACK"), "backSubNavClick:withParams:", record);
    setOnlyMenu(m);
}

void XRPurchaseItemExpandedLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel*, double remaining,
                                                                                  double duration) {
    auto ui = purchaseInterface();
    auto info = ui ? ui->info() : nullptr;
    // The bar gets the time instead of the timer's label, so that the fill and the time text move
    // together.
    if (auto bar = info ? info->building_progress() : nullptr) bar->updateWithTimeAndMaxTime(remaining, duration);
}

void XRPurchaseItemExpandedLayer::timerFinishedCountingForLabel(KTTimer*, KTLabel*) {
    auto ui = purchaseInterface();
    // The panel drops its bar and the idle menu returns, without waiting for an answer from the
    // server.
    if (auto info = ui ? ui->info() : nullptr) info->complete();
    setOnlyMenu(primarySubNav_);
}
