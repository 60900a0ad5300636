#pragma once
// The in-game shell: the one scene from the end of the login until logout.
// It owns the overlay (top bar, bottom bar, central screen area), routes
// every reply entry to the central screen, the open popups and itself,
// holds reward and notice popups back so that they open one after another,
// keeps the back stack, blocks parts of itself while a popup is on top, and
// answers what screens and popups ask of their base delegate.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/display/clip/KTCustomType.h"
#include "platform/scenegraph/RenderTexture.h"
#include "game/data/KTSocialServices.h"
#include "game/shell/XRDataFactoryScene.h"
#include "game/shell/XREmpireSettingsPopupDelegate.h"
#include "game/shell/XRTopBarWidgets.h"
#include "game/shell/XRUserInterface.h"

// The chat connection of a shell when no live one is installed (the chat
// library installs it where it is linked): it
// records what the shell asks of it ("subscribe NAME", "unsubscribe NAME",
// "mini NAME"), oldest first.
class XRRecordingChatConnection : public Object, public ChatConnectionProtocol {
    XR_OBJECT(XRRecordingChatConnection, Object)
public:
    static std::shared_ptr<XRRecordingChatConnection> connection();
    static void resetShared();
    void setChatDataFactoryDelegate(std::weak_ptr<ChatDataFactoryProtocol> delegate) override {
        delegate_ = std::move(delegate);
    }
    void subscribeToChannel(const std::string& name) override { calls_.push_back("subscribe " + name); }
    void unsubscribeFromChannel(const std::string& name) override { calls_.push_back("unsubscribe " + name); }
    void setMiniChatChannel(const std::string& name) override { calls_.push_back("mini " + name); }
    const std::vector<std::string>& calls() const { return calls_; }

private:
    std::weak_ptr<ChatDataFactoryProtocol> delegate_;
    std::vector<std::string> calls_;
};

