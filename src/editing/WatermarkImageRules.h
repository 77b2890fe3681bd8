#pragma once
#include <string>

namespace kavlo {

// Limits and names of the picture files a watermark may come from.

// The largest watermark picture accepted: an 8K UHD frame. A larger one cannot fit on any frame
// a profile produces, and decoding it on every file would cost hundreds of megabytes.
constexpr int kMaxWatermarkWidth = 7680;
constexpr int kMaxWatermarkHeight = 7680;
constexpr long long kMaxWatermarkPixels = 7680LL * 4320LL;

// Empty when a picture of this size may be used, else why not ("8000 x 8000 pixels is too
// large ...").
std::string WatermarkSizeProblem(int width, int height);

// The picture kinds accepted, as Qt format names: "bmp", "png", "jpeg".
bool IsWatermarkFormat(const std::string& qtFormatName);

// Whether the bytes of a file of that format run to the format's end marker: a PNG ends with its
// IEND chunk, a JPEG with its end-of-image marker (trailing padding allowed), an uncompressed BMP
// holds every row its header promises. Decoders fill a cut picture with grey or black instead of
// failing, so a truncated logo would otherwise be blended as if it were whole. Formats not named
// (and run-length coded BMPs) are taken as complete.
bool WatermarkBytesComplete(const std::string& qtFormatName, const char* data, size_t size);

} // namespace kavlo
