#pragma once
// Growing one hero: the upgrade screen with its LEVEL, CLASS and POWERS tabs,
// the power screen that buys a power's next level, and the contents of the
// promotion notices. The server computes every cost and result; the screens
// show the replies, decide whether an upgrade button is offered, and ask.

#include <memory>
#include <string>

#include "framework/ui/widgets/KTExpandableList.h"
#include "game/shell/XRBases.h"

// ---- clips --------------------------------------------------------------------------------------

class XRHeroUpgradeInterface : public KTCustomType {
    XR_OBJECT(XRHeroUpgradeInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, menu)
};

class XRHeroLevelUpgrade : public KTCustomType {
    XR_OBJECT(XRHeroLevelUpgrade, KTCustomType)
};

class XRHeroClassUpgrade : public KTCustomType {
    XR_OBJECT(XRHeroClassUpgrade, KTCustomType)
};

class XRHeroPowersUpgrade : public KTCustomType {
    XR_OBJECT(XRHeroPowersUpgrade, KTCustomType)
};

// The upgrade row with two costs (level tab, power screen).
class XRHeroUpgradePlank : public KTCustomType {
    XR_OBJECT(XRHeroUpgradePlank, KTCustomType)
};

// The class rank-up row.
class XRHeroLevelUp : public KTCustomType {
    XR_OBJECT(XRHeroLevelUp, KTCustomType)
};

// One required item of a class rank-up.
class XRHeroClassItem : public KTCustomType {
    XR_OBJECT(XRHeroClassItem, KTCustomType)
};

// One power of the powers list.
class XRHeroClassPowerPlank : public KTCustomType {
    XR_OBJECT(XRHeroClassPowerPlank, KTCustomType)
};

class XRHeroPowersConfirmUpgrade : public KTCustomType {
    XR_OBJECT(XRHeroPowersConfirmUpgrade, KTCustomType)
};

// The contents of the promotion notices: a hero's promotion, or a name with
// its rank picture and text; without stat points the stat icon goes at the
// end of the animation.
class XRUpgradePopupContents : public KTCustomType {
    XR_OBJECT(XRUpgradePopupContents, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    void removeStatIconAtFrame(const Value& clip, const Value& frame);
};

// ---- the upgrade screen -------------------------------------------------------------------------

class XRHeroUpgradeLayer : public XRLayerBase, public KTExpandableListHolderDelegate {
    XR_OBJECT(XRHeroUpgradeLayer, XRLayerBase)
public:
    std::string libraryName() const override { return "lieutenants/hero_upgrade.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_hero_upgrade", d); }
    const Value& dataMap() const override;
    Value layerGetBackParams() const override;
    void configureWithDictionary(const Value& params) override;

    // Any name but "level" and "class" is the powers tab. With data the tab
    // draws at once, else its data is asked for.
    void selectTab(const Value& tab, const Value& tabData);
    void setLevel();
    void setClass();
    void setPowers();
    void subNavBackClicked();
    void levelUpHero();
    void rankUpClass();
    void openPowerDetailsWithParams(const Value& clip, const Value& params);

    void identifierLevelReady(const Value& identifier, const Value& data);
    void identifierClassReady(const Value& identifier, const Value& data);
    void identifierPowersReady(const Value& identifier, const Value& data);
    void scrollHeightUpdated(KTExpandableListHolder& holder) override;

    const std::string& currentTab() const { return mCurrentTab; }
    const Value& lieutenantID() const { return mLieutenantID; }

private:
    std::shared_ptr<XRHeroUpgradeInterface> root() const;
    // The page under its child name in `menu`, reused or put in place of the last.
    std::shared_ptr<KTMovieClip> page(const char* linkage, const char* name);
    void ask(const char* identifier, const Value& params);
    void setScrollHeight(float height, bool toOrigin);
    void playOpenFrame();
    // A "plank_message" row with the text.
    std::shared_ptr<KTMovieClip> messageRow(const std::string& message);
    // The hero's name, stats, portrait and class icons on a page.
    void fillHeroHeader(const std::shared_ptr<KTMovieClip>& page, const Value& hero, bool zeriteIcon);
    void buildExpandableSection(const Value& skills, int64_t classRank, const Value& classCoins,
                                const Value& favorPoints, const std::string& classType, const std::string& powerType,
                                const std::string& title, const Value& returnData,
                                const std::shared_ptr<KTExpandableListHolder>& container, const std::string& childName);

    Value mLieutenantID;
    std::string mCurrentTab;
    std::string mOpenFrame;
};

// ---- the power screen ---------------------------------------------------------------------------

class XRHeroUpgradePowerLayer : public XRLayerBase {
    XR_OBJECT(XRHeroUpgradePowerLayer, XRLayerBase)
public:
    std::string libraryName() const override { return "lieutenants/hero_upgrade.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("page_upgrade_power", d); }
    const Value& dataMap() const override;
    Value layerGetBackParams() const override { return mBackParams; }
    void configureWithDictionary(const Value& params) override;
    // Back to the upgrade screen's powers tab with the latest powers reply.
    bool pressBackCustom() override;

    void fillPage(const Value& d);
    void subNavBackClicked();
    void upgradeClassCoins();
    void upgradeFavorPoints();
    void identifierUpgradePower(const Value& identifier, const Value& data);

    const Value& tabData() const { return mTabData; }
    const Value& powerID() const { return mPowerID; }

private:
    void upgrade(const char* paymentType);

    Value mLieutenantID;
    Value mPowerID;
    Value mBackParams;
    Value mTabData;
};
