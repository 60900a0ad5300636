/*
 * Fills a translators' screen with sample texts and redraws them as the tester picks a font, a
 * source and a letter case. configureWithDictionary stores the client and server texts and binds
 * the nine buttons. A font button goes through useFont, which swaps the "font_plank" child, copies
 * one of the two texts into current_ and lets resetString draw it. The letter case is applied to a
 * fresh copy at each draw, so current_ stays unaltered and cases never pile up. "More..." replaces
 * the sample with buttons that act on the shared language table.
 */
#include "game/shell/XRLocalizeTestLayer.h"

#include "framework/ui/text/KTLabel.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRSettingsShared.h"
#include "game/shell/XRTextHolders.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// Clicks are bound by these names as text, so a name used in kTabs or moreTapped must stand here
// exactly, colons included.
XR_HANDLERS(XRLocalizeTestLayer, XR_HANDLER("useLatoRegularClient", useLatoRegularClient),
            XR_HANDLER("useOrbitronBlackClient", useOrbitronBlackClient),
            XR_HANDLER("useOrbitronBoldClient", useOrbitronBoldClient),
            XR_HANDLER("useLatoRegularServer", useLatoRegularServer),
            XR_HANDLER("useOrbitronBlackServer", useOrbitronBlackServer),
            XR_HANDLER("useOrbitronBoldServer", useOrbitronBoldServer),
            XR_HANDLER("useGraphiteBoldClient", useGraphiteBoldClient), XR_HANDLER("toggleCaps", toggleCaps),
            XR_HANDLER("moreTapped", moreTapped), XR_HANDLER("toggleDisplayKeys", toggleDisplayKeys),
            XR_HANDLER("useDeviceLang", useDeviceLang), XR_HANDLER("toggleLang:params:", toggleLangParams),
            XR_HANDLER("deselectAllTabs", deselectAllTabs), XR_HANDLER("selectTab:", selectTab),
            XR_HANDLER("resetString", resetString));

namespace {

// The numbered placeholders let a translation put argument 2 before argument 1. This text is also
// the fallback in clientTestString, so its placeholders must fit the values passed there: a text,
// then an integer.
constexpr const char* kClientArgs =
    "Client: Test if arg 1 is %1$@ and arg 2 is %2$d when switched around in other languages.\n\n";
// Tries each font on colour and style tags and on glyphs beyond ASCII, such as umlauts, accents,
// the euro sign and curly quotes.
constexpr const char* kGeneric =
    "Generic: <color:#FF6060>colour</color>, <b>bold</b>, <i>italic</i>, <u>underline</u>; "
    "special characters: \u00e4\u00f6\u00fc \u00df \u00e9\u00e8 \u00f1 \u20ac \u00a9 \u201cquotes\u201d \u2026\n\n";
constexpr const char* kCanaries[] = {
    "localization.canary.language.1", "localization.canary.language.2", "localization.canary.language.3",
    "localization.canary.special.1",  "localization.canary.special.2",  "localization.canary.newlines.1",
    "localization.canary.newlines.2", "localization.canary.newlines.3", "localization.canary.newlines.4",
    "localization.canary.tags.1",     "localization.canary.colors.1"};
// Indexed by letterCase_, so the order must follow the enum Case. A fifth case would need an entry
// here, a branch in manipulate and a new modulus in toggleCaps.
constexpr const char* kCaseLabels[] = {"Normal", "UPPER", "lower", "Capitalize"};

// One row per button: its child name in the view, its caption and the handler name it is bound to.
struct Tab {
    const char* button;
    const char* label;
    const char* handler;
};
// The button names of the font tabs are repeated in the header's use... methods, which tell
// useFont what to highlight, so moving a font to another button means changing both. The caption
// of btn8 is that of the starting letter case.
constexpr Tab kTabs[] = {
    {"btn1", "Lato-Reg Client", "useLatoRegularClient"},  {"btn2", "Orb-Black Client", "useOrbitronBlackClient"},
    {"btn3", "Orb-Bold Client", "useOrbitronBoldClient"},  {"btn4", "Lato-Reg Server", "useLatoRegularServer"},
    {"btn5", "Orb-Black Server", "useOrbitronBlackServer"}, {"btn6", "Orb-Bold Server", "useOrbitronBoldServer"},
    {"btn7", "Graphite-Bold Client", "useGraphiteBoldClient"}, {"btn8", "Normal", "toggleCaps"},
    {"btn9", "More...", "moreTapped"},
};
constexpr const char* kLanguages[] = {"de", "en", "es", "fr", "it", "ja", "ko", "pt", "ru", "tr", "zh-Hans", "zh-Hant"};

// The cast to unsigned char matters because toupper is undefined for negative values other than
// EOF. Hyphens pass through: "zh-Hans" gives "ZH-HANS".
std::string upper(std::string lang) {
    for (char& c : lang) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // an ASCII language code
    return lang;
}

// Reads the mode from the table itself, so the caption cannot drift from it; without a table it
// reads OFF.
std::string displayKeysLabel() {
    auto table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    return table && table->getDisplayKeys() ? "DISPLAY KEYS: ON" : "DISPLAY KEYS: OFF";
}

}  // namespace

