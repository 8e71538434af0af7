// The desktop's own folder dialog, asked for through the desktop portal on
// the session bus (org.freedesktop.portal.FileChooser): GNOME's, KDE's or
// whichever the desktop's portal shows, where Qt would show its own.
#pragma once

#include <QString>
#include <optional>
#include <string>

namespace ui::qt {

struct PortalAnswer {
    enum class Outcome {
        not_offered,  // no portal on the bus, none that picks folders, or the call failed: ask otherwise
        chosen,       // folder holds the folder's name
        cancelled,    // the person cancelled, or closed the dialog
        not_local,    // the dialog gave no folder of this machine; uri holds what it gave
    };
    Outcome outcome = Outcome::not_offered;
    std::string folder;
    std::string uri;
};

// Asks the portal for a folder, with the dialog's title, starting in the
// folder given (a hint the portal may ignore). Needs the application object;
// waits in an event loop of its own until the dialog is answered.
PortalAnswer choose_folder_through_portal(const QString& title, const std::string& start);

// The local name a "file://" URI stands for, its percent escapes decoded
// into bytes as they are; nothing for any other URI, one naming another
// host, or one that holds a byte 0.
std::optional<std::string> local_path_of(const std::string& uri);

}  // namespace ui::qt
