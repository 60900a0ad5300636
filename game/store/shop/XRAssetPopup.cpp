/*
 * Shows one item out of a list and pages through the rest. configureWithDictionary first records
 * where the movable boxes stand, then wires the close button, arrows and swipes and fills the
 * contents. An arrow click only starts the paging animation; the callback on its checkpoint frame
 * undoes the last layout, steps the index and fills the contents again before the animation goes
 * on. Filling shifts boxes relative to where they are, so resetState must run between two fills.
 * The index and the item list are kept in the popup, which also serves as the image loader.
 */
#include "game/store/shop/XRAssetPopup.h"

#include <algorithm>
#include <cctype>

#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "game/store/shop/XRShopClips.h"
#include "platform/foundation/Handlers.h"

// The listeners below name their handlers by these strings, so a selector changed here must change
// there too.
XR_HANDLERS(XRAssetPopup, XR_HANDLER("clickClose:params:", clickCloseParams),
            XR_HANDLER("clickArrow:params:", clickArrowParams), XR_HANDLER("scrollHalfway:params:", scrollHalfwayParams));

using namespace shopclips;

namespace {

// Not empty: neither missing, null nor the empty text.
bool filled(const Value& v) { return !v.isNil() && !XRViewData::textForm(v).empty(); }

// Height of the room a text takes in the layout: for a label its dimensions, for other nodes the
// bounds.
float boxHeight(const sg::NodePtr& node) {
    if (auto label = labelOf(node)) return label->dimensions().height;
    return boundsHeight(node.get());
}

// Shared by the call that adds the frame callback and the one that removes it; the two must name
// the same selector.
constexpr const char* kHalfway = "scrollHalfway:params:";

}  // namespace

// ---- scroll contents ---------------------------------------------------------------------------

std::string XRAssetPopupScrollContents::textForInventoryType(const Value& type) {
    // An unlisted code gives an empty name, which makes the caller leave out the whole type line.
    switch (type.longValue()) {
    case 500: return text("item_weapon_caps", "WEAPON");
    case 1200: return text("item_property_caps", "FACILITY");
    case 1300: return text("item_gear_caps", "GEAR");
    case 1500: return text("item_safe_house_caps", "SAFE HOUSE");
    case 2000: return text("item_tech_caps", "TECH");
    case 2100: return text("item_blaster_tech_caps", "BLASTER TECH");
    case 2200: return text("item_brawler_tech_caps", "BRAWLER TECH");
    default: return std::string();
    }
}

