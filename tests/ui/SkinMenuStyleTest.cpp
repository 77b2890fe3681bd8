/*
 * Checks how the skin's menu style draws menus: fixed item and separator heights, a side bar in
 * the skin's side-bar colour that holds check marks, dots and icons, captions that start right
 * after the bar, disabled text in the disabled colour, right-aligned shortcuts, and sharp drawing
 * at double scale. Each test applies a skin by index, builds a SampleMenu, and renders it with
 * Render into an image pre-filled with magenta. It then counts pixels that differ from an expected
 * colour inside rectangles taken from actionGeometry. Geometry comes in logical pixels, and Scaled
 * converts it to device pixels for 2x renders.
 */
#include "ui/Artwork.h"
#include "ui/Skins.h"
#include "ui/TSkinMenuStyle.h"

#include <QActionGroup>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <gtest/gtest.h>

using namespace kavlo::ui;

namespace {

// Mirrors TSkinMenuStyle::SideBarWidth, and the first test checks that the two agree. Every bar
// rectangle below relies on this: 26 logical pixels, or 52 device pixels at 2x.
constexpr int kSideBar = 26;

// A menu like the program's: plain, checked, separator, disabled, exclusive pair.
struct SampleMenu {
    // Owns every action below and the action group, so all of them are freed with the menu.
    QMenu menu;
    QAction* plain;
    QAction* checked;
    QAction* separator;
    QAction* disabled;
    QAction* radio;
    QAction* withShortcut;
    SampleMenu() {
        plain = menu.addAction(QStringLiteral("&Add"));
        checked = menu.addAction(QStringLiteral("&Check All"));
        checked->setCheckable(true);
        checked->setChecked(true);
        separator = menu.addSeparator();
        disabled = menu.addAction(QStringLiteral("&Crop"));
        disabled->setEnabled(false);
        // Parenting the group to the menu ties its lifetime to the menu, and putting radio in it
        // makes it an exclusive choice, which is drawn with a dot instead of a tick.
        auto* group = new QActionGroup(&menu);
        radio = menu.addAction(QStringLiteral("Gray"));
        radio->setCheckable(true);
        group->addAction(radio);
        radio->setChecked(true);
        withShortcut = menu.addAction(QStringLiteral("&Remove"));
        // Gives this item text to draw at its right end, which ShortcutsAreRightAligned looks for.
        withShortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
        // Render sizes its image from menu.size(), so the menu must first take its laid-out size
        // or parts of the items would fall outside the image.
        menu.resize(menu.sizeHint());
    }
};

// Compares only red, green and blue, each within the tolerance, and ignores alpha; with the
// default 24, channels 128 and 152 match but 128 and 153 do not.
bool Near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of rect (in image pixels) that are not the given colour.
int CountOther(const QImage& image, const QRect& rect, const QColor& colour) {
    // QRect's right() and bottom() are inclusive, so this visits exactly width × height pixels.
    // The comparison is exact, so anti-aliased pixels count as other, and the result is 0 only if
    // every pixel matches.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) != colour)
                ++n;
    return n;
}

// The image is sized in device pixels, so a 100 × 200 menu at ratio 2 gives 200 × 400. The magenta
// fill makes any pixel the menu leaves unpainted differ from every skin colour.
QImage Render(QMenu& menu, qreal ratio) {
    QImage image(menu.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::magenta);
    menu.render(&image);
    // Set back to 1 so the returned image is plain device pixels; callers bring logical geometry
    // to its scale with Scaled.
    image.setDevicePixelRatio(1);
    return image;
}

// Scales origin and size rather than corners, so (0, 21, 100, 21) with k = 2 becomes (0, 42, 200,
// 42) and covers exactly the doubled pixels.
QRect Scaled(const QRect& r, int k) {
    return QRect(r.left() * k, r.top() * k, r.width() * k, r.height() * k);
}

} // namespace

TEST(SkinMenuStyle, ItemsAndSeparatorsHaveTheirFixedHeights) {
    ApplySkin(0);
    SampleMenu m;
    for (QAction* a : {m.plain, m.checked, m.disabled, m.radio, m.withShortcut})
        EXPECT_EQ(m.menu.actionGeometry(a).height(), TSkinMenuStyle::ItemHeight) << a->text().toStdString();
    EXPECT_EQ(m.menu.actionGeometry(m.separator).height(), TSkinMenuStyle::SeparatorHeight);
    // Pins the constants to literal values as well, so changing a constant alone cannot pass
    // unnoticed.
    EXPECT_EQ(TSkinMenuStyle::ItemHeight, 21);
    EXPECT_EQ(TSkinMenuStyle::SeparatorHeight, 5);
    EXPECT_EQ(TSkinMenuStyle::SideBarWidth, kSideBar);
    // Items are stacked without gaps.
    EXPECT_EQ(m.menu.actionGeometry(m.checked).top(), m.menu.actionGeometry(m.plain).bottom() + 1);
}

