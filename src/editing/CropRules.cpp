/*
 * Pure geometry behind the crop dialog: fitting the source picture into the preview, moving
 * preview rectangles between preview sizes, keeping the drag tracker inside the picture area, and
 * converting margins between preview pixels and even source pixels. FitRect feeds
 * FittedPictureArea, whose result is the area that FitTracker, TrackerBoundsFor and the margin
 * conversions work in. SourceCropOf and ViewMarginsOf are inverse scalings that share the area and
 * source sizes. CropLeavesEnough, CropReadout and DrawCropOutline then check, describe and draw
 * the resulting source crop.
 */
#include "editing/CropRules.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace kavlo {

TCropRect FitRect(int sourceWidth, int sourceHeight, const TCropRect& target) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || target.Width <= 0 || target.Height <= 0)
        return target;
    const double a = static_cast<double>(sourceWidth) / target.Width;
    const double b = static_cast<double>(sourceHeight) / target.Height;
    TCropRect r = target;
    // The axis with the larger source-to-target ratio fills the target, and bars go on the other
    // axis. For example, 1920x1080 into 400x400 gives a=4.8 and b=2.7, so the margin is
    // (400-225)/2=87.5, which rounds to 88, giving Top 88 and Height 224.
    if (a >= b) {
        const int m = static_cast<int>(RoundHalfEven((target.Height - sourceHeight / a) / 2));
        r.Top = target.Top + m;
        r.Height = target.Height - 2 * m;
    } else {
        const int m = static_cast<int>(RoundHalfEven((target.Width - sourceWidth / b) / 2));
        r.Left = target.Left + m;
        r.Width = target.Width - 2 * m;
    }
    return r;
}

TCropRect FittedPictureArea(int sourceWidth, int sourceHeight, const TCropRect& clip) {
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return {};
    const TCropRect fitted = FitRect(sourceWidth, sourceHeight, clip);
    // Clamped at zero, so a fitted rectangle narrower than two pixels gives an empty area rather
    // than a negative size.
    return {fitted.Left + 1, fitted.Top + 1, std::max(0, fitted.Width - 2), std::max(0, fitted.Height - 2)};
}

namespace {

int MapEdge(int x, int fromStart, int fromExtent, int toStart, int toExtent) {
    if (fromExtent <= 0)
        return toStart;
    // Maps x linearly from [fromStart, fromStart+fromExtent] to [toStart, toStart+toExtent] and
    // rounds halves away from zero; an empty source range puts every point at toStart.
    return toStart + static_cast<int>(std::lround(static_cast<double>(x - fromStart) * toExtent / fromExtent));
}

} // namespace

TCropRect MapCropRect(const TCropRect& r, const TCropRect& from, const TCropRect& to) {
    const int left = MapEdge(r.Left, from.Left, from.Width, to.Left, to.Width);
    const int top = MapEdge(r.Top, from.Top, from.Height, to.Top, to.Height);
    // The far edges are mapped rather than the width, so both edges round on their own and the
    // result stays consistent on the way back.
    const int right = MapEdge(r.Right(), from.Left, from.Width, to.Left, to.Width);
    const int bottom = MapEdge(r.Bottom(), from.Top, from.Height, to.Top, to.Height);
    return {left, top, right - left, bottom - top};
}

TCropRect TrackerInner(const TCropRect& bounds) {
    return {bounds.Left + 2, bounds.Top + 2, std::max(0, bounds.Width - 4), std::max(0, bounds.Height - 4)};
}

TCropRect TrackerBoundsFor(const TCropRect& area, const TCropMargins& m) {
    return {area.Left + m.Left, area.Top + m.Up, area.Width - m.Right - m.Left, area.Height - m.Down - m.Up};
}

namespace {

TTrackerFit MarginsOf(const TCropRect& b, const TCropRect& area) {
    TTrackerFit fit;
    fit.Bounds = b;
    fit.Margins.Up = std::max(0, b.Top - area.Top);
    // Equals the area's bottom minus the tracker's bottom, clamped to zero like the other three
    // margins.
    fit.Margins.Down = std::max(0, area.Height - b.Height - (b.Top - area.Top));
    fit.Margins.Left = std::max(0, b.Left - area.Left);
    fit.Margins.Right = std::max(0, area.Width - b.Width - (b.Left - area.Left));
    return fit;
}

} // namespace