std::string XRLocalizeTestLayer::clientTestString() {
    Error error;
    // The English text yields "arg 1 is 1 and arg 2 is 2"; a translation that swaps the
    // placeholders must still put the text 1 and the number 2 in the right places.
    std::string args = formatValues(XRLocalized("test_client_args", kClientArgs), {Value("1"), Value(2)}, &error);
    // A translation whose arguments do not match falls back to the English text.
    if (error.domain() == kFormatErrorDomain) args = formatValues(kClientArgs, {Value("1"), Value(2)});
    std::string out = args + XRLocalized("test_generic", kGeneric) + "CANARY KEYS:";
    for (const char* key : kCanaries) out += "\n" + XRLocalized(key, "");
    return out;
}

// Whatever is not 0, 1 or 2 is capitalised, so callers should keep to the enum's range.
std::string XRLocalizeTestLayer::manipulate(const std::string& text, int letterCase) {
    if (letterCase == Normal) return text;
    if (letterCase == Upper) return XRViewData::upperCase(text);
    if (letterCase == Lower) return XRViewData::lowerCase(text);
    return XRViewData::capitalized(text);
}

// Resets the texts and the case before the base sets up the view, so a layer initialised again
// starts at Normal, as btn8's caption says.
bool XRLocalizeTestLayer::initWithDictionary(const Value& d) {
    client_.clear();
    server_.clear();
    current_.clear();
    letterCase_ = Normal;
    return initWithLinkageAndDictionary("menu_localize_test", d);
}

// A label wrapper takes the text itself; another clip gets it in its "txt" child. A null button
// fails both tests and is ignored, so callers can pass a lookup result unchecked.
void XRLocalizeTestLayer::setButtonLabel(const std::shared_ptr<KTMovieClip>& button, const std::string& text) {
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(button)) wrapper->setLabelText(text);
    else if (button) shell::setLabelText(button->getChildByName("txt"), text);
}

void XRLocalizeTestLayer::configureWithDictionary(const Value& dictionary) {
    // The caller may pass the layer's data directly or nested under the layer's name.
    const Value entry = dictionary.objectForKey("XRLocalizeTestLayer").isAbsent()
                            ? dictionary
                            : dictionary.objectForKey("XRLocalizeTestLayer");
    if (auto d = baseDelegate()) d->baseLayerSetTitleString(this, "LOCALIZE TEST");
    // Both texts must be in place before the first tab is opened below, because useFont copies one
    // of them into current_.
    client_ = clientTestString();
    server_ = entry.objectForKey("localize_string").stringValue();
    current_ = client_;
    auto self = sharedSelfAs<Object>();
    for (const Tab& tab : kTabs) {
        auto button = settings::clipAt(mV(), tab.button);
        setButtonLabel(button, tab.label);
        settings::bindClick(button, self, tab.handler);
    }
    // Opens the first tab through the same path as a click, so highlight, plank and text agree
    // from the start.
    useLatoRegularClient();
    if (auto d = baseDelegate()) d->baseLayerSetScrollContentHeightAndGotoOrigin(this, kContentHeight, true);
}

// Leaves btn8 out because it switches the letter case and is not a tab, so it is never dimmed.
// Dropping the plank also makes resetString do nothing until a font is chosen again.
void XRLocalizeTestLayer::deselectAllTabs() {
    for (const char* name : {"btn1", "btn2", "btn3", "btn4", "btn5", "btn6", "btn7", "btn9"})
        if (auto button = settings::clipAt(mV(), name)) button->setOpacity(kDimmed);
    if (auto settingsClip = settings::clipAt(mV(), "settings")) settingsClip->removeAllChildren();
    if (mV() && mV()->subclips().count("font_plank")) mV()->removeChildByName("font_plank");
}

