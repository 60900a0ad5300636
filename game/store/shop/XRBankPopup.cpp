/*
 * Runs the bank popup and its numeric keyboard panel. Opening asks the server for "bankData", and
 * updates arriving under the names in dataMap refill the figures. The amount lives in the input
 * label: pressing it opens the panel with the label's text and raises the body, and Done writes
 * the text back and lowers the body. Deposit and withdraw send whatever the label holds, unless it
 * is still the hint in defaultText_, which stands for "no amount". The resting height of the body
 * is measured once, and both movements start from it.
 */
#include "game/store/shop/XRBankPopup.h"

#include <algorithm>
#include <cctype>

#include "framework/display/library/KTLibrary.h"
#include "framework/ui/util/KTExtras.h"
#include "game/store/shop/XRShopClips.h"
#include "platform/foundation/Handlers.h"
#include "platform/scenegraph/Actions.h"
#include "platform/views/Controls.h"
#include "platform/views/Interface.h"
#include "platform/views/TextInput.h"

XR_HANDLERS(XRBankPopup, XR_HANDLER("identifier:updateBank:", identifierUpdateBank),
            XR_HANDLER("pressDepositButton:params:", pressDepositButtonParams),
            XR_HANDLER("pressWithdrawButton:params:", pressWithdrawButtonParams),
            XR_HANDLER("pressInput:params:", pressInputParams), XR_HANDLER("pressCloseButton", pressCloseButton));

using namespace shopclips;

namespace {

constexpr const char* kInputLabel = "input_wrapper|txt";

// The bank's numeric panel: a one-line entry over the keyboard with DONE on
// its right.
std::vector<views::ViewPtr> buildBankKeyboard(const ObjectPtr& owner, bool tablet) {
    // Three margins separate edge, entry, button and edge. On a phone the entry is 320 - 24 - 64 =
    // 232 wide and ends at 240, and the button starts at 248; the button's top is at (60 - 32) / 2
    // = 14.
    const float width = tablet ? 768 : 320, height = tablet ? 70 : 60;
    const float margin = 8, buttonWidth = tablet ? 90 : 64, buttonHeight = 32;
    auto panel = make<KTTextEntryView>();
    panel->setFrame({0, 0, width, height});
    panel->setBackgroundColor({0.88f, 0.89f, 0.91f, 1});
    panel->setAutoresizingMask(views::View::kFlexibleWidth);
    const views::Rect box{margin, margin, width - margin * 3 - buttonWidth, height - 2 * margin};

    auto background = make<views::ImageView>();
    background->setFrame(box);
    panel->addSubview(background);
    auto input = make<KTTextView>();
    input->setFrame(box);
    input->setFont("DejaVu Sans", tablet ? 18 : 15);
    input->setKeyboardType(XRBankPopup::kNumberPad);
    input->setDelegate(panel->sharedSelfAs<views::TextViewDelegate>());
    panel->addSubview(input);

    auto done = make<views::Button>();
    done->setFrame({width - margin - buttonWidth, (height - buttonHeight) / 2, buttonWidth, buttonHeight});
    done->setTitle("Done");
    // initWithDictionary finds the button by this tag to give it its localized title; the title
    // above is a stand-by.
    done->setTag(XRBankPopup::kDoneTag);
    // The panel holds the button as a subview, so the button refers back to it weakly.
    done->addTarget(panel->weakSelf(), "donePressed:");
    panel->addSubview(done);

    panel->textView = input;
    panel->imageView = background;
    // An owner that is no text entry delegate leaves the panel without one.
    if (auto delegate = std::dynamic_pointer_cast<KTTextEntryViewDelegate>(owner)) panel->textEntryDelegate = delegate;
    return {panel};
}

// The flag exists for the side effect of its initializer: both layouts are registered at program
// start, before a popup asks for them by name.
[[maybe_unused]] const bool registered = [] {
    views::registerInterface("BankKeyboard", [](const ObjectPtr& o) { return buildBankKeyboard(o, false); });
    views::registerInterface("BankKeyboard_ipad", [](const ObjectPtr& o) { return buildBankKeyboard(o, true); });
    return true;
}();

}  // namespace

