// Text inputs through the host's keyboard path: the keyboard's
// notifications on the test clock, the delegates' say over each edit and
// over Return, characters outside the basic plane, and a text view that
// keeps its caret in view.
#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Text.h"
#include "platform/views/TextInput.h"
#include "platform/views/Window.h"
#include "tests/support/SourceTree.h"

namespace {

using Kind = app::TextInputEvent::Kind;

// Each offered edit is noted as location+length:text, before the verdict, so refused edits are in
// the list too. For example, 1+1: with nothing after it is the deletion of one unit at 1.
struct FieldDelegate : views::TextFieldDelegate {
    std::vector<std::string> offered;
    bool allow = true;
    // Left empty, it stands for a delegate that does not answer Return, and the field then offers
    // a line break instead.
    std::optional<bool> answersReturn;
    int returns = 0, began = 0, ended = 0;
    bool textFieldShouldChangeCharactersInRangeReplacementString(views::TextField&, views::TextRange range,
                                                                 const std::string& text) override {
        offered.push_back(std::to_string(range.location) + "+" + std::to_string(range.length) + ":" + text);
        return allow;
    }
    std::optional<bool> textFieldShouldReturn(views::TextField&) override {
        // Counts only the times an answer was given, so a question left unanswered does not show
        // in returns.
        if (answersReturn) ++returns;
        return answersReturn;
    }
    void textFieldDidBeginEditing(views::TextField&) override { ++began; }
    void textFieldDidEndEditing(views::TextField&) override { ++ended; }
};

struct TextInputs : ::testing::Test {
    TestRunLoop loop;
    std::shared_ptr<views::Window> window = views::Window::main();
    std::vector<std::string> notes;
    // Kept so that TearDown can remove them. The callbacks hold this, and the default center
    // outlives the fixture.
    std::vector<ObserverId> observers;

    void SetUp() override {
        std::string error;
        // The fonts come first, since the tests measure and lay out text with them.
        ASSERT_TRUE(gfx::loadFonts(xrtest::sourceTree().string() + "/bundle/fonts", &error)) << error;
        auto& center = NotificationCenter::defaultCenter();
        for (auto name : {views::kKeyboardWillShowNotification, views::kKeyboardDidShowNotification,
                          views::kKeyboardWillHideNotification, views::kKeyboardDidHideNotification,
                          views::kKeyboardDidChangeFrameNotification})
            observers.push_back(center.addObserver(name, Callback([this, name](const Value& v) {
                const views::KeyboardInfo info = views::keyboardInfo(v);
                // Drops the first eight characters of the name and adds the keyboard's top edge
                // before and after, as in WillShowNotification 480>264.
                notes.push_back(std::string(name).substr(8) + " " + std::to_string(int(info.beginFrame.origin.y)) +
                                ">" + std::to_string(int(info.endFrame.origin.y)));
            })));
    }
    // The observers go before the window is reset, so nothing the reset might post reaches this
    // fixture.
    void TearDown() override {
        for (ObserverId id : observers) NotificationCenter::defaultCenter().removeObserver(id);
        views::Window::resetMain();
    }
    template <class T>
    std::shared_ptr<T> add(views::Rect frame) {
        auto v = make<T>();
        v->setFrame(frame);
        window->addSubview(v);
        return v;
    }
    // The text names no field: it goes to the app's current handler, which is how the tests see
    // who really has the keyboard.
    static void type(const std::string& text) { app::deliverTextInput({Kind::Insert, text}); }
    static void key(Kind kind) {
        app::TextInputEvent e;
        e.kind = kind;
        app::deliverTextInput(e);
    }
};

}  // namespace

