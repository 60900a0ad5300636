// The common popups: generic popups in the result queue, the generic body's
// layout choice and stretch, the input explanation shortened to fit, the
// multi-select sizes, the selection list's rows and the choice-list model.

#include <algorithm>

#include "PersistentFixture.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/data/KTCollectionExtras.h"
#include "game/data/XRDataSettings.h"
#include "game/shell/XRCommonPopups.h"
#include "game/shell/XRFeedbackPopups.h"
#include "platform/app/SystemEvents.h"
#include "platform/foundation/Handlers.h"
#include "platform/graphics/Text.h"
#include "platform/views/Window.h"
#include "tests/support/SourceTree.h"

using namespace shelltest;

namespace {

// Opens the common popups through the shell's own calls or a server reply, then checks their
// layout, their texts and what they report. Popups shown through the shell need the event loop to
// run before their layout can be read, and frames to run before an animated close is complete. The
// popups found on top are cast to their class and their clips looked up by path. Sizing, text
// fitting and selection rules are also called directly as functions, with numbers worked out by
// hand. A recording delegate stands at the far end of the list and input popups, so the order of
// their reports can be compared.
class CommonPopupsTest : public PersistentTest {
protected:
    // A generic popup as a screen shows it, once its layout is in.
    std::shared_ptr<XRGenericPopup> showGeneric(const Value& d) {
        shell->baseLayerShowGenericPopup(nullptr, d);
        loop.runUntilIdle();
        auto popup = std::dynamic_pointer_cast<XRGenericPopup>(shell->getHighestZOrderPopup());
        // An expectation and not an assertion, since a fatal assertion cannot be used in a
        // function that returns a value. The popup returned may be null, so callers assert on it
        // before they use it.
        EXPECT_TRUE(popup && popup->mV());
        return popup;
    }
};

}  // namespace

TEST_F(CommonPopupsTest, QueuedGenericPopupsOpenInReplyOrderBeforeAPlainOne) {
    Value entries = Value::dictionary();
    auto dictionary = entries.asDictionary();
    // Setting a key in an ordinary dictionary replaces its value; this helper keeps both queued
    // entries under the one key. The plain popup is put in first so that its opening last comes
    // from the queue's rule and not from the order of the reply.
    KTDuplicateKeys::setValueForDuplicateKey(*dictionary, Value::dictionary({{"message", "plain"}}), "XRGenericPopup");
    KTDuplicateKeys::setValueForDuplicateKey(*dictionary, Value::dictionary({{"message", "first"}}), "XRGenericPopupQueued");
    KTDuplicateKeys::setValueForDuplicateKey(*dictionary, Value::dictionary({{"message", "second"}}), "XRGenericPopupQueued");
    reply(entries);
    std::vector<std::string> opened;
    for (int i = 0; i < 3; ++i) {
        auto top = shell->getHighestZOrderPopup();
        ASSERT_TRUE(top);
        // One popup is open at a time; closing it and running the loop brings up the next.
        ASSERT_EQ(shell->popupList().size(), 1u);
        opened.push_back(std::string(top->className()) + " " + genericHeading(top));
        shell->closePopup(top);
        loop.runUntilIdle();
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"XRGenericPopupQueued first", "XRGenericPopupQueued second",
                                                "XRGenericPopup plain"}));
    EXPECT_FALSE(shell->getHighestZOrderPopup());
}

TEST_F(CommonPopupsTest, AConfirmMessageOpensAGenericPopupThroughTheRouting) {
    // "close_message" names the popup's class and "close_params" becomes the dictionary it is
    // opened with, so the message shows up as its heading.
    shell->genericPopupConfirmWithParams(
        nullptr, Value::dictionary({{"close_message", "XRGenericPopup"},
                                    {"close_params", Value::dictionary({{"message", "Saved"}})}}));
    loop.runUntilIdle();
    auto top = shell->getHighestZOrderPopup();
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->isKindOf("XRGenericPopup"));
    EXPECT_EQ(genericHeading(top), "Saved");
}