// Both updates carry the same fields, so they share one handler. The selector has to match the one
// registered above.
const Value& XRBankPopup::dataMap() const {
    static const Value map =
        Value::dictionary({{"bankData", "identifier:updateBank:"}, {"update_player_money", "identifier:updateBank:"}});
    return map;
}

bool XRBankPopup::initWithDictionary(const Value& d) {
    // -1 marks the resting height as not measured yet; see measureBody.
    defaultY_ = -1;
    const bool ok = initWithLinkageAndDictionary("popup_bank", d);
    keyboardViews_ = views::loadInterface(KTLibrary::useTabletAssets() ? "BankKeyboard_ipad" : "BankKeyboard",
                                          sharedSelfAs<Object>());
    // The builder returns the panel as its first and only view. If the cast fails, the popup goes
    // on without a keyboard, which is why doneButtonView_ is checked before each use.
    if (!keyboardViews_.empty()) doneButtonView_ = std::dynamic_pointer_cast<KTTextEntryView>(keyboardViews_.front());
    if (doneButtonView_)
        if (auto done = dynamic_cast<views::Button*>(doneButtonView_->viewWithTag(kDoneTag)))
            done->setTitle(text("comm_done_caps", "DONE"), views::Button::Normal);
    return ok;
}

std::shared_ptr<KTMovieClip> XRBankPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

std::shared_ptr<KTMovieClip> XRBankPopup::body() const { return clipAt(mV(), "centered_contents|popup"); }

void XRBankPopup::configureWithDictionary(const Value& view) {
    if (auto f = factory()) f->submitUserActionWithParams(Value("bankData"), Value());
    // Has to be set before the call below, which writes it into the input label.
    defaultText_ = text("bank_input", "Enter Amount...");
    identifierUpdateBank(Value("XRBankPopup"), view);
    auto popup = body();
    if (!popup) return;
    for (const char* stroked : {"protected_title_txt", "safeguard_txt"})
        if (auto label = labelOf(popup->getChildByName(stroked))) {
            label->setStrokeColor({255, 255, 255});
            label->setStrokeSize(0.5f);
        }
    auto self = sharedSelfAs<Object>();
    listen(popup->getChildByName("close_btn"), self, "pressCloseButton");
    listen(popup->getChildByName("deposit_btn"), self, "pressDepositButton:params:");
    listen(popup->getChildByName("withdraw_btn"), self, "pressWithdrawButton:params:");
    listen(popup->getChildByName("input_wrapper"), self, "pressInput:params:");
    setTextAt(popup, "protected_title_txt", text("bank_protected", "PROTECTED"));
    setTextAt(popup, "safeguard_txt",
              text("bank_safeguard",
                   "Safeguard your money against attacks from other players.  A one time deposit fee will be assessed."));
    setTextAt(popup, "deposit_btn|btn|txt", text("bank_deposit", "DEPOSIT"));
    setTextAt(popup, "withdraw_btn|btn|txt", text("bank_withdraw", "WITHDRAW"));
    setTextAt(popup, "fee_title_txt", text("bank_fee", "FEE"));
    setTextAt(popup, "cash_title_txt", text("bank_cash", "Current Cash"));
    // The same text as defaultText_. If the two differed, send would take the hint for an amount.
    setTextAt(popup, kInputLabel, text("bank_input", "Enter Amount..."));
    setTextAt(popup, "bank_txt", text("bank_title", "BANK"));
}