TTrackerFit FitTracker(const TCropRect& moved, const TCropRect& area, int leftMargin, int dragStartLeft,
                       int dragStartTop, bool resized) {
    if (resized) {
        // A handle moves only its own edges: the others stay where they are.
        const int left = std::max(moved.Left, area.Left), top = std::max(moved.Top, area.Top);
        const int right = std::min(moved.Right(), area.Right()),
                  bottom = std::min(moved.Bottom(), area.Bottom());
        // Each edge is clamped to the area independently, then width and height are raised to
        // kTrackerMinimum, which may push the right or bottom edge past the area.
        return MarginsOf(
            {left, top, std::max(right - left, kTrackerMinimum), std::max(bottom - top, kTrackerMinimum)},
            area);
    }
    int L = moved.Left, T = moved.Top, W = moved.Width, H = moved.Height;
    // Past the left edge the rectangle stays where it was; past the top it snaps to the top.
    if (L < area.Left)
        L = area.Left + leftMargin;
    if (T < area.Top)
        T = area.Top;
    // Two pixels of overhang are tolerated. In a 100-wide area at Left 0, L=50 with W=52 is not
    // over (50+52-2=100), but W=53 is.
    const auto overRight = [&] { return (L + W - 2) - area.Left > area.Width; };
    const auto overBottom = [&] { return (T + H - 2) - area.Top > area.Height; };
    // When both overhang, both axes reset to the drag start and stretch to the far edges, so the
    // two checks below then find nothing over.
    if (overRight() && overBottom()) {
        T = dragStartTop;
        L = dragStartLeft;
        W = area.Width - (L - area.Left);
        H = area.Height - (T - area.Top);
    }
    if (overRight()) {
        L = dragStartLeft;
        W = area.Width - (L - area.Left);
    }
    if (overBottom()) {
        T = dragStartTop;
        H = area.Height - (T - area.Top);
    }
    return MarginsOf({L, T, W, H}, area);
}

bool MarginChangeAllowed(int value, int last, int opposite, int extent) {
    // Shrinking or keeping a margin is always allowed. For example, with extent 100, opposite 40
    // and last 45, value 52 leaves 8 and is refused, while 50 leaves 10 and passes.
    return value <= last || extent - value - opposite >= kTrackerMinimum;
}

int EvenSourcePixels(double scaled) {
    // Integer division truncates toward zero, so 13.4 becomes 13 and then 12, while a negative odd
    // value such as -3 becomes -2.
    return 2 * (static_cast<int>(RoundHalfEven(scaled)) / 2);
}

TSourceCrop SourceCropOf(const TCropMargins& view, int areaWidth, int areaHeight, int sourceWidth,
                         int sourceHeight) {
    double up = view.Up, down = view.Down, left = view.Left, right = view.Right;
    // Scaling is skipped when a size is unknown or the preview already matches the source.
    // Example: area 360, source 1080, Up 23 gives 69 and then 68.
    if (areaHeight > 0 && sourceHeight > 0 && areaHeight != sourceHeight) {
        const double k = static_cast<double>(sourceHeight) / areaHeight;
        up *= k;
        down *= k;
    }
    if (areaWidth > 0 && sourceWidth > 0 && areaWidth != sourceWidth) {
        const double k = static_cast<double>(sourceWidth) / areaWidth;
        left *= k;
        right *= k;
    }
    TSourceCrop crop;
    crop.Top = std::max(0, EvenSourcePixels(up));
    crop.Bottom = std::max(0, EvenSourcePixels(down));
    crop.Left = std::max(0, EvenSourcePixels(left));
    crop.Right = std::max(0, EvenSourcePixels(right));
    return crop;
}

