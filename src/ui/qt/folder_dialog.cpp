/*
 * Asks the person for one folder within a single call: a Qt application object local to the call
 * serves both dialogs, and the portal's outcome decides whether to return, exit or go on to the
 * second.
 */
#include "ui/folder_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include <cstdio>

#include "ui/qt/desktop_portal.h"
#include "ui/qt/start_up.h"

namespace ui {

// The desktop's own dialog through its portal where one runs; Qt's own
// where none does, or where it cannot be asked.
std::optional<std::string> choose_folder(const std::string& program_name, const std::string& title) {
    // Qt keeps references to argc and argv, so the three are declared before the application and
    // outlive it; the copy gives argv writable characters.
    std::string name = program_name;
    char* argv[2] = {name.data(), nullptr};
    int argc = 1;
    auto application = qt::make_application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(FILECHAT_APP_ID));
    QString home = QDir::homePath();
    qt::PortalAnswer answer = qt::choose_folder_through_portal(QString::fromUtf8(title), QFile::encodeName(home).toStdString());
    switch (answer.outcome) {
    case qt::PortalAnswer::Outcome::chosen:
        return answer.folder;
    case qt::PortalAnswer::Outcome::cancelled:
        return std::nullopt;
    case qt::PortalAnswer::Outcome::not_local:
        std::fprintf(stderr, "%s: the folder dialog gave no folder of this machine%s%s\n", program_name.c_str(),
                     answer.uri.empty() ? "" : ": ", answer.uri.c_str());
        // std::exit does not destroy locals, so the application is destroyed by hand first.
        application.reset();
        std::exit(1);
    case qt::PortalAnswer::Outcome::not_offered:
        break;
    }
    QString folder = QFileDialog::getExistingDirectory(nullptr, QString::fromUtf8(title), home);
    // Qt gives an empty string when the dialog is cancelled.
    if (folder.isEmpty()) return std::nullopt;
    return QFile::encodeName(folder).toStdString();
}

}  // namespace ui
