/*
 * Drives three account popups: a list for switching to another character of the Game Center
 * player, a list for unbinding one when the limit is reached, and a panel for binding to an e-mail
 * address or retrieving a character with a code. Configuring a popup fills its clips and ties
 * clicks to handlers by name. Handlers send an action to the data factory or first ask through a
 * generic popup, whose answer returns to the genericPopup handlers. The ids, addresses and flags
 * travel in the dictionaries passed along these steps, not in fields.
 */
#include "game/shell/XRAccountTransfer.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "game/shell/AppController.h"
#include "game/shell/KTGameKit.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRTextHolders.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Interface.h"

// These strings are the names given to listen() and addObserver() below. The compiler doesn't
// check the match, so a renamed handler has to change in both places.
XR_HANDLERS(XRAccountTransferCharacterSelect, XR_HANDLER("closeButtonPressed", closeButtonPressed),
            XR_HANDLER("characterPlankPressed:withParams:", characterPlankPressedWithParams),
            XR_HANDLER("gameKitLoginResponse:", gameKitLoginResponse));

XR_HANDLERS(XRMaxAccountsPopup, XR_HANDLER("close", close), XR_HANDLER("pressClose:withParams:", pressCloseWithParams),
            XR_HANDLER("pressUnbindAccount:withParams:", pressUnbindAccountWithParams),
            XR_HANDLER("genericPopupConfirm:withParams:", genericPopupConfirmWithParams));

// Some of these names arrive as data: dataMap() holds the identifier handlers, and bindCharacter:
// and retrieveCharacter: travel as the text entry's context until textEntryViewDoneContext()
// performs them.
XR_HANDLERS(XRAccountTransfer, XR_HANDLER("identifier:accountBound:", identifierAccountBound),
            XR_HANDLER("identifier:accountUnbound:", identifierAccountUnbound),
            XR_HANDLER("bindEmail:context:", bindEmailContext), XR_HANDLER("bindCharacter:", bindCharacter),
            XR_HANDLER("retrieveCharacter:", retrieveCharacter),
            XR_HANDLER("confirmUnbindAccount", confirmUnbindAccount), XR_HANDLER("unbindAccount", unbindAccount),
            XR_HANDLER("resendRetrievalCode:", resendRetrievalCode),
            XR_HANDLER("closeButtonPressed", closeButtonPressed),
            XR_HANDLER("genericPopupConfirm:withParams:", genericPopupConfirmWithParams),
            XR_HANDLER("genericPopup:textEntered:withParams:", genericPopupTextEnteredWithParams));

namespace {

// The platform keyboard made for e-mail addresses.
constexpr int kEmailKeyboard = 7;

std::shared_ptr<KTMovieClip> clip(const sg::NodePtr& node) { return std::dynamic_pointer_cast<KTMovieClip>(node); }

// A null parent gives null, which lets lookups be chained: if account_scroll is missing, the
// wrapper inside it and the account inside that come out null as well.
std::shared_ptr<KTMovieClip> childClip(const std::shared_ptr<KTMovieClip>& parent, const char* path) {
    return parent ? clip(parent->getChildByNameSequence(path)) : nullptr;
}

void setText(const sg::NodePtr& node, const std::string& text) {
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) {
        wrapper->setLabelText(text);
    } else {
        shell::setLabelText(node, text);
    }
}

// One listener of the target on the clip, however often it is bound.
void listen(const std::shared_ptr<KTMovieClip>& clip, const ObjectPtr& target, const char* handler,
            const Value& params = Value()) {
    // A missing button is skipped. The old listener goes before the new one is attached, because
    // configuring a popup twice would otherwise run the handler twice for one click. The latest
    // params are the ones kept.
    if (!clip) return;
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}

// The height of a clip's content (maxY - minY of its bounds; 0 when empty).
float heightOf(KTMovieClip& clip) {
    // The bounds are refreshed first because texts or children may just have changed, and an
    // outdated height would misplace the next row.
    kt::updateBoundsFromChildren(&clip);
    const CGBBox box = kt::getBounds(&clip);
    return box.valid() ? box.max.y - box.min.y : 0.0f;
}

