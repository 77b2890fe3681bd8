#pragma once
#include "core/Bitmap24.h"
#include "core/Rounding.h"
#include "core/TlvFilesRecord.h"

#include <string>

namespace kavlo {

// Geometry of the crop dialog, kept apart from the window so it can be checked on its own.
// Rectangles are left/top/width/height in whole pixels of one grid.
struct TCropRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    bool operator==(const TCropRect&) const = default;
};

// Margins cut from each side.
struct TCropMargins {
    int Up = 0;
    int Down = 0;
    int Left = 0;
    int Right = 0;
    bool operator==(const TCropMargins&) const = default;
};

// A picture of sourceWidth x sourceHeight fitted whole into target, centred, bars on the two
// sides it does not fill. An empty source or target gives the target.
TCropRect FitRect(int sourceWidth, int sourceHeight, const TCropRect& target);
// Where the picture itself shows when drawn with FitRect into clip: the fitted rectangle inset by
// one pixel on every side. Empty for an empty source.
TCropRect FittedPictureArea(int sourceWidth, int sourceHeight, const TCropRect& clip);

// A rectangle of one picture area drawn in another of the same picture at another size (a
// larger preview): each edge keeps its place in the picture, to the nearest pixel. Going to a
// larger area and back gives the rectangle it started from.
TCropRect MapCropRect(const TCropRect& r, const TCropRect& from, const TCropRect& to);

// The tracker's inner rectangle: its bounds inset by two pixels on every side.
TCropRect TrackerInner(const TCropRect& bounds);
// Tracker bounds for margins inside the crop area.
TCropRect TrackerBoundsFor(const TCropRect& area, const TCropMargins& margins);
// The tracker never gets smaller than this, either way.
constexpr int kTrackerMinimum = 10;

// After the user moved or resized the tracker to `moved`: the bounds it is put back to, so it
// stays inside the area, and the margins it then stands for (never negative). Moved: past the
// left edge it goes back to where the Left margin had it, past the top it snaps to the area's
// top, an overhang on the right or bottom goes back to where the drag started. Resized: each
// edge dragged out of the area stops at the area's edge and the others stay.
struct TTrackerFit {
    TCropRect Bounds;
    TCropMargins Margins;
};
TTrackerFit FitTracker(const TCropRect& moved, const TCropRect& area, int leftMargin, int dragStartLeft,
                       int dragStartTop, bool resized = false);

// Whether a margin may change from `last` to `value` while the opposite side keeps `opposite`,
// on an axis of `extent` pixels: a change that leaves the tracker at or below its minimum is
// refused unless it shrinks the margin.
bool MarginChangeAllowed(int value, int last, int opposite, int extent);

// Preview margins as source pixels: scaled by source / area on each axis, then rounded
// (halves to even) and made even downwards. 13.4 -> 12, 14.5 -> 14, 15.5 -> 16.
int EvenSourcePixels(double scaled);
struct TSourceCrop {
    int Top = 0;
    int Left = 0;
    int Bottom = 0;
    int Right = 0;
    bool operator==(const TSourceCrop&) const = default;
};
TSourceCrop SourceCropOf(const TCropMargins& view, int areaWidth, int areaHeight, int sourceWidth,
                         int sourceHeight);
// Source pixels back to preview margins (the nearest preview pixel), for a proposed crop.
TCropMargins ViewMarginsOf(const TSourceCrop& crop, int areaWidth, int areaHeight, int sourceWidth,
                           int sourceHeight);

// The smallest picture a crop may leave.
constexpr int kCropMinimum = 16;
// Whether the crop leaves at least kCropMinimum x kCropMinimum pixels of the source (negative
// margins never do). A source of unknown size has nothing to check against.
bool CropLeavesEnough(const TSourceCrop& crop, int sourceWidth, int sourceHeight);

// What a crop does to the picture, in source pixels, as the dialog says beside the margins:
// "Cuts 70 top, 70 bottom: 960x540 → 960x400"; "Cuts nothing: 960x540" without a crop. Empty
// for a source of unknown size.
std::string CropReadout(const TSourceCrop& crop, int sourceWidth, int sourceHeight);

// The zoom selector of the crop dialog: "full" 0, "lbox" 1; "orig" and "cent" name items the
// list does not have (-1, no selection), every other mode selects 0.
int ZoomIndexOf(const std::string& mode);
// The mode Ok stores for a selector index: 0 "full", 1 "lbox", anything else keeps the mode.
std::string ZoomModeAfterOk(int index, const std::string& mode);

// The stored crop rectangle outlined in green (two pixels wide) on a frame, as every preview
// shows it: from (CropLeft, CropTop) to (width - CropRight, height - CropBottom).
void DrawCropOutline(Bitmap24& frame, const TlvFilesRecord& record);

} // namespace kavlo
