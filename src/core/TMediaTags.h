#pragma once
#include <cstdint>
#include <string>

namespace kavlo {

// The descriptive tags of a media file: what the probe reads from a file and what the engine
// writes into an output. Numbers are -1 when there is none.
struct TMediaTags {
    static constexpr int64_t kNoTime = -1;
    // For an output only: the time the file is written.
    static constexpr int64_t kTimeOfWriting = -2;

    // Creation time in seconds since 1970-01-01 00:00:00 UTC.
    int64_t CreationTime = kNoTime;
    int32_t Year = -1;
    int32_t Track = -1;
    std::string Title;
    std::string Author;
    std::string Copyright;
    std::string Comment;
    std::string Album;
    std::string Genre;
};

} // namespace kavlo
