#pragma once
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace kavlo::ui {

// The program's own drawings, compiled into the program. A name is the drawing's file name
// without ".svg": "kavlo" (the program icon), "cover" (the splash picture), the tool buttons
// "add", "remove", "clear", "edit", "start", "exit", "settings" and the pictures of the other
// windows ("play", "pause", "folder", ...).

// The resource path of a drawing (whether or not it exists).
QString ArtPath(const QString& name);
bool HasArt(const QString& name);
// An icon drawn from the SVG at whatever size and pixel ratio it is shown, so it stays sharp on
// scaled screens. Null for an unknown name.
QIcon ArtIcon(const QString& name);
// The drawing rendered at logical size times devicePixelRatio, aspect kept and centred, with the
// ratio set on the pixmap. Null for an unknown name or an empty size.
QPixmap ArtPixmap(const QString& name, QSize logical, qreal devicePixelRatio);

} // namespace kavlo::ui
