#pragma once
// The popup that asks for a new character name when the server requires
// one: the intro's name page with the platform keyboard kept open until a
// name is accepted. It has no close button; every refusal (an empty name,
// or the server's) brings the keyboard back. One is open at a time: a
// second closes itself at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/ui/text/KTTextEntryView.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRIntroLayer.h"

class XRNameChangePopup : public XRPopupBase, public KTTextEntryViewDelegate {
    XR_OBJECT(XRNameChangePopup, XRPopupBase)
public:
    static constexpr double kKeyboardAgainDelay = 0.25;
    static constexpr double kRefocusDelay = 2.5;

    ~XRNameChangePopup() override;

    // Whether a name change is open (process-wide).
    static bool nameChangeOpen();
    // Tests: no name change open.
    static void resetClassState();

    std::string libraryName() const override { return "intro_xr/intro_xr.xml"; }
    const Value& dataMap() const override;
    bool initWithDictionary(const Value& dictionary) override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;
    void losingFocus() override;

    void showKeyboard() { showKeyboardForced(false); }
    void showKeyboardForced(bool force);
    void pressKeyboard() { showKeyboardForced(true); }
    void finishInput(const Value& text);
    void identifierNameChangeResult(const Value& identifier, const Value& data);
    void closeWithParams(const Value& clip, const Value& params);
    void genericPopupCancelWithParams(const Value& popup, const Value& params);

    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return true; }
    std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) override { return nameMaxLength_; }
    std::optional<bool> textEntryViewShouldChangeTextInRangeReplacementText(KTTextEntryView& view,
                                                                           views::TextRange range,
                                                                           const std::string& text) override {
        return shell::nameEditFits(view, range, text);
    }
    void textEntryViewDoneContext(KTTextEntryView& view, const Value& context) override;

    std::shared_ptr<XRIntroPage> nameChangeInterface() const { return std::dynamic_pointer_cast<XRIntroPage>(mV()); }
    const std::shared_ptr<KTTextEntryView>& textEntryView() const { return textEntryView_; }
    uint32_t nameMaxLength() const { return nameMaxLength_; }
    bool keyboardActive() const { return keyboardActive_; }

private:
    std::shared_ptr<KTTextEntryView> textEntryView_;
    uint32_t nameMaxLength_ = 0;
    bool keyboardActive_ = false;
    // This popup set the process-wide flag (and clears it when it goes).
    bool holdsFlag_ = false;
};
