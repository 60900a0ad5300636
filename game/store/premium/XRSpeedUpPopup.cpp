/*
 * Fills the speed-up popup and the prompt for missing credits, and turns their button presses into
 * requests. The speed-up popup hands its view dictionary to the body and registers itself as the
 * body's clip delegate. A purchase press goes from the option's button to the body, then through
 * that delegate to the popup, which submits it and closes. The prompt has no such step: the popup
 * listens to its buttons directly. Both popups close through one helper that needs the base
 * delegate.
 */
#include "game/store/premium/XRSpeedUpPopup.h"

#include "framework/ui/text/KTLabel.h"
#include "framework/ui/text/KTText.h"
#include "game/data/XRViewData.h"
#include "game/store/crates/XRStoreClips.h"
#include "platform/foundation/Handlers.h"

// The strings must stay equal to the ones passed to listen in this file, colons included, since a
// press is matched to its method by name.
XR_HANDLERS(XRSpeedUpPopupContents, XR_HANDLER("pressPurchase:withParams:", pressPurchaseWithParams));
XR_HANDLERS(XRSpeedUpPopup, XR_HANDLER("close", close), XR_HANDLER("pressBuyFavor", pressBuyFavor));
XR_HANDLERS(XRGetFPPromptPopup, XR_HANDLER("pressCloseButton", pressCloseButton),
            XR_HANDLER("pressMarketButton:params:", pressMarketButtonParams));

using namespace storeclips;
using XRViewData::localized;
using XRViewData::textForm;

namespace {

// Plays the click and then starts the closing animation, both on the base delegate. Without a
// delegate neither happens and the popup stays as it is.
void closeWithClick(KTLayerBase* popup) {
    if (auto shell = popup->baseDelegate()) {
        shell->baseLayerPlayGenericClick(popup);
        shell->basePopupCloseWithAnimationEnd(popup, Value("close"), Value());
    }
}

}  // namespace

// ---- the speed-up body ----------------------------------------------------------------------------------

void XRSpeedUpPopupContents::populateWithDictionary(const Value& view) {
    // The button to the store follows the balance, whose width changes with its digits. The text
    // is measured in the label's own font, the label is resized to that width with its height
    // kept, and the button goes 2 units past it. With the wrapper at x 100 and a text 40 wide, the
    // button lands at x 142. If no label is found the width stays 0.
    const std::string balance = textForm(view["favor_txt"]);
    auto wrapper = getChildByName("favor_txt_wrapper");
    float width = 0;
    if (auto label = std::dynamic_pointer_cast<KTLabel>(wrapper ? clipOf(wrapper)->getChildByName("txt") : nullptr)) {
        width = KTText(balance).singleLineSize(label->font()).width;
        label->setDimensionsForString({width, label->dimensions().height}, KTText(balance));
    }
    setText(wrapper, balance);
    auto buy = getChildByName("buy_favor_btn");
    if (buy && wrapper) buy->setPosition({wrapper->position().x + width + 2, buy->position().y});

    setText(getChildByName("name_txt"), localized("comm_speed_up_caps", "SPEED UP"));
    setText(getChildByName("info_txt"), localized("speedup_info", "Use Power Credits to speed up construction!"));
    setTextAt(clipOf(buy), "btn|txt", localized("speedup_get_more", "Get More"));

    const auto self = sharedSelfAs<Object>();
    const Value options = view["options"];
    // Clip names count from 1 and the array from 0, so option_1 shows options[0]. With three
    // entries option_4 and option_5 are hidden; if options is not an array, every option is
    // hidden. Entries past the fifth are not shown.
    for (int i = 1; i <= kOptions; ++i) {
        auto option = clipOf(getChildByName("option_" + std::to_string(i)));
        if (!option) continue;
        const size_t index = static_cast<size_t>(i - 1);
        const bool offered = options.isArray() && index < options.count();
        option->setVisible(offered);
        if (!offered) continue;
        const Value entry = options[index];
        setText(option->getChildByName("info_txt"), textForm(entry["info_txt"]));
        setText(option->getChildByName("cost_txt"), textForm(entry["cost_txt"]));
        auto button = clipAt(option, "buy_btn");
        // The choice is sent as the zero-based index, so option_3 sends selection 2. The slot is
        // copied from the view, and the popup submits this dictionary unchanged.
        listen(button, self, "pressPurchase:withParams:",
               Value::dictionary({{"selection", Value::integer64(static_cast<int64_t>(index))}, {"slot", view["slot"]}}));
        setTextAt(button, "btn|txt", localized("comm_purchase_caps", "PURCHASE"));
    }
}

