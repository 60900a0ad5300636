/*
 * Declares two popups, each paired with the class of its contents clip: the popup takes the data
 * and the taps, while the contents class lays out the rows or trophies, with the popup handed in
 * as the loader that makes its clips. The activity popup keeps its data, segment and filter
 * between taps; the trophy popup adds no state of its own.
 */
#pragma once
// The alliance's activity rankings (donations, alliance wars, bosses, for
// a time frame picked from a list) and its trophy grid, both from the
// alliance menu library.
//
//   activity: centered_contents|popup (holder, close_btn, info_txt, donations_btn,
//             wars_btn, bosses_btn and their *_on twins, sort_btn, value_title)
//   trophies: centered_contents|popup (holder, close_btn, info_txt)

#include <memory>
#include <string>

#include "game/alliance/manage/XREmpireManageSupport.h"
#include "game/shell/XRCommonPopups.h"

// One ranking row. It leaves the loader unused, as the row record holds all the text it shows.
class XREmpireActivityPlank : public KTCustomType {
    XR_OBJECT(XREmpireActivityPlank, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& row, const ObjectPtr& loader) override;
};

// The scrolling list inside the activity popup. It stores no rows: each fill replaces the planks
// of the one before.
class XREmpireActivityPopupContents : public KTCustomType {
    XR_OBJECT(XREmpireActivityPopupContents, KTCustomType)
public:
    // Both the step between rows and the extra space in the content height.
    static constexpr float kRowHeight = 20.0f;
    static constexpr float kWidth = 320.0f;
    // The rows of one segment ({"list", "denomination"}); the loader makes them.
    void populateWithDictionaryAndLoader(const Value& segment, const ObjectPtr& loader) override;
    void setFilterText(const std::string& text);
};

class XREmpireActivityPopup : public XREmpireManagePopupBase {
    XR_OBJECT(XREmpireActivityPopup, XREmpireManagePopupBase)
public:
    std::string libraryName() const override { return empiremanage::kMenuLibrary; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_activity", d); }
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& dictionary) override;

    void identifierFilterChanged(const Value& identifier, const Value& data);
    void closeSelected();
    void segmentButtonSelectedWithParams(const Value& clip, const Value& params);
    void filterSelected();
    void showInfoAndHighlightForSelectedSegment();

    void selectionListDoneWithOptionsUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListClosePopup(const Value& list);
    void selectionListSelectedOptionUserData(const Value& list, const Value& option, const Value& userData);

    const std::string& selectedSegment() const { return selectedSegment_; }
    const std::shared_ptr<XRSelectionList>& filter() const { return filter_; }
    // Null when the contents clip is absent or of another class, so callers test it first.
    std::shared_ptr<XREmpireActivityPopupContents> activityContents() const {
        return std::dynamic_pointer_cast<XREmpireActivityPopupContents>(contents());
    }

private:
    // Replaces the filter and the button text only; callers set data_ themselves.
    void useFilter(const Value& data);

    // The last full reply, with the segments under their names and "filter" beside them.
    Value data_;
    std::string selectedSegment_;
    // Maps option texts to keys; null until the popup is configured.
    std::shared_ptr<XRSelectionList> filter_;
};

class XREmpireTrophyHolder : public KTCustomType {
    XR_OBJECT(XREmpireTrophyHolder, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& trophy, const ObjectPtr& loader) override;
};

class XREmpireTrophyPopupContents : public KTCustomType {
    XR_OBJECT(XREmpireTrophyPopupContents, KTCustomType)
public:
    // The distance between cells in both directions; the third column starts at 20 + 2 * 91 = 202.
    static constexpr float kStep = 91.0f;
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XREmpireTrophyPopup : public XREmpireManagePopupBase {
    XR_OBJECT(XREmpireTrophyPopup, XREmpireManagePopupBase)
public:
    std::string libraryName() const override { return empiremanage::kMenuLibrary; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_trophies", d); }
    void configureWithDictionary(const Value& dictionary) override;
    void pressCloseWithParams(const Value& clip, const Value& params);
};
