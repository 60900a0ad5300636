#pragma once
// The energy and stamina popups (the current and maximum points with a live
// countdown to the next one, ways to spend them and a refill request) and the
// hospital's heal popup.
//
//   energy:  header, jobs_btn, refill_energy_btn, cancel_btn
//   stamina: header, battle_btn, boss_list_btn, summon_btn, refill_stamina_btn, cancel_btn
//   headers: bg, title_txt, info_txt, current_/max_/<resource>_ticker_txt_wrapper (label wrappers)
//   heal:    background, centered_contents|popup (close_btn, cost_txt, heal_btn, info_txt, title)

#include <memory>
#include <span>
#include <string>

#include "framework/ui/text/KTTimer.h"
#include "game/shell/XRBases.h"
#include "platform/foundation/Properties.h"

// A resource header: current and maximum points and the countdown to the
// next one, in label wrappers named after the resource.
class XRResourcePopupHeader : public KTCustomType {
    XR_OBJECT(XRResourcePopupHeader, KTCustomType)
public:
    // The colour of a maximum raised by bonuses above the base.
    static constexpr sg::Color3B kBonusColor{0, 204, 0};
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    // "energy" or "stamina": the wrappers' middle names.
    virtual const char* resource() const { return ""; }
    std::shared_ptr<KTMovieClip> wrapper(const char* part) const;
    // The countdown's label (the ticker wrapper's "txt").
    sg::NodePtr tickerLabel() const;
};

class XREnergyPopupHeader : public XRResourcePopupHeader {
    XR_OBJECT(XREnergyPopupHeader, XRResourcePopupHeader)
public:
    const char* resource() const override { return "energy"; }
};

class XRStaminaPopupHeader : public XRResourcePopupHeader {
    XR_OBJECT(XRStaminaPopupHeader, XRResourcePopupHeader)
public:
    const char* resource() const override { return "stamina"; }
};

// The popups' roots and the heal popup's parts: children reached by name.
class XREnergyPopupInterface : public KTCustomType {
    XR_OBJECT(XREnergyPopupInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, jobs_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, refill_energy_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, cancel_btn)
};

class XRStaminaPopupInterface : public KTCustomType {
    XR_OBJECT(XRStaminaPopupInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, battle_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, boss_list_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, summon_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, refill_stamina_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, cancel_btn)
};

class XRHealPopupContents : public KTCustomType {
    XR_OBJECT(XRHealPopupContents, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, close_btn)
    XR_PROPERTY(sg::NodePtr, cost_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, heal_btn)
};

class XRHealPopupContentsCentered : public KTCustomType {
    XR_OBJECT(XRHealPopupContentsCentered, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRHealPopupContents>, popup)
};

class XRHealPopupInterface : public KTCustomType {
    XR_OBJECT(XRHealPopupInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, background)
    XR_PROPERTY(std::shared_ptr<XRHealPopupContentsCentered>, centered_contents)
};

// What the energy and stamina popups share: the header, the countdown that
// counts points up by itself until full, and closing.
class XRResourcePopup : public XRPopupBase, public KTTimerDelegate {
    XR_OBJECT(XRResourcePopup, XRPopupBase)
public:
    ~XRResourcePopup() override;
    std::string libraryName() const override { return "pop_ups/popup_persistent.xml"; }
    // The shell delegate closes every popup of this kind.
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void configureWithDictionary(const Value& dictionary) override;
    void populateWithDictionary(const Value& dictionary);
    void cancelSelected();
    void timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label, double remaining,
                                                          double maxTime) override;
    void timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) override;
    void onExit() override;

    const Value& dataDictionary() const { return data_; }
    const std::shared_ptr<KTTimer>& timer() const { return timer_; }
    std::shared_ptr<XRResourcePopupHeader> header() const;

    // "(more in M:SS)".
    static std::string countdownText(double seconds);

protected:
    struct Button {
        const char* child;
        const char* handler;
        const char* textKey;
        const char* text;
    };
    // The buttons besides cancel, with their handlers and captions.
    virtual std::span<const Button> buttons() const { return {}; }
    virtual void configureTexts() {}
    // Asks the shell for the screen (with parameters when given), then closes at once.
    void goTo(const char* identifier, const Value& params = Value());
    // Sends the action without parameters, then closes at once.
    void requestRefill(const char* action);

private:
    void stopTimer();
    Value data_;
    std::shared_ptr<KTTimer> timer_;
};

class XREnergyPopup : public XRResourcePopup {
    XR_OBJECT(XREnergyPopup, XRResourcePopup)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_persist_energy", d); }
    void jobsSelected() { goTo("XRJobsLayer"); }
    void refillSelected() { requestRefill("energy_refill_requestpopup"); }

protected:
    std::span<const Button> buttons() const override;
    void configureTexts() override;
};

class XRStaminaPopup : public XRResourcePopup {
    XR_OBJECT(XRStaminaPopup, XRResourcePopup)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_persist_stamina", d); }
    void battleSelected() { goTo("XRBattleListLayer"); }
    void bossListSelected() { goTo("XRBossListLayer"); }
    void summonBossSelected();
    void rechargeSelected() { requestRefill("stamina_refill_requestpopup"); }

protected:
    std::span<const Button> buttons() const override;
    void configureTexts() override;
};

class XRHealPopup : public XRPopupBase {
    XR_OBJECT(XRHealPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popup_heal.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_heal", d); }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;
    void pressCloseButton();
    void pressHealButtonParams(const Value& clip, const Value& params);

    // "$250" for a cost above 0, else "" (the library's "FULL HEALTH" stays).
    static std::string costText(const Value& cost);

private:
    std::shared_ptr<KTMovieClip> contents() const;
    Value data_;
};
