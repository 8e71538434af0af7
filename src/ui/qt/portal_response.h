// The wait for the desktop portal's answer to a request: its Response
// signal, which Qt's D-Bus module hands to a slot (desktop_portal.cpp).
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QVariantMap>

namespace ui::qt {

// Takes the request's Response signal and ends the wait.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    explicit PortalResponse(QEventLoop& loop) : loop_(loop) {}

    bool answered = false;
    unsigned response = 2;
    QVariantMap results;

public slots:
    void take(uint code, const QVariantMap& answer) {
        if (answered) return;
        answered = true;
        response = code;
        results = answer;
        loop_.quit();
    }

private:
    QEventLoop& loop_;
};

}  // namespace ui::qt
