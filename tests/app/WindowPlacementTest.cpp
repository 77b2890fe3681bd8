// Where the main window opens: the stored frame of this screen, kept fully on it.
#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

namespace kavlo {
namespace {

TEST(WindowPlacement, StoredFrameIsKeptOnTheScreenElseTheDesignSizeCentred) {
    const QRect screen(0, 0, 1920, 1050); // a desktop less its panel
    const QSize preferred(786, 522), minimum(700, 480);
    const struct {
        const char* what;
        QRect stored;
        QRect placed;
    } cases[] = {
        {"nothing stored: centred", QRect(), QRect(567, 264, 786, 522)},
        {"stored and on the screen: as stored", QRect(100, 80, 1200, 800), QRect(100, 80, 1200, 800)},
        {"partly off to the right and below: moved back", QRect(1500, 900, 800, 500), QRect(1120, 550, 800, 500)},
        {"off to the left and above: moved back", QRect(-300, -50, 800, 500), QRect(0, 0, 800, 500)},
        {"larger than the screen (a bigger monitor's): shrunk", QRect(0, 0, 3840, 2160), QRect(0, 0, 1920, 1050)},
        {"smaller than the minimum: grown", QRect(10, 10, 100, 100), QRect(10, 10, 700, 480)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlacedGeometry(c.stored, screen, preferred, minimum), c.placed) << c.what;
    // A second screen to the right of the first: its own coordinates count.
    EXPECT_EQ(PlacedGeometry(QRect(1900, 0, 800, 600), QRect(1920, 0, 1280, 1024), preferred, minimum),
              QRect(1920, 0, 800, 600));
}

TEST(WindowPlacement, TextRoundTripsAndDamagedTextReadsAsNothingStored) {
    const TWindowPlacement p{QRect(-20, 30, 1366, 768), true};
    EXPECT_EQ(ParsePlacement(PlacementText(p)), p);
    for (const char* bad : {"", "1,2,3", "a,b,c,d,0", "0,0,0,500,0", "0,0,500,500,2", "0,0,500,500,0,9"})
        EXPECT_FALSE(ParsePlacement(bad).Normal.isValid()) << bad;
    // One key per screen, in a form the settings file can hold.
    EXPECT_EQ(PlacementKey("HDMI-1", QSize(1920, 1080)), "Window_HDMI-1_1920x1080");
    EXPECT_EQ(PlacementKey("a=b [c]", QSize(800, 600)), "Window_a_b__c__800x600");
    EXPECT_NE(PlacementKey("eDP-1", QSize(1920, 1080)), PlacementKey("eDP-1", QSize(2560, 1440)));
}

} // namespace
} // namespace kavlo
