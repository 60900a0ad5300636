#pragma once
// The help popup (topics the server sends) and the FAQ and support popup
// (a built-in question list in three tabs, then a pane that links to the
// forum and writes a support mail): rows whose title expands to show the
// answer under it, pushing the rows below down; one row open at a time.
//
//   popup_help / popup_support: background, centered_contents|popup (close_btn, holder, title)
//   plank_help: plank (bg, holder, name_txt, divider)
//   expanded_info: bg, info_txt_wrapper|info_txt, divider
//   support_contents: purchasing_off, game_off, technical_off and their "_on" states, each with "txt"
//   contact_wrapper: info_txt_wrapper|info_txt, contact_btn|txt

#include <vector>

#include "game/shell/XRBases.h"

class XRSettingsHelpPopupInterface : public KTCustomType {
    XR_OBJECT(XRSettingsHelpPopupInterface, KTCustomType)
};
class XRSettingsHelpPopupInterfaceContents : public KTCustomType {
    XR_OBJECT(XRSettingsHelpPopupInterfaceContents, KTCustomType)
};
class XRSettingsHelpPopupContents : public KTCustomType {
    XR_OBJECT(XRSettingsHelpPopupContents, KTCustomType)
};
class XRSettingsHelpPopupExpandedField : public KTCustomType {
    XR_OBJECT(XRSettingsHelpPopupExpandedField, KTCustomType)
};

class XRSettingsHelpPlank : public KTCustomType {
    XR_OBJECT(XRSettingsHelpPlank, KTCustomType)
public:
    // The answer's padding below its text, and the two children's offsets in the field.
    static constexpr float kPadding = 16;
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    // Adds the answer field under the title; its height.
    float expandWithLoaderText(KTLayerBase& loader, const std::string& text);
    // Removes the answer field; its height.
    float collapseWithLoader(KTLayerBase& loader);

private:
    float measure(const sg::NodePtr& label, const std::string& text) const;
};

// What the help and FAQ popups share: the rows, their expansion and the pane's size.
class XRSettingsHelpPopup : public XRPopupBase {
    XR_OBJECT(XRSettingsHelpPopup, XRPopupBase)
public:
    static constexpr float kRowSpacing = 35;
    static constexpr float kBottomMargin = 20;

    std::string libraryName() const override { return "pop_ups/settings.xml"; }
    bool initWithDictionary(const Value& d) override;
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { delegate_ = std::move(delegate); }
    void configureWithDictionary(const Value& dictionary) override;

    void actionClose();
    void selectedItemEventWithParams(const Value& clip, const Value& params);
    void selectedItemWithParams(const Value& clip, const Value& params);
    void expandablePlankAtIndexWithParamsShouldExpand(int index, const Value& params, bool expand);
    void updateHeight(bool gotoOrigin);

    std::shared_ptr<KTLayerBaseDelegate> settingsHelpPopupDelegate() const;
    std::shared_ptr<KTMovieClip> userInterface() const { return mV(); }
    std::shared_ptr<KTMovieClip> holder() const;
    int expandedIndex() const { return expandedIndex_; }
    float expandedYDelta() const { return expandedYDelta_; }
    float baseHeight() const { return baseHeight_; }
    const std::vector<std::shared_ptr<KTMovieClip>>& plankArray() const { return plankArray_; }
    const Value& topicMap() const { return topicMap_; }

protected:
    virtual std::string rootSymbol() const { return "popup_help"; }
    // The FAQ colours titles and moves its support pane with the rows.
    virtual void afterToggle(int /*index*/, bool /*expanded*/, float /*delta*/) {}
    std::shared_ptr<KTMovieClip> plankAt(int index) const;

    std::weak_ptr<Object> delegate_;
    int expandedIndex_ = -1;
    std::vector<std::shared_ptr<KTMovieClip>> plankArray_;
    Value topicMap_ = Value::dictionary();
    float expandedYDelta_ = 0;
    float baseHeight_ = 0;
};

class XRSettingsFAQPopup : public XRSettingsHelpPopup {
    XR_OBJECT(XRSettingsFAQPopup, XRSettingsHelpPopup)
public:
    static constexpr sg::Color3B kOpenTitle{170, 227, 254};
    static constexpr sg::Color3B kClosedTitle{91, 115, 135};

    void configureWithDictionary(const Value& dictionary) override;
    void configureCategoryButtonsWithDictionaryAtYOffset(const Value& dictionary, float& y);
    void addPlanksInDictionaryAtYPosWithPlanks(const Value& dictionary, float& y, const std::string& category);
    void attachContactSupportPaneWithDictionaryAtYOffset(const Value& dictionary, float& y);
    void removePlanks();
    void selectTab(const std::string& tab);
    void updatePlanksForCategory(const std::string& category);
    void actionPurchasingSelect();
    void actionGameplaySelect();
    void actionTechnicalSelect();
    void onForumTextClick();
    void createSupportEmailWithParams(const Value& clip, const Value& params);

    // The built-in entries of a category ("Purchasing", "Gameplay", "Technical"):
    // {"title", "content"} each, localised.
    static Value entriesForCategory(const std::string& category);

protected:
    std::string rootSymbol() const override { return "popup_support"; }
    void afterToggle(int index, bool expanded, float delta) override;

private:
    Value data_;
};
