/*
 * Draws real menus in the skin's colours over a Fusion base and leaves every other widget, combo
 * box pop-ups included, to Fusion. pixelMetric and sizeFromContents lay an item out as a side bar
 * of SideBarWidth, a gap, the caption, an optional shortcut and an optional submenu arrow.
 * drawPrimitive and drawControl then paint the frame, the background and each item to that same
 * layout through the Draw helpers. Colours come only from skin_, which SetSkin replaces, and the
 * constants below are shared by sizing and painting.
 */
#include "ui/TSkinMenuStyle.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace kavlo::ui {

namespace {

constexpr int kTextGap = 8;      // side bar to caption, and caption to the right edge
constexpr int kShortcutGap = 24; // caption to shortcut
constexpr int kArrowWidth = 14;  // room for a submenu's arrow
constexpr int kIconSize = 16;
// kFrameWidth is both the panel width reported to Qt and the thickness painted for the frame, so
// the inset background and the frame meet.
constexpr int kFrameWidth = 1;

// Combo box pop-ups also ask for menu items; only real menus are drawn in the skin.
bool IsMenu(const QWidget* widget) {
    return qobject_cast<const QMenu*>(widget) != nullptr;
}

// The full-height strip at an item's left edge, where the icon or the check mark is centred.
QRect SideBarOf(const QRect& itemRect) {
    return QRect(itemRect.left(), itemRect.top(), TSkinMenuStyle::SideBarWidth, itemRect.height());
}

} // namespace

// The Fusion style created here becomes QProxyStyle's base style, which QProxyStyle takes
// ownership of.
TSkinMenuStyle::TSkinMenuStyle(const TSkin& skin)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), skin_(skin) {}

void TSkinMenuStyle::SetSkin(const TSkin& skin) {
    skin_ = skin;
}

int TSkinMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    // The option test also covers calls that come without a widget but still describe a menu item.
    if (IsMenu(widget) || (!widget && qstyleoption_cast<const QStyleOptionMenuItem*>(option))) {
        switch (metric) {
        case PM_MenuPanelWidth:
            return kFrameWidth;
        case PM_MenuHMargin:
            return 0;
        case PM_MenuVMargin:
            return 2;
        default:
            break;
        }
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize TSkinMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                       const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !item || !IsMenu(widget))
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    // Separators are as wide as the side bar plus both gaps and SeparatorHeight tall.
    if (item->menuItemType == QStyleOptionMenuItem::Separator)
        return QSize(SideBarWidth + 2 * kTextGap, SeparatorHeight);
    // For a caption 60 px wide that has a shortcut, the width is SideBarWidth + 8 + 60 + 8 + 24,
    // and a submenu adds 14 more.
    int width = SideBarWidth + kTextGap + size.width() + kTextGap;
    // The menu adds the widest shortcut itself; the gap in front of it is ours.
    if (item->text.contains(QLatin1Char('\t')))
        width += kShortcutGap;
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
        width += kArrowWidth;
    // A large desktop font must not clip the captions, so the height grows with it.
    return QSize(width, std::max(ItemHeight, size.height() + 4));
}

void TSkinMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    // The panel is inset by the frame width on every side, so it never paints over the frame drawn
    // for PE_FrameMenu.
    if (IsMenu(widget) && element == PE_PanelMenu) {
        DrawMenuBackground(painter,
                           option->rect.adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth));
        return;
    }
    if (IsMenu(widget) && element == PE_FrameMenu) {
        // Filled edges rather than a pen, so the frame covers its whole width at any scale.
        const QRect r = option->rect;
        const QColor border = SkinBorder(skin_);
        // QRect's bottom() and right() are the last pixel inside, so bottom() - kFrameWidth + 1
        // starts the strip exactly kFrameWidth rows from the edge.
        painter->fillRect(QRect(r.left(), r.top(), r.width(), kFrameWidth), border);
        painter->fillRect(QRect(r.left(), r.bottom() - kFrameWidth + 1, r.width(), kFrameWidth), border);
        painter->fillRect(QRect(r.left(), r.top(), kFrameWidth, r.height()), border);
        painter->fillRect(QRect(r.right() - kFrameWidth + 1, r.top(), kFrameWidth, r.height()), border);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TSkinMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    if (IsMenu(widget)) {
        if (element == CE_MenuEmptyArea) {
            // Only the sides are inset, keeping the frame clear on the left and right of the area
            // below the items.
            DrawMenuBackground(painter, option->rect.adjusted(kFrameWidth, 0, -kFrameWidth, 0));
            return;
        }
        if (element == CE_MenuItem) {
            // An option that is not a menu-item option falls through to Fusion instead of being
            // dropped.
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                if (item->menuItemType == QStyleOptionMenuItem::Separator)
                    DrawSeparator(*item, painter);
                else
                    DrawMenuItem(*item, painter);
                return;
            }
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// Every item, separator and empty area repaints the side bar over the base, so the strip runs
// unbroken down the whole menu.
void TSkinMenuStyle::DrawMenuBackground(QPainter* painter, const QRect& rect) const {
    painter->fillRect(rect, skin_.base);
    painter->fillRect(QRect(rect.left(), rect.top(), SideBarWidth, rect.height()), skin_.menuSideBar);
}

void TSkinMenuStyle::DrawSeparator(const QStyleOptionMenuItem& item, QPainter* painter) const {
    DrawMenuBackground(painter, item.rect);
    // The half-pixel offset centres the 1 px pen on a pixel row. The line starts 4 px past the
    // side bar, stops 3 px short of the right edge, and is coloured 70% of the way from base to
    // the border.
    const int y = item.rect.top() + item.rect.height() / 2;
    painter->save();
    painter->setPen(QPen(MixColor(skin_.base, SkinBorder(skin_), 0.7), 1));
    painter->drawLine(QPointF(item.rect.left() + SideBarWidth + 4, y + 0.5),
                      QPointF(item.rect.right() - 3, y + 0.5));
    painter->restore();
}

void TSkinMenuStyle::DrawMenuItem(const QStyleOptionMenuItem& item, QPainter* painter) const {
    const bool enabled = item.state & State_Enabled;
    // A disabled item is never drawn as selected, even when its state says so.
    const bool selected = enabled && (item.state & State_Selected);
    const QRect bar = SideBarOf(item.rect);
    DrawMenuBackground(painter, item.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter->setPen(QPen(skin_.highlight, 1));
        painter->setBrush(SkinMenuHover(skin_));
        // The rectangle is inset by half pixels so the antialiased 1 px outline falls on pixel
        // centres.
        painter->drawRoundedRect(QRectF(item.rect).adjusted(1.5, 0.5, -1.5, -0.5), 2.5, 2.5);
    }
    // Only a checkable item counts as checked. An icon, if present, is centred at 16 by 16 in the
    // side bar and takes the place of the mark.
    const bool checked = item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked;
    if (!item.icon.isNull()) {
        const QRect iconRect =
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(kIconSize, kIconSize), bar);
        if (checked) {
            // A checked item with an icon shows the icon framed, as the icon holds the mark's place.
            painter->setPen(QPen(skin_.highlight, 1));
            painter->setBrush(SkinMenuHover(skin_));
            painter->drawRoundedRect(QRectF(iconRect).adjusted(-2.5, -2.5, 2.5, 2.5), 2, 2);
        }
        item.icon.paint(painter, iconRect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled,
                        checked ? QIcon::On : QIcon::Off);
    } else if (checked) {
        DrawCheckMark(item, bar, painter);
    }
    // The painter is restored before the texts, which set and restore their own font and pen.
    painter->restore();
    DrawItemTexts(item, painter);
    if (item.menuItemType == QStyleOptionMenuItem::SubMenu)
        DrawSubMenuArrow(item, painter);
}

void TSkinMenuStyle::DrawCheckMark(const QStyleOptionMenuItem& item, const QRect& bar,
                                   QPainter* painter) const {
    const QColor colour = (item.state & State_Enabled) ? skin_.text : skin_.disabledText;
    const QPointF c = QRectF(bar).center();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Exclusive items show a filled dot of radius 3.5, and all others a two-segment tick drawn
    // with a 2 px round pen.
    if (item.checkType == QStyleOptionMenuItem::Exclusive) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawEllipse(c, 3.5, 3.5);
    } else {
        QPainterPath tick;
        tick.moveTo(c.x() - 4.5, c.y() + 0.5);
        tick.lineTo(c.x() - 1.5, c.y() + 3.5);
        tick.lineTo(c.x() + 4.5, c.y() - 3.5);
        painter->setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
    }
    painter->restore();
}

void TSkinMenuStyle::DrawItemTexts(const QStyleOptionMenuItem& item, QPainter* painter) const {
    const bool enabled = item.state & State_Enabled;
    // The text area starts after the side bar and a gap and ends a gap before the right edge, less
    // the arrow's room for a submenu, matching the widths in sizeFromContents.
    QRect textRect = item.rect.adjusted(SideBarWidth + kTextGap, 0, -kTextGap, 0);
    if (item.menuItemType == QStyleOptionMenuItem::SubMenu)
        textRect.setRight(textRect.right() - kArrowWidth);
    // The first tab splits the caption from the shortcut; with no tab, the whole text is the
    // caption and no shortcut is drawn.
    const qsizetype tab = item.text.indexOf(QLatin1Char('\t'));
    const QString caption = tab < 0 ? item.text : item.text.left(tab);
    const QString shortcut = tab < 0 ? QString() : item.text.mid(tab + 1);
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    painter->save();
    painter->setFont(item.font);
    painter->setPen(enabled ? skin_.text : skin_.disabledText);
    painter->drawText(textRect, flags | Qt::AlignLeft, caption);
    if (!shortcut.isEmpty())
        painter->drawText(textRect, flags | Qt::AlignRight, shortcut);
    painter->restore();
}

void TSkinMenuStyle::DrawSubMenuArrow(const QStyleOptionMenuItem& item, QPainter* painter) const {
    const QColor colour = (item.state & State_Enabled) ? skin_.text : skin_.disabledText;
    // The centre lies 8 + 7 - 3 = 12 px left of the item's right edge, inside the room kArrowWidth
    // reserves. The chevron spans 4 px across and 8 px down.
    const QPointF c(item.rect.right() - kTextGap - kArrowWidth / 2.0 + 3, QRectF(item.rect).center().y());
    QPainterPath arrow;
    arrow.moveTo(c.x() - 2, c.y() - 4);
    arrow.lineTo(c.x() + 2, c.y());
    arrow.lineTo(c.x() - 2, c.y() + 4);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(arrow);
    painter->restore();
}

} // namespace kavlo::ui
