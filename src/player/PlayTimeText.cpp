/*
 * Time texts of the preview labels, both built on the shared timestamp format.
 */
#include "player/PlayTimeText.h"

#include "media/FFUtils.h"

#include <cstdio>

extern "C" {
#include <libavutil/avutil.h>
}

namespace kavlo {

std::string FormatPlayTime(int64_t us) {
    return FormatTimestamp(us == AV_NOPTS_VALUE ? 0 : us);
}

std::string FormatSeconds(int32_t seconds) {
    const int32_t s = seconds < 0 ? 0 : seconds;
    char buf[32];
    // Example: 3725 seconds gives "1:02:05"; -5 gives "0:00:00".
    std::snprintf(buf, sizeof(buf), "%d:%.2d:%.2d", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

} // namespace kavlo