TEST_F(TextInputs, TheKeyboardComesAndGoesWithTheFirstResponder) {
    auto a = add<views::TextField>({0, 0, 200, 30});
    auto b = add<views::TextField>({0, 40, 200, 30});
    ASSERT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(window->keyboardVisible());
    // The top edge 264 plus the height 216 is 480, so a keyboard whose top is at 480 lies just
    // below the screen.
    EXPECT_EQ(window->keyboardFrame(), views::Rect(0, 264, 320, 216));
    // Only the first notification is posted at once. The other two wait for the slide, which ends
    // 0.25 later on the test clock.
    EXPECT_EQ(notes, (std::vector<std::string>{"WillShowNotification 480>264"}));
    loop.advance(0.25);
    EXPECT_EQ(notes, (std::vector<std::string>{"WillShowNotification 480>264", "DidShowNotification 480>264",
                                               "DidChangeFrameNotification 480>264"}));
    notes.clear();

    // To another input: the keyboard stays where it is.
    ASSERT_TRUE(b->becomeFirstResponder());
    // The old field stops editing as part of the move; nobody has to resign it first.
    EXPECT_FALSE(a->isEditing());
    EXPECT_TRUE(b->isEditing());
    type("b");
    EXPECT_EQ(b->text(), "b");
    EXPECT_EQ(a->text(), "");
    loop.advance(0.25);
    // The notifications are posted again for the new input, with 264 at both ends because the
    // keyboard did not move.
    EXPECT_EQ(notes, (std::vector<std::string>{"WillShowNotification 264>264", "DidShowNotification 264>264",
                                               "DidChangeFrameNotification 264>264"}));
    notes.clear();

    // Leaving the window resigns: the keyboard goes and typing is dropped.
    b->removeFromSuperview();
    EXPECT_FALSE(b->isFirstResponder());
    EXPECT_FALSE(window->keyboardVisible());
    type("lost");
    EXPECT_EQ(b->text(), "b");
    loop.advance(0.25);
    EXPECT_EQ(notes, (std::vector<std::string>{"WillHideNotification 264>480", "DidHideNotification 264>480",
                                               "DidChangeFrameNotification 264>480"}));
    // With the first responder gone, no handler may stay registered.
    EXPECT_FALSE(app::hasTextInputHandler());
}

TEST_F(TextInputs, AFieldOffersEveryEditAndReturnToItsDelegate) {
    auto field = add<views::TextField>({0, 0, 200, 30});
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    field->becomeFirstResponder();
    EXPECT_EQ(delegate->began, 1);
    type("ab");
    // Moves the caret from 2 to 1, so the next letter goes between a and b. Caret moves are no
    // edits and are not offered.
    key(Kind::Left);
    type("\xC3\xA9");  // é: one unit
    key(Kind::DeleteBackward);
    EXPECT_EQ(field->text(), "ab");
    // The letter is two bytes in UTF-8 but one UTF-16 unit, hence a deletion of length 1.
    EXPECT_EQ(delegate->offered, (std::vector<std::string>{"0+0:ab", "1+0:\xC3\xA9", "1+1:"}));

    delegate->allow = false;
    type("zz");
    // A refused edit leaves the caret alone as well: the Return below is still offered at 1.
    EXPECT_EQ(field->text(), "ab");

    // Return: asked as such when the delegate answers it, else offered as a
    // line break, which a one-line field never holds.
    delegate->allow = true;
    delegate->offered.clear();
    key(Kind::Return);
    // The delegate allows this edit, and still the text stays ab.
    EXPECT_EQ(delegate->offered, (std::vector<std::string>{"1+0:\n"}));
    EXPECT_EQ(field->text(), "ab");
    delegate->answersReturn = true;
    key(Kind::Return);
    EXPECT_EQ(delegate->returns, 1);
    // Still the one entry from before: a Return the delegate answers is not offered as a line
    // break too.
    EXPECT_EQ(delegate->offered.size(), 1u);

    field->resignFirstResponder();
    EXPECT_EQ(delegate->ended, 1);
}

TEST_F(TextInputs, RangesCountUtf16UnitsAndNeverSplitAPair) {
    const std::string smile = "\xF0\x9F\x98\x80";

    auto field = add<views::TextField>({0, 0, 200, 30});
    field->becomeFirstResponder();
    type("a" + smile + "b");
    // One unit for a, two for the pair and one for b put the caret at 4. In UTF-8 bytes it would
    // be 6.
    EXPECT_EQ(field->selectedRange(), (views::TextRange{4, 0}));
    key(Kind::Left);
    key(Kind::Left);
    EXPECT_EQ(field->selectedRange(), (views::TextRange{1, 0}));  // over the pair in one step
    // Takes both halves of the pair at once; half a pair left behind would not be valid text.
    key(Kind::DeleteForward);
    EXPECT_EQ(field->text(), "ab");
}

