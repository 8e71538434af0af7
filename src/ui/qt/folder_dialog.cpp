/*
 * Shows one modal folder picker under a QApplication that lasts only for the call.
 */
#include "ui/folder_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include "ui/qt/start_up.h"

namespace ui {

std::optional<std::string> choose_folder(const std::string& program_name, const std::string& title) {
    // QApplication refers to argc and argv throughout its life, so these locals are declared
    // before it and outlive it.
    std::string name = program_name;
    char* argv[2] = {name.data(), nullptr};
    int argc = 1;
    auto application = qt::make_application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(FILECHAT_APP_ID));
    QString folder = QFileDialog::getExistingDirectory(nullptr, QString::fromUtf8(title), QDir::homePath());
    if (folder.isEmpty()) return std::nullopt;
    // Bytes as file system calls take them, not display text.
    return QFile::encodeName(folder).toStdString();
}

}  // namespace ui
