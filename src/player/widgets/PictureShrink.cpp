#include "player/widgets/PictureShrink.h"

#include <algorithm>
#include <cstddef>

namespace kavlo {

namespace {

// sums[i] += row[i] along a row. This runs over every byte of a full-size picture: steps of a
// fixed width let the compiler use vector adds at the optimisation level of a normal build.
void AddRow(const uint8_t* __restrict row, size_t bytes, uint32_t* __restrict sums) {
    constexpr size_t kStep = 32;
    size_t i = 0;
    for (; i + kStep <= bytes; i += kStep)
        for (size_t k = 0; k < kStep; ++k)
            sums[i + k] += row[i + k];
    for (; i < bytes; ++i)
        sums[i] += row[i];
}

// sum / count rounded half up, for a sum of count bytes. A multiply by the reciprocal instead of
// a division for the blocks of all but huge factors: with sum + count / 2 below 256 count it is
// exact while count is below 2^12.
struct TDivider {
    explicit TDivider(uint32_t count)
        : count(count), reciprocal((uint64_t(1) << 32) / count + 1), exact(count < 4096) {}
    uint8_t Rounded(uint32_t sum) const {
        const uint32_t biased = sum + count / 2;
        return static_cast<uint8_t>(exact ? (biased * reciprocal) >> 32 : biased / count);
    }
    uint32_t count;
    uint64_t reciprocal;
    bool exact;
};

template <int Channels>
void ShrinkChannels(const uint8_t* pixels, int stride, int width, int height, int factor, TShrunkPlane& out) {
    factor = std::max(1, factor);
    out.width = (width + factor - 1) / factor;
    out.height = (height + factor - 1) / factor;
    out.stride = out.width * Channels;
    out.pixels.resize(static_cast<size_t>(out.stride) * out.height);
    const size_t rowBytes = static_cast<size_t>(width) * Channels;
    std::vector<uint32_t>& sums = out.bandSums;
    sums.resize(rowBytes);
    for (int band = 0; band < out.height; ++band) {
        const int top = band * factor;
        const int rows = std::min(factor, height - top);
        std::fill(sums.begin(), sums.end(), 0u);
        for (int r = 0; r < rows; ++r)
            AddRow(pixels + static_cast<std::ptrdiff_t>(top + r) * stride, rowBytes, sums.data());
        uint8_t* dst = out.pixels.data() + static_cast<size_t>(band) * out.stride;
        for (int block = 0; block < out.width; ++block, dst += Channels) {
            const int left = block * factor;
            const int columns = std::min(factor, width - left);
            const TDivider divide(static_cast<uint32_t>(columns * rows));
            uint32_t total[Channels] = {};
            const uint32_t* s = sums.data() + static_cast<size_t>(left) * Channels;
            for (int c = 0; c < columns; ++c, s += Channels)
                for (int ch = 0; ch < Channels; ++ch)
                    total[ch] += s[ch];
            for (int ch = 0; ch < Channels; ++ch)
                dst[ch] = divide.Rounded(total[ch]);
        }
    }
}

} // namespace

int ShrinkFactor(int width, int height, int outWidth, int outHeight) {
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return 1;
    return std::max(1, std::min(width / outWidth, height / outHeight));
}

void ShrinkPlane(const uint8_t* pixels, int stride, int width, int height, int channels, int factor,
                 TShrunkPlane& out) {
    if (channels == 3)
        ShrinkChannels<3>(pixels, stride, width, height, factor, out);
    else
        ShrinkChannels<1>(pixels, stride, width, height, factor, out);
}

} // namespace kavlo
