// A scripted user at a Qt desktop: takes the steps of a ui::sim::Script on the
// real widgets, in real time, from inside whichever event loop runs (the main
// one or a failure report's modal one).
//
// Input goes in where a window system puts it: keys to the window that has the
// focus, mouse buttons to the window under the pointer, a close request to the
// window, so that modality, hit-testing and focus are Qt's own. Another
// program is a top-level widget of its own that takes the activation.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/sim/script.h"

class QMessageBox;

namespace test_support {

// A key pressed and released, to the window that has the focus; nothing
// when no window has it.
void send_key(int code, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A left click at a point of a widget, to its window: pressed, then released.
void send_click(QWidget* widget, QPoint at);
// Runs Qt's events until the condition holds, at most limit_ms; false when it
// never did (support/poll.h: the polling helper of Qt's event loop).
bool run_events_until(const std::function<bool()>& condition, int limit_ms);

class QtPlayer : public QObject {
public:
    // limit_ms bounds the whole run: past it the player answers any report and
    // closes the program, and says so in problems().
    explicit QtPlayer(ui::sim::Script script, int limit_ms = 90000);
    ~QtPlayer() override;

    bool done() const { return steps_.empty(); }
    const std::vector<std::string>& problems() const { return problems_; }
    // The text of every failure report that opened, as "title: text".
    const std::vector<std::string>& reports() const { return reports_; }

    // A step that holds the next one back until the condition holds (an
    // event the platform delivers when it gets round to it), at most
    // support/poll.h's event_bound; in vain, it is one of the problems().
    static ui::sim::Step until(std::function<bool()> condition, const char* what);

    // The program's main window, once it exists.
    static QWidget* form();
    // A control of the main window by name.
    static QWidget* control(const char* name);
    // The name of the control of the main window that has the focus, or "".
    static std::string focus_name();
    // The open failure report, or null.
    static QMessageBox* open_report();
    // The other program's window.
    QWidget* other() const { return other_.get(); }

protected:
    bool event(QEvent* e) override;

private:
    void poll();
    void take_step();
    void perform(const ui::sim::Step& step);
    void type_text(const QString& text);
    // The next step waits until this holds, at most settle_ms.
    void settle(std::function<bool()> condition, const char* what);
    void give_up();

    std::deque<ui::sim::Step> steps_;
    std::vector<std::string> problems_;
    std::vector<std::string> reports_;
    QPointer<QMessageBox> last_report_;
    std::unique_ptr<QWidget> other_;
    QTimer poll_timer_;
    QElapsedTimer clock_;
    qint64 resume_at_ = 0;
    std::function<bool()> condition_;
    const char* condition_what_ = "";
    qint64 condition_deadline_ = 0;
    bool step_posted_ = false;
    int limit_ms_;
    bool gave_up_ = false;
    static inline QtPlayer* current_ = nullptr;  // the one running, for until()
};

}  // namespace test_support