// A legal row asks first; only the player's yes opens its document.
TEST_F(CommonPopupsTest, ALegalDocumentOpensOnlyWhenThePlayerConfirms) {
    // The list of opened addresses is shared by the whole process, so it is emptied before the
    // test and again at its end.
    app::SystemServices::reset();
    shell->dontUseBaseLayerDontUseThisPopupIdWithParams(nullptr, "XRLegalPopup", Value::dictionary());
    loop.runUntilIdle();
    auto legal = std::dynamic_pointer_cast<XRLegalPopup>(shell->getHighestZOrderPopup());
    ASSERT_TRUE(legal && legal->holder());
    // Taps a row of the legal popup and returns the question that opens over it. The loop brings
    // in the question's layout, and the frames let time pass before its buttons are tapped.
    const auto ask = [&](const char* row) {
        tap(std::dynamic_pointer_cast<KTMovieClip>(legal->holder()->getChildByNameSequence(std::string(row) + "|btn")));
        loop.runUntilIdle();
        frames(0.3);
        auto generic = std::dynamic_pointer_cast<XRGenericPopup>(shell->getHighestZOrderPopup());
        EXPECT_TRUE(generic && generic->mV());
        return generic;
    };
    const auto press = [&](const std::shared_ptr<XRGenericPopup>& generic, const char* button) {
        // A failed assertion here leaves the lambda alone; the test itself goes on with its next
        // check.
        ASSERT_TRUE(generic && generic->mV());
        tap(std::dynamic_pointer_cast<KTMovieClip>(
            generic->mV()->getChildByNameSequence(std::string("centered_contents|popup|confirmation_buttons|") + button)));
        loop.runUntilIdle();
        // Gives the question time to close, so that the legal popup is the highest one again when
        // the test looks.
        frames(0.5);
    };
    // Cancelled: nothing opens, and the legal popup is still there.
    press(ask("tos"), "cancel_btn");
    EXPECT_TRUE(app::SystemServices::openedURLs().empty());
    EXPECT_EQ(shell->getHighestZOrderPopup().get(), legal.get());
    // Confirmed: the row's own document.
    press(ask("pp"), "yes_btn");
    // The whole list is compared, so this also shows that the cancelled row added nothing.
    EXPECT_EQ(app::SystemServices::openedURLs(), std::vector<std::string>{XRDataSettings::legalPrivacyUrl()});
    EXPECT_EQ(shell->getHighestZOrderPopup().get(), legal.get());
    app::SystemServices::reset();
}

// A short message in any script takes the compact layout and shows on its
// one line: the length is counted in characters, not in bytes.
TEST_F(CommonPopupsTest, AShortMessageInAnyScriptShowsOnTheCompactLine) {
    // Each sample stays within the 50 characters that the compact layout takes, but is longer than
    // 50 bytes. The emoji also exceed 50 in UTF-16 units, so a count in either unit would choose
    // the full layout.
    const std::string cyrillic = "Ваш отряд вернулся домой с добыч";      // 32 characters, 59 bytes
    const std::string accents = "Épée réparée à l'atelier: émoussée, ôtée, été";  // 45 characters, 56 bytes
    std::string emoji;                                                             // 30 characters, 60 UTF-16 units
    for (int i = 0; i < 30; ++i) emoji += "\U0001F600";
    for (const std::string& message : {cyrillic, accents, emoji}) {
        SCOPED_TRACE(message);
        auto popup = showGeneric(Value::dictionary({{"message", Value(message)}}));
        ASSERT_TRUE(popup);
        EXPECT_EQ(genericHeading(popup), message);
        // Closed before the next message, because the helper takes whichever popup is highest.
        shell->closePopup(popup);
        loop.runUntilIdle();
    }
}

