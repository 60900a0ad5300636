/*
 * Leads a new player through four comic pages, a hero choice and a name entry, then tells the
 * delegate that the intro is complete. showNextPage prepares a page while it is still detached;
 * the scheduled panel update attaches it once it has loaded, and the page's "finished" frame calls
 * showNextPage again. Taps advance the comic pages, while the last two wait for answers to
 * submitted actions. In English a page has a matching bubble clip; other languages show text in a
 * panel of the root clip instead. The panel and hero updates share one time counter, so only one
 * of them is scheduled at a time.
 */
#include "game/shell/XRIntroLayer.h"

#include <cmath>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/text/KTLabel.h"
#include "game/shell/AppController.h"
#include "game/shell/SceneManager.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRTextHolders.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Text.h"
#include "platform/views/Interface.h"

// Listeners, frame callbacks, delayed calls, dataMap and the text view's context name these
// strings. Some differ from the method they reach: "closeLoadingPopup:" runs
// closeLoadingPopupNotAdvancing.
XR_HANDLERS(XRIntroLayer, XR_HANDLER("showNextPage", showNextPage), XR_HANDLER("showNextDialogue", showNextDialogue),
            XR_HANDLER("chooseClass:withParams:", chooseClassWithParams),
            XR_HANDLER("identifier:handleClass:", identifierHandleClass),
            XR_HANDLER("identifier:handleNameSelected:", identifierHandleNameSelected),
            XR_HANDLER("fadeHeroSelectPage", fadeHeroSelectPage), XR_HANDLER("pressKeyboard", pressKeyboard),
            XR_HANDLER("showKeyboard", showKeyboard), XR_HANDLER("finishInput:", finishInput),
            XR_HANDLER("genericPopupCancel:withParams:", genericPopupCancelWithParams),
            XR_HANDLER("closeLoadingPopup:", closeLoadingPopupNotAdvancing),
            XR_HANDLER("loadingPopupTimeout:", loadingPopupTimeout));

// ---- the name-fit rule ----------------------------------------------------------------------------------

namespace shell {

// The limit is on drawn width, not on the number of characters, so a name of narrow letters can be
// longer than one of wide letters. An empty text passes without being measured.
bool nameFits(const std::string& textAfterEdit) {
    if (textAfterEdit.empty()) return true;
    gfx::TextStyle style;
    style.fontFamily = "Lato-Black";
    style.fontSize = 12;
    return gfx::measureSingleLine(textAfterEdit, style).width <= 160.0;
}

// The range counts UTF-16 units, so the text is converted before the edit and back after it. Start
// and length are both clamped to the text: on "abc", a range at 5 of length 2 with "d" becomes
// position 3, length 0, and gives "abcd".
std::string textAfterEdit(const std::string& text, views::TextRange range, const std::string& replacement) {
    std::u16string units = toUtf16(text);
    const size_t at = std::min(range.location, units.size());
    units.replace(at, std::min(range.length, units.size() - at), toUtf16(replacement));
    return fromUtf16(units);
}

std::string nameRequestText() {
    return XRLocalized("intro_name_request", "<color:#6666FF>Director Vance</color>: What's your name agent?");
}

// Tests the text as it would be after the edit, before the view takes it, so a replacement is
// judged by its result and not by its own length.
bool nameEditFits(const KTTextEntryView& view, views::TextRange range, const std::string& replacement) {
    return nameFits(textAfterEdit(view.text(), range, replacement));
}

}  // namespace shell

std::shared_ptr<KTMovieClip> XRIntroPage::contents() const {
    return std::dynamic_pointer_cast<KTMovieClip>(getChildByName("contents"));
}

