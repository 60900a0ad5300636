#pragma once
// The base of every game screen and popup (and of the shell itself): a menu
// whose library and root symbol follow from its class, which takes server
// data through its class's table of handlers, talks to its shell only
// through KTLayerBaseDelegate, describes itself for the back stack, loads
// server images into holders and adds list rows ("planks") to holders one
// after another in step with its timeline.
//
//   class XRHomeLayer : public KTLayerBase {
//       XR_OBJECT(XRHomeLayer, KTLayerBase)
//   public:
//       bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("home", d); }
//       std::string libraryName() const override { return "home.xml"; }
//       std::string libraryUrl() const override { return graphicsFolder(); }
//       const Value& dataMap() const override;   // {"refreshWall": "identifier:refreshWall:"}
//       void configureWithDictionary(const Value& d) override;
//   };

#include <memory>
#include <string>
#include <vector>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/ui/screens/KTDataFactoryProtocols.h"
#include "framework/ui/screens/KTScene.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Geometry.h"

class KTLayerBase;

// What a screen asks of its shell. Every call names the asking screen
// first. The first group is required of every shell; the rest have empty
// defaults here.
class KTLayerBaseDelegate {
public:
    virtual ~KTLayerBaseDelegate();
    virtual void baseLayerSetSecondaryMenus(KTLayerBase* layer, const Value& menus) = 0;
    virtual void baseLayerGotoAndPlay(KTLayerBase* layer, const Value& label) = 0;
    virtual void baseLayerSetBackground(KTLayerBase* layer, const Value& background) = 0;
    virtual void baseLayerSetTitle(KTLayerBase* layer, const Value& title) = 0;
    virtual void baseLayerSetTitleString(KTLayerBase* layer, const std::string& title) = 0;
    virtual void baseLayerSetStaminaTab(KTLayerBase* layer, const Value& stamina) = 0;
    virtual void baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
        KTLayerBase* layer, const Value& options, const Value& title, const Value& currentSelection,
        const ObjectPtr& delegate, const Value& userData) = 0;
    virtual void baseLayerShowSelectionListDisabledOptionsWithTitleCurrentSelectionDelegateUserData(
        KTLayerBase* layer, const Value& options, const Value& disabledOptions, const Value& title,
        const Value& currentSelection, const ObjectPtr& delegate, const Value& userData) = 0;
    virtual void baseLayerSelectionListDone(KTLayerBase* layer, const ObjectPtr& listPopup) = 0;
    virtual void baseLayerDynamicContentUpdatedForClip(KTLayerBase* layer, KTMovieClip* clip) = 0;
    virtual void baseLayerSetScrollContentHeightAndGotoOrigin(KTLayerBase* layer, float height, bool gotoOrigin) = 0;
    virtual void baseLayerSetScrollViewRect(KTLayerBase* layer, sg::Rect rect) = 0;
    virtual void baseLayerPlaySound(KTLayerBase* layer, const std::string& name) = 0;
    virtual void baseLayerPlayLoopSound(KTLayerBase* layer, const std::string& name) = 0;
    virtual void baseLayerStopLoopSound(KTLayerBase* layer, const std::string& name) = 0;
    // effect: empty for none.
    virtual void baseLayerChangeMusicSoundEffect(KTLayerBase* layer, const std::string& music,
                                                 const std::string& effect) = 0;
    virtual void baseLayerPlayGenericClick(KTLayerBase* layer) = 0;
    virtual void baseLayerGetSceneInformationWithParams(KTLayerBase* layer, const Value& identifier,
                                                        const Value& params) = 0;
    virtual void baseLayerGetSceneInformation(KTLayerBase* layer, const Value& identifier) = 0;
    virtual void baseLayerShowMultiselectPopupWithTitleDelegateUserData(KTLayerBase* layer, const Value& options,
                                                                        const Value& title, const ObjectPtr& delegate,
                                                                        const Value& userData) = 0;
    virtual void baseLayerBack(KTLayerBase* layer) = 0;
    virtual void basePopupClose(KTLayerBase* popup) = 0;
    virtual void basePopupCloseWithAnimationEnd(KTLayerBase* popup, const Value& closeLabel,
                                                const Value& endLabel) = 0;
    virtual void baseLayerShowGenericPopup(KTLayerBase* layer, const Value& dictionary) = 0;
    virtual void baseLayerShowGenericPopupDelegate(KTLayerBase* layer, const Value& dictionary,
                                                   const ObjectPtr& delegate) = 0;
    virtual void baseLayerShowGenericInputPopup(KTLayerBase* layer, const Value& dictionary) = 0;
    virtual void baseLayerShowGenericInputPopupDelegate(KTLayerBase* layer, const Value& dictionary,
                                                        const ObjectPtr& delegate) = 0;

    // Optional.
    virtual void baseLayerShowChatPopupWithParams(KTLayerBase*, const Value&) {}
    virtual void baseLayerScrollToOrigin(KTLayerBase*) {}
    virtual void baseLayerHideUI(KTLayerBase*) {}
    virtual void baseLayerShowUI(KTLayerBase*) {}
    virtual void baseLayerLockUI(KTLayerBase*) {}
    virtual void baseLayerUnlockUI(KTLayerBase*) {}
    virtual void baseLayerSetSecondaryMenusFromStack(KTLayerBase*) {}
    virtual void baseLayerAssignScrollViewDelegate(KTLayerBase*, const ObjectPtr&) {}
    virtual void unassignScrollViewDelegate(KTLayerBase*) {}
    virtual std::shared_ptr<KTMovieClip> baseLayerGetScrollView(KTLayerBase*) { return nullptr; }
    virtual void baseLayerStartMusic(KTLayerBase*) {}
    virtual bool baseLayerLogIntoGameKitWithError(KTLayerBase*, Error*) { return false; }
    virtual void dontUseBaseLayerDontUseThisSceneIdWithParams(KTLayerBase*, const std::string&, const Value&) {}
    virtual void dontUseBaseLayerDontUseThisPopupIdWithParams(KTLayerBase*, const std::string&, const Value&) {}
    virtual void dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(KTLayerBase*, const std::string&,
                                                                          const Value&, const ObjectPtr&) {}
    virtual void dontUseBaseLayerHandleReceivedDataForIdentifier(KTLayerBase*, const Value&, const std::string&) {}
    virtual void dontUseBaseLayerLocalDataReceived(KTLayerBase*, const Value&) {}
};

