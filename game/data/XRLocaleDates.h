#pragma once
// Dates as the player reads them: in the locale chosen on the device
// ("AppleLocale" in the user defaults; the process locale without one).

#include <string>

namespace XRViewData {

enum class DateStyle { ShortDate, MediumDateShortTime };
// The short date style, or the medium date with the short time style.
std::string userLocaleDate(double secondsSince1970, DateStyle style);

}  // namespace XRViewData
