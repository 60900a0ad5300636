/*
 * Edits UTF-16 text and draws it with its caret or selection, for a one-line field and a scrolling
 * text view. Typing, deleting, cutting and pasting all reach offerEdit, which limits the range,
 * asks shouldChange, replaces the text, moves the caret and then calls textChanged. setText goes
 * round those questions and callbacks. The selection is a range plus anchor_, the end that stays
 * put while shift extends it. textVersion_ must grow with each change of text or font, because
 * remembered caret positions are matched against it.
 */
#include "platform/views/TextInput.h"

#include "platform/views/Window.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace views {

namespace {
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// One character back or forward, never splitting a surrogate pair.
size_t previousCharacter(const std::u16string& s, size_t i) {
    if (i == 0) return 0;
    --i;
    // In "a" followed by an emoji, three units in all, going back from 3 gives 1. A lone surrogate
    // counts as one character.
    if (i > 0 && isLow(s[i]) && isHigh(s[i - 1])) --i;
    return i;
}
size_t nextCharacter(const std::u16string& s, size_t i) {
    // A position at or past the end stays at the end, so callers can subtract without a check.
    if (i >= s.size()) return s.size();
    ++i;
    if (i < s.size() && isLow(s[i]) && isHigh(s[i - 1])) ++i;
    return i;
}

// Typed text in capitals by the full Unicode mapping, the same under every
// language ("é" is "É", "ß" is "SS").
std::u16string inCapitals(std::u16string_view typed) {
    icu::UnicodeString u(typed.data(), static_cast<int32_t>(typed.size()));
    // The root locale keeps "i" becoming "I" even on a Turkish system. The result may be longer
    // than what was typed.
    u.toUpper(icu::Locale::getRoot());
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

bool onlyDigits(std::u16string_view s) {
    // Only ASCII digits pass. Empty text passes too, which is what lets deletions through on the
    // number pad.
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}
}  // namespace

// ---- the shared input -----------------------------------------------------------------------

TextInputView::TextInputView() { setBackgroundColor(Color::clear()); }

void TextInputView::setText(const std::string& text) {
    text_ = toUtf16(text);
    // The caret goes to the end with nothing selected, since an old range may not fit the new
    // text.
    selection_ = {text_.size(), 0};
    anchor_ = text_.size();
    ++textVersion_;
    invalidateLayout();
    setNeedsDisplay();
}

void TextInputView::setSelectedRange(TextRange range) {
    // The location is limited first, because the room left for the length is computed from it and
    // would wrap round if it lay past the end. In five units, {3, 10} becomes {3, 2} and {9, 1}
    // becomes {5, 0}.
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    selection_ = range;
    anchor_ = range.location;
    setNeedsDisplay();
}

void TextInputView::setFont(const std::string& name, float size) {
    font_ = name;
    fontSize_ = size;
    // The text is the same but its glyphs are not, so remembered caret boxes must stop matching. A
    // colour change moves nothing and leaves the version alone.
    ++textVersion_;
    invalidateLayout();
    setNeedsDisplay();
}

void TextInputView::setTextColor(Color color) {
    color_ = color;
    setNeedsDisplay();
}

gfx::TextStyle TextInputView::textStyle() const {
    gfx::TextStyle s;
    s.fontFamily = font_;
    s.fontSize = fontSize_;
    s.color = color4B(color_);
    return s;
}

bool TextInputView::becomeFirstResponder() {
    // Remembered so that a second call while already focused succeeds without reporting the start
    // of editing again.
    const bool was = isFirstResponder();
    if (!View::becomeFirstResponder()) return false;
    if (!was) {
        editing_ = true;
        setNeedsDisplay();
        editingBegan();
    }
    return true;
}

bool TextInputView::resignFirstResponder() {
    const bool was = isFirstResponder();
    View::resignFirstResponder();
    if (was && editing_) {
        // Cleared before the callback, so resigning again from inside editingEnded does not report
        // the end twice.
        editing_ = false;
        setNeedsDisplay();
        editingEnded();
    }
    return true;
}

void TextInputView::touchEnded(Point point, double) {
    if (pointInside(point)) becomeFirstResponder();
}

bool TextInputView::offerEdit(TextRange range, std::u16string_view replacement) {
    auto keep = shared_from_this();  // a delegate may drop the input
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    // Checked before shouldChange, so a delegate never hears of text the number pad refuses. One
    // wrong character refuses the whole replacement: pasting "12a" inserts nothing.
    if (keyboardType_ == kKeyboardNumberPad && !onlyDigits(replacement)) return false;
    if (!shouldChange(range, fromUtf16(replacement))) return false;
    // Limited a second time because shouldChange may run a delegate that sets other text, and a
    // range past the new end would make replace throw.
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    text_.replace(range.location, range.length, replacement);
    // Replacing {1, 3} of "hello" with "a" gives "hao" and a caret at 2.
    const size_t caret = range.location + replacement.size();
    selection_ = {caret, 0};
    anchor_ = caret;
    ++textVersion_;
    invalidateLayout();
    setNeedsDisplay();
    // Comes last, so whoever is told finds the new text, caret and version in place.
    textChanged();
    return true;
}

size_t TextInputView::lineStart(size_t caret) const {
    // The search starts before the caret, so a caret just after a line break belongs to the new
    // line: in "ab\ncd", 3 and 4 both give 3. At 0 the subtraction would wrap and search the whole
    // text.
    const size_t nl = caret == 0 ? std::u16string::npos : text_.rfind(u'\n', caret - 1);
    return nl == std::u16string::npos ? 0 : nl + 1;
}

size_t TextInputView::lineEnd(size_t caret) const {
    // A caret standing on a line break is already at its line's end and stays there.
    const size_t nl = text_.find(u'\n', caret);
    return nl == std::u16string::npos ? text_.size() : nl;
}

gfx::CaretBox TextInputView::caretAt(size_t unit, double maxWidth) const {
    unit = std::min(unit, text_.size());
    // Two answers are kept because a selection asks for both its ends in each drawing; with one
    // slot they would push each other out. Text version, position and width must all match.
    for (const CaretAnswer& a : caretAnswers_)
        if (a.version == textVersion_ && a.unit == unit && a.width == maxWidth) return a.box;
    const std::string utf8 = text();
    // The text layer counts UTF-8 bytes, so the position is converted by measuring the prefix:
    // after "é", unit 1 is byte 2.
    const size_t byte = fromUtf16(std::u16string_view(text_).substr(0, unit)).size();
    CaretAnswer& a = caretAnswers_[nextAnswer_++ % 2];
    a = {textVersion_, unit, maxWidth, gfx::caretBox(utf8, textStyle(), maxWidth, byte)};
    return a.box;
}

void TextInputView::moveTo(size_t caret, bool extend) {
    caret = std::min(caret, text_.size());
    const size_t anchor = extend ? anchor_ : caret;
    // With the anchor at 5 and the caret moved to 2, the range is {2, 3}.
    setSelectedRange({std::min(anchor, caret), anchor > caret ? anchor - caret : caret - anchor});
    // setSelectedRange has just put the anchor at the start of the range. Without restoring it,
    // the next shift step after a move to the left would move the wrong end.
    anchor_ = anchor;
}

void TextInputView::replaceSelectionWithClipboard() {
    const std::u16string pasted = toUtf16(app::clipboardText());
    // An empty clipboard leaves the selection alone instead of deleting it.
    if (!pasted.empty()) offerEdit(selection_, pasted);
}

void TextInputView::keyInput(const app::TextInputEvent& e) {
    using Kind = app::TextInputEvent::Kind;
    // The caret is the end of the selection opposite the anchor. With {2, 3} and the anchor at 5
    // it is 2; with the anchor at 2 it is 5.
    const size_t caret = selection_.length && anchor_ == selection_.end() ? selection_.location : selection_.end();
    const bool hasSelection = selection_.length > 0;
    switch (e.kind) {
    case Kind::Insert:
        if (!e.text.empty()) {
            // Capitals are applied before the edit is offered, so a delegate is asked about the
            // text as it will be inserted. Pasted text takes another path and keeps its case.
            std::u16string typed = toUtf16(e.text);
            // Capitalisation of all characters (the system's type 3): letters arrive in capitals.
            if (autocapitalization_ == 3) typed = inCapitals(typed);
            offerEdit(selection_, typed);
        }
        break;
    case Kind::DeleteBackward:
        if (hasSelection) offerEdit(selection_, u"");
        else if (selection_.location > 0) {
            // Steps back by a whole character, so a surrogate pair is removed together.
            const size_t from = previousCharacter(text_, selection_.location);
            offerEdit({from, selection_.location - from}, u"");
        }
        break;
    case Kind::DeleteForward:
        if (hasSelection) offerEdit(selection_, u"");
        else if (selection_.location < text_.size())
            offerEdit({selection_.location, nextCharacter(text_, selection_.location) - selection_.location}, u"");
        break;
    case Kind::Return: returnPressed(); break;
    case Kind::Left:
        // Without shift, an arrow only collapses the selection to the side it points to and moves
        // no further.
        if (hasSelection && !e.shift) moveTo(selection_.location, false);
        else moveTo(previousCharacter(text_, caret), e.shift);
        break;
    case Kind::Right:
        if (hasSelection && !e.shift) moveTo(selection_.end(), false);
        else moveTo(nextCharacter(text_, caret), e.shift);
        break;
    case Kind::Up: moveTo(lineMove(caret, true), e.shift); break;
    case Kind::Down: moveTo(lineMove(caret, false), e.shift); break;
    case Kind::Home: moveTo(lineStart(caret), e.shift); break;
    case Kind::End: moveTo(lineEnd(caret), e.shift); break;
    case Kind::SelectAll:
        setSelectedRange({0, text_.size()});
        break;
    case Kind::Copy:
    case Kind::Cut:
        if (!hasSelection) break;
        // Copied before the cut is offered, so if the edit is refused the clipboard still has the
        // text and the input keeps it.
        app::setClipboardText(fromUtf16(std::u16string_view(text_).substr(selection_.location, selection_.length)));
        if (e.kind == Kind::Cut) offerEdit(selection_, u"");
        break;
    case Kind::Paste: replaceSelectionWithClipboard(); break;
    }
}

void TextInputView::drawSelection(cairo_t* cr, Point origin, double maxWidth, Size size) {
    if (!isEditing()) return;
    if (selection_.length > 0) {
        const gfx::CaretBox a = caretAt(selection_.location, maxWidth), b = caretAt(selection_.end(), maxWidth);
        cairo_set_source_rgba(cr, 0.2, 0.45, 0.9, 0.35);
        // Equal heights mean that both ends lie on the same laid-out line, so one box is enough.
        if (a.y == b.y) {
            cairo_rectangle(cr, origin.x + a.x, origin.y + a.y, b.x - a.x, a.height);
        } else {  // first line to its end, whole lines between, the last line from its start
            cairo_rectangle(cr, origin.x + a.x, origin.y + a.y, maxWidth - a.x, a.height);
            cairo_rectangle(cr, origin.x, origin.y + a.y + a.height, maxWidth, b.y - a.y - a.height);
            cairo_rectangle(cr, origin.x, origin.y + b.y, b.x, b.height);
        }
        cairo_fill(cr);
        return;
    }
    const gfx::CaretBox c = caretAt(selection_.location, maxWidth);
    cairo_set_source_rgba(cr, 0.2, 0.45, 0.9, 1);
    // The font size stands in when the text layer gives a caret without height, so the caret
    // remains visible.
    cairo_rectangle(cr, origin.x + c.x, origin.y + c.y, 2, c.height > 0 ? c.height : fontSize_);
    cairo_fill(cr);
    (void)size;
}

// ---- text field -----------------------------------------------------------------------------

void TextField::setPlaceholder(const std::string& placeholder) {
    placeholder_ = placeholder;
    setNeedsDisplay();
}

void TextField::setBackground(StretchableImage image) {
    background_ = std::move(image);
    setNeedsDisplay();
}

bool TextField::shouldChange(TextRange range, const std::string& replacement) {
    auto d = delegate_.lock();
    // Without a delegate, every change is accepted.
    return !d || d->textFieldShouldChangeCharactersInRangeReplacementString(*this, range, replacement);
}

void TextField::returnPressed() {
    // An answer of either value ends the handling here; only an empty one goes on. The delegate is
    // locked afresh afterwards, as the first call may have released it.
    if (auto d = delegate_.lock())
        if (d->textFieldShouldReturn(*this).has_value()) return;
    // A one-line field takes no line break; the delegate still hears of it.
    if (auto d = delegate_.lock()) d->textFieldShouldChangeCharactersInRangeReplacementString(*this, selectedRange(), "\n");
}

void TextField::editingBegan() {
    if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
}

void TextField::editingEnded() {
    if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
}

void TextField::setPlaceholderColor(Color color) {
    placeholderColor_ = color;
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
}

Rect TextField::textRectForBounds(Rect bounds) const {
    // Leaves 8 points on each side, so a width of 100 gives 84. Below 16 the width stops at 0, and
    // draw then paints only the background.
    return {bounds.origin.x + 8, bounds.origin.y, std::max(0.0f, bounds.size.width - 16), bounds.size.height};
}

Rect TextField::editingRectForBounds(Rect bounds) const { return textRectForBounds(bounds); }

void TextField::draw(cairo_t* cr, Size size) {
    drawStretchable(cr, background_, {0, 0, size.width, size.height});
    gfx::TextStyle style = textStyle();
    const double line = gfx::measureSingleLine("Ay", style).height;
    const float y = static_cast<float>((size.height - line) / 2);
    const Rect area = isEditing() ? editingRectForBounds({{0, 0}, size}) : textRectForBounds({{0, 0}, size});
    if (area.size.width <= 0) return;
    // Depends on the text alone, so the placeholder stays while an empty field is being edited.
    if (text_.empty() && !placeholder_.empty()) {
        gfx::TextStyle faint = style;
        faint.color = color4B(placeholderColor_);
        drawText(cr, placeholder_, faint, {area.origin.x, y, area.size.width, static_cast<float>(line)}, size);
    }
    // A text longer than the field slides left to keep the caret in view.
    std::string utf8 = text();
    if (secure_) {
        std::string bullets;
        for (size_t i = 0; i < text_.size(); ++i) bullets += "\u2022";
        utf8 = bullets;
    }
    // caretAt measures the real text, whose width differs from that of the bullets, so a secure
    // field neither slides nor draws a caret.
    const double caretX = isEditing() && !secure_ ? caretAt(selectedRange().end(), 0).x : 0;
    // With 84 points of room and the caret at 100, the text slides 18 to the left, and the 2-point
    // caret just fits at the right edge.
    const double shift = std::max(0.0, caretX - (area.size.width - 2));
    cairo_save(cr);
    // Keeps text that has slid left from running over the padding.
    cairo_rectangle(cr, area.origin.x, 0, area.size.width, size.height);
    cairo_clip(cr);
    const Point origin{static_cast<float>(area.origin.x - shift), y};
    if (!secure_) drawSelection(cr, origin, 0, size);
    style.lineBreak = gfx::LineBreak::Clip;
    // The frame is widened by the shift, so sliding the text left does not cut off its right end.
    drawText(cr, utf8, style, {origin.x, origin.y, static_cast<float>(size.width + shift), static_cast<float>(line)},
             size);
    cairo_restore(cr);
}

// ---- text view ------------------------------------------------------------------------------

void TextView::setText(const std::string& text) {
    TextInputView::setText(text);
    laidOut_ = false;
}

void TextView::layOut() const {
    // Measuring is put off until the size is asked for, then reused until the flag is cleared.
    if (laidOut_) return;
    laidOut_ = true;
    const float width = frame().size.width;
    // The width is at least 1 even in a view narrower than its padding, and the height has no
    // limit, so all the text is counted.
    const gfx::TextSize measured =
        gfx::measureTextWithin(text(), textStyle(), std::max(1.0f, width - 2 * kTextPadding),
                               std::numeric_limits<double>::infinity());
    contentSize_ = {width, static_cast<float>(std::ceil(measured.height)) + 2 * kTextInset};
}

Size TextView::contentSize() const {
    layOut();
    return contentSize_;
}

void TextView::setContentOffset(Point offset, bool) { setBoundsOrigin(offset); }

Rect TextView::caretRect() const {
    // The same wrapping width as in layOut and draw. Another width could break lines elsewhere and
    // put the caret on the wrong one. The result is in content points, before scrolling.
    const float width = std::max(1.0f, frame().size.width - 2 * kTextPadding);
    const gfx::CaretBox c = caretAt(selectedRange().end(), width);
    return {static_cast<float>(kTextPadding + c.x), static_cast<float>(kTextInset + c.y), 2,
            static_cast<float>(c.height)};
}

void TextView::scrollRectToVisible(Rect rect, bool animated) {
    const float height = frame().size.height;
    Point offset = contentOffset();
    if (rect.origin.y < offset.y) offset.y = rect.origin.y;
    else if (rect.origin.y + rect.size.height > offset.y + height) offset.y = rect.origin.y + rect.size.height - height;
    // For content of 80 in a height of 100 the inner limit is -20, and the outer max brings it
    // back to 0, so short text stays at the top.
    offset.y = std::max(0.0f, std::min(offset.y, contentSize().height - height));
    setContentOffset(offset, animated);
}

bool TextView::shouldChange(TextRange range, const std::string& replacement) {
    auto d = delegate_.lock();
    return !d || d->textViewShouldChangeTextInRangeReplacementText(*this, range, replacement);
}

// A line break is an ordinary edit, so the number pad and the delegate can refuse it.
void TextView::returnPressed() { offerEdit(selectedRange(), u"\n"); }

void TextView::textChanged() {
    // Must come before the scrolling below, which limits the offset by the content height and
    // would otherwise use the old one.
    laidOut_ = false;
    // The caret and the space below the text, as the last line is shown.
    Rect caret = caretRect();
    caret.size.height += kTextInset;
    scrollRectToVisible(caret, false);
    // The delegate is told after scrolling, so it reads the new offset.
    if (auto d = delegate_.lock()) d->textViewDidChange(*this);
}

void TextView::editingBegan() {
    if (auto d = delegate_.lock()) d->textViewDidBeginEditing(*this);
}

void TextView::editingEnded() {
    if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
}

size_t TextView::lineMove(size_t caret, bool up) const {
    // By text lines: the same column in the line above or below.
    const size_t start = lineStart(caret), column = caret - start;
    if (up) {
        if (start == 0) return 0;
        const size_t above = lineStart(start - 1);
        // In "abcd\nef\nghij", going up from 11 means column 3. The line above starts at 5 and has
        // only two characters, so the caret stops at 7, before its line break.
        return std::min(above + column, start - 1);
    }
    const size_t end = lineEnd(caret);
    if (end >= text_.size()) return text_.size();
    // In the same text, going down from 3 aims at 8 and stops at 7 likewise.
    return std::min(end + 1 + column, lineEnd(end + 1));
}

// A drag is followed in frame points: the content moves under the touch,
// and its content points with it.
void TextView::touchBegan(Point point, double) { dragFrom_ = {point.x - contentOffset().x, point.y - contentOffset().y}; }

void TextView::touchMoved(Point point, double) {
    if (!scrollEnabled_) return;
    Point offset = contentOffset();
    const Point inFrame{point.x - offset.x, point.y - offset.y};
    // A finger moving from 50 up to 30 in the frame adds 20 to the offset, so the text follows it.
    offset.y += dragFrom_.y - inFrame.y;
    offset.y = std::max(0.0f, std::min(offset.y, contentSize().height - frame().size.height));
    // Updated even when the offset has hit a limit, so the content moves at once when the finger
    // turns back.
    dragFrom_ = inFrame;
    setContentOffset(offset, false);
}

void TextView::draw(cairo_t* cr, Size size) {
    const float width = std::max(1.0f, size.width - 2 * kTextPadding);
    // Shifts content points into the view by the scroll offset; the selection and the text share
    // this origin and so stay aligned.
    const Point origin{kTextPadding, kTextInset - contentOffset().y};
    drawSelection(cr, origin, width, size);
    gfx::TextStyle style = textStyle();
    style.lineBreak = gfx::LineBreak::WordWrap;
    // Uses the height of the content, not of the view, so lines scrolled into view from below are
    // laid out too.
    drawText(cr, text(), style, {origin.x, origin.y, width, contentSize().height}, size);
}

}  // namespace views
