#pragma once
// The two sides' cards of a fight screen (name, rank, level, health and the
// side's forces as a column of heroes and equipment) and the result card
// shown after each attack.

#include <memory>
#include <string>
#include <vector>

#include "game/shell/XRBases.h"
#include "game/shell/XRTextHolders.h"
#include "game/shell/XRWidgets.h"

class XRBattlePlayer;
class XRBattlePopupInterface;

// Told by a card that an equipment entry was tapped.
class XRBattlePlayerDelegate {
public:
    virtual ~XRBattlePlayerDelegate() = default;
    virtual void battlePlayerShowAssetPopupWithParams(XRBattlePlayer* card, const Value& params) = 0;
};

// Told by a result card that it was touched or that its time is up.
class XRBattlePopupDelegate {
public:
    virtual ~XRBattlePopupDelegate() = default;
    virtual void battlePopupTouched(XRBattlePopupInterface* card) = 0;
    virtual void battlePopupTimeUp(XRBattlePopupInterface* card) = 0;
};

class XRBattlePlayerInfo : public KTCustomType {
    XR_OBJECT(XRBattlePlayerInfo, KTCustomType)
public:
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, info_txt_clip)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, rank_txt_clip)
    XR_PROPERTY(std::shared_ptr<XRSlideCapProgressBar>, progress_bar)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, rank_holder)
    // Name, rank title, level, the rank picture and the health bar.
    void configureWithDictionaryAndLoader(const Value& player, const ObjectPtr& loader);
    // The card's texts and picture, written by the concrete cards.
    void show(const std::string& name, const std::string& rank, const std::string& level, const Value& rankImage,
              const ObjectPtr& loader);
    void showHealth(float ratio, bool useMask);
    // What the bar was last asked to show.
    float health() const { return health_; }

private:
    float health_ = 0;
};

class XRBattlePlayer : public XRDelegatedClip {
    XR_OBJECT(XRBattlePlayer, XRDelegatedClip)
public:
    XR_PROPERTY(std::shared_ptr<XRBattlePlayerInfo>, player_info)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, profile_listener)

    // Fills the card from a side's dictionary ("self", "units"); the loader
    // is the screen, which loads the pictures.
    virtual void configureWithDictionaryAndLoader(const Value& side, const ObjectPtr& loader);
    // An equipment entry's tap: to the delegate.
    void assetClickParams(const Value& clip, const Value& params);
    XRBattlePlayerDelegate* battlePlayerDelegate() const;
};

// The war card: the forces as titled lists in list_holder.
class XRInvadePlayer : public XRBattlePlayer {
    XR_OBJECT(XRInvadePlayer, XRBattlePlayer)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, list_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, allies_txt_clip)
    static constexpr int kPortraitsShown = 9;
    static constexpr float kListGap = 20, kFirstEntry = 14, kEntryStep = 11;

    void configureWithDictionaryAndLoader(const Value& side, const ObjectPtr& loader) override;
    // One list at offset y: its final y.
    float createListWithItemsForKeyAtOffsetWithLoaderAndTitle(const std::vector<Value>& items, long long key,
                                                               float y, const ObjectPtr& loader,
                                                               const std::string& title);
    // "[1 Star]" for star 0, "[3 Stars]" for star 2.
    static std::string starsText(const Value& star);
};

// The duel card: heroes and equipment in rows under content_anchor.
class XRDuelPlayer : public XRBattlePlayer {
    XR_OBJECT(XRDuelPlayer, XRBattlePlayer)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, hero_mask)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, content_anchor)
    static constexpr float kHeroStep = 33, kAfterHeroes = 5, kTitleLift = 10, kTitleStep = 28, kItemStep = 73;
    // What an equipment entry's popup is titled.
    static constexpr const char* kAssetPopupType = "EQUIPMENT";

    void configureWithDictionaryAndLoader(const Value& side, const ObjectPtr& loader) override;
};

// The forces' sections: type code, title key and English title, in the
// war card's order.
struct XRBattleSection {
    long long code;
    const char* key;
    const char* title;
};
extern const XRBattleSection kXRBattleSections[6];

class XRBattlePopupArenaBattlePoints : public KTCustomType {
    XR_OBJECT(XRBattlePopupArenaBattlePoints, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRLabelShadowWrapper>, battle_points_value)
    XR_PROPERTY(std::shared_ptr<XRLabelShadowWrapper>, battle_points_msg)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, battle_points_icon)
    void populateWithDictionaryAndLoader(const Value& result, const ObjectPtr& loader) override;
};

class XRBattlePopupInterface : public XRDelegatedClip {
    XR_OBJECT(XRBattlePopupInterface, XRDelegatedClip)
public:
    static constexpr sg::Color3B kGain{0, 255, 0}, kLoss{255, 0, 0};
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bg)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, blood)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, crack)
    XR_PROPERTY(std::shared_ptr<XRLabelWrapper>, goodshot)
    XR_PROPERTY(std::shared_ptr<XRLabelWrapper>, cash_results)
    XR_PROPERTY(std::shared_ptr<XRLabelWrapper>, xp_results)
    XR_PROPERTY(std::shared_ptr<XRLabelWrapper>, zerite_results)
    XR_PROPERTY(std::shared_ptr<XRLabelWrapper>, tokens_results)
    XR_PROPERTY(std::shared_ptr<XRLabelWrapper>, bullet_casings_points_results)
    XR_PROPERTY(std::shared_ptr<XRLabelIconWrapper>, health_results)
    XR_PROPERTY(std::shared_ptr<XRLabelIconWrapper>, stamina_results)
    XR_PROPERTY(std::shared_ptr<XRLabelIconWrapper>, damage_results)
    XR_PROPERTY(std::shared_ptr<XRLabelIconWrapper>, rank_results)
    XR_PROPERTY(std::shared_ptr<XRBattlePopupArenaBattlePoints>, battle_points_results)

    void configureWithDictionaryAndLoader(const Value& result, const ObjectPtr& loader);
    // A press of the card, and its timed end: to the delegate.
    void buttonPress();
    void battlePopupTimedTransition();
    XRBattlePopupDelegate* battlePopupDelegate() const;

    // Set once the card has been sent off.
    bool leaving() const { return leaving_; }
    void setLeaving() { leaving_ = true; }

private:
    bool leaving_ = false;
};
