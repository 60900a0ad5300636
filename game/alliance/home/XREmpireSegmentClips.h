/*
 * Declares clip types that give the alliance screen typed access to its child clips and text
 * nodes. Most only hold properties; the boss row and the leaderboard also fill themselves from
 * dictionaries. A boss row stands between two interfaces: countdown calls come in through
 * KTTimerDelegate, and taps go out through XREmpireBossPlankDelegate. The leaderboard reaches its
 * buttons and header through nested clips, each of which may be null and is checked before use.
 */
#pragma once
// The alliance screen's root with its tabs, and the clips of its boss
// voting and leaderboard segments.

#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "framework/ui/text/KTTimer.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRClipWrappers.h"
#include "platform/foundation/Properties.h"

// ---- the screen's root ----

class XRButtonHolderEmpire : public KTCustomType {
    XR_OBJECT(XRButtonHolderEmpire, KTCustomType)
public:
    // The four tabs each have a plain clip and an "_on" clip, while settings has a single one.
    // This type has no code to switch them, so whoever changes the tab must set both clips of a
    // pair.
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, home_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, home_btn_on)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, battle_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, battle_btn_on)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bosses_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bosses_btn_on)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, leaders_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, leaders_btn_on)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, settings_btn)
};

class XREmpireInterface : public KTCustomType {
    XR_OBJECT(XREmpireInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(std::shared_ptr<XRButtonHolderEmpire>, button_holder)
};

// ---- boss voting ----

class XREmpireBossPlank;

// What a boss row tells the screen.
class XREmpireBossPlankDelegate {
public:
    virtual ~XREmpireBossPlankDelegate() = default;
    // In all three calls the boss value is the complete record the row was filled from, not just
    // an id, so the receiver can read any field it needs.
    virtual void empireBossPlankVoteUpBoss(XREmpireBossPlank* plank, const Value& boss) = 0;
    virtual void empireBossPlankVoteDownBoss(XREmpireBossPlank* plank, const Value& boss) = 0;
    virtual void empireBossPlankSelectedBoss(XREmpireBossPlank* plank, const Value& boss) = 0;
};

// Filling this clip writes only the header's info line. The boss rows for holder have to be
// created and placed by the caller.
class XREmpireVoteBoss : public KTCustomType {
    XR_OBJECT(XREmpireVoteBoss, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRPlank>, header)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// One proposed boss: votes, picture, time left counting down, attackers,
// and the one vote the player may still give.
class XREmpireBossPlank : public XRPlank, public KTTimerDelegate {
    XR_OBJECT(XREmpireBossPlank, XRPlank)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, vote_up_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, vote_down_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bar)
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(sg::NodePtr, time_left_txt)
    XR_PROPERTY(sg::NodePtr, time_txt)
    XR_PROPERTY(sg::NodePtr, amount_txt)

    void populateWithDictionaryAndLoader(const Value& boss, const ObjectPtr& loader) override;
    // The three tap handlers are found by the selector strings in XR_HANDLERS, so renaming one
    // means changing the registration and the listen call as well.
    void voteUpParams(const Value& clip, const Value& boss);
    void voteDownParams(const Value& clip, const Value& boss);
    void bossSelectedParams(const Value& clip, const Value& boss);
    // Returns a plain pointer that the row does not own. It is looked up on each call, so a
    // changed delegate takes effect at once.
    XREmpireBossPlankDelegate* bossDelegate() const;

    // The timer calls these two on the row that started it. They write to the label passed in,
    // skip a null one, and ignore the timer argument.
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maximum) override;
};

// ---- leaderboards ----

class XRButtonHolderLeader : public KTCustomType {
    XR_OBJECT(XRButtonHolderLeader, KTCustomType)
public:
    // The page and sort buttons carry their text in an inner info_txt_wrapper, which the
    // leaderboard's setters write to.
    XR_PROPERTY(std::shared_ptr<XRSortButton>, page_btn)
    XR_PROPERTY(std::shared_ptr<XRSortButton>, sort_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, season_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, boss_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, boss_btn_on)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, battle_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, battle_btn_on)
    // The boss or the battle kind shown as chosen.
    void showKind(bool boss);
};

class XREmpireLeaderBoardHeader : public KTCustomType {
    XR_OBJECT(XREmpireLeaderBoardHeader, KTCustomType)
public:
    // The rank picture goes into holder, the rank title into leaderboard_txt and the free info
    // line into txt.
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(sg::NodePtr, txt)
    XR_PROPERTY(sg::NodePtr, leaderboard_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, trophy_holder)
};

class XREmpireLeaderBoard : public KTCustomType {
    XR_OBJECT(XREmpireLeaderBoard, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(std::shared_ptr<XRButtonHolderLeader>, button_holder)
    XR_PROPERTY(std::shared_ptr<XREmpireLeaderBoardHeader>, icon_holder)

    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    // Can also be called alone to change the caption without reloading the pictures or the trophy.
    void setTierText(const Value& rank);
    // The text is shown as given, so pass a finished label and not a sort key.
    void setCurrentSort(const std::string& sort);
    // "Page N" with the number as it is.
    void setCurrentPage(long page);
    // Hides the button until the next setCurrentSort, which makes it visible again.
    void hideSortButton();
    void setCurrentInfoTxt(const std::string& line);
    void makeInfoTextRed();
    void makeInfoTextWhite();
    // The season's name by its id ("SPRING" for "1", ..., "LIFETIME" for "100").
    static std::string seasonName(const std::string& seasonId);
};

class XREmpireLeaderboardPlank : public KTCustomType {
    XR_OBJECT(XREmpireLeaderboardPlank, KTCustomType)
public:
    // The place is written to a child called "rank_txt" inside this clip, and the other three
    // texts go through their wrappers.
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, rank_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, name_txt_wrapper)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, info_txt_wrapper)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, info_txt_wrapper_2)
    void populateWithDictionaryAndLoader(const Value& row, const ObjectPtr& loader) override;
};
