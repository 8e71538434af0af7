// The window-system contract on Qt's offscreen platform: input goes in where
// the platform puts it (keys to the focus window, mouse buttons to the window
// under the pointer), and what a window manager would do (minimize, restore,
// resize, close) is asked of the widget's window as the manager asks it.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <memory>
#include <thread>

#include "contract/window_system_contract.h"
#include "qt_player.h"
#include "ui/qt/qt_window_system.h"

namespace contract {

namespace {

using test_support::send_click;
using test_support::send_key;

class QtDriver final : public Driver {
public:
    Backend backend() const override { return Backend::qt; }
    ui::WindowSystem& ws() override { return ws_; }
    void attach(const Windows& windows) override { w_ = windows; }

    void press_tab() override { send_key(Qt::Key_Tab, QStringLiteral("\t")); }
    void press_space() override { send_key(Qt::Key_Space, QStringLiteral(" ")); }
    void press_enter() override { send_key(Qt::Key_Return, QStringLiteral("\r")); }
    void click_at(int x, int y) override { send_click(form(), QPoint(x, y)); }
    void turn_away() override {
        if (!other_) {
            other_ = std::make_unique<QWidget>();
            other_->setWindowTitle(QStringLiteral("another program"));
            other_->setGeometry(700, 500, 200, 100);
        }
        other_->show();
        other_->activateWindow();
        run_until([this] { return QApplication::activeWindow() == other_.get(); }, 5000);
    }
    void turn_back() override {
        form()->raise();
        form()->activateWindow();
    }
    void minimize_box() override { form()->showMinimized(); }
    void close_box() override { form()->windowHandle()->close(); }
    void taskbar_restore() override { form()->showNormal(); }
    // What the session manager sends at the end of a session, and Qt once more
    // as the last windows go.
    void end_session() override {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    }
    void drag_frame(ui::Size outer) override {
        QSize frame = form()->frameGeometry().size() - form()->size();
        form()->resize(QSize(outer.width, outer.height) - frame);
    }
    void type_letter(char letter) override {
        send_key(Qt::Key_A + (letter - 'a'), QString(QChar::fromLatin1(letter)));
    }
    void paste_over_all(const std::string& text) override {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
        select_all();
        send_key(Qt::Key_V, {}, Qt::ControlModifier);
    }
    void cut_all() override {
        select_all();
        send_key(Qt::Key_X, {}, Qt::ControlModifier);
    }
    void undo() override { send_key(Qt::Key_Z, {}, Qt::ControlModifier); }
    void redo() override { send_key(Qt::Key_Z, {}, Qt::ControlModifier | Qt::ShiftModifier); }
    // A drag from another program ends at the box: entered, moved over, dropped.
    void drop(const std::string& text) override {
        QWidget* edit = ws_.widget(w_.edit);
        QMimeData data;
        data.setText(QString::fromUtf8(text));
        QPoint at(4, edit->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &drop);
    }
    void answer_box() override {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) send_click(ok, ok->rect().center());
    }
    void busy(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Not seen on the offscreen platform: the cases that need it are not given here.
    bool asks_attention() override { return false; }
    // The form's accessible object, and the one among its children that is the window's.
    std::optional<std::string> accessible_name(ui::WindowId window) override {
        QAccessibleInterface* offered = QAccessible::queryAccessibleInterface(form());
        if (offered == nullptr) return std::nullopt;
        if (window != w_.form) {
            QAccessibleInterface* form_object = offered;
            offered = nullptr;
            for (int i = 0; i < form_object->childCount(); ++i)
                if (QAccessibleInterface* child = form_object->child(i); child && child->object() == ws_.widget(window))
                    offered = child;
            if (offered == nullptr) return std::nullopt;
        }
        return offered->text(QAccessible::Name).toStdString();
    }

    bool run_until(const std::function<bool()>& done, int limit_ms) override {
        return test_support::run_events_until(done, limit_ms);
    }
    void run_loop() override { ws_.run_loop(); }

private:
    QWidget* form() const { return ws_.widget(w_.form); }
    // As the keyboard selects: to the start, then to the end with Shift.
    void select_all() {
        send_key(Qt::Key_Home, {});
        send_key(Qt::Key_End, {}, Qt::ShiftModifier);
    }

    ui::qt::QtWindowSystem ws_;
    Windows w_;
    std::unique_ptr<QWidget> other_;
};

}  // namespace

std::unique_ptr<Driver> make_driver() { return std::make_unique<QtDriver>(); }

}  // namespace contract
