#pragma once
#include <QWidget>

#include <algorithm>

namespace kavlo {

// A rectangle the user moves by dragging inside it and resizes by its eight handles (corners
// and edge middles), drawn as a dotted outline two pixels inside its bounds with 5 x 5 black
// handles. With the focus, the arrow keys move it a pixel (Ctrl: ten pixels) and Shift+arrows
// move its right or bottom edge. It never gets smaller than 10 x 10. After it has moved or
// resized itself it says so (moved), so its owner can put it back inside its area.
class TRectTracker : public QWidget {
    Q_OBJECT
public:
    explicit TRectTracker(QWidget* parent = nullptr);

    // The rectangle inside the outline: the bounds inset by two pixels on every side.
    QRect InnerRect() const { return geometry().adjusted(2, 2, -2, -2); }
    // How many pixels an arrow key moves it (ten times as many with Ctrl).
    void SetKeyStep(int pixels) { keyStep_ = std::max(1, pixels); }

signals:
    // A mouse button went down on it, or a key is about to move it: where it is now.
    void pressed();
    // It moved or resized itself (bounds in its parent's coordinates).
    void moved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Which part a point is on: -1 the inside (move), 0..7 a handle clockwise from top-left.
    int PartAt(const QPoint& pos) const;
    QRect HandleRect(int part) const;
    void UpdateCursor(int part);
    void MoveTo(const QRect& bounds);

    int keyStep_ = 1;
    int dragPart_ = -2; // -2: no drag
    QPoint dragStartMouse_;
    QRect dragStartBounds_;
};

} // namespace kavlo
