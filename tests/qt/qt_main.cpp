// The Qt tests' entry: one QApplication for the whole run, on Qt's offscreen
// platform, which needs no display and delivers what a desktop would.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "filechat";
    static char* qt_argv[] = {name, nullptr};
    int qt_argc = 1;
    QApplication application(qt_argc, qt_argv);
    return RUN_ALL_TESTS();
}
