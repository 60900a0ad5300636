#pragma once
// The fight list: opponents in rows, each with a war and a duel button and
// a portrait that opens the opponent's profile; the player's fight record
// on top leads to the rank screen. A fight start's reply opens the fight
// screen of the kind last pressed.

#include <memory>
#include <string>

#include "framework/ui/widgets/KTTableView.h"
#include "game/combat/pvp/XRBattleRankLayer.h"
#include "game/heroes/XRLieutenantPlanks.h"

class XRBattleListPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRBattleListPlank, XRLieutenantCommonPlank)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, faction_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, rank_holder)
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(sg::NodePtr, empire_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, duel_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, war_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, invis_button)
    void populateWithDictionaryAndLoader(const Value& opponent, const ObjectPtr& loader) override;
    // "LV12", "LV12 - AGENTS:5", then a line break and "CAPTAIN(4)": the parts present.
    static std::string infoText(const Value& opponent);
};

class XRBattleListInterface : public KTTableView {
    XR_OBJECT(XRBattleListInterface, KTTableView)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, hero_holder)
    XR_PROPERTY(std::shared_ptr<XRHeaderInfo>, player_info)
    XR_PROPERTY(std::shared_ptr<XRBattleListLayerTabs>, buttons)
};

// The rows' controls and their handlers.
struct XRBattleRowListener {
    const char* control;
    const char* handler;
};
inline constexpr XRBattleRowListener kXRBattleRowListeners[] = {
    {"war_btn", "warClick:withParams:"},
    {"duel_btn", "duelClick:withParams:"},
    {"invis_button", "pressImage:params:"},
    {"icon_holder", "pressImage:params:"},
};

// A screen that lists opponents in a table (the fight list and the arena):
// each row a plank whose war and duel buttons start a fight and whose
// portrait opens the opponent's profile; a fight start's reply opens the
// fight screen of the kind last pressed.
class XROpponentListLayer : public XRLayerBase, public KTTableViewDelegate {
    XR_OBJECT(XROpponentListLayer, XRLayerBase)
public:
    // The layer base and the table's delegate both name the type.
    using Planks = XRLayerBase::Planks;
    // The rows' linkage, their height on phones and on tablets, and the
    // distance from the table's top to the first row.
    struct RowLayout {
        const char* linkage;
        float height, tabletHeight, offset;
    };

    ~XROpponentListLayer() override;
    bool isOwnDelegate() const override { return true; }

    // ---- table ----
    int KTTableViewNumberOfElements(KTTableView* table) override;
    // A reused cell or a new one of the linkage, placed below the offset,
    // its plank's buttons labelled and bound to this screen's handlers.
    KTMovieClipPtr KTTableViewClipAtIndex(KTTableView* table, int index) override;
    float KTTableViewGetRowHeight(KTTableView* table) override;
    float KTTableViewGetOffset(KTTableView*) override { return rowLayout().offset; }
    void animatePlanksWithHolderOnTimeline(const Planks& planks, const KTMovieClipPtr& holder,
                                           KTMovieClip* timeline) override {
        XRLayerBase::animatePlanksWithHolderOnTimeline(planks, holder, timeline);
    }
    void animatePlanksNowWithHolder(const Planks& planks, const KTMovieClipPtr& holder) override {
        XRLayerBase::animatePlanksNowWithHolder(planks, holder);
    }
    bool answersRemovingClip() const override { return true; }
    void KTTableViewRemovingClip(KTTableView* table, const KTMovieClipPtr& clip) override;
    bool answersPrepareClipForReuse() const override { return true; }
    void KTTableViewPrepareClipForReuse(KTTableView* table, const KTMovieClipPtr& clip) override;

    // ---- the rows' controls and the fight start's reply ----
    void warClickWithParams(const Value& clip, const Value& opponent);
    void duelClickWithParams(const Value& clip, const Value& opponent);
    void pressImageParams(const Value& clip, const Value& opponent);
    void identifierAttackStartResult(const Value& identifier, const Value& data);

    const Value& opponents() const { return opponents_; }
    bool duelBool() const { return duelBool_; }

protected:
    virtual RowLayout rowLayout() const = 0;
    // Whether the fights started from the rows count for the arena.
    virtual bool arenaFights() const = 0;

    Value opponents_ = Value::array();
    bool duelBool_ = true;

private:
    void startFight(const Value& opponent, bool duel);
};

class XRBattleListLayer : public XROpponentListLayer {
    XR_OBJECT(XRBattleListLayer, XROpponentListLayer)
public:
    static constexpr float kRowHeight = 73, kTabletRowHeight = 55, kOffset = 222;
    static constexpr const char* kPortrait = "lieutenant_portraits/lieutenant_art_vantor/large/lt_unknown_512.png";

    std::string libraryName() const override { return "battle/menu_battle_list.xml"; }
    bool initWithDictionary(const Value& d) override;
    const Value& dataMap() const override;
    bool shouldReplaceOnBack(const std::string& top) const override { return top == "XRBattleRankLayer"; }
    void movedToForegroundAfterInterval() override;
    void configureWithDictionary(const Value& dictionary) override;

    void rankClickWithParams(const Value& clip, const Value& params);

    std::shared_ptr<XRBattleListInterface> listInterface() const {
        return std::dynamic_pointer_cast<XRBattleListInterface>(mV());
    }

protected:
    RowLayout rowLayout() const override { return {"battle_list_plank", kRowHeight, kTabletRowHeight, kOffset}; }
    bool arenaFights() const override { return false; }
};
