#pragma once
// The fight rank screen (the player's standing and the ladder of ranks in
// tiers of three, each with its reward) and the compact fight record
// header of the fight list. The rank and list tabs replace each other on
// the back stack.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"
#include "game/shell/XRTextHolders.h"

class XRBattleListLayerTabs : public KTCustomType {
    XR_OBJECT(XRBattleListLayerTabs, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, list_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, list_btn_on)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, rank_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, rank_btn_on)
    // Labels of both tabs; the list tab lit when listShown, else the rank tab.
    void setTabs(bool listShown);
};

class XRBattleRankHeader : public KTCustomType {
    XR_OBJECT(XRBattleRankHeader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRHeaderInfo : public KTCustomType {
    XR_OBJECT(XRHeaderInfo, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRBattleRankTier : public KTCustomType {
    XR_OBJECT(XRBattleRankTier, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& tier, const ObjectPtr& loader) override;
};

class XRBattleRankInterface : public KTCustomType {
    XR_OBJECT(XRBattleRankInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRBattleRankHeader>, header)
    XR_PROPERTY(std::shared_ptr<XRBattleListLayerTabs>, buttons)
};

class XRBattleRankLayer : public XRLayerBase {
    XR_OBJECT(XRBattleRankLayer, XRLayerBase)
public:
    static constexpr float kFirstTier = -140, kTierStep = 150, kExtraHeight = 174;

    std::string libraryName() const override { return "battle/menu_rank.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_rank", d); }
    bool shouldReplaceOnBack(const std::string& top) const override { return top == "XRBattleListLayer"; }
    void configureWithDictionary(const Value& dictionary) override;

    void listClickWithParams(const Value& clip, const Value& params);
    void rewardItemClickedWithParams(const Value& clip, const Value& item);

    std::shared_ptr<XRBattleRankInterface> rankInterface() const {
        return std::dynamic_pointer_cast<XRBattleRankInterface>(mV());
    }
};
