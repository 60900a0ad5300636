#pragma once
// Two small popups of the More menu that lead out of the game: feedback (the
// store's review page, or a problem report by mail) and the legal documents
// (each opened after the player confirms).
//
//   popup_feedback: background, centered_contents|popup (close_btn, like_btn, problem_btn
//                   with "btn|txt", title, txt)
//   popup_legal:    centered_contents|popup (top, middle, bottom, holder, name_txt, close_btn)
//   plank_legal:    btn, txt

#include "game/shell/XRBases.h"

class XRSettingsFeedbackPopupInterface : public KTCustomType {
    XR_OBJECT(XRSettingsFeedbackPopupInterface, KTCustomType)
};
class XRSettingsFeedbackPopupInterfaceContents : public KTCustomType {
    XR_OBJECT(XRSettingsFeedbackPopupInterfaceContents, KTCustomType)
};
class XRSettingsFeedbackPopupContents : public KTCustomType {
    XR_OBJECT(XRSettingsFeedbackPopupContents, KTCustomType)
};

class XRSettingsFeedbackPopup : public XRPopupBase {
    XR_OBJECT(XRSettingsFeedbackPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/settings.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_feedback", d); }
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { delegate_ = std::move(delegate); }
    void configureWithDictionary(const Value& dictionary) override;
    void actionClose();
    void actionLike();
    void actionProblemWithParams(const Value& clip, const Value& params);

    std::shared_ptr<KTLayerBaseDelegate> settingsFeedbackPopupDelegate() const;

private:
    std::weak_ptr<Object> delegate_;
};

class XRLegalPopupInterface : public KTCustomType {
    XR_OBJECT(XRLegalPopupInterface, KTCustomType)
};
class XRLegalPopupInterfaceContents : public KTCustomType {
    XR_OBJECT(XRLegalPopupInterfaceContents, KTCustomType)
};
class XRLegalPopupContents : public KTCustomType {
    XR_OBJECT(XRLegalPopupContents, KTCustomType)
};
class XRLegalPopupPlank : public KTCustomType {
    XR_OBJECT(XRLegalPopupPlank, KTCustomType)
};

class XRLegalPopup : public XRPopupBase {
    XR_OBJECT(XRLegalPopup, XRPopupBase)
public:
    static constexpr float kRowSpacing = 53.35f;
    static constexpr float kContentHeight = 225.4f;

    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_legal", d); }
    // No scaled background.
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { delegate_ = std::move(delegate); }
    void configureWithDictionary(const Value& dictionary) override;
    void pressCloseParams(const Value& clip, const Value& params);
    void plankPressedWithParams(const Value& clip, const Value& params);

    std::shared_ptr<KTMovieClip> legalPopupInterface() const { return mV(); }
    std::shared_ptr<KTMovieClip> holder() const;

private:
    std::weak_ptr<Object> delegate_;
};