TEST(GenericPopupLayout, FullOrCompactAndTheMiddleStretch) {
    const std::string long51(51, 'x'), short50(50, 'x');
    std::string emoji50;
    // 50 characters, but 200 bytes and 100 UTF-16 units; with one more character added it has to
    // turn to the full layout.
    for (int i = 0; i < 50; ++i) emoji50 += "\U0001F680";
    struct Case {
        Value dictionary;
        bool full;
    };
    // A title alone or a message of up to 50 characters is compact. A title and a message together
    // are full however short they are. So is a dictionary that holds only "show_buttons", even
    // when it is false, or only an empty "item".
    const Case cases[] = {
        {Value::dictionary({{"title", "Hello"}}), false},
        {Value::dictionary({{"message", Value(short50)}}), false},
        {Value::dictionary({{"message", Value(long51)}}), true},
        {Value::dictionary({{"message", Value(emoji50)}}), false},
        {Value::dictionary({{"message", Value(emoji50 + "\u00e9")}}), true},
        {Value::dictionary({{"title", "t"}, {"message", "m"}}), true},
        {Value::dictionary({{"show_buttons", false}}), true},
        {Value::dictionary({{"item", Value::dictionary()}}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(XRGenericPopup::usesFullLayout(c.dictionary), c.full) << c.dictionary.description();
    // With a second argument of 0 the three results fit the first distance less 6, held between 1
    // and 270: 5 - 6 is raised to 1, 106 - 6 gives 100, and 900 - 6 is cut to 270.
    EXPECT_FLOAT_EQ(XRGenericPopup::middleStretch(-5.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(XRGenericPopup::middleStretch(-106.0f, 0.0f), 100.0f);
    EXPECT_FLOAT_EQ(XRGenericPopup::middleStretch(-900.0f, 0.0f), 270.0f);
}

TEST(GenericPopupLayout, ALongExplanationEndsInAnEllipsisWithinTheHeight) {
    // 18 points a line of 40 characters.
    auto height = [](const std::string& text) { return 18.0f * static_cast<float>((text.size() + 39) / 40); };
    // 1000 letters make 25 lines, 450 points, well over the limit.
    const std::string info(1000, 'a');
    std::string fitted = shell::fitText(info, 252.0f, height);
    EXPECT_LE(height(fitted), 252.0f);
    ASSERT_GE(fitted.size(), 3u);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
    // 558 is 555 letters and the three dots. Up to 557 letters would fit in 560, so the exact size
    // also fixes the step: the letters kept are the largest multiple of three that fits, as 558
    // letters and the dots come to 561 and start a fifteenth line.
    EXPECT_EQ(fitted.size(), 14u * 40 - 2);
    // A text that already fits comes back unchanged, without dots.
    EXPECT_EQ(shell::fitText("short", 252.0f, height), "short");
    // Two bytes a character: shortened by whole characters, never inside one.
    std::string accents;
    for (int i = 0; i < 500; ++i) accents += "é";
    std::string expected;
    // 276 characters of two bytes and the dots are 555 bytes. The next multiple of three, 279,
    // would give 561 and pass the 560 that fit.
    for (int i = 0; i < 276; ++i) expected += "é";
    EXPECT_EQ(shell::fitText(accents, 252.0f, height), expected + "...");
}

TEST(ListPopups, MultiselectSizesAndSelectionRows) {
    // The heights follow 50 for each option and 85 more: 3 * 50 + 85 = 235 and 11 * 50 + 85 = 635.
    // The size taken from the height is the number at the end of the planks' linkage names, so a
    // tall stack gets the smaller 200 variants.
    EXPECT_FLOAT_EQ(XRGenericMultiselectPopup::stackHeight(3, false), 235.0f);
    EXPECT_EQ(XRGenericMultiselectPopup::sizeForHeight(235.0f), 300);
    EXPECT_FLOAT_EQ(XRGenericMultiselectPopup::stackHeight(11, false), 635.0f);
    EXPECT_EQ(XRGenericMultiselectPopup::sizeForHeight(635.0f), 200);
    EXPECT_EQ(XRGenericMultiselectPopup::sizeForHeight(XRGenericMultiselectPopup::stackHeight(5, true)), 300);
    // Rows are 55.5 apart, so five take 277.5. Half of the 277.5 left over in a pane of 555 is
    // 138.75, negative because y falls downwards. In a pane of 100 the rows do not fit, and the
    // first starts at the top.
    EXPECT_FLOAT_EQ(XRSelectionListPopup::firstRowY(555.0f, 5), -138.75f);
    EXPECT_FLOAT_EQ(XRSelectionListPopup::firstRowY(100.0f, 5), 0.0f);
}

TEST_F(CommonPopupsTest, ASelectionNamingADisabledRowSelectsNothing) {
    // The rows are built by hand with just the parts the function looks up: "plank_N" holding a
    // "txt" label and a "checkmark".
    auto holder = std::make_shared<KTMovieClip>();
    const char* texts[] = {"Newest", "Oldest", "Top"};
    for (int i = 0; i < 3; ++i) {
        auto row = std::make_shared<KTMovieClip>();
        auto txt = std::make_shared<KTStandInLabel>();
        txt->text = texts[i];
        row->addChildWithName(txt, "txt");
        row->addChildWithName(std::make_shared<KTMovieClip>(), "checkmark");
        // A grey row is what counts as disabled; no separate flag is passed.
        if (i == 1) row->setGrayscale(true);
        holder->addChildWithName(row, "plank_" + std::to_string(i));
    }
    auto check = [&](int i) { return holder->getChildByNameSequence("plank_" + std::to_string(i) + "|checkmark")->isVisible(); };
    EXPECT_EQ(XRSelectionListPopup::markSelection(*holder, "Top"), std::optional<std::string>("Top"));
    EXPECT_TRUE(check(2));
    EXPECT_FALSE(check(0));
    // Naming the disabled row gives no selection and also clears the mark that "Top" got from the
    // call before, so no old choice stays marked.
    EXPECT_EQ(XRSelectionListPopup::markSelection(*holder, "Oldest"), std::nullopt);
    EXPECT_FALSE(check(1));
    EXPECT_FALSE(check(2));
}

TEST(SelectionListModel, KeysAndTexts) {
    // "selection_id" holds a key and not a text: "o" finds the second choice, whose text is
    // "Oldest".
    auto list = XRSelectionList::selectionListWithData(Value::dictionary(
        {{"choices", Value::array({Value::dictionary({{"key", "n"}, {"text", "Newest"}}),
                                   Value::dictionary({{"key", "o"}, {"text", "Oldest"}})})},
         {"selection_id", "o"}}));
    EXPECT_EQ(list->options(), (std::vector<std::string>{"Newest", "Oldest"}));
    EXPECT_EQ(list->keyForText("Oldest"), "o");
    // An unknown text, like a list with no data at all, gives an empty string.
    EXPECT_EQ(list->keyForText("Nothing"), "");
    EXPECT_EQ(list->textForSelectedOption(), "Oldest");
    EXPECT_EQ(XRSelectionList::selectionListWithData(Value::dictionary())->textForSelectedOption(), "");
}

TEST_F(CommonPopupsTest, AServerPopupWithNoWayToCloseClosesOnATapAnywhere) {
    // The layouts are placed in the cache under the full address before any reply names them,
    // because the popup fetches its layout by that address as it opens.
    cache->files[XRLayerBase::graphicsShortUrl() + "test/server.xml"] = generate(kServerPopupLayouts);
    struct Case {
        const char* linkage;
        Value buttons;
        bool tapAnywhere;
    };
    // The cases are no buttons, a button that does not close, and a button that does. Only the
    // last counts as a way out. All three ask for "close_button", which by itself does not turn
    // off the tap anywhere in these layouts.
    const Case cases[] = {
        {"server_bare", Value(), true},
        {"server_buttons", Value::dictionary({{"ok_btn", Value::dictionary({{"close_on_click", false}})}}), true},
        {"server_buttons", Value::dictionary({{"ok_btn", Value::dictionary({{"close_on_click", true}})}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.linkage) + " " + c.buttons.description());
        Value d = Value::dictionary({{"xml", "test/server.xml"}, {"linkage", c.linkage}, {"close_button", true}, {"title", "Hi"}});
        // A nil value means that the key is left out, so the first case has no "buttons" entry at
        // all.
        if (!c.buttons.isNil()) d.setObjectForKey(Value("buttons"), c.buttons);
        reply(Value::dictionary({{"XRGenericServerPopup", d}}));
        auto popup = std::dynamic_pointer_cast<XRGenericServerPopup>(shell->getHighestZOrderPopup());
        ASSERT_TRUE(popup && popup->mV());
        auto contents = std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByName("popup"));
        ASSERT_TRUE(contents);
        EXPECT_EQ(KTClipEvents::hasEventSelector(*contents, "ON_CLICK", "pressClose:withParams:"), c.tapAnywhere);
        // Shown without waiting for its pictures; a scrolling body stretches past its ends.
        EXPECT_FALSE(popup->waitOnChildLoad());
        // The scrolling part is optional in a layout, so its absence is not a failure.
        if (auto scroll = std::dynamic_pointer_cast<KTMovieClip>(contents->getChildByName("optional_scroll")))
            EXPECT_TRUE(scroll->scrollRubberBanding());
        shell->sounds.clear();
        // Called directly and not by a tap, because in the last case the contents have no handler
        // for one.
        popup->pressCloseWithParams(Value(), Value());
        EXPECT_EQ(shell->sounds, std::vector<std::string>{XRPersistentUILayer::kBackSound});
        // The popup must be gone before the next case, which takes the highest popup as its own.
        frames(1.0);
        EXPECT_FALSE(shell->getHighestZOrderPopup());
    }
}

namespace {

// Records what the list and input popups report.
class ChoiceDelegate : public Object {
    XR_OBJECT(ChoiceDelegate, Object)
public:
    // The record holds the option and the identifier from the user data, which shows that the
    // caller's dictionary came back with the choice.
    void multiselectDoneWithOptionsUserData(const Value&, const Value& selection, const Value& userData) {
        calls.push_back("chose " + selection.stringValue() + " " + userData["identifier"].stringValue());
    }
    void multiselectDone(const Value&) { calls.push_back("cancelled"); }
    // A nil selection is written as "none", so that a report without a choice can be told from one
    // that was not made.
    void selectionListSelectedOptionUserData(const Value&, const Value& selection, const Value&) {
        calls.push_back("tapped " + (selection.isNil() ? std::string("none") : selection.stringValue()));
    }
    void selectionListDoneWithOptionsUserData(const Value&, const Value& selection, const Value&) {
        calls.push_back("done " + (selection.isNil() ? std::string("none") : selection.stringValue()));
    }
    void selectionListClosePopup(const Value&) { calls.push_back("close"); }
    void entered(const Value&, const Value& text) { calls.push_back("entered " + text.stringValue()); }
    // One list for every kind of report, so comparing it checks their order as well as their
    // content.
    std::vector<std::string> calls;
};

}  // namespace

// The popups reach the delegate by these selector names. Each colon stands for one argument, so
// the number of colons has to match the method's parameters.
XR_HANDLERS(ChoiceDelegate, XR_HANDLER("multiselectDone:withOptions:userData:", multiselectDoneWithOptionsUserData),
            XR_HANDLER("multiselectDone:", multiselectDone),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup), XR_HANDLER("entered:with:", entered));

TEST_F(CommonPopupsTest, MultiselectStacksItsOptionsAndClosesFromTheBottom) {
    auto delegate = make<ChoiceDelegate>();
    shell->baseLayerShowMultiselectPopupWithTitleDelegateUserData(
        nullptr, Value::array({"Bank", "Gear", "Épée"}), Value("CASH OPTIONS"), delegate,
        Value::dictionary({{"identifier", "XRCashPopup"}}));
    loop.runUntilIdle();
    auto popup = std::dynamic_pointer_cast<XRGenericMultiselectPopup>(shell->getHighestZOrderPopup());
    ASSERT_TRUE(popup && popup->mV());
    frames(1.0);
    auto holder = popup->buttonAttach();
    // Three options, the title and the cancel button.
    ASSERT_EQ(holder->children().size(), 5u);
    // Three options on a phone: the 300 variants, the first option highest.
    struct Row {
        const char* name;
        const char* linkage;
        const char* text;
        float y;
    };
    // Planks are numbered from the bottom: cancel is 0, the last option 1, the first option 3 and
    // the title 4. Buttons stand 50 apart, and the title is 35 above the first option, at 200 + 35
    // = 235. Texts are shown in capitals, accented letters included.
    for (const Row& r : {Row{"plank_4", "generic_title_anim_300", "CASH OPTIONS", 235},
                         Row{"plank_3", "generic_button_anim_300", "BANK", 200},
                         Row{"plank_1", "generic_button_anim_300", "ÉPÉE", 100},
                         Row{"plank_0", "generic_cancel_anim_300", "CANCEL", 50}}) {
        SCOPED_TRACE(r.name);
        auto plank = std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByName(r.name));
        ASSERT_TRUE(plank);
        EXPECT_EQ(plank->linkageName(), r.linkage);
        EXPECT_EQ(shell::labelText(plank->getChildByNameSequence("btn|info_txt")), r.text);
        EXPECT_FLOAT_EQ(plank->position().y, r.y);
    }
    // A tap reports the option at once; the popup stays for its delegate to close.
    auto gear = std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByNameSequence("plank_2|btn"));
    // The report carries the option as the caller wrote it, "Gear", and not the capitals on the
    // plank.
    tap(gear);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"chose Gear XRCashPopup"});
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"click"});
    // Cancel: the planks close in turn from the cancel button up, then the cancel is reported.
    popup->pressCancelButtonWithParams(Value(), Value());
    auto frameOf = [&](const char* name) {
        return std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByName(name))->currentFrame();
    };
    // After 0.3 seconds the planks must be at different frames: the cancel button furthest, the
    // option above it a little behind, and the title not yet at frame 10.
    frames(0.3);
    EXPECT_GE(frameOf("plank_0"), 14);
    EXPECT_GE(frameOf("plank_1"), 10);
    EXPECT_LT(frameOf("plank_4"), 10);
    // The count is still that of the earlier tap, as the cancel waits for the planks to finish.
    EXPECT_EQ(delegate->calls.size(), 1u);
    frames(3.0);
    EXPECT_EQ(delegate->calls.back(), "cancelled");
}

