/*
 * Fills two popups and answers their taps. The activity popup keeps the whole reply and the name
 * of the segment on show; configuring, a segment tap and a filter reply all end in
 * showInfoAndHighlightForSelectedSegment, which hands the chosen part to the contents clip to
 * rebuild its rows. A filter choice goes out as a user action and its reply comes back through
 * dataMap, so the rows do not change at the moment of choosing. The trophy popup is filled when it
 * is configured and lays its clips out in a grid. Both popups pass themselves as the loader that
 * makes the clips.
 */
#include "game/alliance/manage/XREmpireActivityPopups.h"

#include <cmath>
#include <cstdio>

#include "framework/display/input/KTScrollPane.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// The strings are the names that bindClick and dataMap use below to reach a method, so a renamed
// selector has to change in both places.
XR_HANDLERS(XREmpireActivityPopup, XR_HANDLER("identifier:filterChanged:", identifierFilterChanged),
            XR_HANDLER("closeSelected", closeSelected),
            XR_HANDLER("segmentButtonSelected:withParams:", segmentButtonSelectedWithParams),
            XR_HANDLER("filterSelected", filterSelected),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData));
XR_HANDLERS(XREmpireTrophyPopup, XR_HANDLER("pressClose:withParams:", pressCloseWithParams));

using namespace empiremanage;
using XRViewData::localized;

namespace {

// Each name serves as the key of its part in the data, as the start of its button's clip name and
// as the click parameter. The order must match the labels array in configureWithDictionary, which
// is read by the same index.
constexpr const char* kSegments[] = {"donations", "wars", "bosses"};

// The index goes in as an int, so the format needs exactly one %d: "plank_%d" with 3 gives
// "plank_3".
std::string numbered(const char* format, size_t i) {
    char name[48];
    std::snprintf(name, sizeof name, format, static_cast<int>(i));
    return name;
}

// A scroll clip sized by its owner: rubber banding, no automatic size.
void prepareScroll(const std::shared_ptr<KTMovieClip>& holder) {
    holder->setScrollAutoSize(false);
    holder->setScrollRubberBanding(true);
}

}  // namespace

// ---- activity ----------------------------------------------------------------------------------

void XREmpireActivityPlank::populateWithDictionaryAndLoader(const Value& row, const ObjectPtr&) {
    setTextAt(sharedSelfAs<KTMovieClip>(), "number_txt", XRViewData::textForm(row["rank"]));
    setTextAt(sharedSelfAs<KTMovieClip>(), "names_txt", XRViewData::textForm(row["player"]));
    setTextAt(sharedSelfAs<KTMovieClip>(), "points_txt", XRViewData::textForm(row["value"]));
}

void XREmpireActivityPopupContents::populateWithDictionaryAndLoader(const Value& segment, const ObjectPtr& loader) {
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("holder"));
    const Value rows = segment["list"];
    const size_t n = rows.count();
    setTextAt(sharedSelfAs<KTMovieClip>(), "value_title", XRViewData::textForm(segment["denomination"]));
    if (!holder) return;
    prepareScroll(holder);
    // One row height is added to what the rows take: 4 rows give 4 * 20 + 20 = 100, and an empty
    // list still gives 20.
    KTScrollPane::forceScrollContentSize(*holder, {kWidth, kRowHeight * static_cast<float>(n) + kRowHeight}, true);
    // This runs again for each segment or filter change, so the old planks go first; otherwise the
    // new ones would pile up on them.
    holder->removeAllChildren();
    auto popup = std::dynamic_pointer_cast<KTLayerBase>(loader);
    if (!popup) return;
    for (size_t i = 0; i < n; ++i) {
        auto asset = std::dynamic_pointer_cast<KTMovieClip>(popup->getAssetForLinkName("plank_activity"));
        // The same symbol serves every row, so a failed lookup ends the loop instead of skipping
        // one row.
        if (!asset) break;
        fillPlank(asset, rows.at(i), loader);
        // Rows run downwards with negative y: row 0 stands at 0, row 3 at -60.
        asset->setPosition({0, -kRowHeight * static_cast<float>(i)});
        holder->addChildWithName(asset, numbered("plank_%d", i));
    }
}

void XREmpireActivityPopupContents::setFilterText(const std::string& text) {
    setTextAt(sharedSelfAs<KTMovieClip>(), "sort_btn|info_txt_wrapper|txt", text);
}

