#pragma once
// A player's profile, the player's own ("target_pid" "0") or another's, in
// two tabs: STATS, a column of sections that open and close (the stats or,
// for another player, the options row; rank information; recharge packs;
// heroes and the inventory groups), and WALL, the player's posts with their
// comments. It sends the duel, war, ally, chat, block, message and pack
// requests of its rows and never goes on the back stack.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTextEntryView.h"
#include "game/heroes/progression/XRStatsPopup.h"
#include "game/social/profile/XRProfileClips.h"

class XRToggle;

class XRProfileLayer : public XRLayerBase,
                       public XRStatsPlankDelegate,
                       public XRProfileSectionDelegate,
                       public KTTextEntryViewDelegate {
    XR_OBJECT(XRProfileLayer, XRLayerBase)
public:
    // The text entry's limit until a reply names one.
    static constexpr uint32_t kDefaultMaxChars = 256;
    // The STATS header's tint on the own profile and on another's.
    static constexpr sg::Color4B kOwnTint{37, 70, 87, 255};
    static constexpr sg::Color4B kOtherTint{84, 40, 39, 255};
    // The "None" of an empty inventory section.
    static constexpr sg::Color3B kOwnNoneColor{36, 104, 141};
    static constexpr sg::Color3B kOtherNoneColor{179, 79, 89};

    std::string libraryName() const override { return "profile/menu_profile.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& dictionary) override;
    bool layerGoesOnBack() const override { return false; }
    bool isOwnDelegate() const override { return true; }
    void losingFocus() override;
    void onExit() override;

    // The parameters that open a player's profile ("0" for the own).
    static Value profileParams(const Value& targetPid);

    // ---- tabs ----
    void setTabVisibility(const std::string& tab);
    void setSelectedButton(const sg::NodePtr& button);
    void pressStats(const Value& sender, const Value& params);
    void pressWallEvent(const Value& sender, const Value& params);
    void pressWall(const Value& sender, const Value& params);
    void switchToSelector(const std::string& selector, const Value& params);
    void switched(const Value& sender, const Value& params);
    void statsCheckpoint(const Value& params);
    void wallCheckpoint(const Value& params);

    // ---- replies ----
    void identifierStatsDataReceived(const Value& identifier, const Value& data);
    void identifierWallDataReceived(const Value& identifier, const Value& data);
    void identifierRefreshWall(const Value& identifier, const Value& data);
    void identifierPacksModified(const Value& identifier, const Value& data);
    void identifierStatsModified(const Value& identifier, const Value& data);
    void identifierNewMessage(const Value& identifier, const Value& data);
    void identifierAttackStartResult(const Value& identifier, const Value& data);
    void identifierRemoveAlly(const Value& identifier, const Value& data);
    void identifierCanChatWithPlayer(const Value& identifier, const Value& data);
    void identifierChatBlockedWithPlayer(const Value& identifier, const Value& data);
    void identifierChatUnblockedWithPlayer(const Value& identifier, const Value& data);

    // ---- the STATS tab ----
    void configureStats(const Value& reply);
    sg::NodePtr getPlankForSectionWithParamsIsSelf(const std::string& section, const Value& params, bool isSelf);
    sg::NodePtr statsPlankWithParamsIsSelf(const Value& params, bool isSelf);
    sg::NodePtr optionsPlankWithParamsIsSelf(const Value& params, bool isSelf);
    sg::NodePtr infoPlankWithParamsIsSelf(const Value& params, bool isSelf);
    sg::NodePtr packsPlankWithParamsIsSelf(const Value& params, bool isSelf);
    sg::NodePtr inventoryPlankForSectionWithParamsIsSelf(const std::string& section, const Value& params, bool isSelf);
    void populateInventoryPlankForSection(const std::string& section, const Value& items,
                                          const std::shared_ptr<KTMovieClip>& attach, bool isSelf);
    void toggleProfileSectionExpand(XRProfileSection& section, bool expand);
    void recalculateScrollArea();
    void pressStatsHeader(const Value& sender);
    void profileSectionPress(XRProfileSection* section) override;
    void statsPlankIncreaseWithParams(XRStatsPlank* plank, const Value& params) override;

    // ---- row controls ----
    void pressRanks(const Value& sender, const Value& params);
    void assetClick(const Value& sender, const Value& params);
    void lieutenantClick(const Value& sender, const Value& params);
    void pressOptionDuel(const Value& sender, const Value& params);
    void pressOptionInvade(const Value& sender, const Value& params);
    void startBattle(const Value& params);
    void pressOptionAddAlly(const Value& sender, const Value& params);
    void pressRemoveAlly(const Value& sender, const Value& params);
    void pressOptionPostWall(const Value& sender, const Value& params);
    void pressOptionChat(const Value& sender, const Value& params);
    void toggleChatBlockPressed(const Value& sender, const Value& params);
    void setChatBlock(bool blocked);
    void pressChangeMessage(const Value& sender, const Value& params);
    void finishMessageInput(const Value& text);
    void pressPackPlank(const Value& sender, const Value& params);
    // The scratch cards the player holds ({type: {"scratcher_desc", "amt",
    // "profile_img"}}): one plank per type under the recharge packs, whose
    // button asks the server for a card of that type.
    void addScratcherPlanks(const std::shared_ptr<KTMovieClip>& packs, const Value& scratchers);
    void pressScratcher(const Value& sender, const Value& params);

    // ---- the WALL tab ----
    void configureWall(const Value& wall);
    void updatePostsGotoOrigin(const Value& wall, bool gotoOrigin);
    void pressInput(const Value& sender, const Value& params);
    void wallPostWithParams(const Value& text, const Value& params);
    void wallCommentWithParams(const Value& text, const Value& params);
    void pressDelete(const Value& sender, const Value& params);
    void pressExpandComment(const Value& sender, const Value& params);
    void pressProfileImage(const Value& sender, const Value& params);

    // ---- text entry ----
    // A call waiting for the typed text as its first argument.
    static Value entryContext(const std::string& handler, const Value& bound = Value());
    void startTextEntry(const Value& context);
    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return true; }
    std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) override { return maxChars_; }
    void textEntryViewDoneContext(KTTextEntryView& view, const Value& context) override;
    // What the entry would run for this text (tests and the entry alike).
    void finishEntry(const std::string& text, const Value& context);

    // ---- state ----
    const std::vector<std::string>& statsSectionOrder() const { return statsSectionOrder_; }
    const Value& sectionNames() const { return sectionNames_; }
    bool isSelf() const { return isSelf_; }
    bool duelBool() const { return duelBool_; }
    bool chatIsBlocked() const { return chatIsBlocked_; }
    uint32_t maxChars() const { return maxChars_; }
    bool loadInventorySectionsLater() const { return loadInventorySectionsLater_; }
    size_t sectionsToLoadLater() const { return sectionsToLoadLater_.size(); }
    const std::shared_ptr<KTTextEntryView>& textEntryView() const { return textEntryView_; }
    const std::shared_ptr<XRProfilePacks>& packs() const { return packs_; }
    std::shared_ptr<KTMovieClip> menuHolder() const;
    std::shared_ptr<KTMovieClip> tabs() const;
    // A node below the scrolling content ("stats_header|section_attach|ranks").
    sg::NodePtr content(const std::string& path) const;
    std::shared_ptr<XRProfileSection> section(const std::string& name) const;
    // The vertical offset of a node inside its scroll pane.
    static float nodeScrollY(sg::Node* node);

