#include "profiles/DeviceWarnings.h"

#include "profiles/ProfileNames.h"

namespace kavlo {

namespace {

// Devices that play Windows Media video only as WMV9 (VC-1 Simple/Main). The libraries have no
// WMV9 encoder, so their profiles write WMV8; the device limits table records the same.
constexpr int kWmv9OnlyProfiles[] = {602, 702, 802, 1002, 1101, 2000};

} // namespace

std::string DevicePlaybackWarning(int code) {
    for (int c : kWmv9OnlyProfiles)
        if (c == code)
            return CatalogueProfileName(code) +
                   ": the device plays Windows Media video only as WMV9 (VC-1), which the installed "
                   "libraries cannot encode; the output is WMV8 and must be converted again (for "
                   "example by the device maker's sync software) before the device plays it";
    return {};
}

} // namespace kavlo