// Routes the reply to the filter action into identifierFilterChanged. The map is built on first
// use and shared by all instances.
const Value& XREmpireActivityPopup::dataMap() const {
    static const Value map = Value::dictionary({{"empire_activity_filter_action", "identifier:filterChanged:"}});
    return map;
}

// Runs on configuring and on each filter reply, so that the text on the sort button and the list
// offered by filterSelected come from the same data.
void XREmpireActivityPopup::useFilter(const Value& data) {
    filter_ = XRSelectionList::selectionListWithData(data["filter"]);
    if (auto body = activityContents()) body->setFilterText(filter_->textForSelectedOption());
}

void XREmpireActivityPopup::configureWithDictionary(const Value& dictionary) {
    XREmpireManagePopupBase::configureWithDictionary(dictionary);
    data_ = dictionary;
    auto popup = contents();
    setTextAt(popup, "info_txt", localized("empire_activity_caps", "EMPIRE ACTIVITY"));
    const std::string labels[] = {localized("empire_donations_caps", "DONATIONS"),
                                  localized("empire_alliance_wars_caps", "ALLIANCE WARS"), localized("boss_title", "BOSSES")};
    auto self = sharedSelfAs<Object>();
    // Both twins of a button get the label, since either can be the visible one, but only the
    // plain twin is bound here: the selected segment's button needs no click.
    for (size_t i = 0; i < 3; ++i) {
        const std::string button = std::string(kSegments[i]) + "_btn";
        setTextAt(popup, button + "|btn|txt", labels[i]);
        setTextAt(popup, button + "_on|btn|txt", labels[i]);
        bindClick(popup, button, self, "segmentButtonSelected:withParams:", Value::dictionary({{"segment", kSegments[i]}}));
    }
    bindClick(popup, "close_btn", self, "closeSelected");
    bindClick(popup, "sort_btn", self, "filterSelected");
    useFilter(dictionary);
    // The display call below looks this name up in data_, so both must be set before it runs.
    selectedSegment_ = dictionary["defaultSegment"].stringValue();
    showInfoAndHighlightForSelectedSegment();
}

void XREmpireActivityPopup::showInfoAndHighlightForSelectedSegment() {
    auto popup = contents();
    bool known = false;
    for (const char* segment : kSegments) known = known || selectedSegment_ == segment;
    // A name outside kSegments leaves the buttons as they are; running the loop for it would show
    // all three as unselected.
    if (known)
        for (const char* segment : kSegments) {
            // With "wars" selected, wars_btn is hidden and wars_btn_on shown, and the other two
            // pairs are set the other way round.
            const bool on = selectedSegment_ == segment;
            setVisibleAt(popup, std::string(segment) + "_btn", !on);
            setVisibleAt(popup, std::string(segment) + "_btn_on", on);
        }
    const Value segment = data_[selectedSegment_];
    // Data without this segment leaves the rows and the title untouched.
    if (segment.isNil()) return;
    if (auto body = activityContents()) body->populateWithDictionaryAndLoader(segment, sharedSelfAs<Object>());
}

void XREmpireActivityPopup::segmentButtonSelectedWithParams(const Value&, const Value& params) {
    playClick();
    selectedSegment_ = params["segment"].stringValue();
    showInfoAndHighlightForSelectedSegment();
}

// Offers the option texts, not their keys; the choice comes back as text to
// selectionListDoneWithOptionsUserData.
void XREmpireActivityPopup::filterSelected() {
    playClick();
    if (!filter_) return;
    Value options = Value::array();
    for (const auto& text : filter_->options()) options.append(Value(text));
    if (auto d = baseDelegate())
        d->baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
            this, options, Value(localized("empire_select_time_frame", "Select Time Frame")),
            Value(filter_->textForSelectedOption()), sharedSelfAs<Object>(), Value());
}

// The choice is the localised text from the list, so cancel is recognised by its label, and
// another text is turned back into the filter's key before it is submitted.
void XREmpireActivityPopup::selectionListDoneWithOptionsUserData(const Value&, const Value& option, const Value&) {
    if (option.isNil() || option.stringValue() == localized("comm_cancel", "Cancel") || !filter_) return;
    if (auto f = factory())
        f->submitUserActionWithParams(Value("empire_activity_filter_action"),
                                      Value::dictionary({{"selection", Value(filter_->keyForText(option.stringValue()))}}));
}

