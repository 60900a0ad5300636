#pragma once
// What both boss fights show after an attack: the result popup clip that
// merges the player's hits (damage texts in four slots by the side of the
// target they hit, totals, a critical warning), the queue that plays
// results one after another (in place, or sliding down a stack), and the
// small result and header planks of the older fight's popups.

#include <memory>
#include <string>
#include <vector>

#include "framework/display/clip/KTCustomType.h"
#include "game/shell/XRBases.h"

class XRBossFightAttackResultPopup : public KTCustomType {
    XR_OBJECT(XRBossFightAttackResultPopup, KTCustomType)
public:
    void populateWithDictionaryInSizeAndLoader(const Value& dictionary, sg::Size size, const ObjectPtr& loader);
    void populateWithDictionaryInSizeShowHitEffectAndLoader(const Value& dictionary, sg::Size size, bool showHitEffect,
                                                            const ObjectPtr& loader);
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    // The effect in "effect_holder" (when it has the label) moves first.
    void gotoAndStop(const Value& frameId);
    void gotoAndPlay(const Value& frameId);

    // Where damage text i goes for its hit position: a slot 1 to 4, 0 for
    // the total, -1 when both pairs are taken. Slots fill from the last of
    // a pair: position < 0 takes 2 then 1, > 0 takes 4 then 3, each pair
    // spilling into the other.
    static std::vector<int> damageSlots(const std::vector<int64_t>& positions);

private:
    void setWrapper(const char* name, const std::string& text);
};

class XRBossResultsLayer : public XRLayerBase {
    XR_OBJECT(XRBossResultsLayer, XRLayerBase)
public:
    static constexpr float kSlideSeconds = 0.3f;
    static constexpr float kSlideGap = 5;
    static constexpr size_t kStackLimit = 8;

    std::string libraryName() const override { return "boss/menu_boss_fight.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    bool layerGoesOnBack() const override { return false; }
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;

    std::shared_ptr<KTMovieClip> holder() const;
    void addResult(const std::shared_ptr<KTMovieClip>& clip);
    void addFinalResult(const std::shared_ptr<KTMovieClip>& clip);
    bool currentResults() const;
    void addClipToResultsQueue(const std::shared_ptr<KTMovieClip>& clip);
    void playNextPopup(const Value& clip);
    void addClipToResultsHolder(const std::shared_ptr<KTMovieClip>& clip);
    void finishPopup(const Value& clip);

    bool animatePopups() const { return animatePopups_; }
    void setAnimatePopups(bool on) { animatePopups_ = on; }
    bool playingQueue() const { return playingQueue_; }
    int32_t currentIndex() const { return currentIndex_; }
    const std::vector<std::shared_ptr<KTMovieClip>>& popupQueue() const { return popupQueue_; }
    const std::vector<std::shared_ptr<KTMovieClip>>& gotBeforeSet() const { return gotBeforeSet_; }
    const std::shared_ptr<KTMovieClip>& finalResult() const { return finalResult_; }

private:
    bool animatePopups_ = true, playingQueue_ = false;
    int32_t currentIndex_ = 0;
    std::vector<std::shared_ptr<KTMovieClip>> gotBeforeSet_, popupQueue_;
    std::shared_ptr<KTMovieClip> finalResult_;
};

// ---- the small result and header planks of the older fight -----------------------------------

class XRAllyExecuteResultPlank : public XRPlank {
    XR_OBJECT(XRAllyExecuteResultPlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRAllyHitPlank : public XRPlank {
    XR_OBJECT(XRAllyHitPlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRBonusCTAPlank : public XRAllyExecuteResultPlank {
    XR_OBJECT(XRBonusCTAPlank, XRAllyExecuteResultPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRBonusCTAReqPlank : public XRAllyExecuteResultPlank {
    XR_OBJECT(XRBonusCTAReqPlank, XRAllyExecuteResultPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRBossFightDead : public XRAllyExecuteResultPlank {
    XR_OBJECT(XRBossFightDead, XRAllyExecuteResultPlank)
};

class XRBossFightResults : public KTCustomType {
    XR_OBJECT(XRBossFightResults, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRBossFightExecuteHeader : public KTCustomType {
    XR_OBJECT(XRBossFightExecuteHeader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRBossFightExecuteFail : public XRPlank {
    XR_OBJECT(XRBossFightExecuteFail, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRBossFightHeader : public KTCustomType {
    XR_OBJECT(XRBossFightHeader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};
