/*
 * Draws a translucent band between the trim marks and a tick at each mark, then lets QSlider paint
 * itself over them. XOf turns a slider value into the x of the handle's centre as the current
 * style lays it out, so the band and the ticks line up with the handle.
 */
#include "editing/widgets/TTrimSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace kavlo {

TTrimSlider::TTrimSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::NoTicks);
    // Room under the groove for the mark ticks.
    setMinimumHeight(28);
}

void TTrimSlider::SetSelection(int start, int end) {
    selStart_ = start;
    selEnd_ = end;
    update();
}

int TTrimSlider::XOf(int value) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The handle's centre travels the groove minus one handle width. Example: groove left 5 and
    // width 210, handle 10, range 0..100, value 50: span 200 gives position 100, and x = 5 + 5 +
    // 100 = 110.
    const int span = groove.width() - handle.width();
    return groove.left() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, std::max(0, span));
}

void TTrimSlider::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        const QColor band = palette().color(isEnabled() ? QPalette::Highlight : QPalette::Mid);
        const int x1 = XOf(selStart_), x2 = XOf(selEnd_);
        const int mid = height() / 2;
        // The band is drawn only when the end lies right of the start.
        if (x2 > x1)
            p.fillRect(QRect(x1, mid - 5, x2 - x1, 10), QColor(band.red(), band.green(), band.blue(), 110));
        p.setPen(QPen(palette().color(QPalette::WindowText), 2));
        p.drawLine(x1, mid - 9, x1, mid + 9);
        if (x2 > x1)
            p.drawLine(x2, mid - 9, x2, mid + 9);
    }
    QSlider::paintEvent(event);
}

} // namespace kavlo
