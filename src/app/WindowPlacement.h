#pragma once
#include <QRect>
#include <QString>

namespace kavlo {

// Where the main window was on one screen: its normal (not maximised) frame and whether it
// was maximised.
struct TWindowPlacement {
    QRect Normal;
    bool Maximized = false;

    bool operator==(const TWindowPlacement&) const = default;
};

// The settings key a placement is kept under: one per screen, told apart by the screen's name
// and size, so a laptop opened on its own panel does not inherit the desk monitor's corner.
QString PlacementKey(const QString& screenName, const QSize& screenSize);

// "x,y,w,h,maximised" and back; an unreadable or empty text reads as no placement (invalid rect).
QString PlacementText(const TWindowPlacement& placement);
TWindowPlacement ParsePlacement(const QString& text);

// The frame the window opens with on a screen whose free area is `available`: the stored one
// when there is one, shrunk to fit and moved fully onto the area; otherwise `preferred` centred.
// Never smaller than `minimum` (a screen smaller than that gets the minimum at its top left).
QRect PlacedGeometry(const QRect& stored, const QRect& available, const QSize& preferred, const QSize& minimum);

} // namespace kavlo
