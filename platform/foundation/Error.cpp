/*
 * Empty parts are left out: domain "File" with code 2 gives "File 2".
 */
#include "platform/foundation/Error.h"

std::string Error::text() const {
    std::string out = domain_ + " " + std::to_string(code_);
    if (!description_.empty()) out += ": " + description_;
    if (!reason_.empty()) out += " (" + reason_ + ")";
    return out;
}
