#pragma once
// Text inputs: a one-line text field and a multi-line text view. Each edit
// (typed text, Backspace, Delete, Return, cut, paste) is offered to the
// delegate before it is made; moves and selection follow the arrows, Home
// and End, with Shift extending. Ranges and lengths count UTF-16 units.
// Becoming first responder brings the host's keyboard up (see Window).

#include "platform/views/Controls.h"

#include <optional>
#include <string>
#include <string_view>

namespace views {

struct TextRange {
    size_t location = 0;
    size_t length = 0;
    size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

// Keyboard traits, in the system's numbering.
enum KeyboardType { kKeyboardDefault = 0, kKeyboardNumberPad = 4 };
enum ReturnKeyType { kReturnDefault = 0, kReturnNext = 4, kReturnDone = 9 };
enum KeyboardAppearance { kAppearanceDefault = 0, kAppearanceDark = 1 };
enum AutocorrectionType { kAutocorrectionDefault = 0, kAutocorrectionNo = 1, kAutocorrectionYes = 2 };
enum AutocapitalizationType { kCapitalizeNone = 0, kCapitalizeWords = 1, kCapitalizeSentences = 2 };

// What a text field and a text view share: the text and its selection, the
// font, the keyboard traits and the editing keys.
class TextInputView : public View {
    XR_OBJECT(views::TextInputView, View)
public:
    TextInputView();

    std::string text() const { return fromUtf16(text_); }
    const std::u16string& text16() const { return text_; }
    // Replaces the whole text, the caret at its end; the delegate is not asked.
    virtual void setText(const std::string& text);

    TextRange selectedRange() const { return selection_; }
    // Clamped to the text. Subclasses may add to it.
    virtual void setSelectedRange(TextRange range);

    void setFont(const std::string& name, float size);
    const std::string& fontName() const { return font_; }
    float fontSize() const { return fontSize_; }
    Color textColor() const { return color_; }
    void setTextColor(Color color);
    // The style the text is laid out and drawn with (points).
    gfx::TextStyle textStyle() const;

    int keyboardType() const { return keyboardType_; }
    void setKeyboardType(int type) { keyboardType_ = type; }
    int returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(int type) { returnKeyType_ = type; }
    int keyboardAppearance() const { return appearance_; }
    void setKeyboardAppearance(int appearance) { appearance_ = appearance; }
    // Stored; no effect here.
    int autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(int type) { autocorrection_ = type; }
    int autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(int type) { autocapitalization_ = type; }

    bool isEditing() const { return editing_; }
    bool canBecomeFirstResponder() const override { return true; }
    bool takesTextInput() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyInput(const app::TextInputEvent& event) override;
    void touchEnded(Point point, double timestamp) override;

    // Replaces a range as typing would: refused when the number pad is up
    // and the replacement holds other than digits, or when the delegate
    // says no. True when the text changed.
    bool offerEdit(TextRange range, std::u16string_view replacement);

protected:
    // The delegate's answer to an edit (the replacement in UTF-8).
    virtual bool shouldChange(TextRange range, const std::string& replacement) = 0;
    virtual void returnPressed() = 0;
    // After an edit was made (not after setText).
    virtual void textChanged() {}
    // The text or its font changed: what was laid out is stale.
    virtual void invalidateLayout() {}
    virtual void editingBegan() {}
    virtual void editingEnded() {}
    // Line moves (the arrows up and down); a field has one line.
    virtual size_t lineMove(size_t /*caret*/, bool up) const { return up ? 0 : text_.size(); }
    // The line start (Home) and end (End) around the caret.
    virtual size_t lineStart(size_t caret) const;
    virtual size_t lineEnd(size_t caret) const;
    // Where the caret before a unit stands in the text laid out at a width
    // (0: one line), from the text's top-left corner. The last answers are
    // kept until the text or the font changes: drawing and scrolling ask
    // for the same places.
    gfx::CaretBox caretAt(size_t unit, double maxWidth) const;
    bool drawsContent() const override { return true; }
    void drawSelection(cairo_t* cr, Point textOrigin, double maxWidth, Size size);