TEST_F(CommonPopupsTest, SelectionListCentresItsRowsAndReportsOnlyEnabledChoices) {
    auto delegate = make<ChoiceDelegate>();
    // The second array runs parallel to the options, so its true at position 1 disables "Oldest",
    // which is also the current selection passed in.
    shell->baseLayerShowSelectionListDisabledOptionsWithTitleCurrentSelectionDelegateUserData(
        nullptr, Value::array({"Newest", "Oldest", "Top", "Friends", "Mine"}),
        Value::array({false, true, false, false, false}), Value("SORT"), Value("Oldest"), delegate,
        Value::dictionary({{"identifier", "sort"}}));
    loop.runUntilIdle();
    auto popup = std::dynamic_pointer_cast<XRSelectionListPopup>(shell->getHighestZOrderPopup());
    ASSERT_TRUE(popup && popup->mV());
    auto holder = popup->rowHolder();
    ASSERT_TRUE(holder);
    auto row = [&](int i) { return std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByName("plank_" + std::to_string(i))); };
    // Five rows in the sample's pane, 333 high, start at -27.75, 55.5 apart.
    EXPECT_FLOAT_EQ(row(0)->position().y, -27.75f);
    // Five rows take 5 * 55.5 = 277.5 of the 333, and half of the remaining 55.5 goes above them.
    // The last row is four steps lower, at -249.75.
    EXPECT_FLOAT_EQ(row(4)->position().y, -27.75f - 4 * 55.5f);
    // The selection names a disabled row: no check mark, no selection.
    EXPECT_TRUE(row(1)->grayscale());
    // A disabled row is given no tap handler, so it cannot be chosen.
    EXPECT_FALSE(KTClipEvents::hasEventSelector(*row(1), "ON_CLICK", "pressPlank:withParams:"));
    EXPECT_FALSE(popup->currentSelection());
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(row(i)->getChildByName("checkmark")->isVisible()) << i;
    EXPECT_EQ(shell::labelText(popup->mV()->getChildByNameSequence("popup|close_btn|btn|txt")), "DONE");
    // The result is reported before the request to close, and without a choice it is nil. Closing
    // is left to the delegate; this one just records the call, so the rows can still be tapped
    // below.
    popup->pressCloseButtonWithParams(Value(), Value());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"done none", "close"}));

    // A tap marks its row and is reported, the same row again too.
    delegate->calls.clear();
    tap(row(2));
    // A second tap does not switch the row off: the mark stays and the choice is reported again.
    tap(row(2));
    EXPECT_TRUE(row(2)->getChildByName("checkmark")->isVisible());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"tapped Top", "tapped Top"}));
}