// Each update puts the hint back, so an amount entered but not yet sent is dropped. The figures
// stay blank until configured() holds. The two money values are formatted as currency, while the
// fee is shown as the text it came as.
void XRBankPopup::identifierUpdateBank(const Value&, const Value& view) {
    auto popup = body();
    if (!mV() || !popup) return;
    setTextAt(popup, kInputLabel, defaultText_);
    if (configured()) {
        setTextAt(popup, "protected_txt", KTNumberExtras::currency(view["protected_txt"]));
        setTextAt(popup, "fee_txt", view["fee_txt"].stringValue());
        setTextAt(popup, "cash_txt", KTNumberExtras::currency(view["cash_txt"]));
    } else {
        for (const char* label : {"protected_txt", "fee_txt", "cash_txt"}) setTextAt(popup, label, "");
    }
}

std::string XRBankPopup::inputText() const { return textOf(nodeAt(body(), kInputLabel)); }

// Reads the label, not the panel, so digits still being typed do not count until Done. The amount
// goes out as text, for example "1500". With the hint in place nothing is sent and no sound is
// played.
void XRBankPopup::send(const char* action) {
    const std::string amount = inputText();
    if (amount == defaultText_) return;
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), Value::dictionary({{"amount", amount}}));
    sound(this, "chaching");
}

void XRBankPopup::pressDepositButtonParams(const Value&, const Value&) { send("bank_deposit"); }
void XRBankPopup::pressWithdrawButtonParams(const Value&, const Value&) { send("bank_withdraw"); }

// Tall assets are asked about first, so they decide even where tablet assets are in use too.
float XRBankPopup::keyboardLift() {
    if (KTLibrary::useTallAssets()) return 60;
    return KTLibrary::useTabletAssets() ? 0 : 100;
}

// Measures once and then keeps the value; a later call may come while the body is raised, and that
// height must not become the resting one.
void XRBankPopup::measureBody() {
    if (auto popup = body(); popup && defaultY_ == -1) defaultY_ = popup->position().y;
}

void XRBankPopup::pressInputParams(const Value&, const Value&) {
    click(this);
    const std::string current = inputText();
    if (doneButtonView_)
        doneButtonView_->startWithTextAndKeyboardType(current == defaultText_ ? std::string() : current, kNumberPad);
    measureBody();
    if (auto popup = body()) {
        // A movement still under way would pull against the new one. The target counts from the
        // resting height, not the current one, so repeated presses do not climb: 200 with a lift
        // of 100 gives 300 each time.
        popup->stopAllActions();
        popup->runAction(sg::EaseOut::create(
            sg::MoveTo::create(0.2f, sg::Point(popup->position().x, defaultY_ + keyboardLift())), 2.25f));
    }
}

void XRBankPopup::textEntryViewDoneContext(KTTextEntryView& view, const Value&) {
    const std::string typed = view.text();
    // An empty entry brings the hint back, so that send sees no amount.
    setTextAt(body(), kInputLabel, typed.empty() ? defaultText_ : typed);
    closingKeyboard();
}

std::optional<bool> XRBankPopup::textEntryViewShouldChangeTextInRangeReplacementText(KTTextEntryView&, views::TextRange,
                                                                                     const std::string& typed) {
    // No answer for a line break, which leaves the decision to the entry view. Other input is
    // accepted or refused as a whole: "12a" is refused, and an empty replacement, as in deleting,
    // passes. The unsigned char matters because isdigit is undefined for negative values.
    if (typed == "\n") return std::nullopt;
    return std::all_of(typed.begin(), typed.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

void XRBankPopup::closingKeyboard() {
    // Needed here too: if the input was never pressed, the resting height is still -1 and the body
    // would be sent there.
    measureBody();
    if (auto popup = body()) {
        popup->stopAllActions();
        popup->runAction(sg::EaseIn::create(sg::MoveTo::create(0.1f, sg::Point(popup->position().x, defaultY_)), 1.0f));
    }
}

// Lowers the body as well as dismissing the keyboard; the entered text is not taken over here.
void XRBankPopup::losingFocus() {
    closingKeyboard();
    if (doneButtonView_) doneButtonView_->resignFirstResponder();
}

void XRBankPopup::pressCloseButton() {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlaySound(this, "UI_window_slides_down");
    d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}
