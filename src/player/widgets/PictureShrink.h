#pragma once
#include <cstdint>
#include <vector>

namespace kavlo {

// A picture plane averaged down.
struct TShrunkPlane {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int stride = 0;
    // Working space of ShrinkPlane, kept so that a picture a frame allocates nothing.
    std::vector<uint32_t> bandSums;
};

// By how much each way a picture of width x height may be averaged down before the scaler takes
// it to outWidth x outHeight without having less than that left: the whole number of times it is
// larger in both directions, or 1 when it is not at least twice as large.
int ShrinkFactor(int width, int height, int outWidth, int outHeight);

// Averages factor x factor blocks of a picture plane of 1 or 3 bytes a pixel (channels; rows of
// stride bytes) into out, ceil(width / factor) x ceil(height / factor) pixels; blocks at the
// right and bottom edges average what is left of the plane there. out's buffers are reused from
// call to call.
void ShrinkPlane(const uint8_t* pixels, int stride, int width, int height, int channels, int factor,
                 TShrunkPlane& out);

} // namespace kavlo
