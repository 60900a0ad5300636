#pragma once
// Replies a test's own data factory parsed, handed to the shell as if the
// screens' factory had received them.

#include <memory>
#include <vector>

#include "framework/ui/screens/KTDataFactoryProtocols.h"

namespace xrtest {

// What the game's data factory hands on after parsing a reply goes to the
// shell as if the screens' own factory had received it; its errors are kept.
class ParsedReplies : public KTDataFactoryDelegate {
public:
    std::weak_ptr<KTDataFactoryDelegate> shell;
    KTDataFactoryProtocol* sender = nullptr;  // the factory the screens ask
    std::vector<Error> errors;

    // The request itself sent its loading notice through the screens' factory.
    void dataFactoryLoadingIdentifer(KTDataFactoryProtocol*, const Value&) override {}
    void dataFactoryDataReceived(KTDataFactoryProtocol*, const Value& reply) override {
        if (auto s = shell.lock()) s->dataFactoryDataReceived(sender, reply);
    }
    void dataFactoryError(KTDataFactoryProtocol*, const Error& error) override {
        errors.push_back(error);
        if (auto s = shell.lock()) s->dataFactoryError(sender, error);
    }
    void dataFactoryMovedToForeground(KTDataFactoryProtocol*) override {
        if (auto s = shell.lock()) s->dataFactoryMovedToForeground(sender);
    }
    void dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol*) override {
        if (auto s = shell.lock()) s->dataFactoryMovedToForegroundAfterInterval(sender);
    }
};

}  // namespace xrtest
