#pragma once
// The common popups the shell opens for screens: the generic message and
// confirm popup (laid out to fit its text), the input popup's explanation
// shortened to fit, the multi-select popup's stack of option buttons, the
// selection list's rows and check mark, and the model of a server-sent choice
// list.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/ui/text/KTTextEntryView.h"
#include "game/shell/XRBases.h"

class XRGenericPopup : public XRPopupBase {
    XR_OBJECT(XRGenericPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_scalable_confirm", d); }
    // The delegate is set apart (setGenericDelegate:); the popup stack's choice is ignored.
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void setGenericDelegate(const ObjectPtr& delegate) { genericDelegate_ = delegate; }
    // The delegate, or the base delegate kept on first use.
    ObjectPtr genericDelegate();
    std::shared_ptr<KTMovieClip> centeredContents() override;
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    void configureWithDictionary(const Value& dictionary) override;
    void actionConfirmWithParams(const Value& clip, const Value& params);
    void actionCloseWithParams(const Value& clip, const Value& params);
    void animateClosed();

    // The full layout (title, message and buttons) or the compact one (one line).
    static bool usesFullLayout(const Value& dictionary);
    // How far the middle part stretches for a text whose bottom edge is at b.
    static float middleStretch(float bottomEdge, float middleY);
    // The picture file: "image", else the "image_filename" of "item".
    static std::string pictureFor(const Value& dictionary);

private:
    std::weak_ptr<Object> genericDelegate_;
};

// No behaviour of its own: queued before the plain one.
class XRGenericPopupQueued : public XRGenericPopup {
    XR_OBJECT(XRGenericPopupQueued, XRGenericPopup)
};

// The item a new rank brings: the generic popup's full layout with the
// rank's "title" and "message" and the "item" record's picture, queued
// ahead of the rank-up popup's own reply.
class XRRankItemRewardPopup : public XRGenericPopup {
    XR_OBJECT(XRRankItemRewardPopup, XRGenericPopup)
};

// The body of the generic popup.
class XRGenericPopupContents : public KTCustomType {
    XR_OBJECT(XRGenericPopupContents, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// A popup whose layout the server names ("xml", "linkage") and whose
// pictures, texts and buttons the dictionary fills.
class XRGenericServerPopup : public XRPopupBase {
    XR_OBJECT(XRGenericServerPopup, XRPopupBase)
public:
    std::string libraryName() const override { return genericLibraryName_; }
    // Shown as soon as its own clip is built; pictures arrive when they do.
    bool waitOnChildLoad() const override { return false; }
    bool initWithDictionary(const Value& d) override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void configureWithDictionary(const Value& dictionary) override;
    void closeNow();
    void pressCloseWithParams(const Value& clip, const Value& params);
    void pressGenericButtonWithParams(const Value& clip, const Value& button);
    // Whether the layout offers a way to close: "close_btn", or a server
    // button that closes on click.
    static bool layoutCanClose(KTMovieClip& contents, const Value& dictionary);

private:
    std::string genericLibraryName_;
};

class XRGenericServerPopupContents : public KTCustomType {
    XR_OBJECT(XRGenericServerPopupContents, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

namespace shell {
// The explanation of the input popup within maxHeight: shortened a character
// at a time from the end until it fits, then two more removed and "..."
// appended. `height` measures a text at the field's width.
std::string fitText(const std::string& text, float maxHeight, const std::function<float(const std::string&)>& height);
}  // namespace shell

// A title, an explanation and a text field; the entered text goes to the
// generic delegate, and the popup stays open until the delegate or its close
// button closes it.
class XRGenericInputPopup : public XRPopupBase, public KTTextEntryViewDelegate {
    XR_OBJECT(XRGenericInputPopup, XRPopupBase)
public:
    static constexpr float kMaxInfoHeight = 252.0f;
    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    bool initWithDictionary(const Value& d) override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void setGenericDelegate(const ObjectPtr& delegate) { genericDelegate_ = delegate; }
    ObjectPtr genericDelegate() const { return genericDelegate_.lock(); }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    void configureWithDictionary(const Value& dictionary) override;
    void clickWithParams(const Value& clip, const Value& params);
    void closeWithParams(const Value& clip, const Value& params);
    // The entry panel and its keyboard go with the popup, however it goes.
    void onExit() override;
    const std::shared_ptr<KTTextEntryView>& textEntryView() const { return textEntryView_; }
    int32_t charCap() const { return charCap_; }

    void textEntryViewDoneContext(KTTextEntryView& view, const Value& context) override;
    std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) override {
        return static_cast<uint32_t>(std::max(charCap_, 0));
    }
    std::optional<int> textEntryViewAutoCapitalization(KTTextEntryView&) override;

private:
    std::shared_ptr<KTTextEntryView> textEntryView_;
    std::weak_ptr<Object> genericDelegate_;
    int32_t charCap_ = 0;
};

// The input popup's root: hands the dictionary to its body.
class XRGenericInputInterface : public KTCustomType {
    XR_OBJECT(XRGenericInputInterface, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// The input popup's body: title, explanation (shortened to fit) and field.
class XRGenericInputContents : public KTCustomType {
    XR_OBJECT(XRGenericInputContents, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// Hands entered text to a handler of its parent taking (popup, text).
class XRGenericInputPopupDelegateBase : public Object {
    XR_OBJECT(XRGenericInputPopupDelegateBase, Object)
public:
    static std::shared_ptr<XRGenericInputPopupDelegateBase> delegateWithParentSelector(const ObjectPtr& parent,
                                                                                       std::string selector);
    void genericPopupTextEnteredWithParams(const Value& popup, const Value& text, const Value& params);

protected:
    void setParentSelector(const ObjectPtr& parent, std::string selector) {
        parent_ = parent;
        selector_ = std::move(selector);
    }

private:
    std::weak_ptr<Object> parent_;
    std::string selector_;
};

class XRGenericMultiselectPopup : public XRPopupBase {
    XR_OBJECT(XRGenericMultiselectPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popup_persistent.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_multiselect", d); }
    void setPopupDelegate(std::weak_ptr<Object> d) override { delegate_ = std::move(d); }
    // The stack height for n options, and the variant size it chooses.
    static float stackHeight(size_t options, bool tablet);
    static int sizeForHeight(float height);
    void configureWithDictionary(const Value& dictionary) override;
    void pressPlankWithParams(const Value& clip, const Value& params);
    void pressCancelButtonWithParams(const Value& clip, const Value& params);
    // The planks close from the cancel button up to the title, each when the
    // one below reaches "nextClose"; then the delegate hears of the cancel.
    void doCloseAnim();
    void closeNextWithParams(const Value& clip, const Value& params);
    std::shared_ptr<KTMovieClip> buttonAttach() const;

private:
    std::weak_ptr<Object> delegate_;
};

class XRSelectionListPopup : public XRPopupBase {
    XR_OBJECT(XRSelectionListPopup, XRPopupBase)
public:
    static constexpr float kRowHeight = 55.5f;
    std::string libraryName() const override { return "pop_ups/popup_pagination.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_pagination", d); }
    void setPopupDelegate(std::weak_ptr<Object> d) override { delegate_ = std::move(d); }
    // The first row's y in a pane of that height: centred when they fit.
    static float firstRowY(float paneHeight, size_t rows);
    // Marks the row showing the text among the holder's "plank_N" rows; the
    // selection is the text when an enabled row shows it, else none.
    static std::optional<std::string> markSelection(KTMovieClip& holder, const std::string& text);
    const std::optional<std::string>& currentSelection() const { return currentSelection_; }
    void configureWithDictionary(const Value& dictionary) override;
    void setCurrentSelection(const std::string& text);
    void pressPlankWithParams(const Value& clip, const Value& params);
    void pressCloseButtonWithParams(const Value& clip, const Value& params);
    std::shared_ptr<KTMovieClip> rowHolder() const;
    Value selectionValue() const { return currentSelection_ ? Value(*currentSelection_) : Value(); }

private:
    std::weak_ptr<Object> delegate_;
    std::optional<std::string> currentSelection_;
};

class XRSelectionList : public Object {
    XR_OBJECT(XRSelectionList, Object)
public:
    static std::shared_ptr<XRSelectionList> selectionListWithData(const Value& data);
    std::vector<std::string> options() const;
    std::string keyForText(const std::string& text) const;
    std::string textForKey(const std::string& key) const;
    std::string textForSelectedOption() const { return textForKey(initializationData_["selection_id"].stringValue()); }
    const Value& initializationData() const { return initializationData_; }

private:
    Value initializationData_;
};
