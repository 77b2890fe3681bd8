#pragma once
#include <QColor>
#include <QStyledItemDelegate>

namespace kavlo {

// A colour given as a Windows BGR value (0x00BBGGRR), as the program's colour settings are.
inline QColor ColorFromBgr(unsigned bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

// Item colours shared by the parameter boxes and the profile lists.
inline constexpr unsigned kItemSelectedFillBgr = 15518905;
inline constexpr unsigned kItemSelectedFrameBgr = 14327930;
inline constexpr unsigned kListBackgroundBgr = 16316406;
inline constexpr unsigned kProfileTextBgr = 0x800000;

// Draws the items of a parameter box's drop-down list: the current item filled with the
// selection colour inside a frame, the others on white, text black, one line, cut with an
// ellipsis when too long.
class TParameterItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kRowHeight = 18;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace kavlo