void XRLocalizeTestLayer::selectTab(const std::string& button) {
    if (auto clip = settings::clipAt(mV(), button)) clip->setOpacity(255);
}

// The order counts: deselectAllTabs removes the old plank before the new one takes the same name,
// and resetString comes last because it needs both the plank and current_. For example, btn6 shows
// server_ on the "orbitron_bold" plank.
void XRLocalizeTestLayer::useFont(const char* button, const char* plank, bool client) {
    deselectAllTabs();
    selectTab(button);
    if (auto font = getAssetForLinkName(plank); font && mV()) mV()->addChildWithName(font, "font_plank");
    current_ = client ? client_ : server_;
    resetString();
}

void XRLocalizeTestLayer::resetString() {
    auto plank = mV() && mV()->subclips().count("font_plank") ? mV()->getChildByName("font_plank") : nullptr;
    if (!plank) return;
    const std::string text = manipulate(current_, letterCase_);
    // The plank may be a label itself or a clip holding one as "txt"; the text goes to the inner
    // label when there is one.
    sg::NodePtr label = plank;
    if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(plank))
        if (auto txt = clip->getChildByName("txt")) label = txt;
    shell::setLabelText(label, text);
    if (auto sized = std::dynamic_pointer_cast<KTLabel>(label)) sized->sizeToString(KTText(text));
}

// Cycles 0, 1, 2, 3 and back to 0, as (3 + 1) % 4 is 0. While More is open there is no plank to
// redraw, but the new case is kept and applies when a font tab is next chosen.
void XRLocalizeTestLayer::toggleCaps() {
    letterCase_ = (letterCase_ + 1) % 4;
    setButtonLabel(settings::clipAt(mV(), "btn8"), kCaseLabels[letterCase_]);
    resetString();
}

// Clearing the tabs first also empties the settings clip, so repeated taps rebuild the column
// instead of stacking a second one.
void XRLocalizeTestLayer::moreTapped() {
    deselectAllTabs();
    selectTab("btn9");
    auto holder = settings::clipAt(mV(), "settings");
    if (!holder) return;
    auto self = sharedSelfAs<Object>();
    int row = 0;
    const auto add = [&](const std::string& name, const std::string& label, const char* handler, const Value& params) {
        auto button = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("button"));
        if (!button) return;
        setButtonLabel(button, label);
        // The row advances only when a button was made, so a missing asset leaves no gap. Rows sit
        // at 0, -62, -124 and so on, down to -806 for the fourteenth.
        button->setPosition({0, -kButtonSpacing * static_cast<float>(row++)});
        settings::bindClick(button, self, handler, params);
        holder->addChildWithName(button, name);
    };
    add("displayKeys", displayKeysLabel(), "toggleDisplayKeys", Value());
    add("deviceLang", "RESET TO DEVICE LANG", "useDeviceLang", Value());
    // The upper-case code serves the child name and caption only; the parameter keeps the original
    // spelling, which is what setLanguage receives.
    for (const char* lang : kLanguages)
        add("lang" + upper(lang), "LANG: " + upper(lang), "toggleLang:params:",
            Value::dictionary({{Value("lang"), Value(lang)}}));
}

void XRLocalizeTestLayer::toggleDisplayKeys() {
    auto table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    if (!table) return;
    table->setDisplayKeys(!table->getDisplayKeys());
    // The path must match the child name "displayKeys" that moreTapped gave the button.
    setButtonLabel(settings::clipAt(mV(), "settings|displayKeys"), displayKeysLabel());
}

void XRLocalizeTestLayer::useDeviceLang() {
    if (auto table = XRLocalizeDataFactory::sharedLocalizeDataFactory()) table->resetToDeviceLanguage();
}

// The clicked clip is not needed; the language comes from the dictionary bound to the button in
// moreTapped.
void XRLocalizeTestLayer::toggleLangParams(const Value&, const Value& params) {
    if (auto table = XRLocalizeDataFactory::sharedLocalizeDataFactory()) table->setLanguage(params.objectForKey("lang"));
}