namespace {

// These are keys for schedule and unschedule, which run lambdas; they are not in the handler table
// above.
constexpr const char* kUpdatePanel = "updatePanelPosition:";
constexpr const char* kUpdateHero = "updateHeroSelected:";
constexpr const char* kHeroPage = "page_hero_select";
constexpr const char* kNamePage = "page_name_screen";

// Numbers start at 1: n = 1 reads english[0] and the key "intro_text_1". The array has 17 entries
// and no bounds check, so n must stay within 1 to 17.
std::string introText(int n) {
    static const char* const english[] = {
        "The city never sleeps.",
        "Somewhere below, a signal fires.",
        "Someone is calling for help.",
        "The old network wakes up.",
        "Agents scatter across the rooftops.",
        "One of them does not come back.",
        "Command needs a new recruit.",
        "That recruit is you.",
        "Your first briefing starts now.",
        "Every mission has a price.",
        "Every ally has a story.",
        "Trust is earned in the field.",
        "The streets will test you.",
        "Headquarters, the next morning.",
        "Pick a partner you can rely on.",
        "Then tell us who you are.",
        "Welcome aboard, agent.",
    };
    return XRLocalized("intro_text_" + std::to_string(n), english[n - 1]);
}

// A dialogue entry: a text key for `txt` or `txt_center` (0: none), whether
// the page plays on, and the offset added to the page's target.
Value entry(int dialogue = 0, int center = 0, bool showNext = false, std::optional<float> offset = std::nullopt) {
    Value e = Value::dictionary();
    if (dialogue) e.setObjectForKey(Value("dialogue"), Value(introText(dialogue)));
    if (center) e.setObjectForKey(Value("dialogue_center"), Value(introText(center)));
    if (showNext) e.setObjectForKey(Value("show_next_panel"), Value(1));
    if (offset) e.setObjectForKey(Value("adjust_panel_position"), Value(*offset));
    return e;
}

struct PageStep {
    const char* linkage;
    const char* bubble;  // comic pages only
};
// The order of this table is the order of the intro. showNextPage finds the current linkage here
// and takes the entry after it, so linkages must be unique. A null bubble marks a page that is not
// a comic page.
constexpr PageStep kPages[] = {{"page_1", "page_1_bubble"}, {"page_2", "page_2_bubble"}, {"page_3", "page_3_bubble"},
                               {"page_4", "page_4_bubble"}, {kHeroPage, nullptr},        {kNamePage, nullptr}};

// The entries for a comic page, one used when the page is set up and one per accepted tap. Offsets
// add up: on page_2 in translate mode with d = 30 they are 30, 0, -30, 55 and 0, so the target
// goes 30, 30, 0, 55, 55. Without translation the entries hold no text and serve only to move the
// page. A linkage not listed gives an empty list.
std::vector<Value> dialoguesFor(const std::string& linkage, bool translate, float d) {
    if (linkage == "page_1") {
        if (translate) return {entry(0, 1), entry(2, 0, true, d + 15), entry(3)};
        return {entry(), entry(0, 0, false, d + 15)};
    }
    if (linkage == "page_2") {
        if (translate)
            return {entry(4, 0, false, d / 2 + 15), entry(5), entry(0, 6, true, -(d / 2) - 15), entry(7, 0, true, d + 25),
                    entry(8)};
        return {entry(0, 0, false, d / 2), entry(0, 0, false, -(d / 2)), entry(0, 0, false, d + 27)};
    }
    if (linkage == "page_3") {
        if (translate)
            return {entry(9), entry(10), entry(11, 0, true, d / 2 + 15), entry(12, 0, true, d + 22), entry(13)};
        return {entry(), entry(0, 0, false, d / 2 + 15), entry(0, 0, false, d + 22)};
    }
    if (linkage == "page_4") {
        if (translate) return {entry(0, 14), entry(15, 0, true, d / 6 + 10), entry(16), entry(17, 0, true, 25)};
        return {entry(), entry(0, 0, false, d / 6 + 7), entry(0, 0, false, 10)};
    }
    return {};
}

// Labels come either as a wrapper with its own setter or as another node that the shell helper
// handles.
void setText(const sg::NodePtr& node, const std::string& text) {
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) {
        wrapper->setLabelText(text);
    } else {
        shell::setLabelText(node, text);
    }
}

std::shared_ptr<KTMovieClip> clip(const sg::NodePtr& node) { return std::dynamic_pointer_cast<KTMovieClip>(node); }

}  // namespace

void XRIntroLayer::install() {
    // The scene manager gets a builder function instead of including this class. A failed
    // initialisation returns null, and the delegate is set only if an app controller exists at
    // that moment.
    SceneManager::setIntroBuilder(
        [](const SceneManager::FactoryPtr& factory, unsigned maxNameLength, const Value& startHeroes) -> sg::NodePtr {
            auto intro = make<XRIntroLayer>();
            if (!intro->initWithDataFactoryAndNameMaxLengthWithStartHeroes(factory, maxNameLength, startHeroes))
                return nullptr;
            if (auto app = AppController::current()) intro->setIntroLayerDelegate(app);
            return intro;
        });
}

