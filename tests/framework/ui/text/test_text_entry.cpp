// The entry panel and the input label, driven through the host's keyboard
// path on the test clock: the character limit, Return, growing with the
// text, closing with and without the keyboard, the label mirror, the
// number pad, and a composed picture of an open panel over a GL frame.
#include <gtest/gtest.h>

#include "TextFixture.h"
#include "framework/ui/text/KTInputLabel.h"
#include "framework/ui/text/KTText.h"
#include "framework/ui/text/KTTextEntryView.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/GLContext.h"
#include "platform/views/Interface.h"
#include "platform/views/Window.h"
#include "tests/support/SourceTree.h"

namespace {

using Kind = app::TextInputEvent::Kind;

// Answers the panel's questions from optional fields and logs its callbacks in order, so a test
// can check how often it was called, with what and in which sequence. An unset field goes back as
// an empty optional, which leaves the choice to the panel.
class EntryOwner : public Object, public KTTextEntryViewDelegate {
    XR_OBJECT(EntryOwner, Object)
public:
    std::optional<uint32_t> maxChars;
    std::optional<bool> expands;
    std::vector<std::pair<std::string, Value>> calls;  // "done" / "cancel", context
    // Read from the panel inside the done callback, which shows that the text is still there at
    // that moment and not yet cleared by the close.
    std::string textAtDone;

    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return expands; }
    std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) override { return maxChars; }
    void textEntryViewDoneContext(KTTextEntryView& panel, const Value& context) override {
        calls.push_back({"done", context});
        textAtDone = panel.text();
    }
    void textEntryViewCancelContext(KTTextEntryView&, const Value& context) override {
        calls.push_back({"cancel", context});
    }
};

// Measures every text as 61 points high (or what `height` says), so the
// panel's growth does not hang on the font.
struct FixedMeasure : NSStringMethods {
    float height = 61;
    // Hands back the offered width and ignores the text, the font and the line break mode, so
    // `height` alone decides how tall the panel wants to be.
    sg::Size multiLineSizeForStringWithFontWithSizeAndLineBreakMode(const std::string&, const KTFontPtr&,
                                                                    sg::Size size, int) const override {
        return {size.width, height};
    }
};

// The run loop is declared first, so it is built before the window and the owner and destroyed
// after them. The fixture holds the owner because the panel keeps only a weak reference to its
// delegate.
struct TextEntry : ::testing::Test {
    TestRunLoop loop;
    std::shared_ptr<views::Window> window;
    std::shared_ptr<EntryOwner> owner = make<EntryOwner>();

    // Runs once per suite, not per test. InputLabel inherits it, so that suite gets the fonts too.
    static void SetUpTestSuite() { txt::loadBundleFonts(); }
    void SetUp() override {
        Paths::setBundleRoot(xrtest::sourceTree().string() + "/bundle");
        window = views::Window::main();
    }
    // What is reset here outlives a single test. The string methods go first: a test's
    // FixedMeasure is a local and already gone by now, so the registered pointer must be cleared
    // before anything else here could measure a text.
    void TearDown() override {
        NSStringMethods::setStringMethods(nullptr);
        KTInputLabel::resetShared();
        views::Window::resetMain();
        views::clearImageCache();
        app::setClipboardText("");
        Paths::setBundleRoot("");
    }

    // Builds a new panel on each call, with the fixture's owner as the interface's owner. It uses
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value;
    // callers get null when there is no top view or it is not an entry panel.
    std::shared_ptr<KTTextEntryView> load(const std::string& name = "TextViewKeyboard") {
        auto top = views::loadInterface(name, owner);
        EXPECT_EQ(top.size(), 1u);
        return top.empty() ? nullptr : std::dynamic_pointer_cast<KTTextEntryView>(top.front());
    }
    // Delivers the whole string as one Insert event, so the panel accepts or refuses it as a
    // single edit. To test separate keystrokes, call it once per character.
    static void type(const std::string& text) { app::deliverTextInput({Kind::Insert, text}); }
    static void key(Kind kind, bool shift = false) {
        app::TextInputEvent e;
        e.kind = kind;
        e.shift = shift;
        app::deliverTextInput(e);
    }
};

}  // namespace