TEST_F(CommonPopupsTest, InputPopupHandsTheEnteredTextToItsDelegate) {
    // The explanation is measured with the bundle's fonts; the entry panel opens over the main window.
    std::string error;
    // Uses the real fonts from the source tree, since the height of the explanation, and so the
    // place where it is cut, depends on them.
    ASSERT_TRUE(gfx::loadFonts(xrtest::sourceTree().string() + "/bundle/fonts", &error)) << error;
    auto window = views::Window::main();
    // The destructor puts the main window back even when an assertion ends the test early, so the
    // window does not carry over into later tests.
    struct ResetWindow {
        ~ResetWindow() { views::Window::resetMain(); }
    } resetWindow;
    auto parent = make<ChoiceDelegate>();
    // The adapter ties the delegate to a selector, which has to be spelled as in the handler table
    // above for the entered text to arrive.
    auto adapter = XRGenericInputPopupDelegateBase::delegateWithParentSelector(parent, "entered:with:");
    std::string info;
    while (info.size() < 1000) info += "word ";
    shell->baseLayerShowGenericInputPopupDelegate(
        nullptr, Value::dictionary({{"title", "NAME"}, {"value", "Ava"}, {"info", Value(info)}, {"character_cap", 12}}),
        adapter);
    loop.runUntilIdle();
    auto popup = std::dynamic_pointer_cast<XRGenericInputPopup>(shell->getHighestZOrderPopup());
    ASSERT_TRUE(popup && popup->mV());
    // The limit is read from "character_cap" here and must reach the entry panel too, which is
    // checked once it opens.
    EXPECT_EQ(popup->charCap(), 12);
    auto body = std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByNameSequence("centered_contents|popup"));
    ASSERT_TRUE(body);
    EXPECT_EQ(shell::labelText(body->getChildByName("name_txt")), "NAME");
    EXPECT_EQ(shell::labelText(body->getChildByNameSequence("input_txt_wrapper|txt")), "Ava");
    // The long explanation is cut to fit 252 points and ends in "...".
    auto explanation = std::dynamic_pointer_cast<KTLabel>(body->getChildByName("info_txt"));
    ASSERT_TRUE(explanation);
    const std::string shown = shell::labelText(explanation);
    EXPECT_LT(shown.size(), info.size());
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    EXPECT_LE(explanation->dimensions().height, XRGenericInputPopup::kMaxInfoHeight);
    // The explanation's band stretches by what the explanation grew (the
    // layout's band is 16 high, the explanation 20).
    const float grow = explanation->dimensions().height - 20;
    // Makes sure the explanation really grew. With little growth the check of the band would say
    // nothing about its stretching.
    ASSERT_GT(grow, 100);
    auto middle = body->getChildByName("middle");
    // The bounds are those of the unscaled clip, so they are multiplied by its scale. An
    // explanation 240 high, for example, grows by 220, and the band has to be 236.
    EXPECT_NEAR(kt::getBounds(middle.get()).rect().size.height * middle->scaleY(), 16 + grow, 0.5f);

    // The field opens the text entry; done hands the text on, and the popup stays.
    auto field = std::dynamic_pointer_cast<KTMovieClip>(body->getChildByName("input_txt_wrapper"));
    tap(field);
    // The entry panel exists only after the field has been tapped.
    auto entry = popup->textEntryView();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->maxChars(), 12u);
    entry->inputField()->setText("Vantor");
    entry->donePressed(Value());
    EXPECT_EQ(parent->calls, std::vector<std::string>{"entered Vantor"});
    // Handing over the text does not close the popup; that is left to the delegate or the close
    // button.
    EXPECT_EQ(shell->getHighestZOrderPopup(), popup);

    // Its close button has art for a finger to reach (an empty clip has no
    // bounds, and no touch lands on it); its tap closes the popup.
    auto close = std::dynamic_pointer_cast<KTMovieClip>(body->getChildByName("close_btn"));
    ASSERT_TRUE(close);
    const sg::Size reach = kt::getBounds(close.get()).rect().size;
    EXPECT_GE(std::min(reach.width, reach.height), 20.0f);
    tap(close);
    frames(1.0);
    EXPECT_NE(shell->getHighestZOrderPopup(), popup);
    // Closing adds no second report of the text.
    EXPECT_EQ(parent->calls, std::vector<std::string>{"entered Vantor"});
}

