#include "ui/qt/desktop_portal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

#include <cctype>
#include <cstdlib>

#include "ui/qt/portal_response.h"

namespace ui::qt {

namespace {

const QString portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString file_chooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString request_interface = QStringLiteral("org.freedesktop.portal.Request");

// The first version of the interface that picks folders (the option
// "directory"); an older one would hand a file.
constexpr unsigned first_with_folders = 3;

// A session bus is there to be asked: its address is given, or the usual
// socket is in the runtime folder. Otherwise the D-Bus library would start
// a bus of its own for the session, which outlives the program.
bool session_bus_given() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && *runtime != '\0' && QFileInfo::exists(QFile::decodeName(runtime) + "/bus");
}

unsigned hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

}  // namespace

std::optional<std::string> local_path_of(const std::string& uri) {
    static const std::string scheme = "file://";
    if (uri.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
    std::string rest = uri.substr(scheme.size());
    // The host: none, or this machine by its usual name.
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, std::string("localhost").size());
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '?' || c == '#') return std::nullopt;  // a query or a fragment: no plain name
        if (c == '%') {
            unsigned high = i + 2 < rest.size() ? hex_digit(rest[i + 1]) : 16;
            unsigned low = i + 2 < rest.size() ? hex_digit(rest[i + 2]) : 16;
            if (high > 15 || low > 15) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (c == '\0') return std::nullopt;
        path.push_back(c);
    }
    return path;
}

PortalAnswer choose_folder_through_portal(const QString& title, const std::string& start) {
    PortalAnswer answer;
    if (!session_bus_given()) return answer;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return answer;

    // A portal that picks folders: its FileChooser tells its version.
    QDBusMessage ask_version = QDBusMessage::createMethodCall(
        portal_service, portal_path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask_version << file_chooser << QStringLiteral("version");
    QDBusMessage version = bus.call(ask_version);
    if (version.type() != QDBusMessage::ReplyMessage || version.arguments().isEmpty() ||
        version.arguments().at(0).value<QDBusVariant>().variant().toUInt() < first_with_folders)
        return answer;

    // The request's object is named for this connection and a token of
    // ours: listened on before the call, so that an answer sent at once is
    // not missed.
    QString token = QStringLiteral("filechat_%1").arg(QCoreApplication::applicationPid());
    QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    QString request = QStringLiteral("%1/request/%2/%3").arg(portal_path, sender, token);
    QEventLoop loop;
    PortalResponse response(loop);
    auto listen = [&](const QString& path) {
        return bus.connect(portal_service, path, request_interface, QStringLiteral("Response"), &response,
                           SLOT(take(uint, QVariantMap)));
    };
    if (!listen(request)) return answer;

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("directory"), true);
    options.insert(QStringLiteral("modal"), true);
    // A name's bytes with a byte 0 at the end, as the portal takes it.
    options.insert(QStringLiteral("current_folder"), QByteArray(start.c_str(), static_cast<qsizetype>(start.size() + 1)));
    QDBusMessage open_file =
        QDBusMessage::createMethodCall(portal_service, portal_path, file_chooser, QStringLiteral("OpenFile"));
    // No window of the program exists yet to be the dialog's parent.
    open_file << QString() << title << options;
    QDBusMessage reply = bus.call(open_file);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        bus.disconnect(portal_service, request, request_interface, QStringLiteral("Response"), &response,
                       SLOT(take(uint, QVariantMap)));
        return answer;
    }
    // A portal older than the token names the request otherwise.
    QString handle = reply.arguments().at(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != request && !listen(handle)) return answer;

    // A portal that leaves the bus before it answers has shown no dialog
    // that could still be answered.
    bool portal_gone = false;
    QDBusServiceWatcher watcher(portal_service, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, [&] {
        portal_gone = true;
        loop.quit();
    });
    if (!response.answered) loop.exec();
    if (!response.answered || portal_gone) return answer;

    // 0: chosen; 1: cancelled; 2: ended otherwise, as when the dialog's
    // window is closed, which is the person's no as well.
    if (response.response != 0) {
        answer.outcome = PortalAnswer::Outcome::cancelled;
        return answer;
    }
    QStringList uris = response.results.value(QStringLiteral("uris")).toStringList();
    answer.outcome = PortalAnswer::Outcome::not_local;
    if (uris.isEmpty()) return answer;
    answer.uri = uris.first().toStdString();
    if (auto path = local_path_of(answer.uri)) {
        answer.outcome = PortalAnswer::Outcome::chosen;
        answer.folder = *path;
    }
    return answer;
}

}  // namespace ui::qt

