#pragma once
// The scratch card: a cover rubbed away by touch over six cells. Each move
// of the finger places a stamp on the mask; when every cell holds enough
// stamps (or on SCRATCH ALL, or on a confirmed close) the card is claimed
// and the server answers with the prize. A finished card offers another of
// the same type; a card that cannot be scratched offers only to buy one.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "game/shell/XRBases.h"

class XRScratcherMask;

// Who takes the mask's strokes.
class XRScratcherDelegate {
public:
    virtual ~XRScratcherDelegate() = default;
    virtual void scratcherMaskDrawScratchAtPoint(XRScratcherMask* mask, sg::Point point) = 0;
};

// The touch surface: every move of a finger over it becomes a stroke point
// in its own space, handed to its delegate.
class XRScratcherMask : public XRDelegatedClip, public KTClipTouchSteps {
    XR_OBJECT(XRScratcherMask, XRDelegatedClip)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    bool clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) override;
    void clipTouchMoved(sg::Touch& touch, const sg::TouchEvent* event) override;
    XRScratcherDelegate* scratcherDelegate() const;
};

class XRScratcherInterface : public KTCustomType {
    XR_OBJECT(XRScratcherInterface, KTCustomType)
};

// A numbered prize slot: "number_txt" and "info_txt".
class XRScratchSlotContainer : public KTCustomType {
    XR_OBJECT(XRScratchSlotContainer, KTCustomType)
};

// The buy offer: "buy_btn" and "buybg" with its "more_txt".
class XRScratchBuyPayScratcherContainer : public KTCustomType {
    XR_OBJECT(XRScratchBuyPayScratcherContainer, KTCustomType)
};

// The card's contents.
class XRScratcherContainer : public KTCustomType {
    XR_OBJECT(XRScratcherContainer, KTCustomType)
public:
    static constexpr int kSlots = 5;
    void populateWithDictionaryAndLoader(const Value& card, const ObjectPtr& loader) override;
    void populateContainerWithDictionary(const std::shared_ptr<KTMovieClip>& slot, const Value& entry);
    void claimSubmitted();
    void afterClaimPressedUpdate(const Value& claim);
};

class XRScratcherLayer : public XRPopupBase, public XRScratcherDelegate {
    XR_OBJECT(XRScratcherLayer, XRPopupBase)
public:
    static constexpr int kColumns = 3;
    static constexpr int kRows = 2;
    static constexpr int kCells = kColumns * kRows;
    static constexpr size_t kMaxStampsPerCell = 100;
    static constexpr size_t kStampsToClear = 20;
    static constexpr float kMinStampDistanceSquared = 16;
    static constexpr float kCoverFadeSeconds = 1.0f;
    static constexpr int kSparkles = 6;

    std::string libraryName() const override { return "scratch/menu_scratch.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    void closeButtonPressed();
    void scratchAllPressed();
    void scratchAgainPressed();
    void buyMorePressed();
    void infoPressed();
    void doNothing() {}
    void scratchedOff();
    void submitClaim();
    void stopParticles();
    // The cell (0 .. 5) a stamp of those bounds at the point falls in, or -1
    // when the stamp would leave the card (or the card has no size).
    int getRegionForScratchBounds(sg::Point point, const CGBBox& stamp) const;
    void scratcherMaskDrawScratchAtPoint(XRScratcherMask* mask, sg::Point point) override;

    void identifierClaimedScratcher(const Value& identifier, const Value& data);
    void identifierScratcherReloaded(const Value& identifier, const Value& data);
    void identifierConfirmScratcherClose(const Value& identifier, const Value& data);

    bool claimed() const { return claimed_; }
    bool closeAfterClaim() const { return closeAfterClaim_; }
    bool canScratch() const { return canScratch_; }
    size_t stampCount(int cell) const { return scratchContainers_.at(static_cast<size_t>(cell)).size(); }
    const CGBBox& contentBounds() const { return contentBounds_; }
    float colSize() const { return colSize_; }
    float rowSize() const { return rowSize_; }
    const std::string& scratcherType() const { return scratcherType_; }
    std::shared_ptr<XRScratcherContainer> contents() const;
    std::shared_ptr<XRScratcherMask> mask() const;

private:
    void close();
    void submit(const char* action, const Value& params);

    bool claimed_ = false, closeAfterClaim_ = false, canScratch_ = false;
    // Where each cell's stamps stand (the stamps themselves are the mask's).
    std::array<std::vector<sg::Point>, kCells> scratchContainers_;
    float rowSize_ = 0, colSize_ = 0;
    CGBBox contentBounds_;
    std::string scratcherType_;
};