TEST_F(TextEntry, PanelLoadsBelowTheContainerWithItsGifBackground) {
    auto panel = load();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->textEntryDelegate.lock(), owner);
    EXPECT_EQ(panel->frame(), views::Rect(0, 480, 320, 60));
    EXPECT_EQ(panel->originalViewFrame(), panel->frame());
    auto image = panel->imageView.lock();
    ASSERT_NE(image, nullptr);
    ASSERT_FALSE(image->image().empty());
    EXPECT_EQ(image->image().size(), views::Size(40, 40));
    // Caps of 10 on each side of the 40 by 40 picture leave a 20 by 20 middle to stretch, so the
    // border keeps its shape at any panel size.
    EXPECT_EQ(image->image().caps, (views::EdgeInsets{10, 10, 10, 10}));
    EXPECT_EQ(panel->inputField()->returnKeyType(), views::kReturnDone);
    // In this interface the input field is the text view. A panel that sets textField instead, as
    // TestFieldPanel does further down, has that as its input field.
    EXPECT_EQ(panel->inputField(), panel->textView.lock());
    // Each variant, the tablet ones taller: below the container at its
    // width, Done (tag 1) and, unless the name says otherwise, Cancel (tag
    // 2) centred in its height.
    struct Variant {
        const char* file;
        float height;
        bool cancel;
    };
    for (const Variant& v : {Variant{"TextViewKeyboard", 60, true}, Variant{"TextViewKeyboardNoCloseButton", 60, false},
                             Variant{"TextViewKeyboard_ipad", 70, true},
                             Variant{"TextViewKeyboardNoCloseButton_ipad", 70, false}}) {
        SCOPED_TRACE(v.file);
        auto variant = load(v.file);
        ASSERT_NE(variant, nullptr);
        EXPECT_EQ(variant->frame(), views::Rect(0, 480, 320, v.height));
        for (int tag : {1, 2}) {
            auto* button = variant->viewWithTag(tag);
            if (tag == 2 && !v.cancel) {
                EXPECT_EQ(button, nullptr);
                continue;
            }
            ASSERT_NE(button, nullptr) << tag;
            // Twice the top plus the height equals the panel's height only when the gaps above and
            // below are the same. A button 40 high in a panel of 60 would need its top at 10: 20 +
            // 40 = 60.
            EXPECT_EQ(button->frame().origin.y * 2 + button->frame().size.height, v.height) << tag;
        }
    }
}

TEST_F(TextEntry, OpeningRisesAboveTheKeyboardAndASecondOpenIsIgnored) {
    auto panel = load();
    std::vector<std::string> notes;
    auto& center = NotificationCenter::defaultCenter();
    std::vector<ObserverId> observers;
    for (auto name : {views::kKeyboardWillShowNotification, views::kKeyboardDidShowNotification,
                      views::kKeyboardDidChangeFrameNotification})
        observers.push_back(center.addObserver(name, Callback([&notes, name](const Value& info) {
            // Name and end position are joined by a space, and the checks below split the string
            // there again. The position is printed with decimals, as 264.000000, which is why the
            // last check searches for 264 and does not compare the whole string.
            notes.push_back(std::string(name) + " " + std::to_string(views::keyboardInfo(info).endFrame.origin.y));
        })));
    panel->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("first", 0, views::kReturnDone, Value("ctx"));
    EXPECT_EQ(panel->superview(), window.get());
    EXPECT_TRUE(panel->inputField()->isFirstResponder());
    EXPECT_TRUE(panel->showingKeyboard());
    // The keyboard is 216 high, so its top is at 480 - 216 = 264, and a panel of 60 rests at 264 -
    // 60 = 204. This target is known as soon as the panel starts; the frame on screen gets there
    // only as the clock advances.
    EXPECT_EQ(panel->sizingViewFrame(), views::Rect(0, 204, 320, 60));  // resting on the keyboard's top
    loop.advance(0.3);
    EXPECT_EQ(panel->presentationFrame(), views::Rect(0, 204, 320, 60));
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].substr(0, notes[0].find(' ')), views::kKeyboardWillShowNotification);
    EXPECT_EQ(notes[1].substr(0, notes[1].find(' ')), views::kKeyboardDidShowNotification);
    EXPECT_NE(notes[2].find("264"), std::string::npos);
    // The callbacks write to the local `notes` through a reference, while the default center lives
    // on after the test. They must be removed before `notes` goes out of scope.
    for (ObserverId id : observers) center.removeObserver(id);

    // A start on an open panel must leave both the text and the context of the first one alone, or
    // the owner would later be handed the wrong context.
    panel->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("second", 0, views::kReturnDone, Value("other"));
    EXPECT_EQ(panel->text(), "first");
    EXPECT_EQ(panel->context(), Value("ctx"));

    // A keyboard notification with an empty end frame moves nothing.
    views::KeyboardInfo empty{0.25, views::kKeyboardCurve, {0, 0, 320, 216}, {0, 100, 320, 0}};
    // The end frame has no height but does have a top at 100, far from 264, so a panel that
    // followed it would visibly move. Both the show and the hide path have to ignore it.
    center.post(views::kKeyboardWillShowNotification, views::keyboardUserInfo(empty));
    center.post(views::kKeyboardWillHideNotification, views::keyboardUserInfo(empty));
    EXPECT_FALSE(panel->isAnimating());
    EXPECT_EQ(panel->sizingViewFrame(), views::Rect(0, 204, 320, 60));
    EXPECT_TRUE(panel->showingKeyboard());
}

