/*
 * Looks children up by name on each read, so accessors follow later additions and removals in the
 * clip's child tree.
 */
#include "framework/display/clip/KTCustomType.h"

bool KTCustomType::classHasProperty(const ClassInfo& cls, std::string_view name) {
    return cls.declaresProperty(name);
}

void KTCustomType::addDynamicClipWithName(sg::NodePtr node, const std::string& name) {
    if (node) addChildWithName(std::move(node), name);
    else removeChildByName(name);
}

const Value& KTCustomType::customData() {
    // Any stored value that is not a dictionary, nil included, is replaced here.
    if (!customData_.isDictionary()) customData_ = Value::dictionary();
    return customData_;
}

Value KTCustomType::keyedValue(std::string_view key) const {
    auto child = getChildByName(key);
    return child ? Value(ObjectPtr(child)) : Value();
}