// The scroll's content size from its rows, at its origin.
void fitScroll(KTMovieClip& scroll, float extraHeight) {
    kt::updateBoundsFromChildren(&scroll);
    const CGBBox box = kt::getBounds(&scroll);
    // Without valid bounds the content counts as 0 by 0, leaving just the extra height. Rows
    // reaching from -150 to 0 with an extra 8 give a height of 158.
    const sg::Size size{box.valid() ? box.max.x - box.min.x : 0.0f,
                        (box.valid() ? box.max.y - box.min.y : 0.0f) + extraHeight};
    scroll.setScrollAutoSize(false);
    scroll.setScrollRubberBanding(true);
    if (scroll.isScrollView()) {
        KTScrollPane::forceScrollContentSize(scroll, size, true);
    } else {
        // There is no scroll pane to size here, so the clip itself takes the size and goes back to
        // its origin.
        scroll.setContentSize(size);
        scroll.setScrollPosition({0, 0});
    }
}

// With the default wording, level 12 becomes "Level 12".
std::string levelText(const Value& level) {
    return formatValues(XRLocalized("comm_level_num", "Level %1$@"), {Value(level.stringValue())});
}

}  // namespace

// ---- rows and panels --------------------------------------------------------------------------------------

void XRAccountTransferCharacterPlank::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    setText(getChildByName("name_txt"), d["name"].stringValue());
    setText(getChildByName("empire_txt"), d["empire"].stringValue());
    setText(getChildByName("level_txt"), levelText(d["level"]));
}

void XRAccountTransferCharacterSelectView::populateWithDictionaryAndLoader(const Value&, const ObjectPtr&) {
    setText(getChildByName("title"), XRLocalized("account_transfer_popup_title", "ACCOUNT TRANSFER"));
}

void XRAccountTransferBound::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    setText(getChildByNameSequence("info_txt_wrapper|txt"), d["email"].stringValue());
}

// ---- shared ----------------------------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRAccountPopupBase::scaledContents() { return childClip(mV(), "background"); }

std::shared_ptr<KTMovieClip> XRAccountPopupBase::centeredContents() { return childClip(mV(), "centered_contents"); }

// The panel that the configure methods fill. When it is missing they stop after the base class's
// part.
std::shared_ptr<KTMovieClip> XRAccountPopupBase::body() const { return childClip(mV(), "centered_contents|popup"); }

// Empty when there is no game centre or no logged-in player; the reason is dropped because the
// callers send the hash either way. If no instance exists yet, this call also creates one and
// starts authentication.
std::string XRAccountPopupBase::gameKitHash() {
    auto kit = KTGameKit::gameKit();
    auto hash = kit ? kit->userIdHash(nullptr) : std::nullopt;
    return hash ? AppController::printedHash(*hash) : std::string();
}

void XRAccountPopupBase::send(const char* action, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
}

