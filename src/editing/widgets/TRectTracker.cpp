/*
 * Implements a draggable, resizable crop frame as a child widget whose own geometry is the
 * rectangle. A left press picks a part, either a handle or the inside, and records the mouse
 * position and the bounds in parent coordinates. Each move rebuilds the bounds from that start and
 * the total offset, and MoveTo applies them and emits moved only when they change. Arrow keys go
 * through the same MoveTo after emitting pressed. Releasing the left button sets dragPart_ back to
 * -2, the idle state in which mouse moves only update the cursor.
 */
#include "editing/widgets/TRectTracker.h"

#include "editing/CropRules.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kavlo {

namespace {
constexpr int kHandle = 5;
} // namespace

TRectTracker::TRectTracker(QWidget* parent) : QWidget(parent) {
    setObjectName("RectTracker");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setMinimumSize(kTrackerMinimum, kTrackerMinimum);
    setAccessibleName(tr("Crop rectangle"));
}

QRect TRectTracker::HandleRect(int part) const {
    const int w = width(), h = height();
    // Handle origins along each axis: at the start, centred, and at the end. Example: with w=100
    // and h=60, xs is {0,47,95} and ys is {0,27,55}, so part 3 (right middle) is col 2, row 1 and
    // its square starts at (95,27).
    const int xs[3] = {0, (w - kHandle) / 2, w - kHandle};
    const int ys[3] = {0, (h - kHandle) / 2, h - kHandle};
    // Clockwise from the top-left corner.
    static const int col[8] = {0, 1, 2, 2, 2, 1, 0, 0};
    static const int row[8] = {0, 0, 0, 1, 2, 2, 2, 1};
    return QRect(xs[col[part]], ys[row[part]], kHandle, kHandle);
}

int TRectTracker::PartAt(const QPoint& pos) const {
    for (int part = 0; part < 8; ++part)
        if (HandleRect(part).adjusted(-1, -1, 1, 1).contains(pos))
            return part;
    return -1;
}

void TRectTracker::UpdateCursor(int part) {
    static const Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor,   Qt::SizeBDiagCursor,
                                              Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                              Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    // Corners get diagonal cursors and edge middles get vertical or horizontal arrows, matching
    // the direction they resize in. The inside gets the move cursor.
    setCursor(part < 0 ? Qt::SizeAllCursor : shapes[part]);
}

void TRectTracker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A QRect stroked with a one-pixel pen reaches one pixel past its width and height. Using -3
    // on the right and bottom puts the outline two pixels inside on every side.
    const QRect inner = rect().adjusted(2, 2, -3, -3);
    // White under the dots keeps the outline visible on dark and bright pictures alike.
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(inner);
    // The dots are drawn over the white outline, so white shows in their gaps.
    p.setPen(QPen(hasFocus() ? QColor(0, 96, 192) : QColor(Qt::black), 1, Qt::DotLine));
    p.drawRect(inner);
    for (int part = 0; part < 8; ++part) {
        p.fillRect(HandleRect(part), Qt::black);
        if (hasFocus())
            p.fillRect(HandleRect(part).adjusted(1, 1, -1, -1), QColor(0, 96, 192));
    }
}

void TRectTracker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    emit pressed();
    dragPart_ = PartAt(event->position().toPoint());
    // The start is kept in parent coordinates because the widget itself moves during the drag, and
    // its own coordinates would shift under the mouse.
    dragStartMouse_ = mapToParent(event->position().toPoint());
    dragStartBounds_ = geometry();
}

void TRectTracker::mouseMoveEvent(QMouseEvent* event) {
    if (dragPart_ == -2) {
        UpdateCursor(PartAt(event->position().toPoint()));
        return;
    }
    // The offset is measured from the press, not from the last move, and is applied to the bounds
    // saved at the press, so each move recomputes the whole rectangle.
    const QPoint d = mapToParent(event->position().toPoint()) - dragStartMouse_;
    QRect r = dragStartBounds_;
    if (dragPart_ < 0) {
        r.translate(d);
    } else {
        const int part = dragPart_;
        const bool left = part == 0 || part == 6 || part == 7;
        const bool right = part == 2 || part == 3 || part == 4;
        const bool top = part == 0 || part == 1 || part == 2;
        const bool bottom = part == 4 || part == 5 || part == 6;
        if (left)
            r.setLeft(std::min(r.left() + d.x(), r.right() + 1 - kTrackerMinimum));
        if (right)
            r.setRight(std::max(r.right() + d.x(), r.left() - 1 + kTrackerMinimum));
        if (top)
            r.setTop(std::min(r.top() + d.y(), r.bottom() + 1 - kTrackerMinimum));
        if (bottom)
            r.setBottom(std::max(r.bottom() + d.y(), r.top() - 1 + kTrackerMinimum));
    }
    MoveTo(r);
}

void TRectTracker::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button starts a drag, so only its release ends one.
    if (event->button() == Qt::LeftButton)
        dragPart_ = -2;
}

void TRectTracker::keyPressEvent(QKeyEvent* event) {
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // keyStep_ is set by the owner so that one press is worth at least one pixel of its own grid.
    const int step = (event->modifiers() & Qt::ControlModifier ? 10 : 1) * keyStep_;
    // pressed goes out before the move, so the owner can record where the key started from.
    emit pressed();
    QRect r = geometry();
    // With Shift the arrows change the width and height instead, which moves only the right or
    // bottom edge. Left and Up shrink it, never below kTrackerMinimum.
    if (event->modifiers() & Qt::ShiftModifier) {
        r.setWidth(std::max(kTrackerMinimum, r.width() + dx * step));
        r.setHeight(std::max(kTrackerMinimum, r.height() + dy * step));
    } else {
        r.translate(dx * step, dy * step);
    }
    MoveTo(r);
}

void TRectTracker::MoveTo(const QRect& bounds) {
    // An unchanged rectangle returns early, so moved fires only when a drag or a key really
    // changes the bounds.
    if (bounds == geometry())
        return;
    setGeometry(bounds);
    emit moved();
}

} // namespace kavlo
