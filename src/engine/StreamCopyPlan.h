#pragma once
// Whether a stream can go into an output container as it is (its packets copied), or must be
// re-encoded into something the container holds, or left out; with the reason the user reads.
#include <cstdint>
#include <string>

struct AVCodecParameters;
struct AVOutputFormat;

namespace kavlo {

enum class TCopyAction { Copy, Reencode, LeaveOut };

struct TCopyDecision {
    TCopyAction Action = TCopyAction::LeaveOut;
    std::string Encoder; // Reencode: the encoder's name
    uint32_t Tag = 0;    // Copy: the codec tag to write, 0 for the muxer's own choice
    std::string Reason;  // Reencode and LeaveOut: one line saying why, for the log and the report
};

// True when the container holds the codec as a copied stream. MP4 is held to the codecs that
// players read from it (H.264, HEVC, AV1, MPEG-4 Part 2, AAC, ALAC, MP3, AC-3, E-AC-3, Opus,
// FLAC, timed text); other containers answer for themselves.
bool ContainerHoldsCodec(const AVOutputFormat* container, int codecId);

// True when the container's writer keeps a picture's display rotation. This library
// generation's Matroska (and WebM) writer drops it, so a copied turned picture would play on
// its side.
bool ContainerKeepsRotation(const AVOutputFormat* container);

// The decision for one source stream (its parameters as the demuxer gives them) going into the
// container. A stream without usable parameters, a data or timecode track, and a stream nothing
// the container holds can be made from, are left out. Video that must be re-encoded becomes
// H.264 where the container takes it, sound AAC, text subtitles the container's text format.
// turned: the video is shown other than as stored (its display matrix turns or mirrors it); such
// a picture is re-encoded upright where the container cannot say how it is shown.
TCopyDecision DecideStreamCopy(const AVCodecParameters* source, const AVOutputFormat* container,
                               bool turned = false);

} // namespace kavlo
