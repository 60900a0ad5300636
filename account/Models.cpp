#include "account/Models.h"

namespace account::models {

Value loyaltyRedeemable(const Value& values) {
    Value model = values.isDictionary() ? values.copy() : Value::dictionary();
    Value items = Value::array();
    if (auto list = model["items"].asArray()) {
        for (const Value& item : *list) items.append(item.isDictionary() ? item.copy() : Value::dictionary());
    }
    model.setObjectForKey("items", items);
    return model;
}

}  // namespace account::models