// Pairs the identifier of each submitted action with the handler for its answer. The keys must
// match the names submitted in chooseClassWithParams and finishInput.
const Value& XRIntroLayer::dataMap() const {
    static const Value map = Value::dictionary({{"intro_choose_class", "identifier:handleClass:"},
                                                {"intro_choose_name", "identifier:handleNameSelected:"}});
    return map;
}

bool XRIntroLayer::initWithDataFactoryAndNameMaxLengthWithStartHeroes(
    const std::shared_ptr<KTDataFactoryProtocol>& factory, unsigned maxNameLength, const Value& startHeroes) {
    // The mode has to be settled first, since it picks the root clip to load. Every language other
    // than "en" counts as translated.
    mIsTranslateMode = XRLocalizeDataFactory::sharedLocalizeDataFactory()->getLanguage() != "en";
    mNameMaxLength = maxNameLength;
    // Anything but an array becomes an empty one, so the hero page can count and index it without
    // further checks.
    mStartHeroes = startHeroes.isArray() ? startHeroes : Value::array();
    const char* linkage = mIsTranslateMode ? "master_translate_page" : "master_page";
    if (!initWithDataFactoryLibraryNameLinkageAndParams(factory, libraryUrl() + libraryName(), linkage, Value()))
        return false;
    setTopLevel(true);
    return true;
}

void XRIntroLayer::onEnter() {
    // onExit drops the view, so entering again loads a fresh one, while a repeated onEnter without
    // an exit keeps the one already there.
    if (!mTextEntryView) {
        const bool tablet = app::device().idiom == app::DeviceIdiom::Tablet;
        auto views = views::loadInterface(tablet ? "TextViewKeyboardNoCloseButton_ipad" : "TextViewKeyboardNoCloseButton",
                                          sharedSelfAs<XRIntroLayer>());
        if (!views.empty()) mTextEntryView = std::dynamic_pointer_cast<KTTextEntryView>(views.front());
    }
    XRDataFactoryScene::onEnter();
}

void XRIntroLayer::onExit() {
    // The scheduled lambdas hold a bare pointer to this layer, so they have to be gone before it
    // can be destroyed. The delayed keyboard call is cancelled too, or it could open the keyboard
    // after the intro has left.
    unschedule(kUpdatePanel);
    unschedule(kUpdateHero);
    cancelPerforms(this);
    mTranslateDialogues.clear();
    if (mTextEntryView) mTextEntryView->closeFromUserAction();
    mTextEntryView.reset();
    mCurrentIntroPage.reset();
    mCurrentBubblePage.reset();
    mRetiredPages.clear();
    // An empty linkage makes the next showNextPage start again at the first page.
    mCurrentIntroPageLinkage.clear();
    mSelectedHero = Value();
    mSelectedHeroBtn.reset();
    XRDataFactoryScene::onExit();
}

void XRIntroLayer::configureWithDictionary(const Value& dictionary) {
    XRDataFactoryScene::configureWithDictionary(dictionary);
    if (auto root = introInterface(); root && !mIsTranslateMode)
        setText(root->getChildByName("tapAnywhere"), XRLocalized("tut_tap_anywhere", "TAP ANYWHERE TO CONTINUE>"));
    mUpdateTime = 0;
    // This update is also what attaches pages, so without it showNextPage would prepare the first
    // page and it would never appear.
    schedule(kUpdatePanel, [this](float dt) { updatePanelPosition(dt); });
    showNextPage();
}

void XRIntroLayer::losingFocus() {
    if (mTextEntryView) mTextEntryView->resignFirstResponder();
}

void XRIntroLayer::dataReceivedWithIdentifierPendingBack(const Value& data, const std::string& identifier, bool back) {
    if (identifier == "XRQuickTipsPopup") return;
    XRDataFactoryScene::dataReceivedWithIdentifierPendingBack(data, identifier, back);
}

std::string XRIntroLayer::getLoadingTitle(const Value& identifier) {
    const std::string id = identifier.stringValue();
    if (id == "intro_choose_name") return XRLocalized("intro_setting_name", "Setting Name...");
    if (id == "intro_choose_class") return XRLocalized("intro_choosing_lieutenant", "Choosing Hero...");
    return std::string();
}

