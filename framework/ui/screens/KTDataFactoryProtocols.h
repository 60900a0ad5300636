#pragma once
// The seam between screens and the game-server data factory: what a screen
// asks of the factory, what the factory tells its delegate (every reply,
// error, loading notice and foreground notice, on the main thread), and what
// it tells its owner (login and logout outcomes, a required update).

#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class KTDataFactoryDelegate;

class KTDataFactoryProtocol {
public:
    virtual ~KTDataFactoryProtocol();
    // Asks for the data of a screen or popup; the answer arrives later
    // through the delegate.
    virtual void getInformationForIdentifierWithParams(const Value& identifier, const Value& params) = 0;
    // Sends a user action; the answer arrives later through the delegate.
    virtual void submitUserActionWithParams(const Value& action, const Value& params) = 0;
    // Stores the delegate without keeping it alive.
    virtual void assignDelegate(std::weak_ptr<KTDataFactoryDelegate> delegate) = 0;
    // Only when the given object is the current delegate: the delegate
    // falls back to the owner when it is one, else to none.
    virtual void clearDelegate(const KTDataFactoryDelegate* delegate) = 0;
};

class KTDataFactoryDelegate {
public:
    virtual ~KTDataFactoryDelegate();
    // Before every request the factory sends (the name is spelled so).
    virtual void dataFactoryLoadingIdentifer(KTDataFactoryProtocol* factory, const Value& identifier) = 0;
    // Once per reply: every entry under its identifier (repeated identifiers
    // as "identifier:N").
    virtual void dataFactoryDataReceived(KTDataFactoryProtocol* factory, const Value& reply) = 0;
    // A request failed; the error's localized description is for the player.
    virtual void dataFactoryError(KTDataFactoryProtocol* factory, const Error& error) = 0;
    virtual void dataFactoryMovedToForeground(KTDataFactoryProtocol* factory) = 0;
    virtual void dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol* factory) = 0;
};

class KTDataFactoryOwnerProtocol {
public:
    virtual ~KTDataFactoryOwnerProtocol();
    virtual void dataFactoryLoginFailedWithError(const Error& error) = 0;
    virtual void dataFactoryLogoutComplete() = 0;
    // The server demands a newer client: a message and the store URL.
    virtual void dataFactoryMustUpdateUrl(const std::string& message, const Value& url) = 0;
};
