/*
 * Connects data factory callbacks to hooks that a subclass overrides. A reply is split into one
 * identifierDataReceived call for each entry, an error becomes an alert with this object as its
 * delegate, and a finished logout is recorded before logoutComplete runs. A login failure goes
 * straight to loginFailedWithError. That hook, loginComplete and logoutComplete raise here, while
 * the loading, foreground and update notices are ignored.
 */
#include "framework/ui/screens/KTApplication.h"

#include "framework/display/render/KTGLView.h"

#include "framework/ui/data/KTCollectionExtras.h"
#include "framework/ui/util/KTSharedLibStrings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"

// ---- KTApplication ----------------------------------------------------------------

bool KTApplication::shouldAutorotateToInterfaceOrientation(int orientation) {
    return KTEngineView::autorotatesTo(orientation);
}

void KTApplication::dataFactoryDataReceived(KTDataFactoryProtocol* factory, const Value& reply) {
    (void)factory;
    auto entries = reply.asDictionary();
    // A reply that is no dictionary ends here, and the subclass hears nothing of it.
    if (!entries) return;
    for (size_t i = 0; i < entries->count(); ++i) {
        // Repeated identifiers carry a suffix, so "shop" and "shop:2" both arrive as "shop", in
        // two separate calls.
        const std::string identifier = KTDuplicateKeys::duplicateKeyGetOriginalKey(entries->keyAt(i).stringValue());
        // An entry whose handler fails (a misspelt data-map entry) is logged
        // and the other entries are still delivered.
        guardedCall(identifier, [&] { identifierDataReceived(identifier, entries->valueAt(i)); });
    }
}

void KTApplication::identifierDataReceived(const std::string& identifier, const Value& data) {
    (void)identifier;
    (void)data;
}

void KTApplication::dataFactoryError(KTDataFactoryProtocol* factory, const Error& error) {
    (void)factory;
    auto strings = KTSharedLibStrings::sharedLibStrings();
    // The alert is handed a weak reference, so this argument does not keep the application object
    // alive.
    std::weak_ptr<app::AlertViewDelegate> delegate =
        std::static_pointer_cast<app::AlertViewDelegate>(sharedSelfAs<KTApplication>());
    // A missing translation gives an empty title or button text.
    app::AlertView::create(strings->localizedStringForKey("sharedlib_sorry_title").value_or(std::string()),
                           error.localizedDescription(), std::move(delegate),
                           strings->localizedStringForKey("sharedlib_ok").value_or(std::string()))
        ->show();
}

void KTApplication::alertViewClickedButtonAtIndex(app::AlertView&, int) {}

void KTApplication::dataFactoryLoadingIdentifer(KTDataFactoryProtocol*, const Value&) {}
void KTApplication::dataFactoryMovedToForeground(KTDataFactoryProtocol*) {}
void KTApplication::dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol*) {}

void KTApplication::dataFactoryLoginFailedWithError(const Error& error) { loginFailedWithError(error); }

void KTApplication::dataFactoryLogoutComplete() {
    UserDefaults& defaults = UserDefaults::standard();
    // Written before logoutComplete runs, so the record is kept even when that call throws, as the
    // base version does.
    defaults.setObjectForKey("previousLogin", Value("loggedOut"));
    defaults.synchronize();
    logoutComplete();
}

void KTApplication::dataFactoryMustUpdateUrl(const std::string&, const Value&) {}

void KTApplication::loginFailedWithError(const Error&) { unrecognized("loginFailedWithError:"); }
void KTApplication::loginComplete() { unrecognized("loginComplete"); }
void KTApplication::logoutComplete() { unrecognized("logoutComplete"); }