TEST_F(CommonPopupsTest, TheGenericBodyIsCompactOrFullOnItsLayout) {
    auto show = [&](const Value& d) { return showGeneric(d); };
    // Looks up a clip below the popup's contents. An empty path leaves out the separator and gives
    // the contents themselves.
    auto body = [](const std::shared_ptr<XRGenericPopup>& p, const char* path) {
        const std::string full = std::string("centered_contents|popup") + (*path ? "|" : "") + path;
        return std::dynamic_pointer_cast<KTMovieClip>(p->mV()->getChildByNameSequence(full));
    };
    // A title alone: one line, the middle folded away, a tap anywhere closes.
    auto compact = show(Value::dictionary({{"title", "Saved"}}));
    ASSERT_TRUE(compact);
    EXPECT_EQ(genericHeading(compact), "Saved");
    // The middle is scaled to nothing and not removed, so the clip can still be looked up here.
    EXPECT_FLOAT_EQ(body(compact, "middle")->scaleY(), 0.0f);
    EXPECT_FALSE(body(compact, "confirmation_buttons")->isVisible());
    // The handler sits on the contents as a whole, which makes a tap anywhere on them close the
    // popup.
    EXPECT_TRUE(KTClipEvents::hasEventSelector(*body(compact, ""), "ON_CLICK", "actionClose:withParams:"));
    shell->closePopup(compact);

    // Buttons with an icon: the icon button confirms, the plain yes button hides.
    auto full = show(Value::dictionary({{"title", "Buy?"}, {"message", std::string(51, 'm')}, {"show_buttons", true},
                                        {"yes_icon", "icons/gold.png"}}));
    ASSERT_TRUE(full);
    EXPECT_EQ(genericHeading(full), "Buy?");
    EXPECT_TRUE(body(full, "confirmation_buttons")->isVisible());
    EXPECT_TRUE(body(full, "confirmation_buttons|yes_icon_btn")->isVisible());
    // The two confirm buttons exclude each other, so only one of them can be visible.
    EXPECT_FALSE(body(full, "confirmation_buttons|yes_btn")->isVisible());
    // A popup with buttons takes the second bottom piece in place of the first.
    EXPECT_FALSE(body(full, "bottom|bottom1")->isVisible());
    EXPECT_TRUE(body(full, "bottom|bottom2")->isVisible());
    EXPECT_TRUE(KTClipEvents::hasEventSelector(*body(full, "confirmation_buttons|yes_icon_btn"), "ON_CLICK",
                                               "actionConfirm:withParams:"));
}

