#pragma once
// One alliance-war building described: the info panels (name and level,
// value, hit points or shield, defender slots, the packs of an own hospital
// or armor building, and its picture) and the building clips the pictures
// and the battlefield show (the shield; the nuke silo's rocket, which
// launches when a nuke countdown ends).

#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "platform/foundation/NotificationCenter.h"

class XREveBuildingInfo : public KTCustomType {
    XR_OBJECT(XREveBuildingInfo, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, image_holder)
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, info_btn)
    XR_PROPERTY(sg::NodePtr, special_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, help_text_popup)

    void populateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader) override;
    virtual void populateHospitalData(const Value& data);
    virtual void populateBunkerData(const Value& data);

    // The building a panel describes: the data's "building", else the data.
    static Value buildingOf(const Value& data);
    // The picture's library and symbol for the data.
    static std::pair<std::string, std::string> pictureOf(const Value& data);

protected:
    void writePackLine(const Value& data, bool health);
};

class XREveBuildingInfoLarge : public XREveBuildingInfo {
    XR_OBJECT(XREveBuildingInfoLarge, XREveBuildingInfo)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, active_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, disabled_btn)

    void populateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader) override;
    void populateHospitalData(const Value& data) override;
    void populateBunkerData(const Value& data) override;
    void pressHealthPackWithParams(const Value& clip, const Value& params);
    void pressArmorPackWithParams(const Value& clip, const Value& params);
    void pressActivateNukeWithParams(const Value& clip, const Value& params);

private:
    void packButton(const Value& data, bool health);
};

class XREmpireBattleBuilding : public KTCustomType {
    XR_OBJECT(XREmpireBattleBuilding, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& building, const ObjectPtr& loader) override;
};

class XREmpireBattleBuildingNukeInner : public KTCustomType {
    XR_OBJECT(XREmpireBattleBuildingNukeInner, KTCustomType)
public:
    static constexpr double kHideAfter = 1.0;
    void populateWithDictionaryAndLoader(const Value& building, const ObjectPtr& loader) override;
    void readyRocket();
    void launchRocket();
    void hideRocket();
};

class XREmpireBattleBuildingNuke : public XREmpireBattleBuilding {
    XR_OBJECT(XREmpireBattleBuildingNuke, XREmpireBattleBuilding)
public:
    ~XREmpireBattleBuildingNuke() override;
    void populateWithDictionaryAndLoader(const Value& building, const ObjectPtr& loader) override;
    void readyRocket();
    void launchRocket();

private:
    // One launch observation at a time: a populate replaces it.
    ObserverId launchObserver_ = 0;
};