void XRIntroLayer::closeLoadingPopupNotAdvancing(const Value& popup) {
    if (auto layer = std::dynamic_pointer_cast<KTLayerBase>(popup.asObject())) closePopupGotoNextPopup(layer, false);
}

void XRIntroLayer::loadingPopupTimeout(const Value& popup) {
    closeLoadingPopupNotAdvancing(popup);
    baseLayerShowGenericPopupDelegate(
        this, Value::dictionary({{"message", XRLocalized("persistent_request_time_out", "Request timed out")}}), nullptr);
}

// Mode 0 lets the root and its children take input; any other value blocks both.
void XRIntroLayer::setMenuMode(int mode) {
    if (auto root = introInterface()) {
        root->setMouseEnabled(mode == 0);
        root->setMouseChildren(mode == 0);
    }
}

// ---- pages ----------------------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRIntroLayer::pageChild(const char* path) const {
    auto contents = mCurrentIntroPage ? mCurrentIntroPage->contents() : nullptr;
    return contents ? clip(contents->getChildByNameSequence(path)) : nullptr;
}

// Brings the root's frame to its open or closed state, and does nothing if it is already there.
// Frames from the "close" label onward count as closed, so going from one comic page to the next
// does not replay the opening. A root without that label is left alone.
void XRIntroLayer::playInterface(bool open) {
    auto root = introInterface();
    if (!root) return;
    const int close = root->getFrameIndexFromLabel("close");
    if (close < 0) return;
    const bool closed = root->currentFrame() >= close;
    if (open && closed) root->gotoAndPlay(Value("open"));
    if (!open && !closed) root->gotoAndPlay(Value("close"));
}

void XRIntroLayer::showNextPage() {
    auto root = introInterface();
    if (!root) return;
    auto self = sharedSelfAs<XRIntroLayer>();
    // The finished page may be the clip whose frame callback runs this: it
    // goes once the callback is over.
    for (auto& old : {mCurrentIntroPage, mCurrentBubblePage})
        if (old) mRetiredPages.push_back(old);
    // The old pages are now held by mRetiredPages alone, so removing them from the root below does
    // not destroy them.
    mCurrentBubblePage.reset();
    mCurrentIntroPage.reset();
    mTranslateDialogues.clear();
    mTranslateDialogueIndex = 0;
    mAdjustPanelY = 0;
    mUpdateTime = 0;
    root->removeChildByName("page");
    root->removeChildByName("bubble");
    // Hero and name pages must not advance on a tap anywhere. Comic pages attach the listener
    // again below, and removing it first keeps it from being attached twice.
    KTClipEvents::removeEventListener(*root, "ON_CLICK", this, "showNextDialogue");

    const PageStep* next = nullptr;
    if (mCurrentIntroPageLinkage.empty()) {
        next = &kPages[0];
    } else {
        // The loop stops short of the last entry, so after the name page no next page is found and
        // the intro completes. Clearing the linkage there lets a later call start over.
        for (size_t i = 0; i + 1 < std::size(kPages); ++i)
            if (mCurrentIntroPageLinkage == kPages[i].linkage) next = &kPages[i + 1];
    }
    if (!next) {
        mCurrentIntroPageLinkage.clear();
        if (auto delegate = mIntroLayerDelegate.lock()) delegate->introComplete();
        return;
    }
    mCurrentIntroPageLinkage = next->linkage;
    mCurrentIntroPage = std::dynamic_pointer_cast<XRIntroPage>(getAssetForLinkName(next->linkage));
    if (!mCurrentIntroPage) {
        XR_LOG("the intro's library has no page %@", next->linkage);
        return;
    }

    if (next->bubble) {
        const float d = app::device().idiom == app::DeviceIdiom::Tablet ? 30.0f : 0.0f;
        // The list is filled in both modes despite its name, because the untranslated pages take
        // their movement from it.
        mTranslateDialogues = dialoguesFor(next->linkage, mIsTranslateMode, d);
        if (!mIsTranslateMode) mCurrentBubblePage = std::dynamic_pointer_cast<XRIntroPage>(getAssetForLinkName(next->bubble));
        KTClipEvents::attachEventListener(*root, "ON_CLICK", self, "showNextDialogue");
        root->setHighlightColorOffset({0, 0, 0, 0});
        // Forced, because the page has no parent yet and the check for taps would refuse the first
        // entry.
        showNextDialogueForced(true);
        playInterface(true);
        return;
    }
    if (mCurrentIntroPageLinkage == kHeroPage) {
        setText(pageChild("choose_ally_label"), XRLocalized("tut_choose_ally", "CHOOSE AN ALLY"));
        auto holder = pageChild("hero_holder");
        for (size_t i = 0; holder && i < mStartHeroes.count(); ++i) {
            auto button = clip(holder->getChildByName("hero_" + std::to_string(i + 1)));
            if (!button) continue;
            const Value hero = mStartHeroes.at(i);
            setText(button->getChildByName("ally_name"), hero["name"].stringValue());
            if (auto image = clip(button->getChildByName("image_holder"))) loadImageToHolderWithFilename(image.get(), hero["image"]);
            // The hero number starts at 1, matching the clip names: the first hero is "hero_1" and
            // sends 1. identifierHandleClass compares against the same number.
            KTClipEvents::attachEventListener(*button, "ON_CLICK", self, "chooseClass:withParams:",
                                              Value::dictionary({{"hero", Value(static_cast<unsigned long>(i + 1))}}));
        }
        playInterface(false);
        return;
    }
    setText(pageChild("nameScreenDialogueTxt"), shell::nameRequestText());
    if (auto keyboard = pageChild("keyboard_btn")) KTClipEvents::attachEventListener(*keyboard, "ON_CLICK", self, "pressKeyboard");
    performAfterDelay(Callback(self, "showKeyboard"), kKeyboardDelay);
    playInterface(false);
}

