#pragma once
// The clips around the war battlefield: the root with its header (both
// alliances' names, points, banners, member counts and the countdown) and
// bottom bars (health, points, tokens, hero button, mini chat), the
// victory or defeat overlay, the MVP boards with their chat planks, the
// battle headers of the tower screens, and the scroll pane that tells the
// screen about drags.

#include <memory>
#include <string>

#include "framework/ui/widgets/KTZoom.h"
#include "game/heroes/XRLieutenantPlanks.h"
#include "game/shell/XRBases.h"

class XREmpireBattleWarLayer;

// A drag on the pane also reaches the screen (it ends a running intro pan).
class XRBattlefieldWarScroll : public KTMultitouchMovieClip {
    XR_OBJECT(XRBattlefieldWarScroll, KTMultitouchMovieClip)
public:
    std::weak_ptr<XREmpireBattleWarLayer> empireBattleWarLayer;
    void clipTouchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
};

class XRBattlefieldWarSubheader : public KTCustomType {
    XR_OBJECT(XRBattlefieldWarSubheader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) override;
};

// The war screen's bottom bar and, without the chat panel of its own, the
// tower battle screen's (which reaches its parent's chat panel).
class XREmpireWarUIBottom : public KTCustomType {
    XR_OBJECT(XREmpireWarUIBottom, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) override;
    void updateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) { enterUIDataWithLoader(view, loader); }
    void enterUIDataWithLoader(const Value& view, const ObjectPtr& loader);
    void configurePlayerHealthBarAndLoader(const Value& status, const ObjectPtr& loader);
    void setTokensAndTokensMax(const Value& tokens, const Value& maximum);
    void setBattlePointsLabel(const Value& points);
    // Posts "xrChatButtonClick" with the parameters.
    void showChat(const Value& params);
    void pressMiniChatWithParams(const Value& clip, const Value& params);
    // The chat panel this bar drives: its own, or its parent's.
    virtual std::shared_ptr<KTMovieClip> chatPanel() const;
    std::shared_ptr<KTMovieClip> mainInterface() const;
    virtual bool isMainForm() const { return false; }
};

class XREmpireWarUIBottomMain : public XREmpireWarUIBottom {
    XR_OBJECT(XREmpireWarUIBottomMain, XREmpireWarUIBottom)
public:
    std::shared_ptr<KTMovieClip> chatPanel() const override;
    bool isMainForm() const override { return true; }
};

class XREmpireBattleResultOverlay : public KTCustomType {
    XR_OBJECT(XREmpireBattleResultOverlay, KTCustomType)
public:
    void showResultWithLoader(bool victory, const ObjectPtr& loader);
};

class XRBattlefieldWar : public KTCustomType {
    XR_OBJECT(XRBattlefieldWar, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRBattlefieldWarScroll>, battlefield_scroll)
    XR_PROPERTY(std::shared_ptr<XRBattlefieldWarSubheader>, header)
    XR_PROPERTY(std::shared_ptr<XREmpireWarUIBottomMain>, bottom)
    XR_PROPERTY(std::shared_ptr<XREmpireBattleResultOverlay>, result_overlay)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, collect_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, join_holder)
    void populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) override;
};

class XREmpireBattleMVPPlayerPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XREmpireBattleMVPPlayerPlank, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) override;
    // Posts "xrEmpireBattleMVPButtonClick" with the entry.
    void pressPlankWithParams(const Value& clip, const Value& entry);
    // The class icon of an MVP player.
    static std::string classIcon(const Value& cls);
};

class XREmpireBattleMVPChatPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XREmpireBattleMVPChatPlank, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryAndLoader(const Value& preview, const ObjectPtr& loader) override;
    // The text cut to the share of it that fits, "..." after it: keeps
    // floor(available / needed x code points) - 3 code points, never fewer than 0.
    static std::string cutToFit(const std::string& text, float available, float needed);
};

class XREmpireBattleMVPLeaderboard : public KTCustomType {
    XR_OBJECT(XREmpireBattleMVPLeaderboard, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& alliance, const ObjectPtr& loader) override;
};

// The older tower battle screen's header: health or armor, tokens, class or skull.
class XREmpireBattlePersistentHeader : public KTCustomType {
    XR_OBJECT(XREmpireBattlePersistentHeader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& status, const ObjectPtr& loader) override;
    void setTokensAndTokensMax(const Value& tokens, const Value& maximum);
    void hideAllItems();
    // A bar's scale: value / maximum, unclamped; 0 for a maximum that is not positive.
    static float barScale(const Value& value, const Value& maximum);
};

class XREmpireBattleWarPersistentHeader : public KTCustomType {
    XR_OBJECT(XREmpireBattleWarPersistentHeader, KTCustomType)
};

class XREmpireBattleWarInterface : public KTCustomType {
    XR_OBJECT(XREmpireBattleWarInterface, KTCustomType)
};
