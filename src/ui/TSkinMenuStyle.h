#pragma once
#include "ui/Skins.h"

#include <QProxyStyle>

class QStyleOptionMenuItem;

namespace kavlo::ui {

// The application style while a skin is shown: Fusion, with menus drawn in the skin. Every menu
// gets a side bar along its left edge that carries the items' icons and check marks; items have
// a fixed height so menus line up the same in every skin. Sizes are in device-independent
// pixels, so a scaled screen gets the same menus drawn at its resolution.
class TSkinMenuStyle : public QProxyStyle {
public:
    static constexpr int ItemHeight = 21;
    static constexpr int SeparatorHeight = 5;
    static constexpr int SideBarWidth = 26;

    explicit TSkinMenuStyle(const TSkin& skin);
    void SetSkin(const TSkin& skin);
    const TSkin& Skin() const { return skin_; }

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

private:
    void DrawMenuBackground(QPainter* painter, const QRect& rect) const;
    void DrawMenuItem(const QStyleOptionMenuItem& item, QPainter* painter) const;
    void DrawSeparator(const QStyleOptionMenuItem& item, QPainter* painter) const;
    void DrawCheckMark(const QStyleOptionMenuItem& item, const QRect& bar, QPainter* painter) const;
    void DrawItemTexts(const QStyleOptionMenuItem& item, QPainter* painter) const;
    void DrawSubMenuArrow(const QStyleOptionMenuItem& item, QPainter* painter) const;

    TSkin skin_;
};

} // namespace kavlo::ui
