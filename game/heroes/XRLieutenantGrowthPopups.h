#pragma once
// The popups that close the hero growth flows: choosing a hero for a fusion
// slot, confirming a fusion, the fuse and combine animations that end on the
// server's message, and the hero and player level-up notices.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XRLieutenantChoosePopupInterface : public KTCustomType {
    XR_OBJECT(XRLieutenantChoosePopupInterface, KTCustomType)
};
class XRLieutenantChoosePopupContents : public KTCustomType {
    XR_OBJECT(XRLieutenantChoosePopupContents, KTCustomType)
};
class XRLieutenantConfirmPopupInterface : public KTCustomType {
    XR_OBJECT(XRLieutenantConfirmPopupInterface, KTCustomType)
};
class XRLieutenantConfirmPopupContents : public KTCustomType {
    XR_OBJECT(XRLieutenantConfirmPopupContents, KTCustomType)
};
class XRLieutenantFusePopupInterface : public KTCustomType {
    XR_OBJECT(XRLieutenantFusePopupInterface, KTCustomType)
};
class XRLieutenantCombinePopupInterface : public KTCustomType {
    XR_OBJECT(XRLieutenantCombinePopupInterface, KTCustomType)
};

// Base of the popups on the heroes' library that centre their contents.
class XRLieutenantCenteredPopup : public XRPopupBase {
    XR_OBJECT(XRLieutenantCenteredPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "lieutenants/menu_lieutenants.xml"; }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;

protected:
    void closeWithClose();
};

// Three heroes a row; a tap answers "lieutenant_chosen", closing answers
// "lieutenant_not_chosen".
class XRLieutenantChoosePopup : public XRLieutenantCenteredPopup {
    XR_OBJECT(XRLieutenantChoosePopup, XRLieutenantCenteredPopup)
public:
    static constexpr float kColumnWidth = 101;
    static constexpr float kRowHeight = 106;
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_choose_lieutenant", d); }
    void configureWithDictionary(const Value& d) override;
    void pressClose();
    void pressLieutenentWithParams(const Value& clip, const Value& params);
};

class XRLieutenantConfirmPopup : public XRLieutenantCenteredPopup {
    XR_OBJECT(XRLieutenantConfirmPopup, XRLieutenantCenteredPopup)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_confirm_fusion", d); }
    void configureWithDictionary(const Value& d) override;
    void pressFuseWithParams(const Value& clip, const Value& params);
    void pressCancel();
};

// The fuse and combine animations: "success1" at once, "bomb" at the
// animation's label, the server's message and the close at its last frame.
class XRLieutenantResultAnimationPopup : public XRLieutenantCenteredPopup {
    XR_OBJECT(XRLieutenantResultAnimationPopup, XRLieutenantCenteredPopup)
public:
    std::shared_ptr<KTMovieClip> scaledContents() override;
    void finishAnimWithParams(const Value& clip, const Value& params);
    void bomb();

protected:
    // Planks filled from the data by (child, key) and the animation started.
    void start(const Value& d, std::initializer_list<std::pair<const char*, const char*>> planks, const char* label,
               const Value& message);
};

class XRLieutenantFusePopup : public XRLieutenantResultAnimationPopup {
    XR_OBJECT(XRLieutenantFusePopup, XRLieutenantResultAnimationPopup)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_lieutenant_fuse", d); }
    void configureWithDictionary(const Value& d) override;
};

class XRLieutenantCombinePopup : public XRLieutenantResultAnimationPopup {
    XR_OBJECT(XRLieutenantCombinePopup, XRLieutenantResultAnimationPopup)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_lieutenant_merge", d); }
    void configureWithDictionary(const Value& d) override;
};

// The level-up notices: the contents "popup" filled with the reply, a tap
// closes from 1.1 s on, the last frame closes.
class XRLevelUpPopupBase : public XRCancellablePopup {
    XR_OBJECT(XRLevelUpPopupBase, XRCancellablePopup)
public:
    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    void setPopupDelegate(std::weak_ptr<Object> d) override { levelUpDelegate_ = std::move(d); }
    void configureWithDictionary(const Value& d) override;
    void finishPopupAtFrame(const Value& clip, const Value& frame) override;

private:
    std::weak_ptr<Object> levelUpDelegate_;
};

class XRLieutenantUpPopup : public XRLevelUpPopupBase {
    XR_OBJECT(XRLieutenantUpPopup, XRLevelUpPopupBase)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_lieutenant_up", d); }
};

class XRLevelUpPopup : public XRLevelUpPopupBase {
    XR_OBJECT(XRLevelUpPopup, XRLevelUpPopupBase)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_level_up", d); }
    void configureWithDictionary(const Value& d) override;
};
