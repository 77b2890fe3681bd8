#pragma once
#include <limits>

namespace kavlo {

// A clock or time stamp that has no value (yet).
inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

} // namespace kavlo