TEST_F(TextEntry, TheCharacterLimitCountsUtf16UnitsWhereverTheEditLands) {
    struct Case {
        const char* name;
        std::string text;
        // Location and length in UTF-16 units: {8, 0} is a caret after the eighth unit, {3, 1}
        // selects the fourth.
        views::TextRange selection;
        Kind kind;
        std::string typed;  // typed, or on the clipboard for a paste
        std::string expect;
    };
    // The length after the edit decides, and an edit that does not fit is refused whole, never cut
    // short. Typing xyz after 8 units would give 11, so nothing goes in; pasting it over one
    // selected unit gives 8 - 1 + 3 = 10 and passes. The four-byte character counts as two units:
    // 9 + 2 is too long, 8 + 2 just fits.
    const Case cases[] = {
        {"typing past the limit at the end", "abcdefgh", {8, 0}, Kind::Insert, "xyz", "abcdefgh"},
        {"pasting over a selection in the middle", "abcdefgh", {3, 1}, Kind::Paste, "xyz", "abcxyzefgh"},
        {"typing in the middle of a full text", "abcdefghij", {5, 0}, Kind::Insert, "x", "abcdefghij"},
        {"pasting into a full text", "abcdefghij", {2, 0}, Kind::Paste, "zz", "abcdefghij"},
        {"replacing at the start without lengthening", "abcdefghij", {0, 2}, Kind::Insert, "Q", "Qcdefghij"},
        {"a pair of units that no longer fits", "abcdefghi", {9, 0}, Kind::Insert, "\xF0\x9F\x98\x80", "abcdefghi"},
        {"a pair of units that fits", "abcdefgh", {8, 0}, Kind::Insert, "\xF0\x9F\x98\x80",
         "abcdefgh\xF0\x9F\x98\x80"},
        {"deleting from a full text", "abcdefghij", {10, 0}, Kind::DeleteBackward, "", "abcdefghi"},
    };
    owner->maxChars = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = load();
        panel->startWithText(c.text);
        EXPECT_EQ(panel->maxChars(), 10u);
        panel->inputField()->setSelectedRange(c.selection);
        if (c.kind == Kind::Paste) app::setClipboardText(c.typed);
        app::TextInputEvent e;
        e.kind = c.kind;
        // A paste event carries no text of its own; what goes in comes from the clipboard set
        // above.
        e.text = c.kind == Kind::Paste ? std::string() : c.typed;
        app::deliverTextInput(e);
        EXPECT_EQ(panel->text(), c.expect);
        // Ends this case directly, without advancing the clock through a closing animation. The
        // field then gives up the keyboard focus, so that the next case's panel can take the
        // events.
        panel->finishClosing();
        panel->inputField()->resignFirstResponder();
    }
    // Without a limit, anything goes.
    owner->maxChars.reset();
    auto panel = load();
    panel->startWithText("abcdefghij");
    type("klmnop");
    EXPECT_EQ(panel->text(), "abcdefghijklmnop");
}