TEST_F(CommonPopupsTest, AConfirmPopupShowsItsButtonTextsAndItsPicture) {
    auto show = [&](const Value& d) { return showGeneric(d); };
    auto text = [](const std::shared_ptr<XRGenericPopup>& p, const std::string& path) {
        return shell::labelText(p->mV()->getChildByNameSequence("centered_contents|popup|confirmation_buttons|" + path));
    };
    // Counts how often a picture was requested since the start of the test. The count runs on
    // across the popups shown, so later checks include the earlier ones.
    auto asked = [&](const std::string& file) {
        return std::count(cache->asked.begin(), cache->asked.end(), XRLayerBase::graphicsShortUrl() + file);
    };
    // The item's picture in the default holder, centred above the message; the default texts.
    auto plain = show(Value::dictionary({{"title", "Sell?"}, {"message", "Sell the sword"}, {"show_buttons", true},
                                         {"item", Value::dictionary({{"image_filename", "items/sword.png"}})}}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(text(plain, "yes_btn|txt"), "YES");
    EXPECT_EQ(text(plain, "cancel_btn|txt"), "CANCEL");
    auto contents = std::dynamic_pointer_cast<KTMovieClip>(plain->mV()->getChildByNameSequence("centered_contents|popup"));
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(contents->getChildByName("imageHolder"));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->linkageName(), "icon_holder_asset");
    EXPECT_EQ(holder->zOrder(), 10);
    // Above the message (laid out at y -40): the message moves down by the picture and 7 points.
    EXPECT_FLOAT_EQ(holder->position().y, -40 - 60);
    // The message was laid out at -40. The picture takes 60 and the gap 7, which puts it at -107,
    // below the holder at -100.
    EXPECT_FLOAT_EQ(contents->getChildByName("info_txt")->position().y, -40 - 60 - 7);
    EXPECT_EQ(asked("items/sword.png"), 1);
    shell->closePopup(plain);

    // "image" wins over the item; the overrides and the icon of the confirm button.
    auto custom = show(Value::dictionary({{"message", "Spend 5 gold?"}, {"show_buttons", true}, {"image", "art/gold.png"},
                                          {"item", Value::dictionary({{"image_filename", "items/sword.png"}})},
                                          {"yes_override", "SPEND"}, {"cancel_override", "KEEP"},
                                          {"yes_icon", "icons/coin.png"}}));
    ASSERT_TRUE(custom);
    // The override goes to whichever confirm button is shown, here the one with the icon.
    EXPECT_EQ(text(custom, "yes_icon_btn|txt"), "SPEND");
    EXPECT_EQ(text(custom, "cancel_btn|txt"), "KEEP");
    shell->closePopup(custom);
    // An override that is a key of the localisation table shows its text.
    XRLocalizeDataFactory::sharedLocalizeDataFactory()->addKeyValuePairs(
        Value::dictionary({{"comm_no_caps", "NON"}, {"comm_sure_caps", "OUI"}}));
    auto keyed = show(Value::dictionary({{"message", "Use a pack?"}, {"show_buttons", true},
                                         {"yes_override", "comm_sure_caps"}, {"cancel_override", "comm_no_caps"}}));
    ASSERT_TRUE(keyed);
    // The override is looked up as a key first. "SPEND" above is not in the table and so was shown
    // as it stands.
    EXPECT_EQ(text(keyed, "yes_btn|txt"), "OUI");
    EXPECT_EQ(text(keyed, "cancel_btn|txt"), "NON");
    EXPECT_EQ(asked("art/gold.png"), 1);
    // Still the one request of the first popup: the second also had an item with this picture, but
    // its "image" took precedence and the item's was not fetched.
    EXPECT_EQ(asked("items/sword.png"), 1);
    EXPECT_EQ(asked("icons/coin.png"), 1);
    // This popup was closed further up, but the test's own pointer keeps it and its clips alive,
    // so they can still be read.
    auto icon = std::dynamic_pointer_cast<KTMovieClip>(
        custom->mV()->getChildByNameSequence("centered_contents|popup|confirmation_buttons|yes_icon_btn|icon"));
    ASSERT_TRUE(icon);
    // The contents child shows that the icon was placed in its holder, not just requested.
    EXPECT_TRUE(icon->getChildByName(KTLayerBase::kHolderContentsName));
}
