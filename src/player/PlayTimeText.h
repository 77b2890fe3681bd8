#pragma once
#include <cstdint>
#include <string>

namespace kavlo {

// Time texts of the preview labels.

// "hh:mm:ss.mmm" of a time in microseconds; hours are not wrapped at 24 and a negative time
// keeps its sign. The libraries' no-value time reads as zero, since a label has nothing better
// to show for it.
std::string FormatPlayTime(int64_t us);

// "h:mm:ss" of whole seconds, hours without leading zeros; a negative value counts as 0.
std::string FormatSeconds(int32_t seconds);

} // namespace kavlo