TEST_F(TextEntry, ReturnRunsDoneAndClosesWithoutALineBreak) {
    // A one-line field, as a caller's own interface file would hold it.
    views::registerInterface("TestFieldPanel", [](const ObjectPtr& o) {
        // Built by hand with textField set and no textView, so the loop below checks Return on
        // both kinds of input. The field reports to the panel itself, which is how Return reaches
        // the panel's done handling.
        auto panel = make<KTTextEntryView>();
        panel->setFrame({0, 0, 320, 44});
        auto field = make<views::TextField>();
        field->setFrame({8, 6, 304, 32});
        field->setDelegate(panel->sharedSelfAs<views::TextFieldDelegate>());
        panel->addSubview(field);
        panel->textField = field;
        // The owner arrives as a plain Object. The delegate interface is a separate base of
        // EntryOwner, so only a dynamic cast can get from one to the other.
        panel->textEntryDelegate = std::dynamic_pointer_cast<KTTextEntryViewDelegate>(o);
        return std::vector<views::ViewPtr>{panel};
    });
    for (const char* file : {"TestFieldPanel", "TextViewKeyboard"}) {
        SCOPED_TRACE(file);
        // Both passes share the fixture's owner. Without this the second pass would count the
        // first one's done call as well.
        owner->calls.clear();
        auto panel = load(file);
        ASSERT_NE(panel, nullptr);
        panel->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("", 0, views::kReturnDone, Value(7));
        loop.advance(0.3);
        type("hi");
        key(Kind::Return);
        ASSERT_EQ(owner->calls.size(), 1u);
        EXPECT_EQ(owner->calls[0].first, "done");
        EXPECT_EQ(owner->calls[0].second, Value(7));
        // No line break at the end: Return is taken as a command and never reaches the text.
        EXPECT_EQ(owner->textAtDone, "hi");
        EXPECT_EQ(panel->text(), "hi");
        // Done is reported first, while the panel is still in the window. The keyboard goes at
        // once, but the panel leaves and drops its context only when the closing animation has
        // run, which the 0.3 seconds below cover.
        EXPECT_TRUE(panel->closing());
        EXPECT_FALSE(window->keyboardVisible());
        loop.advance(0.3);
        EXPECT_EQ(panel->superview(), nullptr);
        EXPECT_TRUE(panel->context().isAbsent());
    }
}

TEST_F(TextEntry, GrowsUpwardsWithItsTextKeepingTheBottomAndStopsAtTheTop) {
    FixedMeasure measure;
    // Only the pointer is registered, so changing measure.height later takes effect at the next
    // edit. `measure` is declared before the panel and must outlive every measuring call.
    NSStringMethods::setStringMethods(&measure);
    owner->expands = true;
    auto panel = load();
    panel->startWithText("");
    loop.advance(0.3);
    ASSERT_EQ(panel->sizingViewFrame(), views::Rect(0, 204, 320, 60));
    auto input = panel->textView.lock();
    // What the panel adds around its text view. It has to stay the same at every size, so the text
    // view takes up all of the growth.
    const float chrome = 60 - input->frame().size.height;

    type("a few words that need more room");
    EXPECT_EQ(panel->frame(), views::Rect(0, 174, 320, 90));  // 61 + 29, bottom still at 264
    EXPECT_FLOAT_EQ(input->frame().size.height, 90 - chrome);
    auto placeholder = panel->placeholderLabel.lock();
    EXPECT_TRUE(placeholder->isHidden());

    // 500 + 29 would ask for 529, but only 264 points lie between the top of the window and the
    // keyboard. The height stops there and the top at 0.
    measure.height = 500;  // more than the room above the keyboard
    type("!");
    EXPECT_EQ(panel->frame(), views::Rect(0, 0, 320, 264));
    EXPECT_FLOAT_EQ(input->frame().size.height, 264 - chrome);

    // Emptied, it goes back to its resting size.
    measure.height = 0;
    // Selecting everything first empties the text in one edit. The measured height is now 0, and 0
    // + 29 is less than the resting 60, so the panel must not shrink below that.
    key(Kind::SelectAll);
    key(Kind::DeleteBackward);
    EXPECT_EQ(panel->frame(), views::Rect(0, 204, 320, 60));
    EXPECT_FALSE(placeholder->isHidden());
}

