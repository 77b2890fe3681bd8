#include "player/widgets/PictureShrink.h"

#include <algorithm>
#include <cstddef>

namespace kavlo {

int ShrinkFactor(int width, int height, int outWidth, int outHeight) {
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return 1;
    return std::max(1, std::min(width / outWidth, height / outHeight));
}

void ShrinkPacked24(const uint8_t* pixels, int stride, int width, int height, int factor,
                    TShrunkPicture& out) {
    factor = std::max(1, factor);
    out.width = (width + factor - 1) / factor;
    out.height = (height + factor - 1) / factor;
    out.stride = out.width * 3;
    out.pixels.resize(static_cast<size_t>(out.stride) * out.height);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<uint32_t>& sums = out.bandSums;
    sums.resize(rowBytes);
    for (int band = 0; band < out.height; ++band) {
        const int top = band * factor;
        const int rows = std::min(factor, height - top);
        std::fill(sums.begin(), sums.end(), 0u);
        // Row by row down the band: plain adds along whole rows, which the compiler vectorises.
        for (int r = 0; r < rows; ++r) {
            const uint8_t* row = pixels + static_cast<std::ptrdiff_t>(top + r) * stride;
            for (size_t i = 0; i < rowBytes; ++i)
                sums[i] += row[i];
        }
        uint8_t* dst = out.pixels.data() + static_cast<size_t>(band) * out.stride;
        for (int block = 0; block < out.width; ++block) {
            const int left = block * factor;
            const int columns = std::min(factor, width - left);
            const uint32_t count = static_cast<uint32_t>(columns * rows);
            uint32_t b = 0, g = 0, r = 0;
            const uint32_t* s = sums.data() + static_cast<size_t>(left) * 3;
            for (int c = 0; c < columns; ++c, s += 3) {
                b += s[0];
                g += s[1];
                r += s[2];
            }
            dst[block * 3] = static_cast<uint8_t>((b + count / 2) / count);
            dst[block * 3 + 1] = static_cast<uint8_t>((g + count / 2) / count);
            dst[block * 3 + 2] = static_cast<uint8_t>((r + count / 2) / count);
        }
    }
}

} // namespace kavlo
