#pragma once
// Moving between characters on different devices. Characters are bound on
// the server to the hash of the Game Center player; the character list
// retrieves another one, and the max-accounts popup unbinds one when the
// account holds too many. The older e-mail binding binds the current
// character to an address and retrieves another with a mailed code. Every
// decision is the server's: these popups show its data and send actions.

#include <memory>
#include <optional>
#include <string>

#include "framework/ui/text/KTTextEntryView.h"
#include "game/shell/XRBases.h"

// A character row: `name_txt`, `empire_txt`, `level_txt` ("Level N").
class XRAccountTransferCharacterPlank : public KTCustomType {
    XR_OBJECT(XRAccountTransferCharacterPlank, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// A bound character with its `unlink_btn`.
class XRUnbindCharacterAccountPlank : public XRAccountTransferCharacterPlank {
    XR_OBJECT(XRUnbindCharacterAccountPlank, XRAccountTransferCharacterPlank)
};

// The character list's body: `top`, `middle`, `bottom`, `close_btn`, `title`, `account_scroll`.
class XRAccountTransferCharacterSelectView : public KTCustomType {
    XR_OBJECT(XRAccountTransferCharacterSelectView, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// The list's scroll, the wrapper of its fixed rows and the logged-in row.
class XRAccountCharacterSelectScroll : public KTCustomType {
    XR_OBJECT(XRAccountCharacterSelectScroll, KTCustomType)
};
class XRAccountCharacterSelectWrapper : public KTCustomType {
    XR_OBJECT(XRAccountCharacterSelectWrapper, KTCustomType)
};
class XRAccountCharacterSelectLoggedIn : public KTCustomType {
    XR_OBJECT(XRAccountCharacterSelectLoggedIn, KTCustomType)
};

// The max-accounts body: `name_txt`, `close_btn`, `info_txt`, `warning_txt`, `account_scroll`.
class XRMaxAccountsPopupContents : public KTCustomType {
    XR_OBJECT(XRMaxAccountsPopupContents, KTCustomType)
};

// The e-mail popup's body: `close_btn`, `title`, `input_txt_wrapper`, `bind_holder`.
class XRAccountTransferView : public KTCustomType {
    XR_OBJECT(XRAccountTransferView, KTCustomType)
};

// The e-mail panels: "bind_clip" and "bound_clip" (which shows the address).
class XRAccountTransferBind : public KTCustomType {
    XR_OBJECT(XRAccountTransferBind, KTCustomType)
};
class XRAccountTransferBound : public KTCustomType {
    XR_OBJECT(XRAccountTransferBound, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// The popups share their layout roots: `background` scaled, `centered_contents` centred.
class XRAccountPopupBase : public XRPopupBase {
    XR_OBJECT(XRAccountPopupBase, XRPopupBase)
public:
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    // centered_contents|popup
    std::shared_ptr<KTMovieClip> body() const;

protected:
    // The current Game Center hash in its printed form ("" without one).
    static std::string gameKitHash();
    void send(const char* action, const Value& params);
    void closeAnimated();
};

class XRAccountTransferCharacterSelect : public XRAccountPopupBase {
    XR_OBJECT(XRAccountTransferCharacterSelect, XRAccountPopupBase)
public:
    ~XRAccountTransferCharacterSelect() override;
    std::string libraryName() const override { return "account_transfer/popup_account.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    void configureWithDictionary(const Value& dictionary) override;
    void closeButtonPressed();
    void characterPlankPressedWithParams(const Value& clip, const Value& params);
    void gameKitLoginResponse(const Value& notification);

private:
    ObserverId loginObserver_ = 0;
};

class XRMaxAccountsPopup : public XRAccountPopupBase {
    XR_OBJECT(XRMaxAccountsPopup, XRAccountPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_max_accounts", d); }
    void configureWithDictionary(const Value& dictionary) override;
    void close();
    void pressCloseWithParams(const Value& clip, const Value& params);
    void pressUnbindAccountWithParams(const Value& clip, const Value& params);
    void genericPopupConfirmWithParams(const Value& popup, const Value& params);
};

class XRAccountTransfer : public XRAccountPopupBase, public KTTextEntryViewDelegate {
    XR_OBJECT(XRAccountTransfer, XRAccountPopupBase)
public:
    std::string libraryName() const override { return "account_transfer/popup_account.xml"; }
    const Value& dataMap() const override;
    bool initWithDictionary(const Value& dictionary) override;
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;
    void losingFocus() override;

    void showBind();
    void showBoundWithDictionary(const Value& dictionary);
    void textWrapperToSelectorPlaceholder(const std::shared_ptr<KTMovieClip>& wrapper, const std::string& selector,
                                          const std::string& placeholder);
    void bindEmailContext(const Value& clip, const Value& context);
    void bindCharacter(const Value& text);
    void retrieveCharacter(const Value& text);
    void retrieveCharacterBound(const std::string& address, bool bound);
    void confirmUnbindAccount();
    void unbindAccount();
    void resendRetrievalCode();
    void closeButtonPressed();
    void identifierAccountBound(const Value& identifier, const Value& data);
    void identifierAccountUnbound(const Value& identifier, const Value& data);
    void genericPopupConfirmWithParams(const Value& popup, const Value& params);
    void genericPopupTextEnteredWithParams(const Value& popup, const Value& text, const Value& params);

    void textEntryViewDoneContext(KTTextEntryView& view, const Value& context) override;
    std::optional<int> textEntryViewAutoCapitalization(KTTextEntryView&) override { return 0; }

    bool accountBound() const { return accountBound_; }
    const std::shared_ptr<KTTextEntryView>& textEntry() const { return textEntry_; }

private:
    bool accountBound_ = false;
    std::shared_ptr<KTTextEntryView> textEntry_;
};
