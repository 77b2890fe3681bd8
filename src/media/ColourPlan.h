#pragma once
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kavlo {

// How a picture's colour values are to be read: primaries, transfer curve, matrix and range.
struct TColourDescription {
    AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
};

// What the video path does to a source's colours on the way to an encoder.
struct TColourPlan {
    TColourDescription Source; // as the source is read (unknown values filled in by its size)
    TColourDescription Output; // what the output is converted to and tagged with
    bool ConvertMatrix = false; // the values must be recomputed for another matrix
    bool ConvertRange = false;  // full range to limited, or back
    bool ToneMap = false;       // HDR brought down to standard range BT.709
};

// The plan for a source of sourceHeight lines described by `source` (unspecified values allowed)
// going to an output of outputHeight lines. outputFullRange: the encoder's pixel format is a full
// range one; outputHighDepth: it keeps more than 8 bits. An untagged source is read as players
// read it: BT.709 from 720 lines up, BT.601 below. The output keeps the source's description,
// except that a standard-definition output takes BT.601 (what players assume at that size), an
// output of limited range takes limited-range values, and HDR (PQ, HLG) to an 8-bit output is
// tone-mapped to BT.709.
TColourPlan PlanColour(const TColourDescription& source, int sourceHeight, int outputHeight, bool outputFullRange,
                       bool outputHighDepth);

// The filter text that carries out the plan in a libavfilter chain (scale options, or the
// tone-mapping chain); empty when nothing needs converting. scaleOptions: what a resize asks of
// the same scale filter ("w:h:flags=..."), or empty. outputFormat: the pixel format the chain
// must deliver.
std::string ColourFilter(const TColourPlan& plan, const std::string& scaleOptions, AVPixelFormat outputFormat);

// PQ or HLG: a picture that needs tone-mapping to be shown on a standard-range screen.
bool IsHdrTransfer(AVColorTransferCharacteristic transfer);

// The libavfilter chain that tone-maps an HDR picture described by `source` (PQ or HLG, values
// left unspecified read as BT.2020) to BT.709 standard range, with BT.709 primaries and curve and
// the given matrix and range, delivered as outputFormat (a YUV format: in that matrix; an RGB
// or palette one: as RGB).
std::string ToneMapFilter(const TColourDescription& source, AVColorSpace matrix, AVColorRange range,
                          AVPixelFormat outputFormat);

} // namespace kavlo
