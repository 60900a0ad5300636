#pragma once
// One alliance upgrade in detail, where members give to it: the missing
// items and the cash amounts the server allows in a donation list, the
// build for those allowed once the cash is complete, the build's countdown
// and the members who gave most. Each action's reply refills the page.

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTimer.h"
#include "game/heroes/XRLieutenantPlanks.h"
#include "game/shell/XRBases.h"

// What the detail's panel reports: a donor's row was tapped.
class XREmpireUpgradeExpandedInfoPanelDelegate {
public:
    virtual ~XREmpireUpgradeExpandedInfoPanelDelegate() = default;
    virtual void expandedInfoPanelSelectContributor(KTMovieClip* panel, const Value& contributor) = 0;
};

// The level's name, state, requirements, build time and donors.
class XREmpireUpgradeExpandedInfoPanel : public XRDelegatedClip {
    XR_OBJECT(XREmpireUpgradeExpandedInfoPanel, XRDelegatedClip)
public:
    static constexpr float kRequirementTop = 3, kRequirementStep = 18, kDonorStep = 55;
    static constexpr float kWithoutDonors = 150, kDonorsBase = 210;

    void populateWithDictionaryAndLoader(const Value& upgrade, const ObjectPtr& loader) override;
    // 150 without donors, else the donors' extent + 210.
    float getHeight();
    // The build is done: "COMPLETE", and the clock and bar go.
    void complete();
    void pressContributorPlankWithParams(const Value& clip, const Value& contributor);
};

// The upgrade's picture, name, status and description above the panel.
class XREmpireUpgradeExpandedHeader : public KTCustomType {
    XR_OBJECT(XREmpireUpgradeExpandedHeader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& upgrade, const ObjectPtr& loader) override;
};

// A donor's row: place, name, level, amount given and battle rank.
class XREmpireUpgradeDonationPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XREmpireUpgradeDonationPlank, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryAndLoader(const Value& contributor, const ObjectPtr& loader) override;
};

// The detail's secondary menus (donate, purchase, back).
class XREmpireUpgradeSubNav : public KTCustomType {
    XR_OBJECT(XREmpireUpgradeSubNav, KTCustomType)
};

// The detail's root: the panel and the holder of the header.
class XREmpireUpgradeExpandedInterface : public KTCustomType {
    XR_OBJECT(XREmpireUpgradeExpandedInterface, KTCustomType)
};

class XREmpireUpgradeExpandedLayer : public XRLayerBase,
                                     public KTTimerDelegate,
                                     public XREmpireUpgradeExpandedInfoPanelDelegate {
    XR_OBJECT(XREmpireUpgradeExpandedLayer, XRLayerBase)
public:
    static constexpr float kContentBelowPanel = 168.4f;

    std::string libraryName() const override { return "empire/menu_empire_upgrade.xml"; }
    bool initWithDictionary(const Value& d) override;
    bool layerGoesOnBack() const override { return false; }
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& d) override;
    void onExit() override;

    void populatePageWithDictionaryAndGotoOrigin(const Value& upgrade, bool toOrigin);
    void identifierActionDataReceived(const Value& identifier, const Value& data);

    void pressDonateWithParams(const Value& clip, const Value& level);
    void pressPurchaseWithParams(const Value& clip, const Value& level);
    void pressBackWithParams(const Value& clip, const Value& params);
    void expandedInfoPanelSelectContributor(KTMovieClip* panel, const Value& contributor) override;

    void selectionListSelectedOptionUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListDoneWithOptionsUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListClosePopup(const Value& list);

    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;

    std::shared_ptr<XREmpireUpgradeExpandedInfoPanel> infoPanel() const;
    const KTTimerPtr& timer() const { return timer_; }
    bool canBuild() const { return canBuild_; }
    const Value& towerFormationID() const { return towerFormationID_; }
    const Value& donationTiers() const { return donationTiers_; }
    const std::string& currentHeaderLinkage() const { return currentHeaderLinkage_; }
    const std::string& currentSubnavLinkage() const { return currentSubnavLinkage_; }
    KTMovieClipPtr currentSubNav() const { return currentSubNav_; }

private:
    // The requirements of the level that are items with pieces still missing.
    static std::vector<std::string> missingItems(const Value& level);
    KTTimerPtr timer_;
    std::string currentHeaderLinkage_, currentSubnavLinkage_;
    KTMovieClipPtr currentSubNav_;
    bool canBuild_ = false;
    Value towerFormationID_, donationTiers_ = Value::array(), availableDonations_;
};