// Yields null when no delegate is set or when it does not implement the interface; the press is
// then dropped.
XRSpeedUpPlankDelegate* XRSpeedUpPopupContents::speedUpPlankDelegate() const {
    return dynamic_cast<XRSpeedUpPlankDelegate*>(movieClipDelegate().get());
}

void XRSpeedUpPopupContents::pressPurchaseWithParams(const Value&, const Value& params) {
    if (auto* delegate = speedUpPlankDelegate()) delegate->speedUpPlankPressedWithParams(this, params);
}

// ---- the speed-up popup ----------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRSpeedUpPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }
std::shared_ptr<XRSpeedUpPopupContents> XRSpeedUpPopup::body() const {
    return std::dynamic_pointer_cast<XRSpeedUpPopupContents>(clipAt(mV(), "centered_contents|popup"));
}

void XRSpeedUpPopup::configureWithDictionary(const Value& view) {
    auto popup = body();
    if (!popup) return;
    const auto self = sharedSelfAs<Object>();
    listen(clipAt(popup, "close_btn"), self, "close");
    listen(clipAt(popup, "buy_favor_btn"), self, "pressBuyFavor");
    // Purchase presses reach the popup only through this delegate. Close and the store button are
    // wired straight to the popup above.
    popup->setMovieClipDelegate(self);
    popup->populateWithDictionary(view);
}

void XRSpeedUpPopup::close() { closeWithClick(this); }

void XRSpeedUpPopup::pressBuyFavor() {
    if (auto shell = baseDelegate()) shell->baseLayerGetSceneInformationWithParams(this, Value("XROracleLayer"), Value());
    close();
}

// Closes right after submitting, without waiting for a reply.
void XRSpeedUpPopup::speedUpPlankPressedWithParams(XRSpeedUpPopupContents*, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value("speed_up"), params);
    close();
}

// ---- the prompt ------------------------------------------------------------------------------------------

void XRFavorPromptPopup2Contents::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(d, loader);
    setText(getChildByName("name_txt"), localized("oracle_not_enough", "NOT ENOUGH POWER CREDITS"));
    setText(getChildByName("txt"), localized("oracle_get_more", "DO YOU WANT TO GET MORE?"));
    if (auto button = clipOf(getChildByName("favor_btn")))
        setText(button->getChildByName("favor_txt"), localized("oracle_enter_market", "ENTER MARKET"));
}

std::shared_ptr<KTMovieClip> XRGetFPPromptPopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRGetFPPromptPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

void XRGetFPPromptPopup::configureWithDictionary(const Value& d) {
    auto popup = clipAt(mV(), "centered_contents|popup");
    if (!popup) return;
    const auto self = sharedSelfAs<Object>();
    popup->populateWithDictionaryAndLoader(d, self);
    listen(clipAt(popup, "close_btn"), self, "pressCloseButton");
    // The dictionary travels with the press, but the handler ignores both of its arguments.
    listen(clipAt(popup, "favor_btn"), self, "pressMarketButton:params:", d);
}

void XRGetFPPromptPopup::pressCloseButton() { closeWithClick(this); }

void XRGetFPPromptPopup::pressMarketButtonParams(const Value&, const Value&) {
    if (auto f = factory()) f->submitUserActionWithParams(Value("XRFavorPackPopup"), Value());
    pressCloseButton();
}
