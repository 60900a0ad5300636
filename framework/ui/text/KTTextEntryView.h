#pragma once
// Typing over the GL view. KTTextEntryView is an entry panel loaded from an
// interface file ("TextViewKeyboard", "TextViewKeyboardNoCloseButton", each
// with an "_ipad" variant): a one-line field or a multi-line KTTextView,
// a background image and a placeholder label. It rides above the host's
// keyboard, grows upwards with multi-line text, keeps to a character limit
// and reports done or cancel to its delegate. Main thread only.
//
//     auto top = views::loadInterface("TextViewKeyboard", owner);   // owner: the delegate
//     auto panel = std::dynamic_pointer_cast<KTTextEntryView>(top.front());
//     panel->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("", 0, 9, Value());

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/views/TextInput.h"

#include <cstdint>
#include <optional>
#include <string>

class KTTextEntryView;

// Every operation is optional: an absent answer means the delegate lacks it.
class KTTextEntryViewDelegate {
public:
    virtual ~KTTextEntryViewDelegate() = default;
    virtual std::optional<std::string> getCustomBackgroundContext(KTTextEntryView&, const Value&) {
        return std::nullopt;
    }
    virtual std::optional<bool> textEntryViewExpands(KTTextEntryView&) { return std::nullopt; }
    virtual void textEntryViewDoneContext(KTTextEntryView&, const Value&) {}
    virtual void textEntryViewCancelContext(KTTextEntryView&, const Value&) {}
    virtual std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) { return std::nullopt; }
    virtual std::optional<int> textEntryViewAutoCorrect(KTTextEntryView&) { return std::nullopt; }
    virtual std::optional<int> textEntryViewAutoCapitalization(KTTextEntryView&) { return std::nullopt; }
    virtual std::optional<bool> textEntryViewShouldChangeTextInRangeReplacementText(KTTextEntryView&,
                                                                                   views::TextRange,
                                                                                   const std::string&) {
        return std::nullopt;
    }
};

// The panel's multi-line input: it never scrolls itself to the caret and
// remembers whether the selection was moved.
class KTTextView : public views::TextView {
    XR_OBJECT(KTTextView, views::TextView)
public:
    void scrollRectToVisible(views::Rect, bool) override {}
    void setSelectedRange(views::TextRange range) override;
    // The flag, cleared by reading it.
    bool selectionChanged();

private:
    bool selectionChanged_ = false;
};

class KTTextEntryView : public views::View, public views::TextFieldDelegate, public views::TextViewDelegate {
    XR_OBJECT(KTTextEntryView, views::View)
public:
    static constexpr const char* kDefaultBackground = "graphics/common_graphics/text_box.gif";

    KTTextEntryView() = default;
    ~KTTextEntryView() override;

    // ---- outlets (set by the interface file; the tree owns the views) ----
    std::weak_ptr<views::TextField> textField;
    std::weak_ptr<views::TextView> textView;
    std::weak_ptr<views::ImageView> imageView;
    std::weak_ptr<views::Label> placeholderLabel;
    std::weak_ptr<KTTextEntryViewDelegate> textEntryDelegate;

    // ---- state ----
    views::Rect originalViewFrame() const { return originalViewFrame_; }
    views::Rect sizingViewFrame() const { return sizingViewFrame_; }
    bool closing() const { return closing_; }
    bool showingKeyboard() const { return showingKeyboard_; }
    const Value& context() const { return context_; }
    uint32_t maxChars() const { return maxChars_; }

    // The text field when there is one, else the text view.
    std::shared_ptr<views::TextInputView> inputField() const;
    std::string text() const;
    std::string placeholder() const;
    void setPlaceholder(const std::string& placeholder);

    // ---- set-up and opening ----
    void awakeFromNib() override;
    void startWithText(const std::string& text);
    void startWithTextAndKeyboardType(const std::string& text, int keyboardType);
    void startWithTextAndKeyboardTypeAndReturnKeyType(const std::string& text, int keyboardType, int returnKeyType);
    void startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext(const std::string& text, int keyboardType,
                                                                int returnKeyType, const Value& context);
    // The superview of the GL view (the main window when it has none).
    views::View* keyboardContainer() const;
    static views::Rect makeFrameSize(views::Rect rect, views::Size size);

    // ---- keyboard ----
    void keyboardWillShow(const Value& userInfo);
    void keyboardWillHide(const Value& userInfo);

    // ---- growing ----
    void sizeToString(const std::string& text);
    void updateOffset(views::TextView& textView);

    // ---- closing ----
    void donePressed(const Value& sender);
    void cancelPressed(const Value& sender);
    void closeFromUserAction();
    void finishClosing();
    bool resignFirstResponder() override;

    // ---- the inputs' delegate ----
    void textViewDidBeginEditing(views::TextView& textView) override;
    void textViewDidChange(views::TextView& textView) override;
    bool textFieldShouldChangeCharactersInRangeReplacementString(views::TextField&, views::TextRange range,
                                                                 const std::string& text) override;
    bool textViewShouldChangeTextInRangeReplacementText(views::TextView& textView, views::TextRange range,
                                                       const std::string& text) override;

private:
    // The character limit and the Return key, for field and view alike.
    bool allowsEdit(views::TextRange range, const std::string& text);
    views::View* container() const;

    views::Rect originalViewFrame_;
    views::Rect sizingViewFrame_;
    bool closing_ = false;
    bool showingKeyboard_ = false;
    Value context_;
    uint32_t maxChars_ = 0;
    views::Size prevSize_;
    views::Point prevOffset_;
    ObserverId willShow_ = 0, willHide_ = 0;
    TimerId pendingClose_ = 0;
};
