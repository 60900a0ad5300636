/*
 * Runs the tech lab's list of craftable items and the detail screen of one of them. A tap on a
 * plank opens the detail with the plank's record, and the presence of building_progress in it
 * decides between the speed-up view with a running timer and the create view with the needed
 * components. When the timer ends, the detail switches to the create view from the record it kept.
 * Create and speed-up replies, like the back button, leave the screen through
 * techLabExpandedLayerPurchaseComplete.
 */
#include "game/store/shop/XRTechLab.h"

#include <cstdio>

#include "framework/display/library/KTLibrary.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRDefines.h"
#include "game/store/shop/XRItemPlanks.h"
#include "game/store/shop/XRShopClips.h"
#include "platform/foundation/Handlers.h"

// These names are looked up as strings: the ones in dataMap and in the listen calls below must
// match an entry here exactly.
XR_HANDLERS(XRTechLabLayer, XR_HANDLER("identifier:dataRefresh:", identifierDataRefresh));
XR_HANDLERS(XRTechLabItemExpandedLayer, XR_HANDLER("createSubNavClick:withParams:", createSubNavClickWithParams),
            XR_HANDLER("identifier:createResult:", identifierCreateResult),
            XR_HANDLER("pressSpeedUp:withParams:", pressSpeedUpWithParams),
            XR_HANDLER("identifier:getSpeedUpData:", identifierGetSpeedUpData),
            XR_HANDLER("backSubNavClick:withParams:", backSubNavClickWithParams),
            XR_HANDLER("techLabExpandedLayer:purchaseComplete:", techLabExpandedLayerPurchaseComplete),
            XR_HANDLER("itemClicked:withParams:", itemClickedWithParams));

using namespace shopclips;

// ---- the list ----------------------------------------------------------------------------------

const Value& XRTechLabLayer::dataMap() const {
    static const Value map = Value::dictionary({{"techLabDataRefresh", "identifier:dataRefresh:"}});
    return map;
}

void XRTechLabLayer::configureWithDictionary(const Value& view) {
    auto ui = userInterface();
    if (!ui) return;
    // Depth -1 puts the background behind the children at depth 0 and above.
    if (auto bg = getAssetForLinkName("bg_tech_lab")) ui->addChildWithNameZ(bg, "bg", -1);
    setTextAt(ui, "sort_buttons|info_txt",
              text("tech_info", "Collect and combine pieces to construct powerful weapons, unique items and epic rewards!"));
    addPlanksInitialOffsetWithHolderAndInterface(view["techItems"], 0, ui->holder(), ui);
    if (auto d = baseDelegate()) d->baseLayerSetTitleString(this, text("tech_title", "TECH LAB"));
    sound(this, "UI_slides_in");
}

// Only the planks are rebuilt; the background, title and intro text from configureWithDictionary
// stay. The holder is emptied first because the planks are added to whatever it already contains.
void XRTechLabLayer::identifierDataRefresh(const Value&, const Value& view) {
    auto ui = userInterface();
    if (!ui) return;
    if (auto holder = ui->holder()) holder->removeAllChildren();
    addPlanksInitialOffsetWithHolderAndInterface(view["techItems"], 0, ui->holder(), ui);
}

// The detail screen is named by its class as a string, so renaming XRTechLabItemExpandedLayer
// means changing it here too.
void XRTechLabLayer::assetClickWithParams(const Value&, const Value& record) {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlayGenericClick(this);
    d->dontUseBaseLayerDontUseThisSceneIdWithParams(this, "XRTechLabItemExpandedLayer", record);
}

void XRTechLabLayer::completeForPlank(const std::shared_ptr<XRPurchaseItemPlank>& plank) {
    if (plank) plank->completeTechItemBuilding();
}

// ---- the craft detail --------------------------------------------------------------------------

