#pragma once
#include "core/TMediaTags.h"

#include <cstdint>

namespace kavlo {

// Container-level facts of an open file and its tags. Numbers are -1 when the file does not tell.
struct TFileStreamInfo : TMediaTags {
    int64_t StartTime = -1; // microseconds
    int64_t Duration = -1;  // microseconds
    int BitRate = -1;       // bit/s
};

} // namespace kavlo