TCropMargins ViewMarginsOf(const TSourceCrop& crop, int areaWidth, int areaHeight, int sourceWidth,
                           int sourceHeight) {
    const auto scale = [](int v, int area, int source) {
        // With an unknown size the source value is returned unscaled.
        if (area <= 0 || source <= 0)
            return v;
        return static_cast<int>(std::lround(static_cast<double>(v) * area / source));
    };
    TCropMargins m;
    m.Up = scale(crop.Top, areaHeight, sourceHeight);
    m.Down = scale(crop.Bottom, areaHeight, sourceHeight);
    m.Left = scale(crop.Left, areaWidth, sourceWidth);
    m.Right = scale(crop.Right, areaWidth, sourceWidth);
    return m;
}

bool CropLeavesEnough(const TSourceCrop& crop, int sourceWidth, int sourceHeight) {
    // Negative margins are refused before the size check, so they fail even for a source of
    // unknown size.
    if (crop.Top < 0 || crop.Bottom < 0 || crop.Left < 0 || crop.Right < 0)
        return false;
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return true;
    return sourceWidth - crop.Left - crop.Right >= kCropMinimum &&
           sourceHeight - crop.Top - crop.Bottom >= kCropMinimum;
}

int ZoomIndexOf(const std::string& mode) {
    if (mode == "full")
        return 0;
    if (mode == "lbox")
        return 1;
    if (mode == "orig" || mode == "cent")
        return -1;
    return 0;
}

std::string CropReadout(const TSourceCrop& crop, int sourceWidth, int sourceHeight) {
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return {};
    const std::string size = std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight);
    std::string cuts;
    const std::pair<int, const char*> sides[] = {
        {crop.Top, "top"}, {crop.Bottom, "bottom"}, {crop.Left, "left"}, {crop.Right, "right"}};
    // Only positive cuts are listed, in top, bottom, left, right order and separated by commas.
    for (const auto& [pixels, side] : sides)
        if (pixels > 0)
            cuts += (cuts.empty() ? "" : ", ") + std::to_string(pixels) + " " + side;
    if (cuts.empty())
        return "Cuts nothing: " + size;
    // Negative margins count as zero here, and the result is floored at zero so an oversized crop
    // reads as 0.
    const int w = sourceWidth - std::max(crop.Left, 0) - std::max(crop.Right, 0);
    const int h = sourceHeight - std::max(crop.Top, 0) - std::max(crop.Bottom, 0);
    return "Cuts " + cuts + ": " + size + " \u2192 " + std::to_string(std::max(w, 0)) + "x" +
           std::to_string(std::max(h, 0));
}

std::string ZoomModeAfterOk(int index, const std::string& mode) {
    if (index == 0)
        return "full";
    if (index == 1)
        return "lbox";
    // A negative index, such as the one ZoomIndexOf gives for "orig" or "cent", leaves the stored
    // mode unchanged.
    return mode;
}

void DrawCropOutline(Bitmap24& frame, const TlvFilesRecord& record) {
    const int w = frame.Width(), h = frame.Height();
    if (w <= 0 || h <= 0)
        return;
    // x2 and y2 are clamped to at least x1+1 and y1+1, so the outline always spans at least one
    // pixel even when the margins overlap.
    const int x1 = std::clamp(record.CropLeft, 0, w - 1), y1 = std::clamp(record.CropTop, 0, h - 1);
    const int x2 = std::clamp(w - record.CropRight, x1 + 1, w),
              y2 = std::clamp(h - record.CropBottom, y1 + 1, h);
    const auto plot = [&](int x, int y) {
        // The second ring (t=1) can reach one pixel outside the frame when the rectangle is one
        // pixel wide at an edge; those points are dropped.
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        uint8_t* p = frame.ScanLine(y) + x * 3;
        // Bytes are stored blue, green, red, so this writes a mid green.
        p[0] = 0;
        p[1] = 128;
        p[2] = 0;
    };
    // Two passes draw the outline two pixels thick, with the second ring just inside the first.
    for (int t = 0; t < 2; ++t) {
        for (int x = x1; x < x2; ++x) {
            plot(x, y1 + t);
            plot(x, y2 - 1 - t);
        }
        for (int y = y1; y < y2; ++y) {
            plot(x1 + t, y);
            plot(x2 - 1 - t, y);
        }
    }
}

} // namespace kavlo
