/*
 * Splits an AMR packet that holds several frames by reading the table-of-contents byte at the
 * start of each frame. The mode bits of that byte pick a speech size from the narrow-band or
 * wide-band table. AmrFrameSamples gives the samples one frame covers.
 */
#include "engine/AmrFrames.h"

namespace kavlo {

namespace {

// Speech bytes per frame mode (3GPP TS 26.101 and 26.201), without the table-of-contents byte.
constexpr int kNarrowBand[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
constexpr int kWideBand[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, 0, 0, 0, 0, 0, 0};

} // namespace

std::vector<int> AmrFrameSizes(AVCodecID codec, const uint8_t* data, int size) {
    const int* table = codec == AV_CODEC_ID_AMR_NB   ? kNarrowBand
                       : codec == AV_CODEC_ID_AMR_WB ? kWideBand
                                                     : nullptr;
    if (!table || !data || size <= 0)
        return {};
    std::vector<int> sizes;
    int offset = 0;
    while (offset < size) {
        // Bits 3 to 6 of the table-of-contents byte are the frame mode. For example, byte 0x3C is
        // mode 7, so a narrow-band frame is 31 + 1 = 32 bytes.
        const int frame = 1 + table[(data[offset] >> 3) & 0x0F];
        if (offset + frame > size)
            return {};
        sizes.push_back(frame);
        offset += frame;
    }
    // A packet of a single frame also yields an empty result.
    if (sizes.size() < 2)
        return {};
    return sizes;
}

int AmrFrameSamples(AVCodecID codec) {
    return codec == AV_CODEC_ID_AMR_WB ? 320 : 160;
}

} // namespace kavlo
