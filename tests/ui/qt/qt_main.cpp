// The Qt tests' entry: one QApplication for the whole run, on Qt's offscreen
// platform, which needs no display and delivers what a desktop would.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

QtMessageHandler qt_default = nullptr;

// The offscreen platform says of each raise() that it has none; that is no news.
void quieter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (qt_default != nullptr) qt_default(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qt_default = qInstallMessageHandler(quieter);
    static char name[] = "filechat";
    static char* qt_argv[] = {name, nullptr};
    int qt_argc = 1;
    QApplication application(qt_argc, qt_argv);
    return RUN_ALL_TESTS();
}
