#pragma once
// The intro a new player sees instead of the shell: four comic pages told
// panel by panel (in English the texts are in the artwork, in any other
// language they come from the localisation table and show in a dialogue
// panel), a page to pick a start hero and a page to type a name. The server
// confirms the hero ("intro_choose_class") and the name
// ("intro_choose_name"); once the name is accepted the delegate (the
// application delegate) starts the shell. While it lives the intro is the
// data factory's delegate and shows its own popups.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/text/KTTextEntryView.h"
#include "game/shell/XRDataFactoryScene.h"

namespace shell {
// The name-fit rule of every name field: the text after the edit, measured
// on one line in "Lato-Black" at 12 points, is at most 160 points wide; an
// edit that leaves no text is allowed.
bool nameFits(const std::string& textAfterEdit);
// The text of the input after replacing range (in UTF-16 units) by replacement.
std::string textAfterEdit(const std::string& text, views::TextRange range, const std::string& replacement);
// The rule asked by a text entry panel for one edit.
bool nameEditFits(const KTTextEntryView& view, views::TextRange range, const std::string& replacement);
// The guide's request on the name page ("intro_name_request"), in the
// labels' markup.
std::string nameRequestText();
}  // namespace shell

// A comic page, the bubble overlay of one, or the name page: its `contents`
// clip holds the timeline ("start", "finished", "select", "close").
class XRIntroPage : public KTCustomType {
    XR_OBJECT(XRIntroPage, KTCustomType)
public:
    std::shared_ptr<KTMovieClip> contents() const;
};

// The intro's root: `tapAnywhere` and `tapDialogue`; labels "open" and "close".
class XRIntroInterface : public KTCustomType {
    XR_OBJECT(XRIntroInterface, KTCustomType)
};

// The dialogue panel of translate mode: `txt` (top-aligned) and `txt_center`.
class XRIntroTapDialogue : public KTCustomType {
    XR_OBJECT(XRIntroTapDialogue, KTCustomType)
};

class XRIntroLayerDelegate {
public:
    virtual ~XRIntroLayerDelegate() = default;
    virtual void introComplete() = 0;
};

class XRIntroLayer : public XRDataFactoryScene, public KTTextEntryViewDelegate {
    XR_OBJECT(XRIntroLayer, XRDataFactoryScene)
public:
    static constexpr float kPanelStep = 0.01f;
    static constexpr float kPanelDivisor = 15.0f;
    static constexpr float kHeroDelay = 0.45f;
    static constexpr float kHeroStep = 0.02f;
    static constexpr float kHeroDivisor = 7.0f;
    static constexpr double kKeyboardDelay = 0.35;
    static constexpr double kKeyboardAgainDelay = 0.25;

    // Makes the scene manager build this intro for new players, told to the
    // running application delegate.
    static void install();

    std::string libraryName() const override { return "intro_xr/intro_xr.xml"; }
    const Value& dataMap() const override;
    bool initWithDataFactoryAndNameMaxLengthWithStartHeroes(const std::shared_ptr<KTDataFactoryProtocol>& factory,
                                                            unsigned maxNameLength, const Value& startHeroes);
    void setIntroLayerDelegate(std::weak_ptr<XRIntroLayerDelegate> d) { mIntroLayerDelegate = std::move(d); }

    void onEnter() override;
    void onExit() override;
    void configureWithDictionary(const Value& dictionary) override;
    void losingFocus() override;
    LayerPtr getCurrentScene() override { return nullptr; }
    void dataReceivedWithIdentifierPendingBack(const Value& data, const std::string& identifier, bool back) override;
    std::string getLoadingTitle(const Value& identifier) override;
    void closeLoadingPopupNotAdvancing(const Value& popup);
    void loadingPopupTimeout(const Value& popup);
    void setMenuMode(int mode) override;

    // ---- pages --------------------------------------------------------------------------------
    void showNextPage();
    bool isCurrentPageAdded();
    void showNextDialogue() { showNextDialogueForced(false); }
    void showNextDialogueForced(bool forced);
    void updatePanelPosition(float dt);

    // ---- hero choice ----------------------------------------------------------------------------
    void chooseClassWithParams(const Value& clip, const Value& params);
    void identifierHandleClass(const Value& identifier, const Value& data);
    void updateHeroSelected(float dt);
    void fadeHeroSelectPage();

    // ---- name ---------------------------------------------------------------------------------------
    void pressKeyboard();
    void showKeyboard();
    void finishInput(const Value& text);
    void identifierHandleNameSelected(const Value& identifier, const Value& data);
    void genericPopupCancelWithParams(const Value& popup, const Value& params);

    // ---- text entry delegate ----------------------------------------------------------------------
    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return true; }
    std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) override { return mNameMaxLength; }
    std::optional<bool> textEntryViewShouldChangeTextInRangeReplacementText(KTTextEntryView& view,
                                                                           views::TextRange range,
                                                                           const std::string& text) override {
        return shell::nameEditFits(view, range, text);
    }
    void textEntryViewDoneContext(KTTextEntryView& view, const Value& context) override;

    // ---- state ----------------------------------------------------------------------------------------
    std::shared_ptr<XRIntroInterface> introInterface() const { return std::dynamic_pointer_cast<XRIntroInterface>(mV()); }
    const std::shared_ptr<XRIntroPage>& currentIntroPage() const { return mCurrentIntroPage; }
    const std::shared_ptr<XRIntroPage>& currentBubblePage() const { return mCurrentBubblePage; }
    const std::string& currentIntroPageLinkage() const { return mCurrentIntroPageLinkage; }
    bool isTranslateMode() const { return mIsTranslateMode; }
    float adjustPanelY() const { return mAdjustPanelY; }
    const std::shared_ptr<KTTextEntryView>& textEntryView() const { return mTextEntryView; }
    const std::shared_ptr<KTMovieClip>& selectedHeroButton() const { return mSelectedHeroBtn; }
    bool isComplete() const { return mIsComplete; }
    unsigned nameMaxLength() const { return mNameMaxLength; }

private:
    // The hero buttons "hero_1" .. "hero_4" of the hero page's holder.
    std::vector<std::shared_ptr<KTMovieClip>> heroButtons() const;
    std::shared_ptr<KTMovieClip> pageChild(const char* path) const;
    // The interface plays "close" when it stands before that label ("open" past it, with open).
    void playInterface(bool open);

    std::weak_ptr<XRIntroLayerDelegate> mIntroLayerDelegate;
    Value mStartHeroes = Value::array();
    bool mIsTranslateMode = false;
    std::vector<Value> mTranslateDialogues;
    size_t mTranslateDialogueIndex = 0;
    float mAdjustPanelY = 0;
    std::shared_ptr<XRIntroPage> mCurrentIntroPage, mCurrentBubblePage;
    // Pages just replaced, kept until the next frame: the finished one may be
    // the clip whose frame callback replaced it.
    std::vector<std::shared_ptr<XRIntroPage>> mRetiredPages;
    std::string mCurrentIntroPageLinkage;
    Value mSelectedHero;
    std::shared_ptr<KTMovieClip> mSelectedHeroBtn;
    float mUpdateTime = 0;
    std::shared_ptr<KTTextEntryView> mTextEntryView;
    unsigned mNameMaxLength = 0;
    bool mIsComplete = false;
};
