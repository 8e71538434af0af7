/*
 * Routes Qt's messages through a handler of its own for as long as the QApplication constructor
 * runs, then puts back the handler that was there before.
 */
#include "ui/qt/start_up.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace ui::qt {

namespace {

QtMessageHandler handler_before_start = nullptr;

void start_up_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::fflush(stderr);
        // _Exit() runs no destructors or atexit handlers and may leave stdio buffers unwritten,
        // hence the flush before it.
        std::_Exit(1);
    }
    if (handler_before_start != nullptr)
        handler_before_start(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

std::unique_ptr<QApplication> make_application(int& argc, char** argv) {
    handler_before_start = qInstallMessageHandler(start_up_messages);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(handler_before_start);
    return application;
}

}  // namespace ui::qt