TEST(SkinMenuStyle, SideBarCarriesMarksAndTheCaptionsStartAfterIt) {
    // Two skins with different colours, so an expected colour cannot match by chance.
    for (int index : {0, 4}) {
        ApplySkin(index);
        const TSkin& skin = SkinAt(index);
        SampleMenu m;
        const QImage image = Render(m.menu, 1);
        const QRect plain = m.menu.actionGeometry(m.plain);
        const QRect bar(plain.left(), plain.top(), kSideBar, plain.height());
        // An unmarked item: an even side bar, the caption entirely to the right of it.
        EXPECT_EQ(CountOther(image, bar, skin.menuSideBar), 0) << index;
        // The first pixel after the bar on the centre line must already be base, which shows a
        // hard edge with no bleed.
        EXPECT_EQ(image.pixelColor(plain.left() + kSideBar, plain.center().y()), skin.base) << index;
        // Some non-base ink to the right of the bar shows that the caption was drawn there.
        EXPECT_GT(CountOther(image, plain.adjusted(kSideBar, 0, 0, 0), skin.base), 0) << index;
        // The side bar runs down the whole menu, separators included.
        const QRect sep = m.menu.actionGeometry(m.separator);
        EXPECT_EQ(CountOther(image, QRect(sep.left(), sep.top(), kSideBar, sep.height()), skin.menuSideBar),
                  0);
        // Checked items show a mark in the side bar: a tick, and a dot for a choice among several.
        for (QAction* a : {m.checked, m.radio}) {
            const QRect r = m.menu.actionGeometry(a);
            // More than 6 pixels must differ, so a few stray pixels do not pass for a tick or dot.
            EXPECT_GT(CountOther(image, QRect(r.left(), r.top(), kSideBar, r.height()), skin.menuSideBar), 6)
                << index << " " << a->text().toStdString();
        }
    }
}

TEST(SkinMenuStyle, DisabledItemsAreDrawnInTheDisabledColour) {
    ApplySkin(2);
    const TSkin& skin = SkinAt(2);
    SampleMenu m;
    const QImage image = Render(m.menu, 1);
    // Starts from white and keeps the lowest-lightness pixel right of the bar, which stands in for
    // the text colour; Near's tolerance absorbs anti-aliasing.
    auto darkest = [&](QAction* a) {
        const QRect r = m.menu.actionGeometry(a).adjusted(kSideBar, 0, 0, 0);
        QColor best = Qt::white;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixelColor(x, y).lightness() < best.lightness())
                    best = image.pixelColor(x, y);
        return best;
    };
    EXPECT_TRUE(Near(darkest(m.disabled), skin.disabledText)) << darkest(m.disabled).name().toStdString();
    EXPECT_TRUE(Near(darkest(m.plain), skin.text)) << darkest(m.plain).name().toStdString();
}

TEST(SkinMenuStyle, ShortcutsAreRightAligned) {
    ApplySkin(0);
    SampleMenu m;
    const QImage image = Render(m.menu, 1);
    const QRect r = m.menu.actionGeometry(m.withShortcut);
    // Ink within the last quarter of the item: the shortcut sits at the right edge.
    const QRect rightEnd(r.right() - r.width() / 4, r.top(), r.width() / 4, r.height());
    EXPECT_GT(CountOther(image, rightEnd, SkinAt(0).base), 0);
    const QRect plain = m.menu.actionGeometry(m.plain);
    // The plain item has no ink in the same band, so the ink found above can only come from the
    // shortcut.
    EXPECT_EQ(
        CountOther(image,
                   QRect(plain.right() - plain.width() / 4, plain.top(), plain.width() / 4, plain.height()),
                   SkinAt(0).base),
        0);
}

TEST(SkinMenuStyle, DoubleScaleDoublesTheMenuCrisply) {
    ApplySkin(5);
    const TSkin& skin = SkinAt(5);
    SampleMenu m;
    const QImage image = Render(m.menu, 2);
    const QRect plain = Scaled(m.menu.actionGeometry(m.plain), 2);
    // 2 × ItemHeight (21) = 42 device pixels.
    EXPECT_EQ(plain.height(), 42);
    // Exactly 52 device pixels of side bar, with a hard edge.
    const QRect bar(plain.left(), plain.top(), 2 * kSideBar, plain.height());
    EXPECT_EQ(CountOther(image, bar, skin.menuSideBar), 0);
    // Row top + 1 is just inside the item, and the pixel right after the doubled bar must already
    // be base.
    EXPECT_EQ(image.pixelColor(plain.left() + 2 * kSideBar, plain.top() + 1), skin.base);
    // The one-pixel frame becomes two device pixels, both painted.
    const int y = plain.center().y();
    // Columns 0 and 1 are the doubled left frame; width − 2 is the inner of the two right frame
    // columns.
    EXPECT_EQ(image.pixelColor(0, y), SkinBorder(skin));
    EXPECT_EQ(image.pixelColor(1, y), SkinBorder(skin));
    EXPECT_EQ(image.pixelColor(image.width() - 2, y), SkinBorder(skin));
}

TEST(SkinMenuStyle, IconsSitInTheSideBar) {
    ApplySkin(0);
    QMenu menu;
    QAction* a = menu.addAction(ArtIcon(QStringLiteral("add")), QStringLiteral("&Add"));
    menu.resize(menu.sizeHint());
    const QImage image = Render(menu, 1);
    const QRect r = menu.actionGeometry(a);
    // More than 40 differing pixels means a whole icon was drawn inside the bar, and the next line
    // shows the caption still starts after it.
    EXPECT_GT(CountOther(image, QRect(r.left(), r.top(), kSideBar, r.height()), SkinAt(0).menuSideBar), 40);
    EXPECT_EQ(image.pixelColor(r.left() + kSideBar, r.center().y()), SkinAt(0).base);
}
