#pragma once
// Founding an alliance and the two small popups the settings lead to:
//
//   XREmpireCreatePopup                  name entry, a sliding strip of banners, open
//                                        recruitment, the price, CREATE
//   XREmpireOpenRecruitmentSettingPopup  the open-recruitment switch and CONFIRM
//   XREmpireChangeBannerPopup            the strip of banners on the current one, CHANGE
//
// The strip: banner i stands at (initial offset + 80 i) in the holder of
// "holder_wrapper", and the chosen banner k is brought to x = 80 of the
// wrapper by moving the holder; the gradient mask over the strip is redrawn
// on every frame of a move.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "framework/ui/text/KTTextEntryView.h"
#include "game/alliance/manage/XREmpireManageSupport.h"

// The banner strip of the creation and banner popups.
class XREmpireBannerStripPopup : public XREmpireManagePopupBase {
    XR_OBJECT(XREmpireBannerStripPopup, XREmpireManagePopupBase)
public:
    static constexpr float kBannerWidth = 80.0f;
    static constexpr float kMoveSeconds = 0.1f;

    // {"bannerWidth": 80, "initialOffset": (n - 1) x 80}
    static Value paramsForScrollHolderWithBannerCount(size_t count);
    void scrollToBannerAtIndexAnimated(size_t index, bool animated);
    // Redraws the mask; scheduled every frame while the strip moves.
    void updateMask();
    // The move's end: one more redraw, and no more every frame.
    void stopMaskUpdate();
    bool updatingMask() const { return isScheduled("updateMask"); }

    size_t bannerIndex() const { return bannerIndex_; }
    std::shared_ptr<KTMovieClip> strip() const { return empiremanage::clipAt(contents(), "holder_wrapper|holder"); }
    std::shared_ptr<KTMovieClip> gradmask() const { return empiremanage::clipAt(contents(), "gradmask"); }

protected:
    // One "icon_holder" per banner picture, named by the format with i.
    void buildStrip(const Value& banners, float y, float scale, const char* nameFormat);

    size_t bannerIndex_ = 0;
};

class XREmpireCreatePopup : public XREmpireBannerStripPopup, public KTTextEntryViewDelegate {
    XR_OBJECT(XREmpireCreatePopup, XREmpireBannerStripPopup)
public:
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& dictionary) override;
    void losingFocus() override;
    void onExit() override;

    void tappedCloseWithParams(const Value& clip, const Value& params);
    void tappedCreateWithParams(const Value& clip, const Value& params);
    void tappedLeftWithParams(const Value& clip, const Value& params);
    void tappedRightWithParams(const Value& clip, const Value& params);
    void toggleRecruitment();
    void actionTappedInputWithParams(const Value& clip, const Value& invocation);
    void finishInput(const Value& text);
    void identifierEmpireCreated(const Value& identifier, const Value& data);

    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return true; }
    std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) override { return maxChars_; }
    void textEntryViewDoneContext(KTTextEntryView& view, const Value& context) override { apply(view, context); }
    void textEntryViewCancelContext(KTTextEntryView& view, const Value& context) override { apply(view, context); }

    bool openRecruitment() const { return openRecruitment_; }
    uint32_t maxChars() const { return maxChars_; }
    const std::string& defaultText() const { return defaultText_; }
    const std::shared_ptr<KTTextEntryView>& textEntryView() const { return textEntryView_; }
    // The name as sent: the field's text, or empty while it shows the prompt.
    std::string enteredName() const;

private:
    // Done and cancel alike hand the entered text to the context's handler.
    void apply(KTTextEntryView& view, const Value& context);

    bool openRecruitment_ = false;
    uint32_t maxChars_ = 0;
    std::string defaultText_;
    std::shared_ptr<KTTextEntryView> textEntryView_;
};

class XREmpireOpenRecruitmentSettingPopup : public XREmpireManagePopupBase {
    XR_OBJECT(XREmpireOpenRecruitmentSettingPopup, XREmpireManagePopupBase)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_open_recruitment", d); }
    void configureWithDictionary(const Value& dictionary) override;
    void toggleRecruitment();
    void pressConfirm();
    void pressExit();
    bool openRecruitment() const { return openRecruitment_; }

private:
    Value data_;
    bool openRecruitment_ = false;
};

class XREmpireChangeBannerPopup : public XREmpireBannerStripPopup {
    XR_OBJECT(XREmpireChangeBannerPopup, XREmpireBannerStripPopup)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_change_banner", d); }
    void configureWithDictionary(const Value& dictionary) override;
    void actionClose();
    void tappedChangeWithParams(const Value& clip, const Value& params);
    void tappedLeftWithParams(const Value& clip, const Value& params);
    void tappedRightWithParams(const Value& clip, const Value& params);

private:
    Value data_;
};
