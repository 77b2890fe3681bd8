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

// One picture or sound stream of an output, as the end of a run sees it.
struct TOutputStreamSummary {
    bool Picture = false;     // else sound
    std::string Source;       // "#0:1 (aac)": the input stream it is made from
    int64_t Packets = 0;      // written to the output
    int64_t Decoded = 0;      // frames the decoder gave (-1: copied, not decoded)
    int DecodeErrors = 0;     // packets the decoder refused
    std::string LastError;    // the library's reason for the last refusal
};

// Why an output that wrote something still lacks a picture or sound stream it was made to have
// (a stream of the source the profile asked for that came out empty). Empty when every stream
// holds something.
std::string LostStreamReason(const std::vector<TOutputStreamSummary>& streams);

} // namespace kavlo