// Opened with a text that needs more room, the panel opens grown and rides
// up with the keyboard at that size.
TEST_F(TextEntry, OpenedWithALongTextItOpensGrownAndRisesSo) {
    FixedMeasure measure;
    NSStringMethods::setStringMethods(&measure);
    owner->expands = true;
    auto panel = load();
    panel->startWithText("a few words that need more room");
    loop.advance(0.3);
    EXPECT_EQ(panel->frame(), views::Rect(0, 174, 320, 90));  // 61 + 29, its bottom on the keyboard's top
    // The resting frame stays 60 high although the panel is open at 90. It is the base the panel
    // returns to once the text no longer needs the room.
    EXPECT_EQ(panel->sizingViewFrame(), views::Rect(0, 204, 320, 60));
}

TEST_F(TextEntry, TheTextViewScrollsToTheEndOnlyWhileTheSelectionWasNotMoved) {
    owner->expands = true;
    FixedMeasure measure;
    // Makes the panel take its full height at the first edit, so further text can only scroll. The
    // content size is still the text view's own and does not come from this number.
    measure.height = 500;
    NSStringMethods::setStringMethods(&measure);
    auto panel = load();
    panel->startWithText("");
    loop.advance(0.3);
    auto input = std::dynamic_pointer_cast<KTTextView>(panel->textView.lock());
    std::string many;
    for (int i = 0; i < 40; ++i) many += "line " + std::to_string(i) + "\n";
    type(many);
    // The offset at which the last of the content touches the lower edge of the text view;
    // scrolling to the end must land exactly here.
    const float overflow = input->contentSize().height - input->frame().size.height;
    ASSERT_GT(overflow, 0);
    EXPECT_TRUE(input->isScrollEnabled());
    EXPECT_FLOAT_EQ(input->contentOffset().y, overflow);  // the new end in view
    // The user moves the caret up: the next edit leaves the offset alone.
    input->setContentOffset({0, 10});
    // Moving the caret by hand marks the selection as moved. From then on an edit must not pull
    // the view to the end, or the user would lose sight of the place being edited.
    key(Kind::Up);
    type("x");
    EXPECT_FLOAT_EQ(input->contentOffset().y, 10);
}

TEST_F(TextEntry, CancelRidesDownWithTheKeyboardAndRemovesThePanelAtTheEnd) {
    auto panel = load();
    panel->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("draft", 0, views::kReturnDone, Value("c"));
    loop.advance(0.3);
    // A tap on the cancel button.
    auto cancel = panel->viewWithTag(2);
    ASSERT_NE(cancel, nullptr);
    // Converting to a null view gives window coordinates, which the pointer calls expect. The
    // point lies 5 points inside the button's corner, so the tap goes through real hit testing.
    const views::Point at = cancel->convertPointToView({5, 5}, nullptr);
    window->pointer(app::PointerPhase::Down, 1, at, 1);
    window->pointer(app::PointerPhase::Up, 1, at, 1.05);
    ASSERT_EQ(owner->calls.size(), 1u);
    EXPECT_EQ(owner->calls[0], std::make_pair(std::string("cancel"), Value("c")));
    EXPECT_TRUE(panel->closing());
    // The frame jumps to its target at once, while presentationFrame() follows the animation. That
    // is why the midway check below reads the latter and expects it strictly between 204 and 480.
    EXPECT_EQ(panel->frame(), views::Rect(0, 480, 320, 60));  // heading below the screen
    loop.advance(0.1);
    EXPECT_EQ(panel->superview(), window.get());
    const float midway = panel->presentationFrame().origin.y;
    EXPECT_GT(midway, 204);
    EXPECT_LT(midway, 480);
    loop.advance(0.2);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_TRUE(panel->context().isAbsent());
    EXPECT_FALSE(panel->closing());
    EXPECT_FALSE(panel->showingKeyboard());
    EXPECT_EQ(panel->frame(), panel->originalViewFrame());
    // All state of the entry is reset once the panel is out of the window. A leftover here could
    // make the next start look like a second open, which is ignored.
    EXPECT_EQ(panel->sizingViewFrame(), views::Rect());
    // It opens again as new.
    panel->startWithText("again");
    EXPECT_EQ(panel->superview(), window.get());
}

