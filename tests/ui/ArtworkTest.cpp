#include "ui/Artwork.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kavlo::ui;

namespace {

const char* const kNames[] = {"kavlo", "cover",    "add",         "remove", "clear", "edit",     "start",
                              "exit",  "settings", "play",        "pause",  "stop",  "snapshot", "volume",
                              "mute",  "folder",   "open-folder", "info",   "crop",  "trim",     "effects"};

int CountVisible(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++n;
    return n;
}

// Pixels that are neither empty nor solid: the anti-aliased edges of the drawing.
int CountEdges(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(image.pixel(x, y));
            if (a > 0 && a < 255)
                ++n;
        }
    return n;
}

// A blown-up 1x picture repeats every pixel in 2x2 blocks.
bool AllTwoByTwoBlocksUniform(const QImage& image) {
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            if (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p || image.pixel(x + 1, y + 1) != p)
                return false;
        }
    return true;
}

} // namespace

TEST(Artwork, EveryDrawingLoadsAndRendersAtOneAndTwoTimes) {
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(HasArt(name));
        EXPECT_FALSE(ArtIcon(name).isNull());
        const QSize logical(32, 32);
        for (qreal ratio : {1.0, 2.0}) {
            const QPixmap pm = ArtPixmap(name, logical, ratio);
            ASSERT_FALSE(pm.isNull());
            EXPECT_EQ(pm.size(), logical * ratio);
            EXPECT_EQ(pm.devicePixelRatio(), ratio);
            EXPECT_EQ(pm.deviceIndependentSize().toSize(), logical);
            // A real drawing, not an empty or almost empty square.
            EXPECT_GT(CountVisible(pm.toImage()), pm.width() * pm.height() / 10);
        }
    }
}

TEST(Artwork, TwoTimesIsDrawnAtTwiceTheDetailNotBlownUp) {
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const QImage one = ArtPixmap(name, QSize(24, 24), 1).toImage();
        const QImage two = ArtPixmap(name, QSize(24, 24), 2).toImage();
        EXPECT_FALSE(AllTwoByTwoBlocksUniform(two));
        // Edges stay one device pixel wide, so their count grows with the outline's length (2x);
        // a smoothly enlarged 1x picture would have edges twice as wide (about 4x).
        const int edgesOne = CountEdges(one);
        if (edgesOne > 0) {
            EXPECT_LT(CountEdges(two), 3 * edgesOne);
        }
    }
}

TEST(Artwork, IconsAreDrawnAtTheRequestedPixelRatio) {
    const QIcon icon = ArtIcon(QStringLiteral("start"));
    const QPixmap two = icon.pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(two.size(), QSize(32, 32));
    EXPECT_EQ(two.devicePixelRatio(), 2.0);
    EXPECT_EQ(two.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              ArtPixmap(QStringLiteral("start"), QSize(16, 16), 2).toImage());
    // Painting onto a 2x surface takes the same path.
    QImage surface(QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
    surface.setDevicePixelRatio(2);
    surface.fill(Qt::transparent);
    {
        QPainter p(&surface);
        icon.paint(&p, QRect(0, 0, 16, 16));
    }
    EXPECT_FALSE(AllTwoByTwoBlocksUniform(surface));
    // A disabled icon looks different from the normal one.
    EXPECT_NE(icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage(),
              icon.pixmap(QSize(16, 16), 1.0, QIcon::Normal).toImage());
}

TEST(Artwork, WideDrawingsKeepTheirShape) {
    // The cover is 480 x 300; asked for a square it is centred between empty bands.
    const QImage square = ArtPixmap(QStringLiteral("cover"), QSize(480, 480), 1).toImage();
    EXPECT_EQ(qAlpha(square.pixel(240, 5)), 0);
    EXPECT_EQ(qAlpha(square.pixel(240, 474)), 0);
    EXPECT_EQ(qAlpha(square.pixel(2, 240)), 255);
    const QImage exact = ArtPixmap(QStringLiteral("cover"), QSize(480, 300), 1).toImage();
    EXPECT_EQ(qAlpha(exact.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(exact.pixel(479, 299)), 255);
}

TEST(Artwork, UnknownNamesGiveNothing) {
    for (const char* name :
         {"", "no-such-picture", "controls/arrow-down", "../icons/add", "Add", "add.svg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(HasArt(name));
        EXPECT_TRUE(ArtIcon(name).isNull());
        EXPECT_TRUE(ArtPixmap(name, QSize(16, 16), 1).isNull());
    }
    EXPECT_TRUE(ArtPixmap(QStringLiteral("add"), QSize(0, 16), 1).isNull());
    EXPECT_TRUE(ArtPixmap(QStringLiteral("add"), QSize(16, 16), 0).isNull());
}