class XRPersistentUILayer : public XRDataFactoryScene,
                            public KTTimerDelegate,
                            public XRRapidCountLabelDelegate,
                            public XREmpireSettingsPopupDelegate {
    XR_OBJECT(XRPersistentUILayer, XRDataFactoryScene)
public:
    // The scene base and the settings popup's delegate both name the type.
    using LayerPtr = XRDataFactoryScene::LayerPtr;
    static constexpr const char* kResultQueue = "result_queue";
    // What the alliance button sends with "XRAlliesLayer": the allies
    // screen's library installs its defaults here (empty until it does).
    static std::function<Value()>& alliesButtonParams();
    static constexpr const char* kDefaultMusic = "vantor_tense_loop";
    static constexpr const char* kDefaultMusicEffect = "choose_attack_window";
    static constexpr const char* kBackSound = "cancel_and_back_button_press";

    // The 22 identifiers whose popups open one after another, in delivery order.
    static const std::vector<std::string>& resultQueueOrder();
    ~XRPersistentUILayer() override;

    // Makes this class the in-game scene of SceneManager.
    static void install();
    // A class asked for, with its parameters, instead of the home screen once
    // the shell is configured (empty: the home screen).
    static void setStartClass(std::string className, Value params = Value());
    static std::string startClass();
    static Value startClassParams();

    // ---- start ----------------------------------------------------------------------------
    std::string libraryName() const override { return "persistent/persistent_menu.xml"; }
    const Value& dataMap() const override;
    bool initWithDataFactory(const std::shared_ptr<KTDataFactoryProtocol>& factory);
    bool initWithDictionary(const Value&) override { return initWithDataFactory(nullptr); }
    void configure() override;
    bool isConfigured() const { return shellConfigured_; }
    std::shared_ptr<XRUserInterface> userInterface() const;
    std::shared_ptr<KTMovieClip> top() const;
    std::shared_ptr<KTMovieClip> bottom() const;
    std::shared_ptr<XRSceneHolder> menuHolder() const;

    void dataFactoryMovedToForeground(KTDataFactoryProtocol* factory) override;
    void startMusic();
    void baseLayerStartMusic(KTLayerBase*) override { startMusic(); }

    // ---- data map -------------------------------------------------------------------------
    void identifierPersistentDataUpdate(const Value& identifier, const Value& data);
    void identifierLogout(const Value& identifier, const Value& data);
    void identifierLosingFocus(const Value& identifier, const Value& data);
    void identifierDoJob(const Value& identifier, const Value& data);
    void identifierAchievementClaimed(const Value& identifier, const Value& data);
    void identifierHandleSoundResponse(const Value& identifier, const Value& data);

    // ---- loading popups and the overlay ----------------------------------------------------
    Value loadingPopupClassForIdentifier(const Value& identifier) override;
    std::string getLoadingTitle(const Value& identifier) override;
    void lockUI();
    void unlockUI();
    // The overlay drawn once into a picture that stands in for it (z-order
    // 200) while the overlay itself is hidden.
    void cacheUI();
    void uncacheUI();
    bool isUICached() const { return screenLock_ != nullptr; }
    const std::shared_ptr<sg::RenderTexture>& screenLock() const { return screenLock_; }
    // A popup's lock ends with the popup, however it closes: a lock left
    // behind keeps the overlay as a still picture over every later screen.
    void baseLayerLockUI(KTLayerBase* layer) override;
    void baseLayerUnlockUI(KTLayerBase*) override;
    void baseLayerHideUI(KTLayerBase*) override;
    void baseLayerShowUI(KTLayerBase*) override;
    // The loading popup's callback once its close animation has played.
    void closeLoadingPopupAnimated(const LayerPtr& popup) { closePopupGotoNextPopup(popup, false); }
    // The collect animation and the purchase confirmation end: closing the
    // confirmation also leaves the screen it was bought on.
    void closeCashCollectPopup(const LayerPtr& popup) { closePopupGotoNextPopup(popup, false); }
    void closePropertyPurchasePopup(const LayerPtr& popup) {
        closePopupGotoNextPopup(popup, false);
        pressBack();
    }
    void setPopup(const LayerPtr& popup) override;
    void closePopupGotoNextPopup(const LayerPtr& popup, bool gotoNext) override;

    // ---- central screen and back stack ----------------------------------------------------
    LayerPtr getCurrentScene() override;
    void setSceneWithIdentifier(const LayerPtr& screen, const std::string& identifier) override;
    // The bottom bar at the screen's bottom edge, both bars scaled, the
    // central pane between their anchors.
    void configureForScreenSize();
    void getSceneInformationWithParams(const Value& identifier, const Value& params);
    void getSceneInformation(const Value& identifier) { getSceneInformationWithParams(identifier, Value()); }
    void baseLayerGetSceneInformationWithParams(KTLayerBase*, const Value& identifier, const Value& params) override {
        getSceneInformationWithParams(identifier, params);
    }
    void baseLayerGetSceneInformation(KTLayerBase*, const Value& identifier) override {
        getSceneInformation(identifier);
    }
    void addToBackStack(const LayerPtr& screen) override;
    bool pressBack() override;
    bool popFromBackStack();
    void baseLayerBack(KTLayerBase* screen) override;
    void pressBackButton(const Value& clip);
    void empireSettingsPopupPlayerHasQuitEmpire(const LayerPtr& popup) override;
    void setMenuMode(int mode) override;
    int menuMode() const { return menuMode_; }
    void baseLayerGotoAndPlay(KTLayerBase*, const Value& label) override;
    void baseLayerSetTitleString(KTLayerBase*, const std::string& title) override;
    // The central pane's scrolling, as screens ask for it.
    void baseLayerSetScrollContentHeightAndGotoOrigin(KTLayerBase*, float height, bool gotoOrigin) override;
    void baseLayerSetScrollViewRect(KTLayerBase*, sg::Rect rect) override;
    void baseLayerScrollToOrigin(KTLayerBase*) override { scrollIntoPosition(); }
    std::shared_ptr<KTMovieClip> baseLayerGetScrollView(KTLayerBase*) override { return menuHolder(); }
    // The central pane's scroll delegate (a screen's table): set, and told the
    // pane appears; or cleared. Also by name, with the screen first.
    void baseLayerAssignScrollViewDelegate(KTLayerBase* screen, const ObjectPtr& delegate) override;
    void unassignScrollViewDelegate(KTLayerBase* screen) override;
    void assignScrollViewDelegateByName(const Value& screen, const Value& delegate);
    void unassignScrollViewDelegateByName(const Value& screen);
    // A tap on a row of a selection list: the generic click.
    void selectionListSelectedOptionUserData(const Value& popup, const Value& selection, const Value& userData);
    // A request that took too long: its loading popup goes and a generic popup says so.
    void loadingPopupTimeout(const Value& popup);
    void scrollIntoPosition();
    const std::vector<Value>& backStackEntries() const { return backStack_; }
    // The identifier the navigation is tinted for.
    const std::string& highlightedFor() const { return highlightedFor_; }
    // The volumes handed to the sound bridge, oldest first ("sfx N", "music N").
    const std::vector<std::string>& soundVolumes() const { return soundVolumes_; }

    // ---- top bar -------------------------------------------------------------------------------
    static constexpr double kCountSeconds = 0.8;
    static constexpr double kSwitchSeconds = 10.0;
    int64_t configureProgressButton(const std::shared_ptr<XRProgressButton>& button, const Value& data,
                                    const Value& prior, const char* loss, const char* gain, const char* full,
                                    KTTimerPtr& timer);
    int64_t configureCurrencyLabel(const sg::NodePtr& label, const Value& data, const Value& prior);
    void configureExperienceLabel(const sg::NodePtr& label, const Value& xpData);
    void rapidCountLabelUpdateValueWithParameters(XRRapidCountLabel* counter, int64_t value,
                                                  const Value& parameters) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void switchTimers();
    bool showingTimers() const { return showingTimers_; }
    bool switchScheduled() const { return switchTimer_ != 0; }
    const KTTimerPtr& energyTimer() const { return timers_[0]; }
    const KTTimerPtr& staminaTimer() const { return timers_[1]; }
    const KTTimerPtr& healthTimer() const { return timers_[2]; }
    const Value& energyData() const { return barData_[0]; }
    const Value& priorValues() const { return priorValues_; }
    void setTopButtons();
    void pressEnergy(const Value& clip);
    void pressStamina(const Value& clip);
    void pressHealth(const Value& clip);
    void pressCurrency(const Value& clip);
    void pressLieutenant(const Value& clip);
    void pressHome(const Value& clip);
    void pressLevelUp(const Value& clip);
    void pressTitle(const Value& clip);
    void showCurrencyQuickList();
    void identifierSelectionCatcher(const Value& identifier, const Value& data);
    void processCashPopupSelection(const Value& entry);

    // ---- bottom bar ---------------------------------------------------------------------------
    void setBottomButtons();
    void setSubnavs();
    int minSubnavIndex() const { return -static_cast<int>(primaryMenus_.size()); }
    int maxSubnavIndex() const { return static_cast<int>(secondaryMenus_.size()) - 1; }
    // The menu an index addresses, or null.
    std::shared_ptr<KTMovieClip> translateSubnavIndex(int index) const;
    int currentSecondaryMenu() const { return currentSecondaryMenu_; }
    void setCurrentSecondaryMenu(int index);
    void setSubmenuArrows();
    void pressLeftArrow(const Value& clip = Value());
    void pressRightArrow(const Value& clip = Value());
    void swipeSubnav(const Value& clip, const Value& direction);
    // The bottom bar's swipe area recognises swipes or not (the mini chat panel's call).
    void setSubnavSwipesEnabled(bool on);
    void addMenuWithDirection(const std::shared_ptr<KTMovieClip>& menu, int direction);
    void removeMenuWithDirection(const std::shared_ptr<KTMovieClip>& menu, int direction);
    void removeSubMenuAtFrame(const Value& clip, const Value& frame);
    void clearSubNav();
    void baseLayerSetSecondaryMenus(KTLayerBase* layer, const Value& menus) override;
    void highlightSubnavButtons(const std::string& identifier);
    const std::shared_ptr<KTMovieClip>& primaryNav() const { return primaryNav_; }
    std::shared_ptr<KTMovieClip> subnavHolder() const { return child(bottom(), "subnav_holder"); }
    static std::string subnavName(const KTMovieClip& menu);
    void mainClick(const Value& clip, const Value& params);
    void newsClick(const Value& clip, const Value& params);
    void favorClick(const Value& clip, const Value& params);
    void empireClick(const Value& clip, const Value& params);
    void moreClick(const Value& clip, const Value& params);
    void helpClick(const Value& clip, const Value& params);
    const Value& moreParams() const { return moreParams_; }

    // ---- popup callbacks ------------------------------------------------------------------------
    void genericPopupConfirmWithParams(const LayerPtr& popup, const Value& params);
    // Opens a server-given page: http and https only (others are logged and refused).
    static bool openRedirect(const std::string& url);
    void genericPopupCancelWithParams(const LayerPtr& popup, const Value& params);
    void selectionListDoneWithOptionsUserData(const LayerPtr& popup, const Value& selection, const Value& userData);
    void selectionListClosePopup(const LayerPtr& popup);
    void multiselectDoneWithOptionsUserData(const LayerPtr& popup, const Value& selection, const Value& userData);
    void multiselectDone(const LayerPtr& popup);
    void chatPopupSendMessageWithParams(const LayerPtr& popup, const Value& params);
    void chatPopupSetDefaultWithName(const LayerPtr& popup, const Value& name);
    // ---- the alliance settings popup ----
    void empireSettingsPopupQuitEmpire(const LayerPtr& popup) override;
    void empireSettingsPopupSelectedItemWithParams(const LayerPtr& popup, const Value& row) override;
    void empireSettingsPopupSelectedPendingRequestsWithParams(const LayerPtr& popup, const Value& row) override;
    void empireSettingsPopupSelectedOpenRecruitmentWithParams(const LayerPtr& popup, const Value& row) override;
    void empireSettingsPopupSelectedChangeBannerWithParams(const LayerPtr& popup, const Value& row) override;
    void empireSettingsPopupManageMembers(const LayerPtr& popup, const Value& row) override;
    void empireSettingsPopupPostNews(const LayerPtr& popup, const Value& params) override;
    void empireSettingsPopupSetDescription(const LayerPtr& popup, const Value& params) override;
    void empireSettingsPopupInvitePlayers(const LayerPtr& popup, const Value& params) override;
    void empireSettingsPopupRefreshEmpire(const LayerPtr& popup) override;
    void chatPopupSortContactsWithParams(const LayerPtr&, const Value&) {}

    // ---- chat -----------------------------------------------------------------------------------
    const std::shared_ptr<ChatConnectionProtocol>& chatConnection() const { return chatConnection_; }
    // The chat popup's requests: the identifier asked for, with the caller's
    // parameters or fixed ones.
    void chatPopupRequest(const std::string& operation, const Value& params);
    void chatPopupGetDefaultData(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetDefaultData:", params); }
    void chatPopupGetMainData(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetMainData:", params); }
    void chatPopupGetEmpireData(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetEmpireData:", params); }
    void chatPopupGetWarEmpireData(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetWarEmpireData:", params); }
    void chatPopupGetWarLogData(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetWarLogData:", params); }
    void chatPopupGetBossDataWithParams(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetBossData:withParams:", params); }
    void chatPopupGetBossFPSDataWithParams(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetBossFPSData:withParams:", params); }
    void chatPopupGetRoomListDataWithParams(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetRoomListData:withParams:", params); }
    void chatPopupGetRoomDataWithParams(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetRoomData:withParams:", params); }
    void chatPopupGetWarDataWithParams(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetWarData:withParams:", params); }
    void chatPopupGetContactList(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetContactList:", params); }
    void chatPopupGetMessageDataWithParams(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetMessageData:withParams:", params); }
    void chatPopupGetPrivateDataWithParams(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupGetPrivateData:withParams:", params); }
    void chatPopupShowProfileWithParams(const Value&, const Value& params = Value()) { chatPopupRequest("chatPopupShowProfile:withParams:", params); }
    void chatPopupGenericMessageWithParams(const LayerPtr& popup, const Value& params);
    void chatPopupOptionsWithParams(const LayerPtr& popup, const Value& params);
    void chatPopupJoinChannelWithName(const LayerPtr& popup, const Value& name);
    void chatPopupLeaveChannelWithName(const LayerPtr& popup, const Value& name);
    void setPreviewChannel(const Value& channel);
    void showChat(const Value& params);
    void miniChatPanelOpenChatWithParams(const Value& panel, const Value& params);
    void miniChatPanelSetSubnavSwipesEnabled(const Value&, bool on) { setSubnavSwipesEnabled(on); }
    // The mini chat panel, by its handlers: made the shell's, its tap, the
    // expanded-chat button, and the tabs each new central screen asks for.
    void setUpMiniChatPanel();
    void miniChatPanelPressed(const Value& clip, const Value& params);
    void pressExpandedChat();
    void setMiniChatTabsForScreen(const std::shared_ptr<KTLayerBase>& screen);
    void closeChatPopup() override;
    void identifierBossChatPreviewUpdate(const Value& identifier, const Value& data);
    const Value& warChatParams() const { return warChatParams_; }
    const Value& bossChatParams() const { return bossChatParams_; }

    // ---- toasts, badge, portrait, stamina selector ----------------------------------------------
    // The achievements tab: a tap opens the starter goals or the achievements.
    void setAchivementControls();
    void pressAchievementTab(const Value& clip = Value());
    void openAchievements(const Value& tab = Value());
    // A goals popup has opened: the goals tab slides back.
    void achievementLayerOpened(const Value& popup);
    bool showingStarterAchievements() const { return showingStarterAchievements_; }
    void identifierAchievementUnlocked(const Value& identifier, const Value& data);
    void identifierStarterGoalCompleted(const Value& identifier, const Value& data);
    void setLieutenantImage(const Value& hero);
    void showLTPopupWithParams(const Value& clip, const Value& params);
    void baseLayerSetStaminaTab(KTLayerBase* screen, const Value& tab) override;


private:
    std::shared_ptr<KTMovieClip> child(const std::shared_ptr<KTMovieClip>& parent, std::string_view path) const;
    bool performFirstOf(const Value& params, const char* action, const char* scene, const char* message,
                        const Value& actionParams);
    // A text (or any node) of the top bar by its path.
    sg::NodePtr text(std::string_view path) const;
    void applyBarState(const std::string& state);
    void requestWithSound(const char* identifier, const Value& params, const char* sound);

    bool shellConfigured_ = false;
    int menuMode_ = 0;
    std::vector<Value> backStack_;
    Value subnavHighlights_;
    Value moreParams_;
    void switchBar(int bar);
    void stopSwitch();
    std::shared_ptr<XRProgressButton> barButton(int bar) const;
    void count(const sg::NodePtr& label, int64_t from, int64_t to, const Value& parameters);

    // energy, stamina, health
    Value barData_[3];
    KTTimerPtr timers_[3];
    Value cashData_, favorData_, expData_;
    Value priorValues_ = Value::dictionary();
    bool showingTimers_ = false;
    TimerId switchTimer_ = 0;
    bool showingStarterAchievements_ = false;
    bool uiLocked_ = false;
    std::weak_ptr<Object> lockHolder_;  // what asked for the lock that holds now
    std::shared_ptr<ChatConnectionProtocol> chatConnection_;
    Value warChatParams_, bossChatParams_;
    void showToast(const Value& text);
    void updateNewsBadge(const Value& view);
    void updateMiniChat(const Value& view);
    std::shared_ptr<KTMovieClip> miniChatPanel() const { return child(bottom(), "chat_panel"); }
    std::shared_ptr<sg::RenderTexture> screenLock_;
    std::shared_ptr<KTMovieClip> primaryNav_;
    std::shared_ptr<KTMovieClip> secondaryNav_;
    std::vector<std::shared_ptr<KTMovieClip>> primaryMenus_;
    std::vector<std::shared_ptr<KTMovieClip>> secondaryMenus_;
    Value secondaryMenusValue_;
    int currentSecondaryMenu_ = -1;
    std::string highlightedFor_;
    std::vector<std::string> soundVolumes_;
};