TEST_F(TextEntry, ACloseWithoutTheKeyboardFinishesAfterAHundredthOfASecond) {
    auto panel = load();
    panel->startWithText("x");
    loop.advance(0.3);
    // The keyboard goes away without a close: the panel waits at the bottom.
    panel->inputField()->resignFirstResponder();
    loop.advance(0.3);
    EXPECT_FALSE(panel->showingKeyboard());
    // With no keyboard to rest on, the panel sits on the lower edge of the window: 480 - 60 = 420.
    // It is still open and its text can still be confirmed.
    EXPECT_EQ(panel->frame(), views::Rect(0, 420, 320, 60));
    panel->donePressed(Value());
    // No keyboard is left to ride down with, so closing() stays false and a short delay ends the
    // entry instead. At 0.005 seconds the panel is still there; at 0.015 the hundredth has passed
    // and it is gone.
    EXPECT_FALSE(panel->closing());
    loop.advance(0.005);
    EXPECT_EQ(panel->superview(), window.get());
    loop.advance(0.01);
    EXPECT_EQ(panel->superview(), nullptr);
    ASSERT_EQ(owner->calls.size(), 1u);
    EXPECT_EQ(owner->calls[0].first, "done");
}

TEST_F(TextEntry, TheNumberPadLetsOnlyDigitsThrough) {
    auto panel = load();
    panel->startWithTextAndKeyboardType("1", views::kKeyboardNumberPad);
    type("a");
    type("2");
    // One letter spoils the whole insertion, so the 3 does not get in either. The paste of 45 is
    // all digits and passes the same check, which leaves 1, 2 and 45.
    type("3x");
    app::setClipboardText("45");
    key(Kind::Paste);
    EXPECT_EQ(panel->text(), "1245");
}

TEST_F(TextEntry, EditingKeysMoveSelectAndUseTheClipboard) {
    auto panel = load();
    panel->startWithText("hello world");
    auto input = panel->inputField();
    key(Kind::Home);
    // With shift the caret's starting point stays put and the selection grows: two steps from 0
    // give {0, 2}, the "he" that is cut next.
    key(Kind::Right, true);
    key(Kind::Right, true);
    EXPECT_EQ(input->selectedRange(), (views::TextRange{0, 2}));
    key(Kind::Cut);
    EXPECT_EQ(app::clipboardText(), "he");
    EXPECT_EQ(panel->text(), "llo world");
    key(Kind::End);
    key(Kind::Paste);
    EXPECT_EQ(panel->text(), "llo worldhe");
    // The caret steps back between h and e, so the forward delete takes the e. Shift and Left then
    // select the h before the caret, and copying it leaves the text alone.
    key(Kind::Left);
    key(Kind::DeleteForward);
    key(Kind::Left, true);
    key(Kind::Copy);
    EXPECT_EQ(app::clipboardText(), "h");
    EXPECT_EQ(panel->text(), "llo worldh");
}

// ---- the input label ----------------------------------------------------------------------------

class LabelTarget : public Object {
    XR_OBJECT(LabelTarget, Object)
public:
    std::vector<std::pair<std::string, Value>> results;
    void entered(const std::string& text, const Value& params) { results.push_back({text, params}); }
};
// Registers the method under the name the tests pass as a string. The two must match exactly, and
// the arguments are the entered text and the params given at the start.
XR_HANDLERS(LabelTarget, XR_HANDLER("entered:params:", entered));

