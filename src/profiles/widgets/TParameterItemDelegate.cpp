/*
 * Paints each row of a parameter box's drop-down list itself, without the style's item drawing,
 * and sets a minimum row height so every row fits its text.
 */
#include "profiles/widgets/TParameterItemDelegate.h"

#include <QPainter>

namespace kavlo {

void TParameterItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    painter->save();
    const QRect r = option.rect;
    // A hovered row is drawn the same as the selected one, so the highlight follows the pointer.
    const bool current = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
    painter->fillRect(r, Qt::white);
    if (current) {
        // The highlight sits 2 px inside the row. The frame is shrunk by one more pixel because a
        // one-pixel pen's rectangle covers one pixel past the right and bottom edges.
        const QRect inner = r.adjusted(2, 2, -2, -2);
        painter->fillRect(inner, ColorFromBgr(kItemSelectedFillBgr));
        painter->setPen(ColorFromBgr(kItemSelectedFrameBgr));
        painter->drawRect(inner.adjusted(0, 0, -1, -1));
    }
    // A 3 px margin on each side; the elision below uses this same width.
    const QRect textRect = r.adjusted(3, 0, -3, 0);
    const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                       textRect.width());
    painter->setPen((option.state & QStyle::State_Enabled)
                        ? QColor(Qt::black)
                        : option.palette.color(QPalette::Disabled, QPalette::Text));
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter->restore();
}

QSize TParameterItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // The height is the largest of the style's hint, kRowHeight and the font height plus 4; a 16
    // px font gives 20, which beats 18.
    s.setHeight(std::max(s.height(), std::max(kRowHeight, option.fontMetrics.height() + 4)));
    return s;
}

} // namespace kavlo
