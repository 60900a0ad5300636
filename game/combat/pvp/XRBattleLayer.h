/*
 * Declares the fight screen's base class and its two variants, which override nothing but string
 * hooks such as the root linkage, the background, the title and the duel flag. Data enters as
 * Value dictionaries, first at configuration and later through the reply methods, whose names
 * follow the identifier-then-data pattern of the other screens. Cards report back through the two
 * delegate interfaces the layer itself implements. The name of the current result, the waiting
 * card, the prompt clip and the attack parameters are state shared between the reply and tap
 * paths, so a change to one path has to respect the other.
 */
#pragma once
// The player-versus-player fight screen: the two cards face each other, a
// tap attacks, each reply's result card shows over the fight (the newest
// wins; a card leaves after a tap or 10 s and the tap prompt comes back),
// and the health bars and arena tokens follow the replies. A war and a
// duel differ only in their class hooks.

#include <memory>
#include <string>

#include "game/combat/pvp/XRBattleCards.h"

// Typed view of the screen's root clip. The layer reaches it through battleInterface(), which
// casts mV() to this class.
class XRBattleInterface : public KTCustomType {
    XR_OBJECT(XRBattleInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, tap_region)
    XR_PROPERTY(std::shared_ptr<XRBattlePlayer>, player_1)
    XR_PROPERTY(std::shared_ptr<XRBattlePlayer>, player_2)
    XR_PROPERTY(std::shared_ptr<XRLabelWrapper>, info_arena)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, vs)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
};

// The layer serves as the delegate of both the result popups and the player cards. They hand
// themselves over as raw pointers, which carry no ownership, so code that must keep a card beyond
// the callback needs a shared_ptr, as waitingCard_ does.
class XRBattleLayer : public XRLayerBase, public XRBattlePopupDelegate, public XRBattlePlayerDelegate {
    XR_OBJECT(XRBattleLayer, XRLayerBase)
public:
    static constexpr double kResultSeconds = 10.0;
    static constexpr int kPromptZ = 10000;
    static constexpr float kHeightPadding = 16;
    static constexpr const char* kPromptName = "tapToAttack";

    // ---- class hooks (the base answers none) ----
    virtual std::string rootLinkage(bool /*arena*/) const { return std::string(); }
    // None of these hooks is pure, so a subclass that forgets one still compiles and answers with
    // an empty string. A new variant has to be checked against the whole list by hand.
    virtual std::string bgName() const { return std::string(); }
    virtual std::string helpTopic() const { return std::string(); }
    virtual std::string title() const { return std::string(); }
    virtual std::string duelValue() const { return std::string(); }
    virtual std::string tapToAttackLinkage() const { return std::string(); }
    virtual std::string tapToAttackText() const { return std::string(); }

    // Neither variant overrides this, so the linkages that both of them name are looked up with
    // the same library file in force.
    std::string libraryName() const override { return "battle/menu_battle.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    bool layerGoesOnBack() const override { return false; }
    void configureWithDictionary(const Value& dictionary) override;
    void losingFocus() override;

    // ---- controls ----
    void attackClickParams(const Value& clip, const Value& params);
    void runClickParams(const Value& clip, const Value& params);
    void profileLookupParams(const Value& clip, const Value& side);
    void battleInfoParams(const Value& clip, const Value& params);
    void battlePlayerShowAssetPopupWithParams(XRBattlePlayer* card, const Value& params) override;

    // ---- replies ----
    void identifierAttackReceived(const Value& identifier, const Value& result);
    void identifierUpdateHealth(const Value& identifier, const Value& data);
    void identifierLevelUp(const Value& identifier, const Value& data);
    void identifierTokensRecharged(const Value& identifier, const Value& data);

    // ---- result cards ----
    void initialAttackPopupWithParams(const Value& sender, const Value& params);
    void addBattleResult(const Value& result);
    void senderFinallyAddChild(const Value& sender, const Value& card);
    void removeBattleResult(const Value& sender);
    void battlePopupTouched(XRBattlePopupInterface* card) override;
    void battlePopupTimeUp(XRBattlePopupInterface* card) override;
    void battlePopupTouchedByName(const Value& clip);

    void updateHealth(const Value& data);
    void updateBattleTokens(const Value& data);

    // Null when mV() is empty or holds a root of another class, so test the result before use.
    std::shared_ptr<XRBattleInterface> battleInterface() const { return std::dynamic_pointer_cast<XRBattleInterface>(mV()); }
    const Value& attackParams() const { return attackParams_; }
    const std::string& currentResultName() const { return currentResultName_; }
    const std::shared_ptr<KTMovieClip>& tapToAttack() const { return tapToAttack_; }
    const std::shared_ptr<KTMovieClip>& subnav() const { return subnav_; }

private:
    void shotSound(const Value& result);
    void sendOff(XRBattlePopupInterface* card);
    // Forgets the card waiting for a hand-over, with its timed leave.
    void dropWaitingCard();

    // Held as a name and not as a pointer, so it does not keep the card alive. It is empty until a
    // result is first recorded.
    std::string currentResultName_;
    // The newest card while it waits for the shown one's hand-over.
    std::shared_ptr<XRBattlePopupInterface> waitingCard_;
    std::shared_ptr<KTMovieClip> tapToAttack_;
    std::shared_ptr<KTMovieClip> subnav_;
    // Starts as an empty dictionary instead of nil, so attackParams() hands out a dictionary even
    // before an attack has stored anything.
    Value attackParams_ = Value::dictionary();
};

class XRInvadeLayer : public XRBattleLayer {
    XR_OBJECT(XRInvadeLayer, XRBattleLayer)
public:
    // The arena flag changes the root clip alone; the other hooks take no argument and answer the
    // same in and out of the arena.
    std::string rootLinkage(bool arena) const override { return arena ? "menu_invade_arena" : "menu_invade"; }
    std::string bgName() const override { return "bg_invade"; }
    std::string helpTopic() const override { return "war"; }
    std::string title() const override;
    // The kind of fight as text: "0" marks a war, and XRDuelLayer answers "1".
    std::string duelValue() const override { return "0"; }
    std::string tapToAttackLinkage() const override { return "tap_to_attack_invade"; }
    std::string tapToAttackText() const override;
};

// Mirrors XRInvadeLayer hook for hook, so a hook added to the base normally needs an answer in
// both classes.
class XRDuelLayer : public XRBattleLayer {
    XR_OBJECT(XRDuelLayer, XRBattleLayer)
public:
    std::string rootLinkage(bool arena) const override { return arena ? "menu_duel_arena" : "menu_duel"; }
    std::string bgName() const override { return "bg_duel"; }
    std::string helpTopic() const override { return "duels"; }
    std::string title() const override;
    std::string duelValue() const override { return "1"; }
    std::string tapToAttackLinkage() const override { return "tap_to_attack_duel"; }
    std::string tapToAttackText() const override;
};