// Attaches the prepared page as soon as it and its bubble have loaded, and answers true only from
// the following call on. Page and bubble are started in the same call so that they run together,
// and movement begins on a later update.
bool XRIntroLayer::isCurrentPageAdded() {
    if (!mCurrentIntroPage) return false;
    if (mCurrentIntroPage->parent()) return true;
    if (!mCurrentIntroPage->isChildComplete() || (mCurrentBubblePage && !mCurrentBubblePage->isChildComplete()))
        return false;
    auto root = introInterface();
    if (!root) return false;
    // The bubble at -1 lies above the page at -2, and both lie below children of the root that
    // have an order of 0 or more.
    root->addChildWithNameZ(mCurrentIntroPage, "page", -2);
    if (mCurrentBubblePage) {
        root->addChildWithNameZ(mCurrentBubblePage, "bubble", -1);
        if (auto contents = mCurrentBubblePage->contents()) contents->gotoAndPlay(Value("start"));
    }
    if (auto contents = mCurrentIntroPage->contents()) {
        contents->gotoAndPlay(Value("start"));
        // The reference is weak because this layer owns the page: a strong one in the page's
        // callback would keep the two alive through each other.
        contents->addCallbackToFrameWithTargetSelectorAndParams(Value("finished"), weakSelf(), "showNextPage", Value());
    }
    if (auto base = baseDelegate()) base->baseLayerPlaySound(this, "map_job_nav_left_right");
    return false;
}

void XRIntroLayer::showNextDialogueForced(bool forced) {
    auto contents = mCurrentIntroPage ? mCurrentIntroPage->contents() : nullptr;
    // A tap before the page shows, or while its panel still plays, is not taken.
    if (!forced && (!contents || !mCurrentIntroPage->parent() || contents->playing())) return;
    // An unforced tap plays the page on by default. In translate mode an entry's "show_next_panel"
    // overrides this, so several texts can pass over one still picture. Once the entries run out
    // the default applies again: the tap clears the panel and the page plays on.
    bool playOn = forced ? !mIsTranslateMode : true;
    auto panel = mIsTranslateMode && introInterface() ? clip(introInterface()->getChildByName("tapDialogue")) : nullptr;
    if (mTranslateDialogueIndex < mTranslateDialogues.size()) {
        const Value next = mTranslateDialogues[mTranslateDialogueIndex];
        // The offset is added to the target and the page is not moved here; updatePanelPosition
        // eases it there. An entry is used up even if the text panel is absent.
        mAdjustPanelY += next["adjust_panel_position"].floatValue();
        if (mIsTranslateMode) {
            if (panel) {
                if (auto txt = std::dynamic_pointer_cast<KTLabel>(panel->getChildByName("txt"))) txt->setVerticalAlignment(0);
                shell::setLabelText(panel->getChildByName("txt"), next["dialogue"].isNil() ? "" : next["dialogue"].stringValue());
                shell::setLabelText(panel->getChildByName("txt_center"),
                                    next["dialogue_center"].isNil() ? "" : next["dialogue_center"].stringValue());
                panel->gotoAndPlay(Value("changeText"));
            }
            playOn = next["show_next_panel"].boolValue();
        }
        ++mTranslateDialogueIndex;
    } else if (mIsTranslateMode && panel) {
        shell::setLabelText(panel->getChildByName("txt"), "");
        shell::setLabelText(panel->getChildByName("txt_center"), "");
        panel->gotoAndStop(Value("changeText"));
    }
    if (!playOn) return;
    if (contents) contents->play();
    if (auto bubble = mCurrentBubblePage ? mCurrentBubblePage->contents() : nullptr) bubble->play();
}

