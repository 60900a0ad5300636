/*
 * Fills the peacetime battlefield from one dictionary: "ownEmpire" goes to both the header and the
 * field, and the field passes each named slot its part of "buildingInfo". A slot splits its
 * building's type id into a symbol and construction flags, requests the symbol, and puts the clip
 * in its holder when the callback delivers it. ParentBox is separate: it wraps a node reference as
 * a Value and unwraps it again.
 */
#include "game/alliance/war/XRBattlefieldPeaceful.h"

#include "game/alliance/war/XRWarSupport.h"

using namespace war;

Value ParentBox::valueWithChild(const sg::NodePtr& child) {
    auto box = std::make_shared<ParentBox>();
    box->parent_ = Parent::parentWithChild(child);
    return Value(std::static_pointer_cast<Object>(box));
}

// A value holding some other object fails the cast and gives null, just as an empty box does, so
// callers have a single case to check.
sg::NodePtr ParentBox::childOf(const Value& value) {
    auto box = std::dynamic_pointer_cast<ParentBox>(value.asObject());
    return box && box->parent_ ? box->parent_->child() : nullptr;
}

// ---- header -------------------------------------------------------------------------------------

void XRBattlefieldPeacefulSubheader::populateWithDictionaryAndLoader(const Value& e, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(e, loader);
    setTextLabel(getChildByName("name_txt"), textOf(e["empireName"]));
    setTextLabel(getChildByName("info_txt"), textOf(e["empireRecord"]));
    setTextLabel(getChildByName("info_txt_2"), textOf(e["timeData"]["nextBattleTime"]));
    setTextLabel(getChildByNameSequence("members_1|info_txt"), textOf(e["empireMemberCount"]));
    // The data carries the bare image name and the extension is added here; without a banner, the
    // holder is left as it is.
    if (!e["empireBanner"].isAbsent())
        heroes::loadImage(loader, getChildByName("banner_holder_1"), Value(textOf(e["empireBanner"]) + ".png"));
}

// ---- slots and field ----------------------------------------------------------------------------

std::string XRBattlefieldPeacefulFieldSlot::symbolOf(const std::string& kind) {
    return kind == "constructing" ? "building_warehouse_constructing" : buildingSymbol(kind);
}

XRBattlefieldPeacefulFieldSlot::Look XRBattlefieldPeacefulFieldSlot::lookOf(const std::string& typeId) {
    const size_t s = typeId.find("_scaffolding"), c = typeId.find("_constructing");
    // The suffix is cut off to leave the kind: "tower_constructing" gives "tower" with scaffolding
    // and smoke, "tower_scaffolding" gives "tower" with scaffolding only. With neither suffix, cut
    // is npos and substr keeps the whole id.
    const size_t cut = s != std::string::npos ? s : c;
    return {symbolOf(typeId.substr(0, cut)), cut != std::string::npos, c != std::string::npos};
}

void XRBattlefieldPeacefulFieldSlot::populateWithDictionaryAndLoader(const Value& slot, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(slot, loader);
    const Look look = lookOf(textOf(slot["building"]["type_id"]));
    // Held weakly because the callback may run after the slot has gone; it then finds no holder
    // and returns.
    const std::weak_ptr<KTMovieClip> weakHolder = clipOf(getChildByName("holder"));
    buildSymbol(kBuildingsLibrary, look.symbol, weakSelf(), [weakHolder, look](const std::shared_ptr<KTMovieClip>& clip) {
        auto holder = weakHolder.lock();
        if (!holder || !clip) return;
        auto scaffolding = clipOf(clip->findChildByName("scaffolding"));
        auto construction = clipOf(clip->findChildByName("construction"));
        // A finished building sends its scaffolding to frame 0 and stops the smoke, since the
        // symbol may carry both clips whatever its state.
        if (!look.scaffolding) {
            if (scaffolding) scaffolding->gotoAndPlay(Value(0));
            if (construction) construction->gotoAndPlay(Value("stop_smoke"));
        } else {
            if (scaffolding) scaffolding->gotoAndPlay(Value("intro"));
            // Scaffolding without the smoke flag leaves the construction clip untouched.
            if (construction && look.smoke) construction->gotoAndPlay(Value("start_smoke"));
        }
        // The old building goes only once its replacement is here, so a failed load keeps the
        // previous one on show, and removing it first stops refills from piling up clips under one
        // name.
        holder->removeChildByName("building");
        holder->addChildWithName(clip, "building");
    });
}

void XRBattlefieldPeacefulField::populateWithDictionaryAndLoader(const Value& e, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(e, loader);
    const Value info = e["buildingInfo"];
    // Slot names count from 1, "slot_1" to "slot_9", both in the data and among the child clips.
    for (int n = 1; n <= 9; ++n) {
        const std::string name = "slot_" + std::to_string(n);
        if (!info.hasKey(name)) continue;
        if (auto slot = clipOf(getChildByName(name))) slot->populateWithDictionaryAndLoader(info[name], loader);
    }
}

void XRBattlefieldPeaceful::populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(view, loader);
    const Value own = view["ownEmpire"];
    // Header and field are filled independently, so a layout lacking one still gets the other.
    if (auto h = header_1()) h->populateWithDictionaryAndLoader(own, loader);
    if (auto f = battlefield()) f->populateWithDictionaryAndLoader(own, loader);
}

// ---- roster section -----------------------------------------------------------------------------

void XRBattlefieldPeacefulBuildingSection::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(d, loader);
    setTextLabel(getChildByName("title"), textOf(d["title"]));
}
