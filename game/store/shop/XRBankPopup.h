#pragma once
// The bank: cash moves between the hand and the bank, where other players'
// attacks cannot reach it, for a fee the server sets. The popup shows the
// protected amount, the fee and the cash on hand, takes an amount from a
// numeric keyboard and sends "bank_deposit" or "bank_withdraw" with it.
//
//   popup_bank: background, centered_contents|popup (bank_txt, protected_title_txt,
//   protected_txt, safeguard_txt, fee_title_txt, fee_txt, cash_title_txt, cash_txt,
//   input_wrapper|txt, deposit_btn, withdraw_btn, close_btn)

#include <memory>
#include <string>

#include "framework/ui/text/KTTextEntryView.h"
#include "game/shell/XRBases.h"
#include "platform/foundation/Properties.h"

class XRBankPopupContents : public KTCustomType {
    XR_OBJECT(XRBankPopupContents, KTCustomType)
};

class XRBankPopupInterface : public KTCustomType {
    XR_OBJECT(XRBankPopupInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, background)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, centered_contents)
};

class XRBankPopup : public XRPopupBase, public KTTextEntryViewDelegate {
    XR_OBJECT(XRBankPopup, XRPopupBase)
public:
    // The DONE button of the keyboard panel.
    static constexpr int kDoneTag = 42;
    // The number-pad keyboard.
    static constexpr int kNumberPad = 4;

    std::string libraryName() const override { return "pop_ups/popup_bank.xml"; }
    const Value& dataMap() const override;
    bool initWithDictionary(const Value& d) override;
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void configureWithDictionary(const Value& view) override;
    void losingFocus() override;

    void identifierUpdateBank(const Value& identifier, const Value& view);
    void pressDepositButtonParams(const Value& clip, const Value& params);
    void pressWithdrawButtonParams(const Value& clip, const Value& params);
    void pressInputParams(const Value& clip, const Value& params);
    void pressCloseButton();
    void closingKeyboard();

    // ---- the keyboard's delegate ----
    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return false; }
    void textEntryViewDoneContext(KTTextEntryView& view, const Value& context) override;
    // Only digits reach the field.
    std::optional<bool> textEntryViewShouldChangeTextInRangeReplacementText(KTTextEntryView&, views::TextRange,
                                                                            const std::string& text) override;

    std::shared_ptr<KTMovieClip> body() const;
    const std::string& defaultText() const { return defaultText_; }
    float defaultY() const { return defaultY_; }
    const std::shared_ptr<KTTextEntryView>& doneButtonView() const { return doneButtonView_; }
    // How far the body rises for the keyboard on this device.
    static float keyboardLift();

private:
    std::string inputText() const;
    void send(const char* action);
    void measureBody();

    std::string defaultText_;
    float defaultY_ = -1;
    std::shared_ptr<KTTextEntryView> doneButtonView_;
    std::vector<views::ViewPtr> keyboardViews_;
};