void XRIntroLayer::updatePanelPosition(float dt) {
    // By now the frame callback that retired these pages has returned, so the last references can
    // go.
    mRetiredPages.clear();
    if (!isCurrentPageAdded()) return;
    mUpdateTime += dt;
    // Time is spent in fixed steps and the rest is kept for the next call, so the speed does not
    // depend on the frame rate. Each step covers a fixed share of the remaining distance: were the
    // divisor 10, a gap of 30 would shrink to 27, then 24.3. Movement stops within 0.1 of the
    // target. The step must be above zero or the loop would not end.
    while (mUpdateTime > kPanelStep) {
        const sg::Point p = mCurrentIntroPage->position();
        if (std::fabs(p.y - mAdjustPanelY) > 0.1f) {
            mCurrentIntroPage->setPosition({0, p.y + (mAdjustPanelY - p.y) / kPanelDivisor});
            if (mCurrentBubblePage) mCurrentBubblePage->setPosition(mCurrentIntroPage->position());
        }
        mUpdateTime -= kPanelStep;
    }
}

// ---- hero choice ------------------------------------------------------------------------------------------

std::vector<std::shared_ptr<KTMovieClip>> XRIntroLayer::heroButtons() const {
    std::vector<std::shared_ptr<KTMovieClip>> buttons;
    if (auto holder = pageChild("hero_holder"))
        for (int i = 1; i <= 4; ++i) buttons.push_back(clip(holder->getChildByName("hero_" + std::to_string(i))));
    return buttons;
}

void XRIntroLayer::chooseClassWithParams(const Value&, const Value& params) {
    // All buttons are shut before the choice is sent, so a second tap cannot submit another hero
    // while the answer is pending. A refusal in identifierHandleClass opens them again.
    for (const auto& button : heroButtons())
        if (button) button->setMouseEnabled(false);
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    mSelectedHero = params["hero"];
    if (auto f = dataFactory())
        f->submitUserActionWithParams(Value("intro_choose_class"), Value::dictionary({{"lieutenant", mSelectedHero}}));
}

void XRIntroLayer::identifierHandleClass(const Value&, const Value& data) {
    const auto buttons = heroButtons();
    if (!data["success"].boolValue()) {
        for (const auto& button : buttons)
            if (button) button->setMouseEnabled(true);
        return;
    }
    const int64_t chosen = mSelectedHero.longValue();
    for (size_t i = 0; i < buttons.size(); ++i) {
        const auto& button = buttons[i];
        if (!button) continue;
        // The choice is final from here, so the listeners go for good, on the chosen button as
        // well as the others.
        KTClipEvents::removeEventListener(*button, "ON_CLICK", this, "chooseClass:withParams:");
        if (static_cast<int64_t>(i + 1) == chosen) {
            mSelectedHeroBtn = button;
            button->gotoAndPlay(Value("btn_tap"));
            // The chosen button's own animation sets the pace: fadeHeroSelectPage runs when it
            // reaches "finished".
            button->addCallbackToFrameWithTargetSelectorAndParams(Value("finished"), weakSelf(), "fadeHeroSelectPage",
                                                                  Value());
        } else {
            button->gotoAndPlay(Value("btn_notChosen"));
        }
    }
    if (auto contents = mCurrentIntroPage ? mCurrentIntroPage->contents() : nullptr) contents->gotoAndPlay(Value("select"));
    // The counter restarts at zero because the hero update measures its opening delay with it. The
    // panel update has to stop, or both would add to the same counter.
    mUpdateTime = 0;
    unschedule(kUpdatePanel);
    schedule(kUpdateHero, [this](float dt) { updateHeroSelected(dt); });
    if (auto base = baseDelegate()) base->baseLayerPlaySound(this, "lieutenant_level_up");
}

