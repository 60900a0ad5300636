/*
 * Declares two popups that share one life cycle: initWithDictionary names the linkage to open, and
 * configureWithDictionary later fills the clips. The popups own the click handlers, while the
 * inner clip and the planks only fill themselves in and attach listeners that point back to the
 * popup. The types with nothing but an XR_OBJECT line add no behaviour to KTCustomType.
 */
#pragma once
// The boss information popup (the rewards a boss may drop, the owner's
// public and feature switches, the boss code that a tap copies) and the
// reward popup of a defeated boss (alliance points, one row per reward, or
// a note that the player did not contribute enough).

#include <memory>
#include <string>

#include "game/heroes/XRLieutenantPlanks.h"
#include "game/shell/XRBases.h"

// ---- information popup --------------------------------------------------------------------------

class XRBossFightInfoPopupInterface : public KTCustomType {
    XR_OBJECT(XRBossFightInfoPopupInterface, KTCustomType)
};
class XRBossFightInfoPopupInterfaceContents : public KTCustomType {
    XR_OBJECT(XRBossFightInfoPopupInterfaceContents, KTCustomType)
};
class XRBossFightInfoPopupContents : public KTCustomType {
    XR_OBJECT(XRBossFightInfoPopupContents, KTCustomType)
};
class XRBossFightInfoPopupHolder : public KTCustomType {
    XR_OBJECT(XRBossFightInfoPopupHolder, KTCustomType)
};

class XRBossFightInfoPopupInner : public KTCustomType {
    XR_OBJECT(XRBossFightInfoPopupInner, KTCustomType)
public:
    // The popup argument receives the clicks of both switches and the boss code, so it must be an
    // object that has those handlers.
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& popup) override;
    // No touches on the toggle or its children, drawn grey.
    static void disableToggle(const std::shared_ptr<KTMovieClip>& toggle);
};

class XRBossFightInfoPopupRewardPlank : public KTCustomType {
    XR_OBJECT(XRBossFightInfoPopupRewardPlank, KTCustomType)
public:
    // Here popup is used only as the layer that loads the picture; without one the text is still
    // set.
    void populateWithDictionaryAndLoader(const Value& reward, const ObjectPtr& popup) override;
    // "RARITY\nNAME", with the attack and defense lines when either is set.
    static std::string rewardText(const Value& reward);
};

class XRBossFightInfoPopup : public XRPopupBase {
    XR_OBJECT(XRBossFightInfoPopup, XRPopupBase)
public:
    // Vertical distance between reward rows, also used for the scroll height. Both must change
    // together, or the last rows could not be scrolled into view.
    static constexpr float kRowStep = 70;

    std::string libraryName() const override { return "boss/menu_boss_fight.xml"; }
    bool initWithDictionary(const Value& dictionary) override { return initWithLinkageAndDictionary("popup_info", dictionary); }
    const Value& dataMap() const override;
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    // The delegate is deliberately dropped: this popup reports through baseDelegate() and
    // factory() and keeps no reference to it.
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void configureWithDictionary(const Value& dictionary) override;

    // These lookups search the clip tree on each call and may return null, so callers check the
    // result or pass it to helpers that accept null.
    std::shared_ptr<KTMovieClip> contents() const;
    std::shared_ptr<KTMovieClip> inner() const;
    std::shared_ptr<KTMovieClip> publicToggle() const;
    std::shared_ptr<KTMovieClip> featureToggle() const;

    // Called by selector name through the handler table, not directly, so the two Value parameters
    // must stay even where one is unused.
    void closeButtonClickWithParams(const Value& clip, const Value& params);
    void offToggleClickWithParams(const Value& clip, const Value& params);
    void featureOffToggleClickWithParams(const Value& clip, const Value& params);
    void identifierMakePublicReturnData(const Value& identifier, const Value& data);
    void copyToClipboardParams(const Value& clip, const Value& params);
};

// ---- reward popup -------------------------------------------------------------------------------

class XRRewardPopupInterface : public KTCustomType {
    XR_OBJECT(XRRewardPopupInterface, KTCustomType)
};
class XRRewardPopupContents : public KTCustomType {
    XR_OBJECT(XRRewardPopupContents, KTCustomType)
};

class XRRewardPopupPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRRewardPopupPlank, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryAndLoader(const Value& record, const ObjectPtr& loader) override;
    // The height as measured now, so call it after the plank is populated; XRRewardPopup uses it
    // to place the following row.
    float getPlankHeight();
};

class XRRewardPopup : public XRPopupBase {
    XR_OBJECT(XRRewardPopup, XRPopupBase)
public:
    // Fixed heights for the points and empty rows, while reward rows are measured. The padding is
    // added once, below the last row.
    static constexpr float kPointsRowHeight = 53.35f, kEmptyRowHeight = 41.35f, kContentPadding = 12;

    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    bool initWithDictionary(const Value& dictionary) override { return initWithLinkageAndDictionary("popup_reward", dictionary); }
    // No background clip is offered for scaling, unlike in the information popup.
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { rewardPopupDelegate_ = std::move(delegate); }
    void configureWithDictionary(const Value& dictionary) override;

    std::shared_ptr<KTMovieClip> contents() const;
    // Null once the delegate is gone or if none was set, so check the result before use.
    ObjectPtr rewardPopupDelegate() const { return rewardPopupDelegate_.lock(); }
    void pressCloseParams(const Value& clip, const Value& params);
    // The amount label of a currency reward's type.
    static std::string currencyLabel(const std::string& type);

private:
    // Weak, so the popup doesn't keep its delegate alive or form an ownership cycle with it.
    std::weak_ptr<Object> rewardPopupDelegate_;
};