// A loading popup plays its own closing.
class KTLoadingPopup {
public:
    virtual ~KTLoadingPopup();
    virtual void performClose() = 0;
};

// A screen that brings its own music when it becomes the central screen.
class KTReplacesMusic {
public:
    virtual ~KTReplacesMusic();
    virtual std::string musicForReplacement() = 0;
    virtual std::string soundEffectForTransition() = 0;
};

class KTLayerBase : public KTUIMenu {
    XR_OBJECT(KTLayerBase, KTUIMenu)
public:
    static constexpr const char* kNextPlankLabel = "nextPlank";
    static constexpr const char* kStartPlanksLabel = "startPlanks";
    static constexpr const char* kHolderContentsName = "holderContents";

    ~KTLayerBase() override;

    // ---- hooks a screen class overrides (they answer for the class) -------
    // The layout library's file name and the folder (URL prefix) of it and
    // of the screen's images; the library's location is the two joined as
    // text. Abstract: the base raises UnrecognizedOperation.
    virtual std::string libraryName() const;
    virtual std::string libraryUrl() const;
    // Server identifier -> handler text ("identifier:refreshWall:"). A
    // subclass's table replaces its base's. Absent: the screen takes no data.
    virtual const Value& dataMap() const;
    // The image preloader (answers "loadImagesInLibrary:"). Abstract.
    virtual ObjectPtr preloader() const;

    // Loads the screen's library and then its images before it is needed.
    void preload();
    void postPreload(const Value& result);
    // A new screen of the class, made with initWithDictionary; null when the
    // class is unknown, is no screen, or builds none.
    static std::shared_ptr<KTLayerBase> layerWithDictionary(const ClassInfo& cls, const Value& dictionary);

    // ---- construction -------------------------------------------------------
    // A concrete screen calls initWithLinkageAndDictionary with its root
    // symbol; the base builds nothing (false).
    virtual bool initWithDictionary(const Value& dictionary);
    // Starts loading the root symbol of the class's library.
    bool initWithLinkageAndDictionary(const std::string& linkage, const Value& dictionary);

    // ---- life ---------------------------------------------------------------
    void configure() override;
    virtual void configureWithDictionary(const Value& /*dictionary*/) {}
    // Calls the handler the class's data map names for the identifier, with
    // (identifier, data).
    virtual void dataReceivedWithIdentifier(const Value& data, const std::string& identifier);
    void setSecondaryMenus(Value menus);
    const Value& secondaryMenus() const { return secondaryMenus_; }
    virtual void losingFocus() {}
    virtual void gainingFocus() {}
    virtual void movedToForeground() {}
    virtual void movedToForegroundAfterInterval() {}
    virtual bool isPopup() const { return false; }
    virtual bool isOwnDelegate() const { return false; }
    virtual void setPopupDelegate(std::weak_ptr<Object>) {}