    std::u16string text_;

private:
    void moveTo(size_t caret, bool extend);
    void replaceSelectionWithClipboard();

    TextRange selection_;
    size_t anchor_ = 0;
    struct CaretAnswer {
        uint64_t version = 0;
        size_t unit = 0;
        double width = 0;
        gfx::CaretBox box;
    };
    mutable CaretAnswer caretAnswers_[2];
    mutable unsigned nextAnswer_ = 0;
    uint64_t textVersion_ = 1;
    std::string font_;
    float fontSize_ = 17;
    Color color_ = Color::black();
    int keyboardType_ = kKeyboardDefault, returnKeyType_ = kReturnDefault, appearance_ = kAppearanceDefault;
    int autocorrection_ = kAutocorrectionDefault, autocapitalization_ = kCapitalizeNone;
    bool editing_ = false;
};

class TextField;
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldChangeCharactersInRangeReplacementString(TextField&, TextRange, const std::string&) {
        return true;
    }
    // Absent: the delegate does not answer, and Return is offered as "\n".
    virtual std::optional<bool> textFieldShouldReturn(TextField&) { return std::nullopt; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual void textFieldDidEndEditing(TextField&) {}
};

class TextField : public TextInputView {
    XR_OBJECT(views::TextField, TextInputView)
public:
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);
    // The placeholder's colour (a faint grey unless set).
    Color placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(Color color);
    // Secure entry draws a bullet for each character.
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    // Where the text stands at rest and while editing (8 points in from each side unless a
    // subclass says otherwise).
    virtual Rect textRectForBounds(Rect bounds) const;
    virtual Rect editingRectForBounds(Rect bounds) const;
    // Shown instead of the host's keyboard while first responder, and above it; the field's
    // owner places them (none by default).
    const ViewPtr& inputView() const { return inputView_; }
    void setInputView(ViewPtr view) { inputView_ = std::move(view); }
    const ViewPtr& inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(ViewPtr view) { inputAccessoryView_ = std::move(view); }
    bool takesTextInput() const override { return inputView_ == nullptr; }
    const StretchableImage& background() const { return background_; }
    void setBackground(StretchableImage image);
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

protected:
    bool shouldChange(TextRange range, const std::string& replacement) override;
    void returnPressed() override;
    void editingBegan() override;
    void editingEnded() override;
    void draw(cairo_t* cr, Size size) override;

private:
    std::string placeholder_;
    Color placeholderColor_ = {150 / 255.0f, 150 / 255.0f, 150 / 255.0f, 1};
    bool secure_ = false;
    ViewPtr inputView_, inputAccessoryView_;
    StretchableImage background_;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

class TextView;
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldChangeTextInRangeReplacementText(TextView&, TextRange, const std::string&) {
        return true;
    }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
};

class TextView : public TextInputView {
    XR_OBJECT(views::TextView, TextInputView)
public:
    // Space around the text: kTextInset points above and below, kTextPadding
    // left and right.
    static constexpr float kTextInset = 8;
    static constexpr float kTextPadding = 8;

    void setText(const std::string& text) override;
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }

    // The laid-out text with its insets (width: the view's).
    Size contentSize() const;
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    // Scrolls the least that shows the rectangle (content points); run
    // after every edit with the caret's rectangle.
    virtual void scrollRectToVisible(Rect rect, bool animated);
    // The caret's rectangle in content points.
    Rect caretRect() const;
    void touchMoved(Point point, double timestamp) override;
    void touchBegan(Point point, double timestamp) override;

protected:
    bool shouldChange(TextRange range, const std::string& replacement) override;
    void returnPressed() override;
    void textChanged() override;
    void editingBegan() override;
    void editingEnded() override;
    size_t lineMove(size_t caret, bool up) const override;
    void frameSizeChanged() override { laidOut_ = false; }
    void invalidateLayout() override { laidOut_ = false; }
    void draw(cairo_t* cr, Size size) override;

private:
    void layOut() const;
    std::weak_ptr<TextViewDelegate> delegate_;
    bool scrollEnabled_ = true;
    mutable bool laidOut_ = false;
    mutable Size contentSize_;
    Point dragFrom_;
};

}  // namespace views