const Value& XRTechLabItemExpandedLayer::dataMap() const {
    static const Value map = Value::dictionary(
        {{"speed_up", "identifier:getSpeedUpData:"}, {"tech_create_action", "identifier:createResult:"}});
    return map;
}

// The timer is given this object as a raw delegate pointer, so it must be detached before the
// object goes, even if onExit never ran.
XRTechLabItemExpandedLayer::~XRTechLabItemExpandedLayer() { stopTimer(); }

void XRTechLabItemExpandedLayer::onExit() {
    stopTimer();
    XRLayerBase::onExit();
}

// Moving the pointer out first leaves timer_ empty, so a second call, such as the destructor's
// after onExit, returns at once. The delegate is cleared before stop and exit so that neither can
// call back into this screen, and the local pointer keeps the timer alive until both are done.
void XRTechLabItemExpandedLayer::stopTimer() {
    if (!timer_) return;
    auto t = std::move(timer_);
    t->setTimerDelegate(nullptr);
    t->stop();
    t->exit();
}

// Builds a bottom menu with one action button, named by child, and a back button. The action's
// handler receives params and the back handler backParams. Returns null when the linkage has no
// clip, which setOnlyMenu turns into an empty menu list.
std::shared_ptr<KTMovieClip> XRTechLabItemExpandedLayer::menuWithBack(const char* linkage, const char* child,
                                                                      const std::string& caption, const char* handler,
                                                                      const Value& params, const Value& backParams) {
    auto menu = clipOf(getAssetForLinkName(linkage));
    if (!menu) return nullptr;
    auto self = sharedSelfAs<Object>();
    setTextAt(menu, std::string(child) + "|btn|txt", caption);
    listen(menu->getChildByName(child), self, handler, params);
    setTextAt(menu, "back_btn|btn|txt", text("comm_back_caps", "BACK"));
    listen(menu->getChildByName("back_btn"), self, "backSubNavClick:withParams:", backParams);
    return menu;
}

void XRTechLabItemExpandedLayer::setOnlyMenu(const std::shared_ptr<KTMovieClip>& menu) {
    setSecondaryMenus(menu ? Value::array({Value(std::static_pointer_cast<Object>(menu))}) : Value::array());
}

void XRTechLabItemExpandedLayer::configureWithDictionary(const Value& record) {
    auto ui = infoInterface();
    if (!ui) return;
    itemID_ = number(record["item_id"]);
    // Kept because timerFinishedCountingForLabel rebuilds the create view from it, long after this
    // call has returned.
    itemData_ = record;
    std::shared_ptr<KTMovieClip> menu;
    if (has(record, "building_progress")) {
        setupSpeedupData(record);
        // The item id travels under the key "slot"; pressSpeedUpWithParams submits this dictionary
        // unchanged.
        menu = menuWithBack("subnav_speed_up", "speed_btn", text("comm_speed_up_caps", "SPEED UP"),
                            "pressSpeedUp:withParams:", Value::dictionary({{"slot", record["item_id"]}}), record);
        const Value progress = record["building_progress"];
        auto label = labelOf(nodeAt(ui->speed_menu(), "info|building_progress|time_txt"));
        // The timer needs a real label to write to. Without one none is started, and the screen
        // then does not change to the create view by itself.
        if (label) {
            timer_ = KTTimer::timerWithLabelDelegateTimestampAndDuration(
                label, this, progress["time_stamp"].doubleValue(), progress["time_total_number"].doubleValue());
            timer_->start();
        }
    } else {
        setupInfoData(record);
        menu = menuWithBack("subnav_create", "create_btn", text("comm_create_caps", "CREATE"),
                            "createSubNavClick:withParams:", record, record);
    }
    setOnlyMenu(menu);
    if (auto d = baseDelegate())
        d->baseLayerSetScrollContentHeightAndGotoOrigin(this, KTLibrary::useTabletAssets() ? 300.0f : 334.0f, true);
}