    // ---- back stack -----------------------------------------------------------
    // The screen's own description: itself.
    virtual KTLayerBase* backStack() { return this; }
    virtual bool layerGoesOnBack() const { return true; }
    virtual bool shouldReplaceOnBack(const std::string& topIdentifier) const;
    virtual std::string layerGetBackIdentifier() const { return className(); }
    virtual Value layerGetBackParams() const { return Value(); }

    // ---- images into holders ----------------------------------------------------
    void loadImageToHolderWithFilename(KTMovieClip* holder, const Value& filename);
    void loadImageToHolderWithFilenamePreserveAspectRatio(KTMovieClip* holder, const Value& filename, bool preserve);
    void loadImageToHolderWithURLPreserveAspectRatio(KTMovieClip* holder, const std::string& url, bool preserve);

    // ---- planks -------------------------------------------------------------------
    using Planks = std::vector<KTMovieClipPtr>;
    void animatePlanksWithHolderAtStartLabelOnTimeline(const Planks& planks, const KTMovieClipPtr& holder,
                                                       const std::string& label, KTMovieClip* timeline);
    void animatePlanksWithHolderOnTimeline(const Planks& planks, const KTMovieClipPtr& holder, KTMovieClip* timeline);
    void animatePlanksNowWithHolder(const Planks& planks, const KTMovieClipPtr& holder);
    void addPlanksToHolder(const Planks& planks, KTMovieClip* holder) { addPlanksToHolderReanimate(planks, holder, false); }
    void addPlanksToHolderReanimate(const Planks& planks, KTMovieClip* holder, bool reanimate);
    static std::string instanceNameForCount(unsigned long count);
    static void cleanupPlankChildren(sg::Node* clip);
    void removeClipFromHolderAnimationStartFrameAnimationEndFrame(KTMovieClip* clip, const KTMovieClipPtr& holder,
                                                                  const Value& startFrame, const Value& endFrame);
    void exitAnimationFinishedForClipParams(const Value& clip, const Value& params);
    virtual void plankTableDelegateAttachPlankEventListenersWithDictionary(const ObjectPtr&, const KTMovieClipPtr&,
                                                                           const Value&) {}
    virtual void plankTableDelegateRemoveEventListeners(const ObjectPtr&, const KTMovieClipPtr&) {}
    // Steps of the plank animation.
    static Value callBackDictionaryWithNameIndexPlanksHolder(const Value& name, size_t index, const Planks& planks,
                                                             const KTMovieClipPtr& holder);
    void addOnePlankParams(const Value& clip, const Value& key);
    void completeAnimationWithHolder(KTMovieClip* clip, KTMovieClip* holder);
    // World y of the lower edge of the enclosing scroll pane's visible area;
    // 0 outside any pane.
    static float scrollCutOff(sg::Node* clip);
    // Whether the enclosing pane has been scrolled away from its top.
    static bool hasScrolled(sg::Node* clip);

    // ---- accessors ------------------------------------------------------------------
    const Value& layerBaseDictionary() const { return layerBaseDictionary_; }
    void setLayerBaseDictionary(Value d) { layerBaseDictionary_ = std::move(d); }
    std::shared_ptr<KTLayerBaseDelegate> baseDelegate() const { return baseDelegate_.lock(); }
    void setBaseDelegate(std::weak_ptr<KTLayerBaseDelegate> d) { baseDelegate_ = std::move(d); }
    std::shared_ptr<KTDataFactoryProtocol> factory() const { return factory_.lock(); }
    void setFactory(std::weak_ptr<KTDataFactoryProtocol> f) { factory_ = std::move(f); }
    const Value& callbacks() const { return callbacks_; }
    void setCallbacks(Value c) { callbacks_ = std::move(c); }

protected:
    Value layerBaseDictionary_;
    std::weak_ptr<KTLayerBaseDelegate> baseDelegate_;
    Value secondaryMenus_;
    std::weak_ptr<KTDataFactoryProtocol> factory_;
    Value callbacks_ = Value::dictionary();

private:
    static std::string recordKey(const Value& label, const KTMovieClip& holder);
    void addPlankNamed(KTMovieClip& holder, const KTMovieClipPtr& plank);
};
