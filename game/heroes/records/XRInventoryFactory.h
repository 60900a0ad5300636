#pragma once
// The server's item type code to the record class that reads it.

#include <memory>
#include <string>

#include "framework/ui/data/KTItem.h"
#include "platform/foundation/Handlers.h"

class XRInventoryFactory : public Object {
    XR_OBJECT(XRInventoryFactory, Object)

public:
    // The record class's name for a type code; empty for a code no class reads.
    static std::string classForType(long long type);
    // A read-only record of that class from a server dictionary; null for an
    // unknown code.
    static std::shared_ptr<KTItem> itemForTypeForServerWithTranslations(long long type, const Value& server,
                                                                        const Value& translations);
    // The same with the class's placeholder record.
    static std::shared_ptr<KTItem> itemForTypeForTestFactory(long long type, int index);

    // The same operations by name (records come back as dictionary values).
    Value classForTypeByName(const Value& type);
    Value itemForTypeForServerByName(const Value& type, const Value& server, const Value& translations);
    Value itemForTypeForTestFactoryByName(const Value& type, const Value& index);
};
