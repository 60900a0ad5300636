/*
 * Turns a server item type code into a record of the class that reads it, through one constant
 * table. Each row holds a code, the class's name and two functions that build a record of that
 * class. The typed operations find their row with entryFor and call through it; the by-name ones
 * unwrap their Value arguments, call the typed ones and wrap the result. No call keeps state here,
 * so they may come in any order.
 */
#include "game/heroes/records/XRInventoryFactory.h"

#include "game/heroes/records/XRLieutenantItem.h"

namespace {

// Gives each class a builder of the same signature, so that builders of different classes fit one
// table column; the result becomes a KTItem pointer here.
template <class Record>
std::shared_ptr<KTItem> fromServer(const Value& server, const Value& translations) {
    return Record::populateItemFromServerWithTranslations(server, translations);
}
template <class Record>
std::shared_ptr<KTItem> forTestFactory(int index) {
    return Record::populateItemFromTestFactory(index);
}

struct TypeEntry {
    long long code;
    const char* className;
    std::shared_ptr<KTItem> (*server)(const Value&, const Value&);
    std::shared_ptr<KTItem> (*test)(int);
};

// The class is written once per row: #Class makes the name text from the same token that picks the
// builders, so the two cannot disagree.
#define XR_TYPE(code, Class) TypeEntry{code, #Class, &fromServer<Class>, &forTestFactory<Class>}
const TypeEntry kTypes[] = {
    XR_TYPE(200, XRLieutenantItem),
    XR_TYPE(500, XRWeaponItem),   XR_TYPE(1600, XRWeaponItem), XR_TYPE(1700, XRWeaponItem),
    XR_TYPE(1800, XRWeaponItem),  XR_TYPE(1900, XRWeaponItem),
    XR_TYPE(600, XRGearItem),     XR_TYPE(700, XRGearItem),    XR_TYPE(800, XRGearItem),
    XR_TYPE(900, XRGearItem),     XR_TYPE(1000, XRGearItem),   XR_TYPE(1100, XRGearItem),
    XR_TYPE(1300, XRGearItem),    XR_TYPE(2000, XRGearItem),   XR_TYPE(2100, XRGearItem),
    XR_TYPE(2200, XRGearItem),
    XR_TYPE(1200, XRPropertyItem), XR_TYPE(1500, XRPropertyItem),
    XR_TYPE(1400, XRVehicleItem),
};
#undef XR_TYPE

// The table's codes are unique, so the first match is the only one: 1600 finds an XRWeaponItem
// row. The pointer is into static data and stays valid.
const TypeEntry* entryFor(long long type) {
    for (const TypeEntry& e : kTypes)
        if (e.code == type) return &e;
    return nullptr;
}

}  // namespace

std::string XRInventoryFactory::classForType(long long type) {
    const TypeEntry* e = entryFor(type);
    return e ? e->className : std::string();
}

std::shared_ptr<KTItem> XRInventoryFactory::itemForTypeForServerWithTranslations(long long type, const Value& server,
                                                                                 const Value& translations) {
    const TypeEntry* e = entryFor(type);
    return e ? e->server(server, translations) : nullptr;
}

std::shared_ptr<KTItem> XRInventoryFactory::itemForTypeForTestFactory(long long type, int index) {
    const TypeEntry* e = entryFor(type);
    return e ? e->test(index) : nullptr;
}

// An unknown code becomes an empty Value here, not an empty text.
Value XRInventoryFactory::classForTypeByName(const Value& type) {
    std::string name = classForType(type.longValue());
    return name.empty() ? Value() : Value(std::move(name));
}

Value XRInventoryFactory::itemForTypeForServerByName(const Value& type, const Value& server,
                                                     const Value& translations) {
    auto item = itemForTypeForServerWithTranslations(type.longValue(), server, translations);
    return item ? item->asValue() : Value();
}

Value XRInventoryFactory::itemForTypeForTestFactoryByName(const Value& type, const Value& index) {
    auto item = itemForTypeForTestFactory(type.longValue(), index.intValue());
    return item ? item->asValue() : Value();
}

// Each text has one colon per argument of its method, so a changed signature needs its text
// changed too.
XR_HANDLERS(XRInventoryFactory, XR_HANDLER("classForType:", classForTypeByName),
            XR_HANDLER("itemForType:forServer:withTranslations:", itemForTypeForServerByName),
            XR_HANDLER("itemForType:forTestFactory:", itemForTypeForTestFactoryByName));