void XREmpireActivityPopup::selectionListClosePopup(const Value& list) {
    playSound("cancel_and_back_button_press");
    // The base delegate opened the list, so the list is handed back there; the popup itself stays
    // open.
    if (auto d = baseDelegate()) d->baseLayerSelectionListDone(this, list.asObject());
}

void XREmpireActivityPopup::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) { playClick(); }

// The reply replaces the whole data set but selectedSegment_ is kept, so the player stays on the
// same segment under the new time frame.
void XREmpireActivityPopup::identifierFilterChanged(const Value&, const Value& data) {
    data_ = data;
    useFilter(data);
    showInfoAndHighlightForSelectedSegment();
}

void XREmpireActivityPopup::closeSelected() {
    playSound("UI_window_slides_down");
    closeWithCloseLabel();
}

// ---- trophies ----------------------------------------------------------------------------------

void XREmpireTrophyHolder::populateWithDictionaryAndLoader(const Value& trophy, const ObjectPtr& loader) {
    auto icon = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("icon_holder"));
    if (auto popup = std::dynamic_pointer_cast<KTLayerBase>(loader); popup && icon)
        popup->loadImageToHolderWithFilename(icon.get(), trophy["image"]);
    const Value rank = trophy["rank"];
    const Value year = trophy["year"];
    // Visibility is set both ways, so a clip filled again with a value shows a field that was
    // hidden before.
    setVisibleAt(sharedSelfAs<KTMovieClip>(), "rank_txt", !rank.isNil());
    setVisibleAt(sharedSelfAs<KTMovieClip>(), "info_txt", !year.isNil());
    if (!rank.isNil()) setTextAt(sharedSelfAs<KTMovieClip>(), "rank_txt", XRViewData::textForm(rank));
    if (!year.isNil()) setTextAt(sharedSelfAs<KTMovieClip>(), "info_txt", XRViewData::textForm(year));
}

void XREmpireTrophyPopupContents::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("holder"));
    if (!holder) return;
    prepareScroll(holder);
    const Value trophies = dictionary["trophies"];
    // Anything but an array counts as no trophies, which gives a content height of 0 below.
    const size_t n = trophies.isArray() ? trophies.count() : 0;
    auto popup = std::dynamic_pointer_cast<KTLayerBase>(loader);
    for (size_t i = 0; popup && i < n; ++i) {
        const Value trophy = trophies.at(i);
        // The linkage is a format string that "large" completes to the symbol name.
        const std::string linkage = formatValues(trophy["linkage"].stringValue(), {Value("large")});
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(popup->getAssetForLinkName(linkage));
        // Each trophy names its own symbol, so a missing one is skipped alone; its cell stays
        // empty because positions come from i.
        if (!clip) continue;
        clip->populateWithDictionaryAndLoader(trophy, loader);
        // Three columns 91 apart: i = 4 is column 1 of row 1, so x = 91 + 20 = 111 and y = -13 -
        // 91 = -104. i / 3 divides whole numbers before the cast, which keeps a row level.
        clip->setPosition({kStep * static_cast<float>(i % 3) + 20, -13 - kStep * static_cast<float>(i / 3)});
        holder->addChildWithName(clip, numbered("trophy_%d", i));
    }
    // n becomes a float before the division so that ceil counts a part-filled row: 7 trophies give
    // 3 rows and 3 * 91 + 26 = 299.
    const float height = n == 0 ? 0 : kStep * std::ceil(static_cast<float>(n) / 3) + 26;
    KTScrollPane::forceScrollContentSize(*holder, {holder->scrollRect().size.width, height}, true);
}

void XREmpireTrophyPopup::configureWithDictionary(const Value& dictionary) {
    XREmpireManagePopupBase::configureWithDictionary(dictionary);
    auto popup = contents();
    if (popup) popup->populateWithDictionaryAndLoader(dictionary, sharedSelfAs<Object>());
    bindClick(popup, "close_btn", sharedSelfAs<Object>(), "pressClose:withParams:");
    setTextAt(popup, "info_txt", localized("empire_trophy_popup_title_caps", "TROPHIES"));
}

void XREmpireTrophyPopup::pressCloseWithParams(const Value&, const Value&) {
    playClick();
    closeWithCloseLabel();
}