private:
    struct DeferredSection {
        std::string sectionName;
        Value items;
        std::weak_ptr<KTMovieClip> plank;
    };
    void buildSectionOrder();
    void send(const char* action, const Value& params);
    void ask(const char* identifier, const Value& params);
    void click();
    void setScrollHeight(float y, const char* attach, bool gotoOrigin);
    void restackPosts();

    std::vector<std::string> statsSectionOrder_;
    Value sectionNames_ = Value::dictionary();
    Value params_;
    Value wall_;
    std::shared_ptr<KTTextEntryView> textEntryView_;
    std::shared_ptr<XRProfilePacks> packs_;
    std::weak_ptr<KTMovieClip> removeAllyButton_, addAllyButton_;
    std::weak_ptr<XRToggle> chatBlockToggle_;
    std::vector<DeferredSection> sectionsToLoadLater_;
    std::string chatBlockPopupTitle_, chatBlockPopupMsg_, chatUnblockPopupTitle_, chatUnblockPopupMsg_;
    uint32_t maxChars_ = kDefaultMaxChars;
    bool duelBool_ = false;
    bool isSelf_ = false;
    bool loadInventorySectionsLater_ = false;
    bool chatIsBlocked_ = false;
};

namespace profile {
// Lays a wall's posts into the attach clip from y 0 down, each named
// "post_%d" and filled with at most three comments, binding its controls to
// the screen's handlers: the portraits to "pressProfileImage:params:", a
// visible comments link to "pressExpandComment:params:", the reply field to
// "pressInput:params:" with a "wallComment:withParams:" call, and the delete
// button to "pressDelete:params:" when deletable (else it hides). Answers
// the y below the last post.
float layWallPosts(KTMovieClip& attach, const Value& wall, KTLayerBase& screen, bool deletable);
// Places the posts again from y 0 down; answers the y below the last.
float restackWallPosts(KTMovieClip& attach);
// Refills the post whose comments link sent the press, with all its
// comments or three of them again; false when the sender is no post's.
bool refillWallPost(const Value& sender, const Value& params, KTLayerBase& screen);
// A copy of a prepared post or comment request with the typed "body".
Value withBody(const Value& params, const Value& text);
// Runs a text entry's call (XRProfileLayer::entryContext) on the target
// with the typed text first; an empty text runs nothing.
void runEntry(Object& target, const std::string& text, const Value& context);
}  // namespace profile
