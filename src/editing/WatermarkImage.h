#pragma once
#include <cstdint>
#include <vector>

#include "core/Bitmap24.h"

namespace kavlo {

// A decoded watermark picture: its colours as a 24-bit bitmap and, for pictures that carry
// transparency (PNG), one coverage byte per pixel (0 transparent .. 255 opaque, rows top first,
// Width() bytes per row). Pictures without transparency (BMP, JPEG) have no alpha plane and blend
// exactly as a plain 24-bit overlay does.
class WatermarkImage : public Bitmap24 {
public:
    WatermarkImage() = default;
    WatermarkImage(int width, int height) : Bitmap24(width, height) {}

    bool HasAlpha() const { return !alpha_.empty(); }
    // Gives the picture an alpha plane, every pixel opaque.
    void AddAlphaPlane() { alpha_.assign(static_cast<size_t>(Width()) * static_cast<size_t>(Height()), 255); }
    uint8_t* AlphaLine(int y) {
        return alpha_.data() + static_cast<size_t>(y) * static_cast<size_t>(Width());
    }
    const uint8_t* AlphaLine(int y) const {
        return alpha_.data() + static_cast<size_t>(y) * static_cast<size_t>(Width());
    }

private:
    std::vector<uint8_t> alpha_;
};

} // namespace kavlo