// Shows the info menu and hides the speed menu, so it serves both the first display and the switch
// when a construction ends. It adds component icons without removing earlier ones, so a caller
// that runs it again must empty the holder first.
void XRTechLabItemExpandedLayer::setupInfoData(const Value& record) {
    auto ui = infoInterface();
    auto menu = ui ? ui->info_menu() : nullptr;
    if (!menu) return;
    menu->setVisible(true);
    show(ui->speed_menu(), false);
    if (has(record, "image_filename")) loadImageToHolderWithFilename(menu->icon_holder().get(), record["image_filename"]);
    auto info = menu->info();
    if (!info) return;
    setText(info->name_txt(), record["name"].stringValue());
    if (has(record, "rarity")) setTextColor(info->name_txt(), XRDefines::getColorForRarityString(record["rarity"].stringValue()));
    setText(info->bonus_txt(), format("tech_build_format", "Build Time: %1$@",
                                      {Value(KTConstants::returnFormattedTimeDaysHoursMinutes(record["build_time"].doubleValue()))}));
    setText(info->requires_txt(), text("comm_requires_caps", "REQUIRES:"));
    setText(info->cost_txt(), format("tech_cost_format", "%1$@ Atk/%2$@ Def", {record["attack"], record["defense"]}));

    auto holder = info->holder();
    const Value components = record["componentArray"];
    const auto list = components.asArray();
    if (!holder || !list) return;
    auto self = sharedSelfAs<Object>();
    float x = 0, y = 0;
    for (size_t i = 0; i < list->count(); ++i) {
        const Value component = list->at(i);
        auto icon = clipOf(getAssetForLinkName("icon_holder_required"));
        if (!icon) continue;
        char count[48];
        // Reads as owned/needed, for example "2/5". Two 32-bit numbers, the slash and the
        // terminator take at most 24 characters, well within the buffer.
        std::snprintf(count, sizeof count, "%d/%d", component["owned"].intValue(), component["needed"].intValue());
        setText(icon->getChildByName("info_txt"), count);
        loadImageToHolderWithFilename(clipOf(icon->getChildByName("icon_holder")).get(), component["image_filename"]);
        // The icon's address serves as its name, which keeps the names distinct while the icons
        // are alive together.
        holder->addChildWithName(icon, format("tech_menu_format", "p%1$lu",
                                              {Value(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(icon.get())))}));
        icon->setPosition(sg::Point(x, y));
        // The whole component list goes along with the index, and itemClickedWithParams passes
        // both on to the popup. The index counts components, not icons, so it stays right when an
        // icon could not be loaded and was skipped.
        listen(icon, self, "itemClicked:withParams:",
               Value::dictionary({{"index", static_cast<int64_t>(i)},
                                  {"items", components},
                                  {"type", text("tech_ingredients", "COMPONENTS")}}));
        // Fills rows from the left and moves y down by kRowStep when x reaches kRowWidth. If the
        // width were three icon steps, icons would stand at 0, 1 and 2 steps and the fourth would
        // start the next row. A skipped icon does not get here and leaves no gap.
        x += kIconStep;
        if (x >= kRowWidth) {
            x = 0;
            y -= kRowStep;
        }
    }
}

// The counterpart of setupInfoData: it hides the info menu and shows the speed menu. The switch
// comes before the check for info, so it happens even when there are no labels to fill.
void XRTechLabItemExpandedLayer::setupSpeedupData(const Value& record) {
    auto ui = infoInterface();
    auto menu = ui ? ui->speed_menu() : nullptr;
    if (!menu) return;
    show(ui->info_menu(), false);
    menu->setVisible(true);
    if (has(record, "image_filename")) loadImageToHolderWithFilename(menu->icon_holder().get(), record["image_filename"]);
    auto info = menu->info();
    if (!info) return;
    setText(info->name_txt(), record["name"].stringValue());
    // Cleared first because the values are written only when the record has both attack and
    // defense; otherwise the label would keep its earlier text. The description in info_txt_2
    // depends on the same condition.
    setText(info->cost_txt(), "");
    if (has(record, "attack") && has(record, "defense")) {
        setText(info->cost_txt(), format("tech_cost_format", "%1$@ Atk/%2$@ Def", {record["attack"], record["defense"]}));
        setText(info->info_txt_2(), record["info"].stringValue());
    }
    setText(nodeAt(info->building_progress(), "info_txt"), "");
    setText(info->bonus_txt(), text("tech_manufacturing", "Manufacturing..."));
}