void XRIntroLayer::updateHeroSelected(float dt) {
    if (!isCurrentPageAdded()) return;
    mUpdateTime += dt;
    // Nothing moves until kHeroDelay has passed. After that only kHeroStep is taken off per round,
    // so the counter stays near the delay and each further step of time gives one move. The button
    // eases towards position 0, 0 and scale 2: with a divisor of 10, x would go 100, 90, 81 and
    // the scale 1, 1.1, 1.19.
    while (mUpdateTime > kHeroDelay) {
        if (mSelectedHeroBtn) {
            const sg::Point p = mSelectedHeroBtn->position();
            mSelectedHeroBtn->setPosition({p.x - p.x / kHeroDivisor, p.y - p.y / kHeroDivisor});
            mSelectedHeroBtn->setScaleX(mSelectedHeroBtn->scaleX() + (2.0f - mSelectedHeroBtn->scaleX()) / kHeroDivisor);
            mSelectedHeroBtn->setScaleY(mSelectedHeroBtn->scaleY() + (2.0f - mSelectedHeroBtn->scaleY()) / kHeroDivisor);
        }
        mUpdateTime -= kHeroStep;
    }
}

void XRIntroLayer::fadeHeroSelectPage() {
    unschedule(kUpdateHero);
    // The panel update must run again before the page closes, since it is what attaches the name
    // page that follows.
    schedule(kUpdatePanel, [this](float dt) { updatePanelPosition(dt); });
    mSelectedHero = Value();
    mSelectedHeroBtn.reset();
    if (auto contents = mCurrentIntroPage ? mCurrentIntroPage->contents() : nullptr) contents->gotoAndPlay(Value("close"));
}

// ---- name ------------------------------------------------------------------------------------------------------

void XRIntroLayer::pressKeyboard() {
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    showKeyboard();
}

void XRIntroLayer::showKeyboard() {
    // The entry starts empty each time. The context string comes back in textEntryViewDoneContext,
    // which calls the handler of that name.
    if (mTextEntryView)
        mTextEntryView->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("", views::kKeyboardDefault,
                                                                               views::kReturnDone, Value("finishInput:"));
}

void XRIntroLayer::finishInput(const Value& text) {
    const std::string name = text.stringValue();
    if (!name.empty()) {
        if (auto f = dataFactory())
            f->submitUserActionWithParams(Value("intro_choose_name"), Value::dictionary({{"name", Value(name)}}));
        return;
    }
    // The layer passes itself as the delegate here, unlike in loadingPopupTimeout, because
    // genericPopupCancelWithParams is what brings the keyboard back.
    baseLayerShowGenericPopupDelegate(
        this, Value::dictionary({{"message", XRLocalized("intro_must_enter_name", "You must enter a name")}}),
        sharedSelfAs<Object>());
}

void XRIntroLayer::identifierHandleNameSelected(const Value&, const Value& data) {
    // The flag outlives this call: genericPopupCancelWithParams reads it to choose between closing
    // the page and asking again. If the name was not changed, the page stays up.
    mIsComplete = data["name_changed"].boolValue();
    if (!mIsComplete) return;
    if (auto contents = mCurrentIntroPage ? mCurrentIntroPage->contents() : nullptr) contents->gotoAndPlay(Value("close"));
}

void XRIntroLayer::genericPopupCancelWithParams(const Value&, const Value&) {
    if (mIsComplete) {
        if (auto contents = mCurrentIntroPage ? mCurrentIntroPage->contents() : nullptr) contents->gotoAndPlay(Value("close"));
    } else if (mCurrentIntroPageLinkage == kNamePage) {
        // A pending keyboard call is dropped before a new one is set, so that cancelling twice
        // does not open the keyboard twice.
        cancelPerforms(this, "showKeyboard");
        performAfterDelay(Callback(sharedSelfAs<XRIntroLayer>(), "showKeyboard"), kKeyboardAgainDelay);
    }
}

void XRIntroLayer::textEntryViewDoneContext(KTTextEntryView& view, const Value& context) {
    // The context is used as a handler name, here "finishInput:", with the typed text as its one
    // argument. A context that is not text is ignored.
    if (context.isText()) perform(context.stringValue(), {Value(view.text())});
}
