// Entry of every window test: one QApplication for the whole run. The tests run on the offscreen
// platform; the test command runs them once more on a real X server by setting
// KAVLO_GUI_PLATFORM=xcb, which wins over the offscreen default ctest hands every test.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// A test executable whose windows need the program's own application class (its error handler)
// defines this function; the rest get a plain QApplication.
__attribute__((weak)) QApplication* CreateTestApplication(int& argc, char** argv) {
    return new QApplication(argc, argv);
}

int main(int argc, char** argv) {
    if (const char* platform = std::getenv("KAVLO_GUI_PLATFORM"); platform && *platform)
        qputenv("QT_QPA_PLATFORM", platform);
    std::unique_ptr<QApplication> app(CreateTestApplication(argc, argv));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
