#pragma once
// The alliance settings menu: eight rows unlocked by the player's rank in
// the alliance. News, description and invitation are typed into input
// popups here; every other row goes to the shell (XREmpireSettingsPopupDelegate).
//
//   root: centered_contents|popup (close_btn, title, holder)
//   rows: "plank_settings" / "plank_pending_requests", whose "plank" has
//         info_txt, star ("silver" / "gold"), locked (and badge for requests)

#include <memory>
#include <string>

#include "game/alliance/manage/XREmpireManageSupport.h"
#include "game/shell/XRCommonPopups.h"
#include "game/shell/XREmpireSettingsPopupDelegate.h"

class XREmpireSettingsGeneric : public XRPlank {
    XR_OBJECT(XREmpireSettingsGeneric, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XREmpireSettingsRequest : public XREmpireSettingsGeneric {
    XR_OBJECT(XREmpireSettingsRequest, XREmpireSettingsGeneric)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    // The badge's stretch for a new count text: {"middleScaleX", "rightCapOriginX", "labelWidth"}.
    static Value badgeParamsForNewText(float newWidth, float oldWidth, float middleScaleX, float rightCapX);
};

// Invitation codes are typed in capitals.
class XRPlayerInvitePopupDelegate : public XRGenericInputPopupDelegateBase {
    XR_OBJECT(XRPlayerInvitePopupDelegate, XRGenericInputPopupDelegateBase)
public:
    static constexpr int kAllCharacters = 3;
    static std::shared_ptr<XRPlayerInvitePopupDelegate> delegateWithParentSelector(const ObjectPtr& parent,
                                                                                   std::string selector);
    int genericPopupAutoCapitalizationType(const Value&) { return kAllCharacters; }
};

class XREmpireSettingsPopup : public XREmpireManagePopupBase {
    XR_OBJECT(XREmpireSettingsPopup, XREmpireManagePopupBase)
public:
    static constexpr float kRowStep = 42.0f;
    static constexpr int kNewsCap = 152;
    static constexpr int kInviteCap = 6;
    // Longer news texts are cut to this many characters and "...".
    static constexpr size_t kNewsExcerpt = 79;

    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { delegate_ = std::move(delegate); }
    void configureWithDictionary(const Value& dictionary) override;

    // ---- rows ----
    void postNewsWithParams(const Value& clip, const Value& row);
    void setDescriptionWithParams(const Value& clip, const Value& row);
    void invitePlayersWithParams(const Value& clip, const Value& row);
    void selectedOpenRecruitmentWithParams(const Value& clip, const Value& row);
    void selectedChangeBannerWithParams(const Value& clip, const Value& row);
    void manageMembersWithParams(const Value& clip, const Value& row);
    void quitEmpireWithParams(const Value& clip, const Value& row);
    void selectedPendingRequestsWithParams(const Value& clip, const Value& row);
    void selectedItemWithParams(const Value& clip, const Value& row);

    // ---- input popups' texts ----
    void popupUserEnteredNewsText(const Value& popup, const Value& text);
    void popupUserEnteredDescriptionText(const Value& popup, const Value& text);
    void popupUserEnteredInvitationText(const Value& popup, const Value& text);

    // ---- replies ----
    void playerHasQuitEmpireData(const Value& identifier, const Value& data);
    void playerHasUpdatedDescriptionData(const Value& identifier, const Value& data);
    void openRecruitmentData(const Value& identifier, const Value& data);
    void postedNewsData(const Value& identifier, const Value& data);
    void identifierCloseInResponse(const Value& identifier, const Value& data);

    // ---- closing ----
    void actionCloseButton(const Value& clip, const Value& params);
    void actionClose();
    void closeAtFrame(const Value& clip, const Value& frame);

    // The news popup's explanation: the last two entries, one, or the prompt.
    static std::string latestNewsText(const Value& news);
    // The handler text of a row identifier.
    static std::string handlerForIdentifier(const std::string& identifier);

    bool isOpenRecruitment() const { return isOpenRecruitment_; }
    bool refreshOnClose() const { return refreshOnClose_; }
    const Value& recentNews() const { return recentNews_; }
    const std::string& currentDescription() const { return currentDescription_; }
    const ObjectPtr& retainedGenericDelegate() const { return retainedGenericDelegate_; }

private:
    XREmpireSettingsPopupDelegate* settingsDelegate() const;
    void openInput(const Value& params, const ObjectPtr& delegate);
    // Hands the one-key dictionary to the delegate's call and closes the input popup.
    void enteredText(const Value& popup, const char* key, const Value& text,
                     void (XREmpireSettingsPopupDelegate::*call)(const XREmpireSettingsPopupDelegate::LayerPtr&, const Value&));

    std::weak_ptr<Object> delegate_;
    ObjectPtr retainedGenericDelegate_;
    Value recentNews_ = Value::array();
    std::string currentDescription_;
    bool isOpenRecruitment_ = false;
    bool refreshOnClose_ = true;
};
