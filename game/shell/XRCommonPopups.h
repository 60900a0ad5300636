#pragma once
// The common popups the shell opens for screens: the generic message and
// confirm popup (laid out to fit its text), the input popup's explanation
// shortened to fit, the multi-select popup's stack of option buttons, the
// selection list's rows and check mark, and the model of a server-sent choice
// list.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

private:
    std::weak_ptr<Object> genericDelegate_;
};

// No behaviour of its own: queued before the plain one.
class XRGenericPopupQueued : public XRGenericPopup {
    XR_OBJECT(XRGenericPopupQueued, XRGenericPopup)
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

class XRGenericMultiselectPopup : public XRPopupBase {
    XR_OBJECT(XRGenericMultiselectPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popup_persistent.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_multiselect", d); }
    void setPopupDelegate(std::weak_ptr<Object> d) override { delegate_ = std::move(d); }
    // The stack height for n options, and the variant size it chooses.
    static float stackHeight(size_t options, bool tablet);
    static int sizeForHeight(float height);
    void pressPlankWithParams(const Value& clip, const Value& params);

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