// Sends only the alchemy_id. The action name is also a key in dataMap, which leads the reply to
// identifierCreateResult.
void XRTechLabItemExpandedLayer::createSubNavClickWithParams(const Value&, const Value& record) {
    click(this);
    if (auto f = factory())
        f->submitUserActionWithParams(Value("tech_create_action"), Value::dictionary({{"alchemy_id", record["alchemy_id"]}}));
    sound(this, "success1");
}

// The popup is requested before leaving, while this screen is still the one in front of the
// delegate. The screen closes with or without a message.
void XRTechLabItemExpandedLayer::identifierCreateResult(const Value&, const Value& view) {
    const Value message = view["do_alchemy"]["msg"];
    if (!message.isNil())
        if (auto d = baseDelegate()) d->baseLayerShowGenericPopup(this, Value::dictionary({{"message", message}}));
    techLabExpandedLayerPurchaseComplete(Value(), Value());
}

void XRTechLabItemExpandedLayer::pressSpeedUpWithParams(const Value&, const Value& params) {
    click(this);
    if (auto f = factory()) f->submitUserActionWithParams(Value("XRSpeedUpPopup"), params);
}

// The reply's content is not read; its arrival is enough to leave the screen.
void XRTechLabItemExpandedLayer::identifierGetSpeedUpData(const Value&, const Value&) {
    techLabExpandedLayerPurchaseComplete(Value(), Value());
}

void XRTechLabItemExpandedLayer::backSubNavClickWithParams(const Value&, const Value&) {
    sound(this, "cancel_and_back_button_press");
    techLabExpandedLayerPurchaseComplete(Value(), Value());
}

// The common way out for the create reply, the speed-up reply and the back button. Both parameters
// are ignored, which is why callers pass empty values.
void XRTechLabItemExpandedLayer::techLabExpandedLayerPurchaseComplete(const Value&, const Value&) {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlayGenericClick(this);
    d->baseLayerBack(this);
}

void XRTechLabItemExpandedLayer::itemClickedWithParams(const Value&, const Value& params) {
    click(this);
    ask(this, "XRAssetPopup", params);
}

// Passes the time to the progress bar that contains the timer's label, found again by path at each
// call, so a missing interface or bar only skips the update.
void XRTechLabItemExpandedLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel*, double remaining,
                                                                                 double duration) {
    auto ui = infoInterface();
    if (auto bar = std::dynamic_pointer_cast<XRBuildingProgress>(nodeAt(ui ? ui->speed_menu() : nullptr,
                                                                        "info|building_progress")))
        bar->updateWithTimeAndMaxTime(remaining, duration);
}

// The holder is emptied before setupInfoData adds its icons, so a repeated run does not stack
// them. The speed-up menu then gives way to the create menu, built from the same kept record.
// timer_ is not released here; stopTimer does that on exit or destruction.
void XRTechLabItemExpandedLayer::timerFinishedCountingForLabel(KTTimer*, KTLabel*) {
    auto ui = infoInterface();
    if (auto holder = clipAt(ui ? ui->info_menu() : nullptr, "info|holder")) holder->removeAllChildren();
    setupInfoData(itemData_);
    setOnlyMenu(menuWithBack("subnav_create", "create_btn", text("comm_create_caps", "CREATE"),
                             "createSubNavClick:withParams:", itemData_, itemData_));
}
