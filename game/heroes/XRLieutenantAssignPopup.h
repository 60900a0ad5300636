/*
 * Lays out the hero card popup as a tree of nested clips and gives the popup the handlers for its
 * buttons and gallery. XRLieutenantAssignPopupInterface holds centered_contents, which holds
 * popup, and the holder inside that holds the XRLieutenantFull card. The contents and the card are
 * each filled from a hero dictionary and a loader. Between events the popup keeps the seat, the
 * seated heroes, the skins and the hero in private fields. The functions in the heroes namespace
 * take the hero, seats and seat id as arguments, so they need no popup.
 */
#pragma once
// The hero card popup: one hero in full (skin gallery, stars and power,
// level, classes, power items, biography), from which the player seats the
// hero, buys one for sale, unlocks a skin or picks the skin worn.

#include <memory>
#include <string>

#include "framework/ui/widgets/KTPaging.h"
#include "game/shell/XRBases.h"

class XRLieutenantBio : public KTCustomType {
    XR_OBJECT(XRLieutenantBio, KTCustomType)
public:
    XR_PROPERTY(sg::NodePtr, info_txt)
};

class XRLieutenantSkinLocked : public KTCustomType {
    XR_OBJECT(XRLieutenantSkinLocked, KTCustomType)
public:
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, unlock_btn)
};

// The card inside the popup's scroll pane.
class XRLieutenantFull : public KTCustomType {
    XR_OBJECT(XRLieutenantFull, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTSegmentedScroller>, segmented_scroller_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, star_holder)
    XR_PROPERTY(sg::NodePtr, star_txt)
    XR_PROPERTY(sg::NodePtr, next_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, progress_bar)
    XR_PROPERTY(sg::NodePtr, progress_txt)
    XR_PROPERTY(std::shared_ptr<XRLieutenantBio>, bio_clip)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, items_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, arrow_left_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, arrow_right_btn)
    XR_PROPERTY(std::shared_ptr<XRLieutenantSkinLocked>, locked)
    void populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) override;
    // Every gallery clip of that skin, the wrap-around copies included.
    std::vector<std::shared_ptr<KTMovieClip>> clipsMatchingSkinWithId(const Value& skinId) const;
};

// Sits between the popup contents and the card, so the way down from
// XRLieutenantAssignPopupContents takes two steps, holder and then lieutenant_full. Either pointer
// can be null, so check both before using the card.
class XRLieutenantFullHolder : public KTCustomType {
    XR_OBJECT(XRLieutenantFullHolder, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRLieutenantFull>, lieutenant_full)
};

class XRLieutenantAssignPopupContents : public KTCustomType {
    XR_OBJECT(XRLieutenantAssignPopupContents, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, assign_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, purchase_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, more_btn)
    XR_PROPERTY(sg::NodePtr, cost_txt)
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(std::shared_ptr<XRLieutenantFullHolder>, holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, close)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, class_holder_1)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, class_holder_2)
    void populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) override;
    void setName(const Value& name);
    void scrollToBottom();
    std::shared_ptr<XRLieutenantFull> card() const;
};

class XRLieutenantAssignPopupInterfaceContents : public KTCustomType {
    XR_OBJECT(XRLieutenantAssignPopupInterfaceContents, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRLieutenantAssignPopupContents>, popup)
};

class XRLieutenantAssignPopupInterface : public KTCustomType {
    XR_OBJECT(XRLieutenantAssignPopupInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRLieutenantAssignPopupInterfaceContents>, centered_contents)
};

// Takes on the scroller protocol beside XRPopupBase, so a KTSegmentedScroller can report a newly
// selected segment straight to the popup through segmentScrollerSelectSegment.
class XRLieutenantAssignPopup : public XRPopupBase, public KTSegmentedScrollerProtocol {
    XR_OBJECT(XRLieutenantAssignPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "lieutenants/menu_lieutenants.xml"; }
    // The linkage name is fixed here, so a caller hands over just the dictionary.
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_lieutenant", d); }
    // Offers no clip for scaling, as the popup supplies centeredContents instead. Code that uses
    // this result has to accept null.
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    // A delegate passed in is dropped: nothing is stored, so the popup cannot call it back later.
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void configureWithDictionary(const Value& params) override;

    void onCloseWithParams(const Value& clip, const Value& hero);
    void onAssignWithParams(const Value& clip, const Value& hero);
    void onPurchaseWithParams(const Value& clip, const Value& hero);
    void onMoreWithParams(const Value& clip, const Value& params);
    void assetClickParams(const Value& clip, const Value& params);
    void leftArrowClickedParams(const Value& clip, const Value& params);
    void rightArrowClickedParams(const Value& clip, const Value& params);
    void unlockClickedParams(const Value& clip, const Value& hero);
    void segmentScrollerSelectSegment(KTSegmentedScroller& scroller, unsigned segment) override;
    void updateSkinSelection(unsigned segment);
    void sendSkinSelectionToServer(const Value& hero);
    void closePopup();

    std::shared_ptr<XRLieutenantAssignPopupContents> contents() const;
    // The segment shown now, and the skin record there.
    unsigned shownSegment() const;
    Value shownSkin() const;

private:
    void submit(const char* action, const Value& params);
    std::string assignSeat_;
    Value seatedLieutenants_;
    // Starts as an empty array, not an absent value, so it already has the shape of a list before
    // any skins are stored.
    Value skins_ = Value::array();
    // Starts false, so the ability to choose a skin has to be switched on explicitly.
    bool canSelectSkins_ = false;
    Value hero_;
};

namespace heroes {
// A hero that sits in a seat other than assignSeat: that seat's id, else absent.
Value otherSeatOf(const Value& hero, const Value& seats, const std::string& assignSeat);
// The "xrForceAssignSeat" parameters for the hero, the seat and the skin id.
Value forceAssignParams(const Value& hero, const std::string& assignSeat, const Value& skinId, const Value& seats);
}  // namespace heroes
