#pragma once
// The hero roster: the assign tab (seat carousel over the grid of heroes
// that fit the selected seat, make leader, pick best, seating), the combine
// tab (stacks of identical heroes) and the fusion tab. Every change is a
// server action; every reply redraws the tab.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "framework/ui/widgets/KTTableView.h"
#include "game/shell/XRBases.h"

class KTPlankTableDelegate;
class XRLieutenantAssign;
class XRLieutenantChairsScroll;

class XRLieutenantsInterface : public KTCustomType {
    XR_OBJECT(XRLieutenantsInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, notification_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, buy_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, buy_btn_on)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, combine_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, combine_btn_on)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, fusion_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, fusion_btn_on)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, menu)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bg)
};

// The fusion tab's clip: three hero slots with their add buttons, the fuse
// and info buttons, the hint, the glow and the result's stars.
class XRLieutenantFusion : public KTCustomType {
    XR_OBJECT(XRLieutenantFusion, KTCustomType)
};

// The combine tab's clip: an info label over the stack grid.
class XRLieutenantCombine : public KTTableView {
    XR_OBJECT(XRLieutenantCombine, KTTableView)
};

class XRLieutenantsLayer : public XRLayerBase {
    XR_OBJECT(XRLieutenantsLayer, XRLayerBase)
public:
    ~XRLieutenantsLayer() override;
    std::string libraryName() const override { return "lieutenants/menu_lieutenants.xml"; }
    bool initWithDictionary(const Value& d) override;
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& params) override;
    void onExit() override;

    // ---- tabs ----
    void setAssign();
    void setCombine();
    void setFusion();
    void pressAssign(const Value& clip, const Value& params);
    void pressCombine(const Value& clip, const Value& params);
    void pressFusion(const Value& clip, const Value& params);
    void clearSceneSetTabAndBackground(const std::string& tab);

    // ---- replies ----
    void identifierAssignReady(const Value& identifier, const Value& data);
    void identifierUpdateInnerCircle(const Value& identifier, const Value& data);
    void identifierMadeLeader(const Value& identifier, const Value& data);
    void identifierRefreshLieutenantsList(const Value& identifier, const Value& data);
    void identifierCombineReady(const Value& identifier, const Value& data);
    void identifierCombineResultsReady(const Value& identifier, const Value& data);

    // ---- relay events ----
    void loadoutSelected(const Value& params);
    void leaderSelected(const Value& params);
    void gotForceAssignSeatNotification(const Value& params);
    void onTapSelectedLieutenant(const Value& params);
    void onChangeSelectedLieutenant(const Value& params);
    void pickBestForAllSeats(const Value& params);

    // ---- grids ----
    void updateLieutenantList(const std::string& seat);
    void plankTableDelegateAttachPlankEventListenersWithDictionary(const ObjectPtr& delegate, const KTMovieClipPtr& plank,
                                                                   const Value& entry) override;
    void plankTableDelegateRemoveEventListeners(const ObjectPtr& delegate, const KTMovieClipPtr& plank) override;
    void plankSelectedWithParams(const Value& clip, const Value& hero);
    void combinePlankSelectedWithParams(const Value& clip, const Value& entry);
    void moreNeededWithParams(const Value& clip, const Value& entry);
    // The combine entries: stacks of combinable heroes first, each hero's
    // stacks from the highest star down (one per star, the later wins).
    static Value sortLieutenants(const Value& entries);

    // ---- the fusion tab ----
    // Slots: each setter does nothing for the value it holds already.
    void setFusionState(int state);
    void setFusionLieutenantMain(const Value& hero);
    void setFusionLieutenant1(const Value& hero);
    void setFusionLieutenant2(const Value& hero);
    void setFusionLieutenantResult(const Value& hero);
    void fusionStarLoaded(const Value& result);
    // Empties the slots and forgets a pending choice.
    void clearFusion();
    void identifierClearFusion(const Value& identifier, const Value& data);
    void identifierFusionLieutenantChosen(const Value& identifier, const Value& data);
    void pressAddMainFuseLieutenent();
    void pressAddOtherFuseLieutenent();
    void pressFuse();
    void pressInfo();
    void showFusionOptionsWithParams(const Value& clip, const Value& params);
    void selectionListSelectedOptionUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListDoneWithOptionsUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListClosePopup(const Value& list);
    const Value& fusionLieutenantMain() const { return fusionLieutenantMain_; }
    const Value& fusionLieutenant1() const { return fusionLieutenant1_; }
    const Value& fusionLieutenant2() const { return fusionLieutenant2_; }
    const Value& fusionLieutenantResult() const { return fusionLieutenantResult_; }
    int changeState() const { return changeState_; }
    int fusionState() const { return fusionState_; }
    const std::shared_ptr<KTMovieClip>& fusionScene() const { return fusionScene_; }

    // ---- seating ----
    void forceAssignHero(const std::string& seat);
    void disableForceAssignHero();

    // ---- state, for the tests ----
    const Value& lieutenants() const { return mLieutenants; }
    const Value& lieutenantsSorted() const { return mLieutenantsSorted; }
    const Value& seatedLieutenants() const { return mSeatedLieutenants; }
    const std::string& selectedSeat() const { return mSelectedSeat; }
    const std::string& currentTab() const { return currentTab_; }
    bool refillPending() const { return updateAllHeroes_; }
    std::shared_ptr<KTMovieClip> scene() const;
    std::shared_ptr<XRLieutenantChairsScroll> carousel() const;
    const std::shared_ptr<KTPlankTableDelegate>& tableDelegate() const { return tableDelegate_; }

private:
    std::shared_ptr<XRLieutenantsInterface> root() const;
    void request(const char* identifier, const Value& params = Value());
    void submit(const char* action, const Value& params);
    void showPopup(const Value& dictionary);
    void click();
    void sound(const char* name);
    // The shell itself when this screen is in it.
    class XRPersistentUILayer* persistentShell() const;
    void setScrollHeight(float height, bool toOrigin);
    void attachScene(const std::shared_ptr<KTMovieClip>& scene);
    void detachGrid();
    void askForOther(const Value& otherSlot);
    void setFusionSlot(Value& slot, const Value& hero, const char* plank, const char* target);
    void runAssignReply(const Value& data);

    Value mLieutenants;
    Value mLieutenantsSorted;
    Value mSeatedLieutenants;
    std::string mSelectedSeat;
    int64_t mSeatsAvailable = 0;
    std::string currentTab_;
    bool mSnapToOrigin = false;
    bool updateAllHeroes_ = false;
    bool initialLoad_ = true;
    std::shared_ptr<KTPlankTableDelegate> tableDelegate_;
    std::shared_ptr<KTMovieClip> fusionScene_;
    Value fusionLieutenantMain_, fusionLieutenant1_, fusionLieutenant2_, fusionLieutenantResult_;
    int changeState_ = 0;
    int fusionState_ = 0;
    bool resultHasStars_ = false;
    uint64_t starLoads_ = 0;
    // Seats whose entries are this screen's own copies since the last reply.
    std::set<std::string> ownSeats_;
};
