#pragma once
// What the alliance settings popup hands to the in-game shell: the rows it
// does not handle itself, the texts its input popups collect, leaving the
// alliance, and reloading the alliance screen when it closes. Each call
// takes the popup first.

#include <memory>

#include "platform/foundation/Value.h"

class KTLayerBase;

class XREmpireSettingsPopupDelegate {
public:
    using LayerPtr = std::shared_ptr<KTLayerBase>;
    virtual ~XREmpireSettingsPopupDelegate() = default;

    // A row with no handler of its own: "empire_settings_selected_item_action" with the row.
    virtual void empireSettingsPopupSelectedItemWithParams(const LayerPtr& popup, const Value& row) = 0;
    // "XREmpirePendingRequestsPopup" asked for with the row.
    virtual void empireSettingsPopupSelectedPendingRequestsWithParams(const LayerPtr& popup, const Value& row) = 0;
    // "XREmpireOpenRecruitmentSettingPopup" opened locally with the row and the current state in "value".
    virtual void empireSettingsPopupSelectedOpenRecruitmentWithParams(const LayerPtr& popup, const Value& row) = 0;
    // "XREmpireChangeBannerPopup" asked for with the row.
    virtual void empireSettingsPopupSelectedChangeBannerWithParams(const LayerPtr& popup, const Value& row) = 0;
    // "XREmpireManagePopup" asked for with the row.
    virtual void empireSettingsPopupManageMembers(const LayerPtr& popup, const Value& row) = 0;
    // A confirmation that sends "empire_quit_action".
    virtual void empireSettingsPopupQuitEmpire(const LayerPtr& popup) = 0;
    // {"empire_news_post"}, {"empire_new_description"}, {"empire_invite_player_armycode"}: sent as
    // "empire_post_news_action", "empire_set_description_action", "empire_invite_player_action".
    virtual void empireSettingsPopupPostNews(const LayerPtr& popup, const Value& params) = 0;
    virtual void empireSettingsPopupSetDescription(const LayerPtr& popup, const Value& params) = 0;
    virtual void empireSettingsPopupInvitePlayers(const LayerPtr& popup, const Value& params) = 0;
    // The player left: the popup closes and the alliance screens leave the back stack.
    virtual void empireSettingsPopupPlayerHasQuitEmpire(const LayerPtr& popup) = 0;
    // "XREmpireLayer" asked for again.
    virtual void empireSettingsPopupRefreshEmpire(const LayerPtr& popup) = 0;
};
