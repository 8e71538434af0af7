// What the desktop portal's answer names: a URI becomes the folder's local
// name, byte for byte (the portal's own answer on a bus: tests/e2e/x11/
// portal_dialog.py).
#include <gtest/gtest.h>

#include "ui/qt/desktop_portal.h"

TEST(DesktopPortal, AFileUriIsTheLocalNameItsEscapesDecoded) {
    struct Case {
        std::string uri;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///home/ann/chat", "/home/ann/chat"},
        {"file:///home/ann/chat%20room/", "/home/ann/chat room/"},
        {"FILE:///srv/x", "/srv/x"},                                            // the scheme in any case
        {"file://localhost/srv/x", "/srv/x"},                                  // this machine by name
        {"file:///%D1%87%D0%B0%D1%82", "/\xD1\x87\xD0\xB0\xD1\x82"},           // UTF-8's bytes
        {"file:///a%ff%Fe", "/a\xFF\xFE"},                                     // bytes that are no UTF-8, either case
        {"file:///run/user/1000/doc/1a2b3c/chat", "/run/user/1000/doc/1a2b3c/chat"},  // the document portal's
        {"file:///a%25b", "/a%b"},
        {"file:///", "/"},
        // No local name: another scheme, another host, a broken or zero escape,
        // a query or fragment, no path.
        {"sftp://elsewhere/chat", std::nullopt},
        {"file://elsewhere/chat", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"file:///a?b", std::nullopt},
        {"file:///a#b", std::nullopt},
        {"file://", std::nullopt},
        {"file:", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::qt::local_path_of(c.uri), c.path) << c.uri;
}
