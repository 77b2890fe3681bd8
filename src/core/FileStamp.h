#pragma once
#include <cstdint>
#include <string>

namespace kavlo {

// What a file was when it was noted (added to a list): its size and modification time. A file
// cut short, emptied or written over since then no longer matches.
struct TFileStamp {
    int64_t Size = -1;       // -1: not noted, or not a regular file
    int64_t ModifiedNs = 0;  // modification time, ns since the epoch
    bool Noted() const { return Size >= 0; }
    bool operator==(const TFileStamp&) const = default;
};

// The stamp of a regular file as it is now; Size -1 when there is none.
TFileStamp FileStampOf(const std::string& path);

} // namespace kavlo
