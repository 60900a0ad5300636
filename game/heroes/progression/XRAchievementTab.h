#pragma once
// Around the goals popups: the goals tab at the left of the shell's top bar
// (a tap, or a drag that pulls its handle 45 points right, opens the goals;
// let go, it slides back) and the "SUCCESS!" card shown after a claim.
//
//   tab: tab_achievements (the handle: tab, guide|goals_txt),
//   achievements_sidebar
//   popup_achievement_claimed: background, centered_contents|popup (image
//   with image_holder, success_clip|success_txt, txt_wrapper with
//   you_received_txt and txt, ring)

#include <memory>
#include <string>

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/shell/XRBases.h"
#include "platform/scenegraph/Touch.h"

// The handle: pressed and released looks of its own.
class XRAchievementsTabClick : public KTCustomType {
    XR_OBJECT(XRAchievementsTabClick, KTCustomType)
};

class XRAchievementTab : public XRDelegatedClip, public sg::TargetedTouchDelegate, public KTPressFeedback {
    XR_OBJECT(XRAchievementTab, XRDelegatedClip)
public:
    // How far the handle pulls, and the return's time from there.
    static constexpr float kPullDistance = 45;
    static constexpr float kReturnSeconds = 0.25f;

    // The shell's binding: the delegate, then initialize.
    void setDelegate(const Value& delegate);
    void initialize();
    void pressHandler();
    void resetTab();
    void finishReset();

    bool touchBegan(sg::Touch& touch, const sg::TouchEvent* event) override;
    void touchMoved(sg::Touch& touch, const sg::TouchEvent* event) override;
    void touchEnded(sg::Touch& touch, const sg::TouchEvent* event) override;
    void touchCancelled(sg::Touch& touch, const sg::TouchEvent* event) override;
    void buttonDown() override {}
    void buttonPress() override {}
    void buttonRelease() override {}

    void onEnter() override;
    void onExit() override;

    std::shared_ptr<KTMovieClip> handle() const;
    std::shared_ptr<KTMovieClip> sidebar() const;

private:
    sg::Point inTab(sg::Point uiLocation);
    bool insideTab(sg::Point uiLocation);
    void open();
    sg::Point lastTouch_;
    bool hasTouch_ = false;
};

class XRAchievementClaimedPopupInterface : public KTCustomType {
    XR_OBJECT(XRAchievementClaimedPopupInterface, KTCustomType)
};
class XRAchievementClaimedPopupInner : public KTCustomType {
    XR_OBJECT(XRAchievementClaimedPopupInner, KTCustomType)
};
class XRAchievementClaimedPopupTextWrapper : public KTCustomType {
    XR_OBJECT(XRAchievementClaimedPopupTextWrapper, KTCustomType)
};

class XRAchievementClaimedPopup : public XRPopupBase {
    XR_OBJECT(XRAchievementClaimedPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "achievements/menu_achievements.xml"; }
    bool initWithDictionary(const Value& dictionary) override {
        return initWithLinkageAndDictionary("popup_achievement_claimed", dictionary);
    }
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { claimedDelegate_ = std::move(delegate); }
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;
    void onClickWithParams(const Value& clip, const Value& params);
    void finishPopupAtFrame(const Value& clip, const Value& frame);
    std::shared_ptr<KTMovieClip> popup() const;

private:
    std::weak_ptr<Object> claimedDelegate_;
};
