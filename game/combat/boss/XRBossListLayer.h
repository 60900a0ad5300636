#pragma once
// The boss list: three tabs (open fights of others with a search by boss
// code, the bosses the player may summon, the player's own fights), each a
// request whose reply fills a column of planks. A create plank opens the
// summon popup; the others enter the first-person fight.

#include <memory>
#include <string>

#include "framework/ui/text/KTTextEntryView.h"
#include "framework/ui/text/KTTimer.h"
#include "game/shell/XRBases.h"

class XRBossListTabs : public KTCustomType {
    XR_OBJECT(XRBossListTabs, KTCustomType)
};

class XRBossListInterface : public KTCustomType {
    XR_OBJECT(XRBossListInterface, KTCustomType)
};

// A boss the player may summon: fastest time, stars, locked when not summonable.
class XRBossCreatePlank : public XRPlank {
    XR_OBJECT(XRBossCreatePlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& record, const ObjectPtr& loader) override;
};

// A fight: owner and boss, the time left counting down, players, health and state.
class XRBossYoursPlank : public XRPlank, public KTTimerDelegate {
    XR_OBJECT(XRBossYoursPlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& record, const ObjectPtr& loader) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void onExit() override;
    const std::shared_ptr<KTTimer>& timer() const { return timer_; }

private:
    std::shared_ptr<KTTimer> timer_;
};

class XRBossListLayer : public XRLayerBase, public KTTextEntryViewDelegate {
    XR_OBJECT(XRBossListLayer, XRLayerBase)
public:
    static constexpr float kPhoneStep = 74, kTabletStep = 64;
    static constexpr float kHeightBase = 49.6f;

    enum class Tab { Public, Create, Yours };

    std::string libraryName() const override { return "boss/menu_boss_list.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    bool isOwnDelegate() const override { return true; }
    void configureWithDictionary(const Value& dictionary) override;
    void losingFocus() override;

    void publicButtonSelected();
    void createButtonSelected();
    void yoursButtonSelected();
    void setPublic();
    void setCreate();
    void setYours();
    void identifierPublicReady(const Value& identifier, const Value& data);
    void identifierCreateReady(const Value& identifier, const Value& data);
    void identifierYoursReady(const Value& identifier, const Value& data);
    void bossPlankClickedWithParams(const Value& clip, const Value& record);
    void pressInputParams(const Value& clip, const Value& params);
    void setBossWithCode(const std::string& code);

    void textEntryViewDoneContext(KTTextEntryView& view, const Value& context) override;
    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return true; }
    std::optional<int> textEntryViewAutoCapitalization(KTTextEntryView&) override { return 0; }

    std::shared_ptr<KTMovieClip> activeButton() const { return activeButton_.lock(); }
    const std::shared_ptr<KTTextEntryView>& textEntryView() const { return textEntryView_; }
    std::shared_ptr<KTMovieClip> list() const;

private:
    void selectTab(Tab tab);
    void clearFrameCallbacks();
    void setButtonActive();
    void listReady(Tab tab, const Value& data);
    std::shared_ptr<KTMovieClip> tabButton(Tab tab, bool lit) const;

    std::shared_ptr<KTTextEntryView> textEntryView_;
    std::weak_ptr<KTMovieClip> activeButton_;
    Tab listTab_ = Tab::Yours;
};
