/*
 * Shows alliances as a column of rows and turns taps into a join request, a visit to one alliance
 * or the create popup. configureWithDictionary keeps the array and has reloadPlanks build the
 * rows, each filled from its own record with the layer as its delegate. A tap reaches the row's
 * handler with the id bound when the row was filled, goes on to the delegate, and the layer
 * submits or asks for the scene.
 */
#include "game/alliance/home/XREmpireListLayer.h"

#include "game/alliance/home/XREmpireSupport.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XREmpireListPlank, XR_HANDLER("joinClick:params:", joinClickParams),
            XR_HANDLER("otherClick:params:", otherClickParams));
XR_HANDLERS(XREmpireListLayer, XR_HANDLER("createEmpire", createEmpire));

using namespace alliance;

void XREmpireListPlank::populateWithDictionaryAndLoader(const Value& empire, const ObjectPtr& loader) {
    setText(name_txt(), textOf(empire.objectForKey("name")));
    setText(info_txt(), textOf(empire.objectForKey("members")));
    const std::string image = textOf(empire.objectForKey("img"));
    // The record names the picture without its extension, so "crest" is loaded as "crest.png". The
    // emptiness check keeps a record with no picture from asking for a file called just ".png".
    if (!image.empty()) heroes::loadImage(loader, icon_holder(), Value(image + ".png"));
    const Value id = empire.objectForKey("id");
    auto self = shared_from_this();
    // The id travels as the listener's params, so the handlers need no stored record. These
    // selector strings must match the ones in XR_HANDLERS.
    listen(join_btn(), self, "joinClick:params:", id);
    listen(icon_holder(), self, "otherClick:params:", id);
    listen(click_area(), self, "otherClick:params:", id);
}

void XREmpireListPlank::joinClickParams(const Value&, const Value& empireId) {
    // The delegate is looked up at tap time, and a row whose delegate is unset or of another type
    // ignores the tap.
    if (auto d = dynamic_cast<XREmpireListPlankDelegate*>(movieClipDelegate().get())) d->empireListPlankJoinClicked(this, empireId);
}

void XREmpireListPlank::otherClickParams(const Value&, const Value& empireId) {
    if (auto d = dynamic_cast<XREmpireListPlankDelegate*>(movieClipDelegate().get())) d->empireListPlankOtherClicked(this, empireId);
}

void XREmpireListLayer::configureWithDictionary(const Value& d) {
    auto root = listInterface();
    // Anything but an array becomes an empty one, so reloadPlanks can count and index it without
    // further checks.
    empires_ = d.objectForKey("empires").isArray() ? d.objectForKey("empires") : Value::array();
    auto buttons = root ? root->button_holder() : nullptr;
    if (buttons) {
        listen(buttons->create_btn(), shared_from_this(), "createEmpire");
        setText(buttons->name_txt(), format("empire_create", "CREATE ALLIANCE (%1$@FP)", {Value(textOf(d.objectForKey("cost")))}));
    }
    const Planks rows = reloadPlanks(true);
    // reloadPlanks only builds and positions the rows, so they are handed over here together with
    // the holder they belong to.
    if (root) animatePlanksWithHolderOnTimeline(rows, root->holder(), root.get());
    if (buttons) setButtonText(buttons->create_btn(), text("comm_create_caps", "CREATE"));
    if (auto banner = root ? root->icon_holder() : nullptr) {
        setText(banner->getChildByName("txt"), text("empire_join_create", "JOIN/CREATE ALLIANCE"));
        setText(banner->getChildByName("info_txt"),
                text("empire_create_desc", "Be part of something greater and create a legacy."));
    }
}

KTLayerBase::Planks XREmpireListLayer::reloadPlanks(bool toOrigin) {
    Planks rows;
    auto self = shared_from_this();
    for (size_t i = 0; i < empires_.count(); ++i) {
        auto row = assetOf(this, "plank_empire_list");
        if (!row) break;
        if (auto plank = std::dynamic_pointer_cast<XREmpireListPlank>(row->getChildByName("plank"))) {
            plank->populateWithDictionaryAndLoader(empires_.at(i), self);
            plank->setMovieClipDelegate(self);
        }
        // Rows run downwards on negative y: row 0 sits at 0 and row 3 at -120.
        row->setPosition({0, -kRowHeight * static_cast<float>(i)});
        rows.push_back(row);
    }
    auto root = listInterface();
    auto holder = root ? root->holder() : nullptr;
    const float holderY = holder ? holder->position().y : 0;
    // The holder's own offset is part of the height: 10 rows under a holder at y -60 give 400 + 60
    // = 460.
    setScrollHeight(this, static_cast<float>(empires_.count()) * kRowHeight - holderY, toOrigin);
    return rows;
}

void XREmpireListLayer::createEmpire() {
    click(this);
    askScene(this, "XREmpireCreatePopup");
}

void XREmpireListLayer::empireListPlankJoinClicked(XREmpireListPlank*, const Value& empireId) {
    submit(this, "empire_join_action", Value::dictionary({{"guild_id", empireId}}));
    click(this);
}

void XREmpireListLayer::empireListPlankOtherClicked(XREmpireListPlank*, const Value& empireId) {
    askScene(this, "XREmpireOtherLayer", Value::dictionary({{"guild_id", empireId}}));
    click(this);
}
