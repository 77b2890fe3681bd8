#pragma once
#include <cstdint>
#include <string>

#include "engine/TFFmpegEngine.h"

namespace kavlo {

// What adding a file to the list learnt from it.
struct TListProbeResult {
    bool Ok = false;
    int64_t DurationUs = -1; // the file's duration, -1 when it does not tell; what its data holds
                             // when that is less than it claims
    int64_t ClaimedUs = -1;  // the longer duration such a file claims; -1 otherwise
    std::string Error;       // why the file is refused, in a user's words (OpenFailureReason, StreamsRefusal)
    bool HasPicture = false; // a picture this program can decode (Crop needs one)
    std::string Warning;     // a part that cannot be read and is left out (StreamsWarning)
};

// Opens files the way a conversion will open them, once each: an engine task is created for
// the file (which opens and probes it), the duration is read from that task's input, and the
// task is dropped again. Owns its engine, so one instance may work on a thread of its own
// while the window's engine stays untouched. The codec libraries must be loaded.
class TListProbe {
public:
    TListProbeResult Probe(const std::string& path);

private:
    TFFmpegEngine engine_;
};

} // namespace kavlo