TEST_F(TextInputs, ATextViewsCaretStandsWhereItsWrappedTextEnds) {
    auto view = add<views::TextView>({0, 0, 200, 120});
    view->setFont("DejaVu Sans", 15);
    view->becomeFirstResponder();
    // The width the view has for a line, once the padding on both sides is off. The expected line
    // count holds only if it is measured with the same width.
    const float inner = 200 - 2 * views::TextView::kTextPadding;
    const gfx::TextStyle style = view->textStyle();
    // Measures with no limit on height, so the line count depends on the width alone.
    const auto lines = [&](const std::string& t) {
        return gfx::measureTextWithin(t, style, inner, std::numeric_limits<double>::infinity()).lines;
    };
    // Words of one letter until the last one no longer fits on the first line.
    std::string text = "a";
    while (lines(text + " a") == 1) text += " a";
    // The loop stops with text that still fits on one line. This last word tips it over, so the
    // second line holds a single a.
    text += " a";
    type(text);
    const double line = gfx::measureSingleLine("a", style).height;
    const views::Rect caret = view->caretRect();
    // On the second line, just after its one word.
    EXPECT_NEAR(caret.origin.y, views::TextView::kTextInset + line, 2);
    EXPECT_NEAR(caret.origin.x, views::TextView::kTextPadding + gfx::measureSingleLine("a", style).width, 1.5);
    // The caret stands on the last line, so its bottom edge is the content's end less the inset.
    EXPECT_NEAR(caret.origin.y + caret.size.height, view->contentSize().height - views::TextView::kTextInset, 2);
    // One word fewer fits on the first line: the caret ends it.
    key(Kind::DeleteBackward);
    // The first deletion takes the letter, this one the space before it. What is left is the
    // longest text that fits on one line.
    key(Kind::DeleteBackward);
    const views::Rect first = view->caretRect();
    EXPECT_NEAR(first.origin.y, views::TextView::kTextInset, 1);
    // Past the middle shows that the caret went back to the end of the full line, not to its
    // start. The upper limit leaves half a point for rounding.
    EXPECT_GT(first.origin.x, views::TextView::kTextPadding + inner / 2);
    EXPECT_LE(first.origin.x, views::TextView::kTextPadding + inner + 0.5f);
}

TEST_F(TextInputs, AScrolledTextViewFollowsADragAndTakesATap) {
    auto view = add<views::TextView>({10, 10, 200, 60});
    view->setFont("DejaVu Sans", 15);
    std::string lines = "one";
    for (int i = 0; i < 12; ++i) lines += "\nmore";
    view->setText(lines);
    // Room for the drag: an offset of 80 plus the view's 60 stays below 200, so the scroll is not
    // cut short at the end.
    ASSERT_GT(view->contentSize().height, 200);
    view->setContentOffset({0, 40}, false);
    // Up by 20 points twice: the content follows the finger by 40.
    window->pointer(app::PointerPhase::Down, 1, {50, 60}, 0);
    window->pointer(app::PointerPhase::Moved, 1, {50, 40}, 0.1);
    window->pointer(app::PointerPhase::Moved, 1, {50, 20}, 0.2);
    window->pointer(app::PointerPhase::Up, 1, {50, 20}, 0.3);
    // The drag began at offset 40, and 40 points of finger travel add to it.
    EXPECT_FLOAT_EQ(view->contentOffset().y, 80);
    // A tap near its bottom edge lands inside it, scrolled as it is.
    window->pointer(app::PointerPhase::Down, 2, {50, 65}, 1);
    window->pointer(app::PointerPhase::Up, 2, {50, 65}, 1.1);
    // The window point 65 is 55 within the view, inside its height of 60. With the scroll offset
    // added it is 135 in the content, so a test of that value against the view's height would
    // miss.
    EXPECT_TRUE(view->isFirstResponder());
}

TEST_F(TextInputs, ATextViewTakesLineBreaksAndKeepsTheCaretInView) {
    auto view = add<views::TextView>({0, 0, 200, 60});
    view->setFont("DejaVu Sans", 15);
    view->becomeFirstResponder();
    // The height with no text, to compare with once there are two lines.
    const float empty = view->contentSize().height;
    type("one");
    key(Kind::Return);
    type("two");
    EXPECT_EQ(view->text(), "one\ntwo");
    EXPECT_GT(view->contentSize().height, empty);
    for (int i = 0; i < 10; ++i) {
        key(Kind::Return);
        type("more");
    }
    const views::Size content = view->contentSize();
    ASSERT_GT(content.height, 60);
    // The largest offset there is: the content's height less the view's 60.
    EXPECT_NEAR(view->contentOffset().y, content.height - 60, 1);  // the end, where the caret is
    const views::Rect caret = view->caretRect();
    EXPECT_GE(caret.origin.y, view->contentOffset().y);
    // The caret must be visible in full, top and bottom, with half a point for rounding.
    EXPECT_LE(caret.origin.y + caret.size.height, view->contentOffset().y + 60 + 0.5f);

    // Up by a line keeps the column.
    key(Kind::Up);
    // From the end of the last line to the end of the one above: back over four letters and one
    // line break.
    EXPECT_EQ(view->selectedRange().location, view->text16().size() - 5);
    key(Kind::Home);
    key(Kind::Up);
    // Home goes back four letters to the start of that line, and Up goes five units more to the
    // start of the line before: 5 + 4 + 5 = 14 units from the end.
    EXPECT_EQ(view->selectedRange().location, view->text16().size() - 4 - 5 - 5);
}