namespace {
struct InputLabel : TextEntry {
    std::shared_ptr<KTLabel> label = std::make_shared<KTLabel>();
    std::shared_ptr<LabelTarget> target = make<LabelTarget>();
    // A label without a string reads as empty, so a check against "" accepts both a missing string
    // and an empty one.
    std::string shown() const {
        auto s = label->string();
        return s ? s->string() : std::string();
    }
    void SetUp() override {
        // The base comes first, since it sets the bundle root and creates the window the entry is
        // shown in.
        TextEntry::SetUp();
        auto record = KTFontProperties::defaultFontPropertiesForFont("DejaVu Sans");
        label->initWithStringDimensionsAndFontProperties(KTText("Your name"), {100, 20}, record);
    }
};
}  // namespace

TEST_F(InputLabel, MirrorsEveryKeystrokeAndDeliversTheResultOnReturn) {
    auto input = KTInputLabel::sharedInputLabel();
    EXPECT_EQ(KTInputLabel::sharedInputLabel(), input);
    input->defaultInput = "Your name";
    input->startInputForCurrentLabelWithTargetAndSelectorWithParams(label, target, "entered:params:", Value(3));
    EXPECT_EQ(shown(), "");  // the default goes while typing
    EXPECT_EQ(input->interceptView()->superview(), window.get());
    EXPECT_TRUE(input->inputText()->isFirstResponder());
    EXPECT_EQ(input->blackView()->animationName(), "keyboardAnim");
    // The black view covers just the keyboard's area, from 264 down to 480.
    EXPECT_EQ(input->blackView()->frame(), views::Rect(0, 264, 320, 216));
    type("B");
    EXPECT_EQ(shown(), "B");
    type("ob");
    EXPECT_EQ(shown(), "Bob");
    key(Kind::DeleteBackward);
    EXPECT_EQ(shown(), "Bo");
    key(Kind::Return);
    ASSERT_EQ(target->results.size(), 1u);
    EXPECT_EQ(target->results[0], std::make_pair(std::string("Bo"), Value(3)));
    // The target already has its result when the input is cleared. The empty input then makes the
    // label fall back to the default, so what it shows now is not what was entered.
    EXPECT_EQ(shown(), "Your name");  // cleared on exit
    EXPECT_EQ(input->inputText()->text(), "");
    // As with the panel, the frame is already at its target below the window, while the intercept
    // view stays until the animation is over.
    EXPECT_EQ(input->blackView()->frame(), views::Rect(0, 480, 320, 216));
    loop.advance(0.3);
    EXPECT_EQ(input->interceptView()->superview(), nullptr);
}

TEST_F(InputLabel, AnEmptyEntryDeliversTheDefaultAndATapOutsideEndsWithoutAResult) {
    auto input = KTInputLabel::sharedInputLabel();
    input->defaultInput = "Your name";
    input->startInputForCurrentLabelWithTargetAndSelector(label, target, "entered:params:");
    key(Kind::Return);
    ASSERT_EQ(target->results.size(), 1u);
    EXPECT_EQ(target->results[0].first, "Your name");
    EXPECT_EQ(shown(), "Your name");
    // Lets the first entry's exit finish and its intercept view go before the second entry starts
    // on the same shared object.
    loop.advance(0.3);

    input->startInputForCurrentLabelWithTargetAndSelector(label, target, "entered:params:");
    type("x");
    EXPECT_EQ(shown(), "x");
    // Every touch belongs to the intercept view while the entry runs.
    EXPECT_TRUE(window->pointer(app::PointerPhase::Down, 1, {100, 100}, 5));
    EXPECT_TRUE(window->pointer(app::PointerPhase::Up, 1, {101, 100}, 5.05));
    EXPECT_FALSE(input->inputText()->isFirstResponder());
    EXPECT_EQ(target->results.size(), 1u);
    EXPECT_EQ(shown(), "Your name");
    loop.advance(0.3);
    EXPECT_EQ(input->interceptView()->superview(), nullptr);
    EXPECT_FALSE(window->pointer(app::PointerPhase::Down, 2, {100, 100}, 6));  // the engine's again
}

