#pragma once
// The settings popup: music and sound effects on and off with their volumes,
// the graphics options and the server's alert options, one plank per setting
// in a scroll pane. Every change acts on the device at once; the whole set of
// values goes back to the server when the popup closes.
//
//   popup_settings: background, centered_contents|popup (close_btn, holder, title)
//   plank_title: txt; plank_toggle: txt, on_off_toggle_effects, divider;
//   plank_volume: txt, volume_slider, divider

#include <map>
#include <string>
#include <vector>

#include "game/shell/XRBases.h"
#include "game/shell/XRWidgets.h"

class XRSettingsPopupInterface : public KTCustomType {
    XR_OBJECT(XRSettingsPopupInterface, KTCustomType)
};
class XRSettingsPopupInterfaceContents : public KTCustomType {
    XR_OBJECT(XRSettingsPopupInterfaceContents, KTCustomType)
};
class XRSettingsPopupContents : public KTCustomType {
    XR_OBJECT(XRSettingsPopupContents, KTCustomType)
};

// A row: its text, and a value the popup sends back. The row hands its
// control's changes to its delegate (the popup) with itself as the control.
class XRSettingsPlank : public XRDelegatedClip, public XRControlDelegate {
    XR_OBJECT(XRSettingsPlank, XRDelegatedClip)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    // Abstract: a title row has no value.
    virtual Value plankValue() const;
    XRControlDelegate* controlDelegate() const { return dynamic_cast<XRControlDelegate*>(movieClipDelegate().get()); }
    void controlValueChangedDidFinish(const ObjectPtr& control, const Value& value, bool finished) override;
};

class XRSettingsTitlePlank : public XRSettingsPlank {
    XR_OBJECT(XRSettingsTitlePlank, XRSettingsPlank)
};

class XRSettingsTogglePlank : public XRSettingsPlank {
    XR_OBJECT(XRSettingsTogglePlank, XRSettingsPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    Value plankValue() const override;
    std::shared_ptr<XRToggle> toggle() const;
};

class XRSettingsVolumePlank : public XRSettingsPlank {
    XR_OBJECT(XRSettingsVolumePlank, XRSettingsPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    Value plankValue() const override;
    std::shared_ptr<XRSliderControl> slider() const;
};

class XRSettingsPopup : public XRPopupBase, public XRControlDelegate {
    XR_OBJECT(XRSettingsPopup, XRPopupBase)
public:
    static constexpr double kScrollSeconds = 1.0;
    static constexpr float kScrollElasticPeriod = 2.0f;

    std::string libraryName() const override { return "pop_ups/settings.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_settings", d); }
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    // The popup speaks only to its shell.
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void configureWithDictionary(const Value& dictionary) override;
    // Builds the rows of "sections" into the holder; the y below the last row (0 or less).
    float configurePlanksWithData(const Value& dictionary);
    void pressClose(const Value& clip = Value());
    void saveSettings();
    // The setter's name for a setting id; empty when the id has no local effect.
    static std::string selectorForSettingsKey(const std::string& settingId);

    void setMusicVolumeToValue(const Value& value);
    void setSoundEffectsVolumeToValue(const Value& value);
    void setMusicToState(const Value& value);
    void setSoundEffectsToState(const Value& value);
    void setParticlesToState(const Value& value);
    void setBackgroundReticleToState(const Value& value);
    void setAdvancedShadersToState(const Value& value);
    void setExpandProfileToState(const Value& value);
    void setShowGoreToState(const Value& value);
    void setNewEmpireBattleToState(const Value& value);

    void controlValueChangedDidFinish(const ObjectPtr& control, const Value& value, bool finished) override;

    std::shared_ptr<KTMovieClip> userInterface() const { return mV(); }
    std::shared_ptr<KTMovieClip> holder() const;
    const std::vector<std::shared_ptr<XRSettingsPlank>>& planks() const { return planks_; }
    // The row dictionary a row was built from.
    Value plankParams(const XRSettingsPlank* plank) const;

private:
    std::vector<std::shared_ptr<XRSettingsPlank>> planks_;
    std::map<const XRSettingsPlank*, Value> plankParams_;
};
