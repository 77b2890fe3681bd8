#pragma once
#include <string>

namespace kavlo {

// What a user must know before running a profile whose device will not play what the installed
// libraries can write; empty when the profile's output plays on its device as it is.
std::string DevicePlaybackWarning(int code);

} // namespace kavlo
