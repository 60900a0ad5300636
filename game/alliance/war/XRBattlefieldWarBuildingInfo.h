#pragma once
// The tapped building at the top of the older tower screen: the panel with
// its header (picture, name, level, power, value, hit points or shield,
// defender slots) and the sub-header with the building's one action button
// (attack, health or armor packs, or a nuke's initiate, arm and launch),
// and the two list headers of defenders and attackers.

#include <memory>

#include "framework/display/clip/KTCustomType.h"

class XRBattlefieldWarBuildingSubheader : public KTCustomType {
    XR_OBJECT(XRBattlefieldWarBuildingSubheader, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bar)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bar_shield)
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, attack_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, attack_grey)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, locked)

    void populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) override;
    // The general sub-header shows no pack count.
    virtual void setHealthPacks(const Value&) {}
    // The two action texts: the button's and its grey twin's.
    void setButtonTexts(const std::string& active, const std::string& grey);
    // Segment i (0 to 5) of a bar shows exactly when fill > i / 6.
    static void fillBar(const std::shared_ptr<KTMovieClip>& bar, double fill);

protected:
    void populateBase(const Value& tower, const ObjectPtr& loader) { KTCustomType::populateWithDictionaryAndLoader(tower, loader); }
    // The pack sub-headers: one pack kind with its texts.
    void populatePacks(const Value& tower, const ObjectPtr& loader, const char* info, const char* use, const char* useText,
                       const char* none, const char* noneText, const char* status, const char* statusText);
};

class XRBattlefieldWarHospitalSubheader : public XRBattlefieldWarBuildingSubheader {
    XR_OBJECT(XRBattlefieldWarHospitalSubheader, XRBattlefieldWarBuildingSubheader)
public:
    XR_PROPERTY(sg::NodePtr, status_txt)
    XR_PROPERTY(sg::NodePtr, total_txt)
    void populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) override;
    void setHealthPacks(const Value& count) override;
};

class XRBattlefieldWarBunkerSubheader : public XRBattlefieldWarHospitalSubheader {
    XR_OBJECT(XRBattlefieldWarBunkerSubheader, XRBattlefieldWarHospitalSubheader)
public:
    void populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) override;
};

class XRBattlefieldWarNuclearSubheader : public XRBattlefieldWarBuildingSubheader {
    XR_OBJECT(XRBattlefieldWarNuclearSubheader, XRBattlefieldWarBuildingSubheader)
public:
    void populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) override;
    // Power still to gain before arming: "min_power" above "cur_power".
    static bool powerPending(const Value& nuke);
};

class XRBattlefieldWarBuildingHeader : public KTCustomType {
    XR_OBJECT(XRBattlefieldWarBuildingHeader, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder_building)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, subheader)
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(sg::NodePtr, points)
    XR_PROPERTY(sg::NodePtr, power_txt)
    XR_PROPERTY(sg::NodePtr, name_txt_wrapper)
    XR_PROPERTY(sg::NodePtr, level_txt_wrapper)

    void populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) override;
    std::shared_ptr<XRBattlefieldWarBuildingSubheader> getSubheader() const;
    // The sub-header symbol for a building: own hospital, nuke and armor
    // building have their own, every other building the general one.
    static const char* subheaderSymbol(const Value& tower);

private:
    void showPicture(const Value& tower, bool ended);
};

class XRBattlefieldWarBuildingInfo : public KTCustomType {
    XR_OBJECT(XRBattlefieldWarBuildingInfo, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bg)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(std::shared_ptr<XRBattlefieldWarBuildingHeader>, header)
    void populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) override;
};

class XRBattlefieldWarBuildingSection : public KTCustomType {
    XR_OBJECT(XRBattlefieldWarBuildingSection, KTCustomType)
public:
    XR_PROPERTY(sg::NodePtr, title)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    void populateWithDictionaryAndLoader(const Value& section, const ObjectPtr& loader) override;
};
