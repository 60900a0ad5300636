#pragma once
// The backend's models are the dictionaries of its replies and bodies. One model has a rule of
// its own: a loyalty redeemable's "items" is always a list of item dictionaries.
#include "platform/foundation/Value.h"

namespace account::models {

// A redeemable product read from a reply: a copy whose "items" is a list with one dictionary
// per element of the reply's list, in order; a missing, null or non-list "items" gives [].
// Whatever is not a dictionary reads as an empty redeemable.
Value loyaltyRedeemable(const Value& values);

}  // namespace account::models
