// Entry of every window test: one QApplication for the whole run. The tests run on the offscreen
// platform; the test command runs them once more on a real X server by setting
// KAVLO_GUI_PLATFORM=xcb, which wins over the offscreen default ctest hands every test.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (const char* platform = std::getenv("KAVLO_GUI_PLATFORM"); platform && *platform)
        qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