// Fills the texts from top to bottom and closes the gaps of missing ones. Each box left empty
// moves those below it up by its height and lowers the result by as much. For example, with no
// stats (info box 40 high) and no bonus (box 20 high) the description moves by 60; if sizeToString
// then answers 100, the result is 40.
float XRAssetPopupScrollContents::populateWithDictionaryAndLoaderHeight(const Value& dictionary, const ObjectPtr&) {
    // A negative index is raised to 0 before the cast, which would otherwise turn it into a huge
    // position.
    const Value item = dictionary["items"].at(static_cast<size_t>(std::max<int64_t>(0, number(dictionary["index"]))));
    // The text shown may differ from the rarity itself; the colour is looked up by "rarity" alone.
    const Value rarityText = has(item, "rarity_text") ? item["rarity_text"] : item["rarity"];
    setText(rarity_txt(), XRViewData::upperCase(rarityText.stringValue()));
    setTextColor(rarity_txt(), XRDefines::getColorForRarityString(item["rarity"].stringValue()));

    std::string name;
    // Category 6 settles the name by itself; the type fields are not consulted then.
    if (!item["item_category"].isNil() && number(item["item_category"]) == 6) {
        name = text("tech_ingredient", "COMPONENT");
    } else {
        // The first field present wins: "sub_type", then "item_type", then "type". The last can
        // also hold the word "limited", which is no inventory code and is passed over.
        Value type = item["sub_type"];
        if (type.isAbsent()) type = item["item_type"];
        if (type.isAbsent() && !item["type"].isAbsent() && XRViewData::textForm(item["type"]) != "limited")
            type = Value::integer64(number(item["type"]));
        if (!type.isNil()) name = textForInventoryType(type);
    }
    // The type line brings its own line break, so the count lands below it, or stands alone when
    // there is no type. With the fallback texts, type 1300 and "amount_added" 2 give "Type: GEAR"
    // above "Using: 2". "amount_added" wins over "owned".
    std::string line = name.empty() ? std::string() : format("item_type", "Type: %1$@\n", {Value(name)});
    if (!item["amount_added"].isNil())
        line = format("item_using", "%1$@Using: %2$@", {Value(line), item["amount_added"]});
    else if (!item["owned"].isNil())
        line = format("item_owned", "%1$@Owned: %2$@", {Value(line), item["owned"]});
    if (auto label = labelOf(info_txt())) label->setVerticalAlignment(2);
    setText(info_txt(), line);

    float extra = 0;
    // Stats need both numbers. Without them the boxes of the bonus and the description move up by
    // the height of the info box.
    if (has(item, "attack") && has(item, "defense")) {
        setText(stats_txt(), format("item_attack_defense", "%1$@ Attack\n%2$@ Defense",
                                    {Value(XRViewData::textForm(item["attack"])), Value(XRViewData::textForm(item["defense"]))}));
    } else {
        setText(stats_txt(), "");
        const float h = boxHeight(info_txt());
        moveBy(bonus_txt(), 0, h);
        moveBy(info_txt_1(), 0, h);
        extra -= h;
    }
    std::string bonus = filled(item["power"]) ? XRViewData::textForm(item["power"])
                        : filled(item["power_txt"]) ? XRViewData::textForm(item["power_txt"])
                                                     : std::string();
    // The bonus box is empty, so the description alone moves up, on top of any shift made for the
    // missing stats.
    if (bonus.empty()) {
        const float h = boxHeight(bonus_txt());
        moveBy(info_txt_1(), 0, h);
        extra -= h;
    }
    // Line breaks are taken out so that the bonus runs on as one text.
    bonus.erase(std::remove_if(bonus.begin(), bonus.end(), [](char c) { return c == '\n' || c == '\r'; }), bonus.end());
    setText(bonus_txt(), bonus);

    const std::string description = filled(item["description"]) ? XRViewData::textForm(item["description"])
                                    : filled(item["info"])       ? XRViewData::textForm(item["info"])
                                                                 : std::string();
    // Only a label can report the room its text needs; for another node the result is just the
    // shift of the boxes.
    if (auto label = labelOf(info_txt_1())) {
        label->setVerticalAlignment(0);
        return extra + label->sizeToString(KTText(description));
    }
    setText(info_txt_1(), description);
    return extra;
}

// ---- contents ----------------------------------------------------------------------------------

void XRAssetPopupContents::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    const Value item = dictionary["items"].at(static_cast<size_t>(std::max<int64_t>(0, number(dictionary["index"]))));
    // A loader that is no KTLayerBase leaves the picture out, while the texts are still filled.
    if (auto layer = std::dynamic_pointer_cast<KTLayerBase>(loader))
        layer->loadImageToHolderWithFilenamePreserveAspectRatio(
            icon_holder().get(), has(item, "image_filename") ? item["image_filename"] : item["image"], true);
    setText(title_txt(), XRViewData::upperCase(item["name"].stringValue()));
    setTextColor(title_txt(), XRDefines::getColorForRarityString(item["rarity"].stringValue()));
    auto holder = info_scroll_holder();
    auto info = holder ? holder->info() : nullptr;
    if (!info) return;
    const float extra = info->populateWithDictionaryAndLoaderHeight(dictionary, loader);
    // Zero or a negative value means the description fits, and the pane is left as it is.
    // Otherwise automatic sizing is turned off and the height is forced to the measured height
    // plus the extra and 20 more: 300 with an extra of 40 becomes 360. The width stays as
    // measured.
    if (extra > 0) {
        holder->setScrollAutoSize(false);
        const CGBBox box = kt::getBounds(holder.get());
        const sg::Rect r = box.rect();
        KTScrollPane::forceScrollContentSize(*holder, sg::Size(r.size.width, extra + r.size.height + 20), false);
    }
}

// ---- popup -------------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRAssetPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

// Looked up by path on each call, and null when the clip is missing or of another type, so callers
// check it.
std::shared_ptr<XRAssetPopupContents> XRAssetPopup::popup() const {
    return std::dynamic_pointer_cast<XRAssetPopupContents>(nodeAt(mV(), "centered_contents|popup"));
}