void XRAccountPopupBase::closeAnimated() {
    // The popup doesn't remove itself: the base delegate runs the closing, and without a delegate
    // nothing happens.
    if (auto base = baseDelegate()) base->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

// ---- the Game Center character list ----------------------------------------------------------------------------

XRAccountTransferCharacterSelect::~XRAccountTransferCharacterSelect() {
    if (loginObserver_) NotificationCenter::defaultCenter().removeObserver(loginObserver_);
}

bool XRAccountTransferCharacterSelect::initWithDictionary(const Value& dictionary) {
    if (!initWithLinkageAndDictionary("popup_account_character_select", dictionary)) return false;
    // Keeps a second init from registering again, which would run gameKitLoginResponse: twice for
    // one login. The destructor removes the observer.
    if (!loginObserver_)
        loginObserver_ = NotificationCenter::defaultCenter().addObserver(sharedSelfAs<Object>(), "gameKitLoginResponse:",
                                                                         KTGameKit::kLoginCompleteNotification);
    return true;
}

void XRAccountTransferCharacterSelect::configureWithDictionary(const Value& d) {
    XRAccountPopupBase::configureWithDictionary(d);
    auto view = body();
    if (!view) return;
    auto self = sharedSelfAs<Object>();
    view->populateWithDictionaryAndLoader(d, self);
    listen(childClip(view, "close_btn"), self, "closeButtonPressed");

    auto scroll = childClip(view, "account_scroll");
    auto wrapper = childClip(scroll, "accounts_wrapper");
    if (auto account = childClip(wrapper, "logged_in|account"))
        account->populateWithDictionaryAndLoader(d["current_character_data"], self);
    setText(wrapper ? wrapper->getChildByNameSequence("logged_in|logged_in_txt") : nullptr,
            XRLocalized("account_transfer_popup_logged_in", "Logged In"));
    // The other characters start beneath the logged-in block, whose texts are set by now. With a
    // block 100 high and rows of 40, they sit at y -100, -140 and -180.
    float y = wrapper ? heightOf(*wrapper) : 0.0f;

    auto others = childClip(wrapper, "other_accounts");
    const Value characters = d["other_characters"];
    // The heading appears with at least one other character; otherwise it is hidden and the
    // logged-in block stands alone.
    if (characters.count() > 0 && scroll) {
        if (others) {
            others->setVisible(true);
            setText(others->getChildByName("txt"), XRLocalized("account_transfer_popup_other_accounts", "Other Accounts"));
        }
        for (size_t i = 0; i < characters.count(); ++i) {
            auto row = clip(getAssetForLinkName("plank_account"));
            // A missing row asset ends the loop, but the rows already added stay and the scroll is
            // still fitted.
            if (!row) break;
            const Value character = characters.at(i);
            row->populateWithDictionaryAndLoader(character, self);
            scroll->addChildWithName(row, "character_" + std::to_string(i));
            row->setPosition({0, -y});
            y += heightOf(*row);
            // The character's id goes into the click's params as player_id, where
            // characterPlankPressedWithParams() reads it, so no lookup from row to character is
            // needed.
            listen(row, self, "characterPlankPressed:withParams:", Value::dictionary({{"player_id", character["id"]}}));
        }
    } else if (others) {
        others->setVisible(false);
    }
    if (scroll) fitScroll(*scroll, 0);
}

void XRAccountTransferCharacterSelect::closeButtonPressed() {
    if (auto base = baseDelegate()) base->baseLayerPlaySound(this, "cancel_and_back_button_press");
    closeAnimated();
}

void XRAccountTransferCharacterSelect::characterPlankPressedWithParams(const Value&, const Value& params) {
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    // Names the asking Game Center player by hash and the wanted character by id. The popup stays
    // open after sending.
    send("character_retrieve_game_kit", Value::dictionary({{"game_kit_hash", Value(gameKitHash())},
                                                           {"player_id_to_retrieve", params["player_id"]}}));
}

// The list was built from data given before this login, so it is closed and not refreshed. The
// notification also comes when authentication ended without a player.
void XRAccountTransferCharacterSelect::gameKitLoginResponse(const Value&) { closeButtonPressed(); }

// ---- max accounts --------------------------------------------------------------------------------------------------

void XRMaxAccountsPopup::configureWithDictionary(const Value& d) {
    XRAccountPopupBase::configureWithDictionary(d);
    auto contents = body();
    if (!contents) return;
    auto self = sharedSelfAs<Object>();
    // Copied into the params of the unlink and close buttons, since no field keeps it. It decides
    // whether closing needs a confirmation and goes along in the unbind request.
    const Value flag = d["bind_to_current_player"];
    auto scroll = childClip(contents, "account_scroll");
    const Value players = d["currently_bound_players"];
    float y = 0;
    // Without a scroll there is nowhere to put rows, so the loop doesn't start. Row heights add
    // up: three rows of 50 lie at 0, -50 and -100.
    for (size_t i = 0; scroll && i < players.count(); ++i) {
        auto row = clip(getAssetForLinkName("plank_account"));
        if (!row) break;
        const Value player = players.at(i);
        row->populateWithDictionaryAndLoader(player, self);
        listen(childClip(row, "unlink_btn"), self, "pressUnbindAccount:withParams:",
               Value::dictionary({{"name", player["name"]}, {"id", player["id"]}, {"bind_to_current_player", flag}}));
        scroll->addChildWithName(row, "character_" + std::to_string(i));
        row->setPosition({0, -y});
        y += heightOf(*row);
    }
    if (scroll) fitScroll(*scroll, 8);
    listen(childClip(contents, "close_btn"), self, "pressClose:withParams:",
           Value::dictionary({{"bind_to_current_player", flag}}));
    setText(contents->getChildByName("name_txt"), XRLocalized("max_accounts_popup_title_caps", "MAX ACCOUNTS REACHED!"));
    setText(contents->getChildByName("info_txt"),
            XRLocalized("max_accounts_popup_info_text",
                        "You can only have a maximum of 5 accounts bound to a device.  Would you like to unbind one?"));
    setText(contents->getChildByName("warning_txt"),
            XRLocalized("max_accounts_popup_warning_text",
                        "Warning: Once you unbind an account, you may not be able to recover it"));
}

void XRMaxAccountsPopup::close() {
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    closeAnimated();
}

void XRMaxAccountsPopup::pressCloseWithParams(const Value&, const Value& params) {
    // With the flag set, closing leaves the current character unbound, so the player is asked
    // first. That question carries no id, which is how genericPopupConfirmWithParams() tells it
    // from an unbind question.
    if (!params["bind_to_current_player"].boolValue()) {
        close();
        return;
    }
    if (auto base = baseDelegate())
        base->baseLayerShowGenericPopupDelegate(
            this,
            Value::dictionary({{"title", XRLocalized("comm_are_you_sure", "Are you sure?")},
                               {"message", XRLocalized("max_account_not_bound",
                                                       "This character account will not be bound to your Game Center account.")},
                               {"show_buttons", true}}),
            sharedSelfAs<Object>());
}

// Sends nothing yet: the id and the flag go into the question's dictionary, and
// genericPopupConfirmWithParams() makes the request once the player agrees.
void XRMaxAccountsPopup::pressUnbindAccountWithParams(const Value&, const Value& params) {
    const std::string message = formatValues(
        XRLocalized("max_account_will_unbound", "Your character %1$@ will be unbound from your Game Center account. You "
                                                "might not be able to recover it later."),
        {Value(params["name"].stringValue())});
    if (auto base = baseDelegate())
        base->baseLayerShowGenericPopupDelegate(
            this,
            Value::dictionary({{"title", XRLocalized("comm_are_you_sure", "Are you sure?")},
                               {"message", message},
                               {"show_buttons", true},
                               {"id", params["id"]},
                               {"bind_to_current_player", params["bind_to_current_player"]}}),
            sharedSelfAs<Object>());
}

void XRMaxAccountsPopup::genericPopupConfirmWithParams(const Value&, const Value& params) {
    // Serves both questions. With an id the player agreed to unbind that character; without one
    // they agreed to close, and no request goes out. The popup closes in either case.
    if (!params["id"].isNil())
        send("unbind_character_from_game_kit",
             Value::dictionary({{"id_to_remove", params["id"]},
                                {"game_kit_hash", Value(gameKitHash())},
                                {"bind_to_current_player", params["bind_to_current_player"]}}));
    close();
}

// ---- e-mail binding --------------------------------------------------------------------------------------------------

const Value& XRAccountTransfer::dataMap() const {
    // The values must match names in this class's handler table. The map is static because the
    // method returns a reference to it.
    static const Value map = Value::dictionary(
        {{"account_bind", "identifier:accountBound:"}, {"account_unbind", "identifier:accountUnbound:"}});
    return map;
}

bool XRAccountTransfer::initWithDictionary(const Value& dictionary) {
    if (!initWithLinkageAndDictionary("popup_account", dictionary)) return false;
    const bool tablet = app::device().idiom == app::DeviceIdiom::Tablet;
    auto views = views::loadInterface(tablet ? "TextViewKeyboard_ipad" : "TextViewKeyboard", sharedSelfAs<XRAccountTransfer>());
    // The entry field is expected as the interface's first view. If nothing loads or that view has
    // another type, textEntry_ stays null, which its users below check for.
    if (!views.empty()) textEntry_ = std::dynamic_pointer_cast<KTTextEntryView>(views.front());
    return true;
}

void XRAccountTransfer::configureWithDictionary(const Value& d) {
    XRAccountPopupBase::configureWithDictionary(d);
    auto view = body();
    if (!view) return;
    listen(childClip(view, "close_btn"), sharedSelfAs<Object>(), "closeButtonPressed");
    textWrapperToSelectorPlaceholder(childClip(view, "input_txt_wrapper"), "retrieveCharacter:", "Retrieve character");
    // Kept because retrieveCharacter() needs it later: a bound account goes straight to the code,
    // an unbound one gets a warning first.
    accountBound_ = d["bound"].boolValue();
    if (accountBound_) {
        showBoundWithDictionary(d);
    } else {
        showBind();
    }
}

void XRAccountTransfer::onExit() {
    // The text entry view was loaded apart from the popup's clips, so leaving the scene has to
    // close it explicitly.
    if (textEntry_) textEntry_->closeFromUserAction();
    XRAccountPopupBase::onExit();
}

void XRAccountTransfer::losingFocus() {
    // Gives up the keyboard but keeps the view, so a later tap can start it again.
    if (textEntry_) textEntry_->resignFirstResponder();
}

void XRAccountTransfer::showBind() {
    auto holder = childClip(body(), "bind_holder");
    auto panel = clip(getAssetForLinkName("bind_clip"));
    // Checked before anything is removed, so a missing asset leaves the current panel in place.
    if (!holder || !panel) return;
    // This panel and the bound one share the child name "bind", so removing by name clears
    // whichever is showing and the holder keeps a single panel.
    holder->removeChildByName("bind");
    holder->addChildWithName(panel, "bind");
    textWrapperToSelectorPlaceholder(childClip(panel, "input_txt_wrapper"), "bindCharacter:", "Bind character");
}

void XRAccountTransfer::showBoundWithDictionary(const Value& d) {
    auto holder = childClip(body(), "bind_holder");
    auto panel = clip(getAssetForLinkName("bound_clip"));
    if (!holder || !panel) return;
    auto self = sharedSelfAs<Object>();
    panel->populateWithDictionaryAndLoader(d, self);
    // Reset asks for a confirmation first, while resend acts at once.
    listen(childClip(panel, "reset_btn"), self, "confirmUnbindAccount");
    listen(childClip(panel, "resend_btn"), self, "resendRetrievalCode:");
    holder->removeChildByName("bind");
    holder->addChildWithName(panel, "bind");
}

// Prepares a field for a tap without opening the keyboard. For the bind field, the tap runs
// bindEmailContext(), which gives "bindCharacter:" to the text entry as context, and
// textEntryViewDoneContext() performs it with the typed address. The selector must therefore be in
// the handler table.
void XRAccountTransfer::textWrapperToSelectorPlaceholder(const std::shared_ptr<KTMovieClip>& wrapper,
                                                         const std::string& selector, const std::string& placeholder) {
    listen(wrapper, sharedSelfAs<Object>(), "bindEmail:context:",
           Value::dictionary({{"invocation", Value(selector)}, {"placeholder", Value(placeholder)}}));
}

void XRAccountTransfer::bindEmailContext(const Value&, const Value& context) {
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    if (!textEntry_) return;
    textEntry_->setPlaceholder(context["placeholder"].stringValue());
    textEntry_->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("", kEmailKeyboard,
                                                                       views::kReturnDone, context["invocation"]);
}

void XRAccountTransfer::textEntryViewDoneContext(KTTextEntryView& view, const Value& context) {
    // The context is the handler's name and the typed text its one argument. A context that isn't
    // text names no handler, so the input is dropped.
    if (context.isText()) perform(context.stringValue(), {Value(view.text())});
}

void XRAccountTransfer::bindCharacter(const Value& text) {
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    // The panel doesn't change here; that happens when identifierAccountBound() runs.
    send("account_bind", Value::dictionary({{"email", Value(text.stringValue())}}));
}

void XRAccountTransfer::retrieveCharacter(const Value& text) {
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    retrieveCharacterBound(text.stringValue(), accountBound_);
}

// The flag picks the step: true asks for the code, false warns about losing the current character.
// An unbound account passes here twice, as genericPopupConfirmWithParams() calls again with true
// after the warning. Both dictionaries carry the address under "email" for the step that follows.
void XRAccountTransfer::retrieveCharacterBound(const std::string& address, bool bound) {
    auto base = baseDelegate();
    if (!base) return;
    auto self = sharedSelfAs<Object>();
    if (bound) {
        base->baseLayerShowGenericInputPopupDelegate(
            this,
            Value::dictionary(
                {{"email", Value(address)},
                 {"title", XRLocalized("account_transfer_enter_code", "ENTER CODE")},
                 {"info", XRLocalized("account_transfer_prompt_code",
                                      "What is the verification code sent to your email to retrieve your account?")},
                 {"value", XRLocalized("account_transfer_enter_code_ellipsis", "ENTER CODE")}}),
            self);
        return;
    }
    base->baseLayerShowGenericPopupDelegate(
        this,
        Value::dictionary(
            {{"email", Value(address)},
             {"title", XRLocalized("comm_are_you_sure", "Are you sure?")},
             {"message", XRLocalized("account_transfer_confirm_bind_unbound",
                                     "Your current character has not been bound to an email yet.  You will lose this "
                                     "character after retrieving another unless you bind it first.\nAre you sure you "
                                     "want to lose this character?")},
             {"show_buttons", true},
             {"cancel_override", XRLocalized("comm_no", "NO")}}),
        self);
}

void XRAccountTransfer::confirmUnbindAccount() {
    // The accountUnbind key marks this question, so the shared confirm handler can tell it from
    // the warning before a retrieval.
    if (auto base = baseDelegate())
        base->baseLayerShowGenericPopupDelegate(
            this,
            Value::dictionary({{"accountUnbind", true},
                               {"title", XRLocalized("comm_are_you_sure", "Are you sure?")},
                               {"message", XRLocalized("account_transfer_confirm_bind_email",
                                                       "Are you sure you want to bind your account to another email?")},
                               {"show_buttons", true},
                               {"cancel_override", XRLocalized("comm_no", "NO")}}),
            sharedSelfAs<Object>());
}

void XRAccountTransfer::unbindAccount() {
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    // accountBound_ and the panel stay as they are until identifierAccountUnbound() runs.
    send("account_unbind", Value());
}

void XRAccountTransfer::resendRetrievalCode() {
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    send("account_resend_retrieval_code", Value());
}

void XRAccountTransfer::closeButtonPressed() {
    if (auto base = baseDelegate()) base->baseLayerPlaySound(this, "cancel_and_back_button_press");
    closeAnimated();
}

void XRAccountTransfer::identifierAccountBound(const Value&, const Value& data) {
    accountBound_ = true;
    // Swaps just the panel in the holder; the close button and the retrieve field keep their
    // listeners.
    showBoundWithDictionary(data);
}

void XRAccountTransfer::identifierAccountUnbound(const Value&, const Value& data) {
    // configureWithDictionary() sets the flag again from the data's "bound" value; this false
    // remains if the popup has no body and that method returns early. Configuring again adds no
    // duplicates, because listen() replaces listeners and the holder replaces its panel.
    accountBound_ = false;
    configureWithDictionary(data);
}

void XRAccountTransfer::genericPopupConfirmWithParams(const Value&, const Value& params) {
    // Two questions end here. With accountUnbind the player agreed to drop the binding; otherwise
    // they accepted losing the unbound character, and passing true skips the warning and moves on
    // to the code.
    if (params["accountUnbind"].boolValue()) {
        unbindAccount();
        return;
    }
    retrieveCharacterBound(params["email"].stringValue(), true);
}

void XRAccountTransfer::genericPopupTextEnteredWithParams(const Value& popup, const Value& text, const Value& params) {
    // The last step of a retrieval: the address carried in params and the code just typed go out
    // together.
    send("account_retrieve", Value::dictionary({{"email", params["email"]}, {"code", Value(text.stringValue())}}));
    // The code popup has done its part: it goes with this one.
    if (auto input = std::dynamic_pointer_cast<KTLayerBase>(popup.asObject()))
        if (auto base = baseDelegate()) base->basePopupClose(input.get());
    // This popup closes right after sending, without waiting for the outcome.
    closeButtonPressed();
}