TEST_F(InputLabel, APreloadLeavesNoEntryBehindAndTheNextEntryWorks) {
    KTInputLabel::preload();
    auto input = KTInputLabel::sharedInputLabel();
    EXPECT_EQ(input->interceptView()->superview(), nullptr);
    EXPECT_FALSE(input->inputText()->isFirstResponder());
    EXPECT_FALSE(window->pointer(app::PointerPhase::Down, 1, {100, 100}, 1));  // touches go to the engine
    // Lifts the pointer again, so no touch is left down when the real entry starts.
    window->pointer(app::PointerPhase::Up, 1, {100, 100}, 1.05);
    EXPECT_TRUE(target->results.empty());
    loop.advance(0.3);
    EXPECT_TRUE(target->results.empty());
    input->defaultInput = "Your name";
    input->startInputForCurrentLabelWithTargetAndSelector(label, target, "entered:params:");
    type("Al");
    key(Kind::Return);
    ASSERT_EQ(target->results.size(), 1u);
    EXPECT_EQ(target->results[0].first, "Al");
}

TEST_F(InputLabel, MovesAreEasedAsTheEntryAsks) {
    // The cast gives null for any other easing, so it checks the type as well. Entry slows down
    // towards its end, exit starts slowly and takes half the time.
    auto entry = std::dynamic_pointer_cast<sg::EaseOut>(KTInputLabel::getEntryActionTo({1, 2}));
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->duration(), 0.2f);
    auto exit = std::dynamic_pointer_cast<sg::EaseIn>(KTInputLabel::getExitScrollTo({1, 2}));
    ASSERT_NE(exit, nullptr);
    EXPECT_FLOAT_EQ(exit->duration(), 0.1f);
}

// ---- the picture ------------------------------------------------------------------------------------

TEST_F(TextEntry, AnOpenPanelWithTypedTextIsComposedOverTheGLFrame) {
    std::string error;
    // The same size as the window, so a pixel's position in the picture equals its position in the
    // views.
    auto ctx = gfx::GLContext::createHeadless(320, 480, &error);
    ASSERT_TRUE(ctx) << error;
    ASSERT_TRUE(ctx->makeCurrent());
    auto& gl = gfx::gl();
    // Red comes out near 204 and green near 26 of 255, which is what the limits of 180 and 60
    // below tell apart from the panel's grey.
    gl.ClearColor(0.8f, 0.1f, 0.1f, 1);  // the engine's frame
    gl.Clear(GL_COLOR_BUFFER_BIT);
    auto panel = load();
    panel->startWithText("");
    loop.advance(0.3);
    type("Hello there");
    // Draws the views over what the framebuffer already holds. The clear has to come before it and
    // the reading of the pixels after it.
    window->compose();
    gfx::Image shot = ctx->readPixels();
    gfx::writePngFile(::testing::TempDir() + "text-entry-panel.png", shot, true);
    // The window's GL resources are released while the context is still alive and current; the
    // context itself goes at the end of the test.
    window->releaseGL();
    ASSERT_EQ(shot.height, 480);
    auto pixel = [&](int x, int y) { return shot.at(x, y); };
    EXPECT_GT(pixel(160, 100)[0], 180);  // the GL frame above the panel
    EXPECT_LT(pixel(160, 100)[1], 60);
    EXPECT_GT(pixel(2, 230)[1], 180);  // the panel's own grey
    // Dark text pixels inside the text box.
    const views::Rect box = panel->textView.lock()->convertRectToView(
        views::Rect({0, 0}, panel->textView.lock()->frame().size), nullptr);
    // A pixel counts only when red and green are both low. The red frame behind fails on its red
    // and the grey panel on both, so what remains is the text.
    int dark = 0;
    for (int y = static_cast<int>(box.origin.y); y < box.origin.y + box.size.height; ++y)
        for (int x = static_cast<int>(box.origin.x); x < box.origin.x + box.size.width; ++x)
            if (pixel(x, y)[0] < 80 && pixel(x, y)[1] < 80) ++dark;
    EXPECT_GT(dark, 40);
    // Nothing below the keyboard's top is ours: the keyboard is the host's.
    EXPECT_GT(pixel(160, 300)[0], 180);
}
