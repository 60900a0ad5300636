#pragma once
// Small popups that announce something and go: the slide-in character with
// its speech bubble, the rank-up and upgrade notices, the out-of-resources
// offer, the quick tip shown on a return to the game, and the top bar's row
// of hero loadout slots.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"
#include "platform/foundation/Properties.h"

// ---- slide-in -----------------------------------------------------------------------------------

class XRSlideInPopupInterface : public KTCustomType {
    XR_OBJECT(XRSlideInPopupInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bg)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, chat_bubble)
};

// Slides in, holds at frame 20 for "timeout" seconds (none when 0), slides
// out and closes; a tap closes it from 1.1 s on. Its close always tells the
// shell "slide_in_popup_close" first.
class XRSlideInPopup : public XRCancellablePopup {
    XR_OBJECT(XRSlideInPopup, XRCancellablePopup)
public:
    static constexpr int kHoldFrame = 20;
    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_generic_confirmation", d); }
    void setPopupDelegate(std::weak_ptr<Object> d) override { slideInPopupDelegate_ = std::move(d); }
    void configureWithDictionary(const Value& dictionary) override;
    void delayPopupAtFrame(const Value& clip, const Value& params);
    void startClose();
    void finishPopupAtFrame(const Value& clip, const Value& frame) override;

private:
    std::weak_ptr<Object> slideInPopupDelegate_;
    double timeout_ = 0;
};

// ---- rank-up and upgrade notices ----------------------------------------------------------------

// What the rank-up and upgrade notices share: the contents clip "popup",
// closing at the last frame or by a tap from 1.1 s on.
class XRNoticePopupBase : public XRCancellablePopup {
    XR_OBJECT(XRNoticePopupBase, XRCancellablePopup)
public:
    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    void setPopupDelegate(std::weak_ptr<Object> d) override { noticeDelegate_ = std::move(d); }
    void finishPopupAtFrame(const Value& clip, const Value& frame) override;
    std::shared_ptr<KTMovieClip> contents() const;

protected:
    // The last-frame close, the tap, and the notice's sound.
    void startNotice();

private:
    std::weak_ptr<Object> noticeDelegate_;
};

class XRRankUpPopup : public XRNoticePopupBase {
    XR_OBJECT(XRRankUpPopup, XRNoticePopupBase)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_rank_up", d); }
    void configureWithDictionary(const Value& dictionary) override;
};

class XRUpgradeGenericPopup : public XRNoticePopupBase {
    XR_OBJECT(XRUpgradeGenericPopup, XRNoticePopupBase)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_upgrade_generic", d); }
    void configureWithDictionary(const Value& dictionary) override;
};

// ---- out of resources ---------------------------------------------------------------------------

// The favor prompt's body: title, message, the offer's value and icon.
class XRFavorPromptPopup1Contents : public KTCustomType {
    XR_OBJECT(XRFavorPromptPopup1Contents, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRFavorPromptPopup1 : public KTCustomType {
    XR_OBJECT(XRFavorPromptPopup1, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, centered_contents)
};

class XROutOfResourcesPopup : public XRPopupBase {
    XR_OBJECT(XROutOfResourcesPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "oracle/popup_buy_favor.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_favor_prompt_1", d); }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;
    void pressCloseButton();
    // Recharges when it can (the action, unless "no_action"), else opens the
    // store's favor prompt; closes either way.
    void pressFavorButtonParams(const Value& clip, const Value& params);
};

// ---- quick tip ----------------------------------------------------------------------------------

class XRQuickTipsPopupInterface : public KTCustomType {
    XR_OBJECT(XRQuickTipsPopupInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, textbox)
};

class XRQuickTipsPopup : public XRPopupBase {
    XR_OBJECT(XRQuickTipsPopup, XRPopupBase)
public:
    static constexpr float kShownSeconds = 2.0f;
    std::string libraryName() const override { return "splash_an_icons/splash.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("splash", d); }
    void setPopupDelegate(std::weak_ptr<Object> d) override { quickTipsPopupDelegate_ = std::move(d); }
    void configureWithDictionary(const Value& dictionary) override;
    void finishPopup();

private:
    std::weak_ptr<Object> quickTipsPopupDelegate_;
};

// ---- loadout row --------------------------------------------------------------------------------

class XRPersistentLoadoutPlank : public KTCustomType {
    XR_OBJECT(XRPersistentLoadoutPlank, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, lt_holder)
    XR_PROPERTY(sg::NodePtr, lt_loadout_number)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, lock)
};

// One row per loadout slot: the heroes' slots numbered in blue (selected) or
// white, the empty ones locked and grey. A tap posts the slot.
class XRPersistentLoadoutPopup : public KTCustomType {
    XR_OBJECT(XRPersistentLoadoutPopup, KTCustomType)
public:
    static constexpr const char* kSlotSelected = "xrLieutenantLoadoutPersistentPlankSelected";
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, manage_lts)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, lt_scroll)
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    void plankSelectedWithParams(const Value& clip, const Value& params);
};
