#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kavlo {

// What the transcode step knows of an input when it must explain why nothing came out of it.
struct TInputSummary {
    bool HasPicture = false;
    bool HasSound = false;
    int64_t Duration = -1; // us; not positive = unknown
    int64_t Start = 0;     // us: where the conversion was asked to begin (the trim start)
};

// "H:MM:SS" of a length in microseconds, whole seconds, hours not wrapped.
std::string FormatClockLength(int64_t us);

// Why an output got no stream at all: the inputs lack what the output asks for. Empty when the
// inputs hold both picture and sound (the options then left every stream out).
std::string NoStreamReason(const std::vector<TInputSummary>& inputs);

// Why a run that read its inputs to the end wrote no packet.
std::string NothingWrittenReason(const std::vector<TInputSummary>& inputs);

} // namespace kavlo
