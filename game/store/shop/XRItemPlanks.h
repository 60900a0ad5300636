#pragma once
// The small clips of the item screens: the construction countdown bars (the
// full one of the detail screens and the small one of the planks), the
// item plank of the shop, properties and tech lab lists, and the text
// holder whose second label reads "BONUS".
//
//   bars:  info_txt, time_txt, progress_bar|prog_mask (scaled in x from 0 to 1)
//   plank: contents (name_txt, title_txt, info_txt, info_txt2, power_txt,
//          icon_holder, arrow_btn, locked|txt, building_progress)

#include <memory>
#include <string>

#include "framework/ui/text/KTTextHolder.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRTextHolders.h"
#include "platform/foundation/Properties.h"

// A bar whose "prog_mask" is scaled in x.
class XRProgressBarMaskHolder : public KTCustomType {
    XR_OBJECT(XRProgressBarMaskHolder, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, prog_mask)
    void setFraction(float fraction);
};

class XRBuildingProgress : public KTCustomType {
    XR_OBJECT(XRBuildingProgress, KTCustomType)
public:
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(sg::NodePtr, time_txt)
    XR_PROPERTY(std::shared_ptr<XRProgressBarMaskHolder>, progress_bar)

    // A progress record: its caption, the time left and the share done.
    virtual void populateWithDictionary(const Value& progress);
    // One countdown tick; the time text is written only when it changes.
    void updateWithTimeAndMaxTime(double remaining, double duration);
    // The bar's fill (0 without a bar).
    float fraction() const;
    // How often the time text was written, for the benchmarks and tests.
    int timeWrites() const { return timeWrites_; }

protected:
    void setTime(double remaining);
    void setFraction(float fraction);

private:
    int timeWrites_ = 0;
};

// The planks' bar: also takes a plain dictionary with its own start time.
class XRBuildingProgressSmall : public XRBuildingProgress {
    XR_OBJECT(XRBuildingProgressSmall, XRBuildingProgress)
public:
    void populateWithDictionary(const Value& progress) override;
};

class XRBonusTextHolder : public KTTextHolder {
    XR_OBJECT(XRBonusTextHolder, KTTextHolder)
public:
    bool initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library) override;
};

// The plank's body: an item plank with its labels, picture, arrow, lock
// and construction bar.
class XRPurchaseItemPlankContents : public XRItemPlank {
    XR_OBJECT(XRPurchaseItemPlankContents, XRItemPlank)
public:
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(sg::NodePtr, info_txt2)
    XR_PROPERTY(sg::NodePtr, power_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, arrow_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, locked)
    XR_PROPERTY(std::shared_ptr<XRBuildingProgress>, building_progress)
};

class XRPurchaseItemPlank : public KTCustomType {
    XR_OBJECT(XRPurchaseItemPlank, KTCustomType)
public:
    static constexpr sg::Color3B kPowerColor{73, 155, 245};
    static constexpr sg::Color3B kCanCreateColor{1, 255, 2};

    XR_PROPERTY(std::shared_ptr<XRPurchaseItemPlankContents>, contents)

    void populateWithDictionaryAndLoader(const Value& record, const ObjectPtr& loader) override;
    void updateWithDictionaryAndLoader(const Value& record, const ObjectPtr& loader);
    void completeShopBuilding();
    void completePropertyBuilding();
    void completeTechItemBuilding() { completeShopBuilding(); }
};
