#pragma once
// A ready base for a simple application object that is also the data
// factory's delegate and owner: it spreads a reply over one handler per
// entry, shows server errors in an alert, records a completed logout and
// leaves login outcomes to the subclass.

#include <memory>
#include <optional>
#include <string>

#include "framework/ui/screens/KTDataFactoryProtocols.h"
#include "platform/app/Alert.h"
#include "platform/foundation/Object.h"
#include "platform/scenegraph/Director.h"

class KTApplication : public Object,
                      public KTDataFactoryDelegate,
                      public KTDataFactoryOwnerProtocol,
                      public app::AlertViewDelegate,
                      public sg::DirectorDelegate {
    XR_OBJECT(KTApplication, Object)

public:
    // The director's delegate: portrait orientations only, as the engine view answers.
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    // Every entry of the reply, in order: identifierDataReceived with the
    // entry key's identifier part and the entry's value.
    void dataFactoryDataReceived(KTDataFactoryProtocol* factory, const Value& reply) override;
    // Empty: a subclass handles an entry.
    virtual void identifierDataReceived(const std::string& identifier, const Value& data);
    // An alert (not rate-limited) with the error's description.
    void dataFactoryError(KTDataFactoryProtocol* factory, const Error& error) override;
    void dataFactoryLoadingIdentifer(KTDataFactoryProtocol* factory, const Value& identifier) override;
    void dataFactoryMovedToForeground(KTDataFactoryProtocol* factory) override;
    void dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol* factory) override;

    void dataFactoryLoginFailedWithError(const Error& error) override;
    // Stores "loggedOut" under "previousLogin", writes the defaults at once,
    // then logoutComplete.
    void dataFactoryLogoutComplete() override;
    void dataFactoryMustUpdateUrl(const std::string& message, const Value& url) override;

    // The player dismissed the error alert; nothing more to do here.
    void alertViewClickedButtonAtIndex(app::AlertView& alertView, int buttonIndex) override;

    // A subclass must supply these: the base throws UnrecognizedOperation.
    virtual void loginFailedWithError(const Error& error);
    virtual void loginComplete();
    virtual void logoutComplete();
};
