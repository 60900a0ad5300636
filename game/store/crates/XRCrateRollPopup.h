#pragma once
// The slot-machine popups of a crate: one large reel for one roll or three
// small ones for three. The reels spin to the server's prizes; then the
// popup plays its win timeline, names each prize, plays a rarity animation
// over every winning plank (the epic ones one after another first, then the
// others together) and offers to roll again or to close. A roll from the
// popup comes back through the crate screen as a re-roll of this popup.

#include <memory>
#include <string>
#include <vector>

#include "game/shell/XRBases.h"
#include "game/store/crates/XRCrateWheel.h"

// The voucher button: "cost_txt" and "info_txt".
class XRCrateRollPassButton : public KTCustomType {
    XR_OBJECT(XRCrateRollPassButton, KTCustomType)
};

// A prize's name, stats and power under a small reel.
class XRCrateWinText : public KTCustomType {
    XR_OBJECT(XRCrateWinText, KTCustomType)
public:
    void populateWithRewardData(const Value& reward);
};

class XRCrateRollPopup : public XRPopupBase {
    XR_OBJECT(XRCrateRollPopup, XRPopupBase)
public:
    static constexpr float kPurchaseTimeout = 15;
    static constexpr const char* kUpdateKey = "updateSlotWheel";
    static constexpr const char* kTimeoutKey = "timeout";

    std::string libraryName() const override { return "crates/menu_crate.xml"; }
    const Value& dataMap() const override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void losingFocus() override;
    void configureWithDictionary(const Value& dictionary) override;

    // ---- what a popup of one or three reels supplies ----
    virtual void populateScrollWheelsWithItems(const Value& items);
    virtual void addWinTextForRewardIndex(int index);
    virtual std::shared_ptr<KTMovieClip> getAnimClipForItemRarity(const std::string& rarity);
    virtual bool isTriple() const { return false; }

    void configureVoucherButton();
    void setupRewardsWithPossibleItemsShuffled(const Value& rewards, const Value& items, bool shuffled);
    void spin();
    void updateSlotWheel(float dt);
    void startWinEpicAnimSlot1() { startWinEpicAnimSlot(1); }
    void startWinEpicAnimSlot2() { startWinEpicAnimSlot(2); }
    void startWinEpicAnimSlot3() { startWinEpicAnimSlot(3); }
    void startWinNonEpicAnims();
    // False when nothing could be spawned (no reel, no plank, no clip).
    bool spawnAnimForWheelIndexItemRarityStartFrameEndFrameAnimFinishedSelector(int index, const std::string& rarity,
                                                                               const std::string& startFrame,
                                                                               const std::string& endFrame,
                                                                               const std::string& selector);
    std::shared_ptr<KTMovieClip> getWinAnimClipForItemRarityWithRewardData(const std::string& rarity, const Value& record);
    Value buildAnimFinishedParamsWithSelectorAnimObjectName(const std::string& selector, const std::string& name);
    void animFinishedWithParams(const Value& clip, const Value& params);
    void allAnimsFinished();
    void setPurchaseEnabled(bool enabled);
    void timeout();

    void singlePurchaseClickedWithParams(const Value& clip, const Value& params);
    void triplePurchaseClickedWithParams(const Value& clip, const Value& params);
    void singleVoucherClickedWithParams(const Value& clip, const Value& params);
    void closeButtonClickedWithParams(const Value& clip, const Value& params);
    void closeButtonClicked();
    void senderFinishedClosingWinAnimation(const Value& sender, const Value& params);
    void finishCloseAtFrame(const Value& clip, const Value& frame);
    void crateSinglePopupNotifyClosure();

    virtual void identifierReroll(const Value& identifier, const Value& data);
    void identifierReenableButtons(const Value& identifier, const Value& data);
    void identifierCloseInResponse(const Value& identifier, const Value& data);

    int voucherCount() const { return voucherCount_; }
    const Value& rewardItemList() const { return rewardItemList_; }
    const Value& rewards() const { return rewards_; }
    const std::vector<std::shared_ptr<XRCrateWheel>>& crateWheels() const { return crateWheels_; }
    std::shared_ptr<KTMovieClip> innerPopup() const { return innerPopup_.lock(); }
    float targetOffset() const { return targetOffset_; }
    bool spinning() const { return spinning_; }
    bool purchaseEnabled() const { return purchaseEnabled_; }

protected:
    // Binds the body, buttons and labels and writes the fixed texts; the
    // subclass gives its voucher button path and target offset.
    void bindControls(const Value& dictionary, const std::string& voucherPath, float targetOffset);
    void addWheel(const std::shared_ptr<KTMovieClip>& pane, const Value& items, float plankHeight,
                  const std::string& ltTemplate, const std::string& assetTemplate);
    void fillWinText(const std::shared_ptr<KTMovieClip>& clip, const Value& reward);

    std::vector<std::shared_ptr<XRCrateWheel>> crateWheels_;
    std::weak_ptr<KTMovieClip> innerPopup_, buyBtn1_, buyBtn2_, closeBtn_, freeBtn_;

private:
    void startWinEpicAnimSlot(int slot);
    void sendPurchase(const char* action, const Value& params);

    int voucherCount_ = 0;
    Value rewardItemList_, rewards_;
    Value singleCratePurchaseParams_, tripleCratePurchaseParams_;
    float targetOffset_ = 0;
    bool spinning_ = false;
    bool purchaseEnabled_ = false;
    std::vector<bool> wheelTurns_;
};

class XRCrateSinglePopup : public XRCrateRollPopup {
    XR_OBJECT(XRCrateSinglePopup, XRCrateRollPopup)
public:
    static constexpr float kPlankHeight = 138.35f;
    static constexpr float kTargetOffset = 28;
    bool initWithDictionary(const Value& dictionary) override;
    void configureWithDictionary(const Value& dictionary) override;
    void populateScrollWheelsWithItems(const Value& items) override;
    void addWinTextForRewardIndex(int index) override;
    std::shared_ptr<KTMovieClip> getAnimClipForItemRarity(const std::string& rarity) override;
    void identifierReroll(const Value& identifier, const Value& data) override;
};

class XRCrateTriplePopup : public XRCrateRollPopup {
    XR_OBJECT(XRCrateTriplePopup, XRCrateRollPopup)
public:
    static constexpr float kPlankHeight = 96.3f;
    static constexpr float kTargetOffset = 67.5f;
    bool initWithDictionary(const Value& dictionary) override;
    void configureWithDictionary(const Value& dictionary) override;
    void populateScrollWheelsWithItems(const Value& items) override;
    void addWinTextForRewardIndex(int index) override;
    std::shared_ptr<KTMovieClip> getAnimClipForItemRarity(const std::string& rarity) override;
    void identifierReroll(const Value& identifier, const Value& data) override;
    bool isTriple() const override { return true; }
};
