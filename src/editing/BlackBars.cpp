#include "editing/BlackBars.h"

#include <algorithm>
#include <optional>

namespace kavlo {

namespace {

// Full-range luma at or below this counts as black: video black (16) decodes to 0 and
// compression noise at a bar's edge stays well under it, while the darkest picture content of
// real footage rarely keeps a whole line below it.
constexpr int kDarkLuma = 24;
// Share of a line that may be brighter (noise, a logo's stray pixel) and the line still black.
constexpr int kBrightPermille = 30;

int Luma(const uint8_t* bgr) {
    return (bgr[0] * 29 + bgr[1] * 150 + bgr[2] * 77) >> 8;
}

bool RowDark(const Bitmap24& f, int y, int x0, int x1) {
    const int allowed = (x1 - x0) * kBrightPermille / 1000;
    int bright = 0;
    const uint8_t* p = f.ScanLine(y) + x0 * 3;
    for (int x = x0; x < x1; ++x, p += 3)
        if (Luma(p) > kDarkLuma && ++bright > allowed)
            return false;
    return true;
}

bool ColumnDark(const Bitmap24& f, int x, int y0, int y1) {
    const int allowed = (y1 - y0) * kBrightPermille / 1000;
    int bright = 0;
    for (int y = y0; y < y1; ++y)
        if (Luma(f.ScanLine(y) + x * 3) > kDarkLuma && ++bright > allowed)
            return false;
    return true;
}

// The bars of one frame; nothing when the frame is dark all over.
std::optional<TBlackBars> BarsOf(const Bitmap24& f) {
    const int w = f.Width(), h = f.Height();
    TBlackBars b;
    while (b.Top < h && RowDark(f, b.Top, 0, w))
        ++b.Top;
    if (b.Top == h)
        return std::nullopt;
    while (b.Bottom < h - b.Top && RowDark(f, h - 1 - b.Bottom, 0, w))
        ++b.Bottom;
    const int y0 = b.Top, y1 = h - b.Bottom;
    while (b.Left < w && ColumnDark(f, b.Left, y0, y1))
        ++b.Left;
    while (b.Right < w - b.Left && ColumnDark(f, w - 1 - b.Right, y0, y1))
        ++b.Right;
    return b;
}

} // namespace

TBlackBars DetectBlackBars(const std::vector<const Bitmap24*>& frames) {
    std::optional<TBlackBars> common;
    int w = 0, h = 0;
    for (const Bitmap24* f : frames) {
        if (!f || f->Empty())
            continue;
        if (w == 0) {
            w = f->Width();
            h = f->Height();
        } else if (f->Width() != w || f->Height() != h) {
            continue;
        }
        const std::optional<TBlackBars> bars = BarsOf(*f);
        if (!bars)
            continue;
        if (!common) {
            common = bars;
            continue;
        }
        // A bar is what stays black in every frame.
        common->Top = std::min(common->Top, bars->Top);
        common->Bottom = std::min(common->Bottom, bars->Bottom);
        common->Left = std::min(common->Left, bars->Left);
        common->Right = std::min(common->Right, bars->Right);
    }
    if (!common || w - common->Left - common->Right < 16 || h - common->Top - common->Bottom < 16)
        return {};
    return *common;
}

} // namespace kavlo
