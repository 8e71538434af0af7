// The baseline: a bare Qt 6 Widgets program that shows what filechat shows,
// the same window with the same three widgets, and does nothing else.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromUtf8("Тенвира_Приложение_1"));
    window.move(301, 146);
    window.setFixedSize(393, 49);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    window.setFont(font);
    QLineEdit edit(&window);
    edit.setGeometry(0, 0, 393, 21);
    QPushButton send(QString::fromUtf8("Отправить сообщение"), &window);
    send.setGeometry(0, 24, 177, 25);
    QPushButton hidden(QStringLiteral("Button2"), &window);
    hidden.setGeometry(280, 32, 97, 17);
    hidden.hide();
    window.show();
    window.activateWindow();
    return app.exec();
}
