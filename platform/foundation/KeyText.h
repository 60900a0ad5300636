#pragma once
// Text values for the keys a program spells out ("name_txt", "lt", a record
// field's name). Code that fills many dictionaries writes the same few keys
// over and over; making the key's text once and sharing it (text values are
// immutable) spares an allocation per write.
//
//   view.setObjectForKey(keyText("name_txt"), name);

#include <string_view>

#include "platform/foundation/Value.h"

// The text value spelling key, made once per thread and place of the
// spelling: a later call with the same characters at the same address gives
// the same value; other characters there (a reused buffer) a new one. The
// reference holds until the next call on this thread.
const Value& keyText(std::string_view key);