void XRAssetPopup::configureWithDictionary(const Value& dictionary) {
    auto contents = popup();
    auto centered = centeredContents();
    if (!contents || !centered) return;
    auto info = contents->info_scroll_holder() ? contents->info_scroll_holder()->info() : nullptr;
    // The untouched layout has to be recorded before the first fill below, since filling moves
    // these boxes and may resize the description. resetState goes back to these values.
    if (info) {
        if (auto description = info->info_txt_1()) {
            descriptionOrigin_ = description->position();
            if (auto label = labelOf(description)) descriptionSize_ = label->dimensions();
        }
        if (auto bonus = info->bonus_txt()) bonusLabelOrigin_ = bonus->position();
    }
    currentIndex_ = number(dictionary["index"]);
    itemArray_ = dictionary["items"];
    auto self = sharedSelfAs<Object>();
    listen(contents->close_btn(), self, "clickClose:params:");
    // With fewer than two items there is nowhere to page to: the arrows are removed and no swipe
    // is listened for.
    if (itemArray_.count() < 2) {
        for (const char* arrow : {"scroll_left_btn", "scroll_right_btn"})
            if (centered->findChildByName(arrow)) centered->removeChildByName(arrow);
    } else {
        listen(centered->getChildByName("scroll_left_btn"), self, "clickArrow:params:",
               Value::dictionary({{"direction", "left"}}));
        listen(centered->getChildByName("scroll_right_btn"), self, "clickArrow:params:",
               Value::dictionary({{"direction", "right"}}));
        if (auto swipe = std::dynamic_pointer_cast<KTSwipeClip>(contents->icon_holder())) {
            // Directions are crossed on purpose: a swipe to the left pulls in the item on the
            // right, as the right arrow does.
            swipe->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Left, self, "clickArrow:params:",
                                                               Value::dictionary({{"direction", "right"}}));
            swipe->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Right, self, "clickArrow:params:",
                                                               Value::dictionary({{"direction", "left"}}));
        }
    }
    contents->populateWithDictionaryAndLoader(dictionary, self);
}

void XRAssetPopup::clickCloseParams(const Value&, const Value&) {
    auto d = baseDelegate();
    // Without a delegate nobody could close the popup, so the sound is left out as well.
    if (!d) return;
    d->baseLayerPlaySound(this, "cancel_and_back_button_press");
    d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

void XRAssetPopup::clickArrowParams(const Value&, const Value& params) {
    auto centered = centeredContents();
    // Clicks during a running animation are dropped; otherwise a second callback could be added
    // before the first has fired.
    if (!centered || centered->playing()) return;
    sound(this, "map_job_nav_left_right");
    const bool left = params["direction"].stringValue() == "left";
    // The callback goes in before the clip starts, so it is in place when the checkpoint frame is
    // reached. The target is passed as a weak reference.
    centered->addCallbackToFrameWithTargetSelectorAndParams(Value(left ? "checkpoint_left" : "checkpoint_right"),
                                                            weakSelf(), kHalfway, params);
    centered->gotoAndPlay(Value(left ? "scroll_left" : "scroll_right"));
}

void XRAssetPopup::scrollHalfwayParams(const Value&, const Value& params) {
    auto centered = centeredContents();
    const bool left = params["direction"].stringValue() == "left";
    // Taken off again because the next click in this direction adds a new one; left in place, one
    // page turn would step several items.
    if (centered)
        centered->removeCallbackFromFrameWithTargetAndSelector(Value(left ? "checkpoint_left" : "checkpoint_right"), this,
                                                               kHalfway);
    // Cast to signed before the subtraction, so the arithmetic cannot wrap around. With three
    // items, left from 0 leads to 2 and right from 2 leads to 0.
    const int64_t last = static_cast<int64_t>(itemArray_.count()) - 1;
    int64_t index = currentIndex_;
    if (left) index = index <= 0 ? last : index - 1;
    else index = index + 1 > last ? 0 : index + 1;
    // Must come before the fill, whose shifts start from wherever the boxes stand.
    resetState();
    currentIndex_ = index;
    if (auto contents = popup())
        contents->populateWithDictionaryAndLoader(Value::dictionary({{"index", currentIndex_}, {"items", itemArray_}}),
                                                  sharedSelfAs<Object>());
    if (centered) centered->play();
}

// Undoes what a fill did: removes the old picture so that the next one does not stack on it, puts
// the description and the bonus back to the recorded places, and scrolls back to the origin.
// Without it the boxes would drift further up with each item that lacks stats or a bonus.
void XRAssetPopup::resetState() {
    auto contents = popup();
    if (!contents) return;
    if (auto icon = contents->icon_holder()) icon->removeAllChildren();
    auto holder = contents->info_scroll_holder();
    auto info = holder ? holder->info() : nullptr;
    if (info) {
        if (auto description = info->info_txt_1()) {
            description->setPosition(descriptionOrigin_);
            if (auto label = labelOf(description)) label->setDimensions(descriptionSize_);
        }
        if (auto bonus = info->bonus_txt()) bonus->setPosition(bonusLabelOrigin_);
    }
    if (holder) KTScrollPane::scrollToOrigin(*holder);
}
