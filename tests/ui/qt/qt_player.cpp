/*
 * Plays a script of user actions on real Qt widgets and records the reports that open and the
 * problems met. A 10 ms timer drives poll(), which keeps at most one step event posted; event()
 * hands it to take_step(), which lets a pause and a pending condition pass before it performs the
 * front step. Actions whose effect shows later call settle(), which holds back the step after
 * them. All deadlines are read from the one clock started in the constructor. Past the run's
 * limit, give_up() drops the remaining steps and closes what is open.
 */
#include "qt_player.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QWindow>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>

#include "support/poll.h"
#include "ui/qt/code_page.h"

namespace test_support {

using ui::sim::Step;

namespace {

const QEvent::Type step_event = static_cast<QEvent::Type>(QEvent::registerEventType());

// How long a step's consequence may take to show (an activation the platform
// delivers on its next round, a report that opens).
constexpr int settle_ms = static_cast<int>(std::chrono::milliseconds(event_bound).count());

}  // namespace

void send_key(int code, const QString& text, Qt::KeyboardModifiers modifiers) {
    QPointer<QWindow> window = QGuiApplication::focusWindow();
    if (window == nullptr) return;  // nothing has the focus: the keys go nowhere
    qt_handleKeyEvent(window, QEvent::KeyPress, code, modifiers, text);
    // The press can destroy the window, as when it closes a dialog; the QPointer is null then and
    // no release is sent.
    if (window != nullptr) qt_handleKeyEvent(window, QEvent::KeyRelease, code, modifiers, text);
}

void send_click(QWidget* widget, QPoint at) {
    // Shared by all clicks, so the times keep growing: the first click gets 1000 and 1010, the
    // second 2010 and 2020.
    static int mouse_time = 0;
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    if (window == nullptr) return;
    // A widget at (20, 30) in its window, clicked at (5, 5), gives (25, 35) here.
    QPointF local = widget->mapTo(top, at);
    QPointF global = window->mapToGlobal(local.toPoint());
    mouse_time += 1000;  // far apart: never a double click
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, mouse_time);
    mouse_time += 10;
    // The first button argument is what is still held after the event, so none; the second is the
    // button that changed.
    qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, mouse_time);
}

bool run_events_until(const std::function<bool()>& condition, int limit_ms) {
    return eventually(condition, std::chrono::milliseconds(limit_ms),
                      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

QtPlayer::QtPlayer(ui::sim::Script script, int limit_ms)
    : steps_(script.begin(), script.end()), limit_ms_(limit_ms) {
    clock_.start();
    // The player made last is the one that until() steps reach.
    current_ = this;
    // Steps are taken from posted events, not from the timer's own handler:
    // a step that opens a report must not keep the next one (its answer)
    // from being taken inside the report's modal loop.
    poll_timer_.setInterval(10);
    QObject::connect(&poll_timer_, &QTimer::timeout, this, [this] { poll(); });
    poll_timer_.start();
}

QtPlayer::~QtPlayer() {
    // A player made since then keeps its place.
    if (current_ == this) current_ = nullptr;
}

// The player is looked up when the step runs, so a script can be built before its player exists.
// The step itself does not block: it only sets the condition that take_step() checks. The pointer
// what is kept, not its text, so it must outlive the wait, as a string literal does.
ui::sim::Step QtPlayer::until(std::function<bool()> condition, const char* what) {
    return ui::sim::run([condition = std::move(condition), what] {
        if (current_ != nullptr) current_->settle(condition, what);
    });
}

QWidget* QtPlayer::form() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Form1")) return w;
    return nullptr;
}

QWidget* QtPlayer::control(const char* name) {
    QWidget* f = form();
    return f != nullptr ? f->findChild<QWidget*>(QString::fromUtf8(name)) : nullptr;
}

std::string QtPlayer::focus_name() {
    QWidget* focus = QApplication::focusWidget();
    QWidget* f = form();
    // Focus on the form itself, or in another window such as a report, counts as no control.
    if (focus == nullptr || f == nullptr || focus == f || focus->window() != f) return {};
    // Without a window manager Qt keeps the focus in a minimized window; on a
    // desktop nothing of it has the keyboard then.
    if (f->isMinimized()) return {};
    return focus->objectName().toStdString();
}

QMessageBox* QtPlayer::open_report() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

void QtPlayer::poll() {
    // The QPointer turns null when its box is destroyed, so a later box at the same address still
    // counts as new.
    if (QMessageBox* box = open_report(); box != nullptr && box != last_report_) {
        last_report_ = box;
        reports_.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
    }
    if (!gave_up_ && clock_.elapsed() > limit_ms_) give_up();
    if (!step_posted_) {
        step_posted_ = true;
        QCoreApplication::postEvent(this, new QEvent(step_event));
    }
}

bool QtPlayer::event(QEvent* e) {
    if (e->type() != step_event) return QObject::event(e);
    // Cleared before the step is taken: a step that opens a report returns only when the report
    // closes, and until then poll() must be able to post the next one from the modal loop.
    step_posted_ = false;
    take_step();
    return true;
}

void QtPlayer::settle(std::function<bool()> condition, const char* what) {
    condition_ = std::move(condition);
    condition_what_ = what;
    condition_deadline_ = clock_.elapsed() + settle_ms;
}

void QtPlayer::take_step() {
    if (gave_up_) return;
    qint64 now = clock_.elapsed();
    if (now < resume_at_) return;
    if (condition_) {
        // Before the deadline the next tick tries again; after it the failure is recorded and the
        // script goes on.
        if (!condition_()) {
            if (now < condition_deadline_) return;
            problems_.push_back(std::string("waited in vain: ") + condition_what_);
        }
        condition_ = nullptr;
    }
    if (steps_.empty()) {
        // With no step left to answer it, the report's modal loop would go on holding up the code
        // that opened it.
        if (QMessageBox* box = open_report()) {
            problems_.push_back("the script ran out with a report open");
            box->done(QMessageBox::Ok);
        }
        return;
    }
    // The step is not taken off the queue here, so it is looked at again after the wait.
    if (steps_.front().action == Step::Action::answer_report && open_report() == nullptr) {
        // The report the script expects may still be on its way.
        settle([] { return open_report() != nullptr; }, "a report to answer");
        return;
    }
    // Moved out and popped before it runs, because perform() can enter a modal loop that calls
    // take_step() again, and that call must find the following step at the front. So done() can be
    // true while the last step is still running.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    perform(step);
}

void QtPlayer::type_text(const QString& text) {
    // Qt's codes for letters are those of the capitals: 'a' goes in as code 65 with the text "a".
    for (QChar c : text) send_key(c.toUpper().unicode(), QString(c));
}

void QtPlayer::perform(const Step& step) {
    using Action = Step::Action;
    QWidget* f = form();
    switch (step.action) {
    case Action::wait:
        // Nothing sleeps: a wait of 200 taken at 500 ms lets events run on and holds the steps
        // until 700.
        resume_at_ = clock_.elapsed() + step.ms;
        break;
    case Action::type:
        type_text(ui::qt::decode_ansi(step.text));
        break;
    case Action::select:
        // x is the start and y the length: 2 and 3 on "abcdef" select "cde".
        if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) edit->setSelection(step.x, step.y);
        break;
    case Action::click:
        // geometry() is relative to the control's parent, so the point fits a control that sits
        // directly on the form.
        if (QWidget* c = control(step.text.c_str()); c != nullptr && f != nullptr)
            send_click(f, c->geometry().center());
        else
            problems_.push_back("no control to click: " + step.text);
        break;
    case Action::click_at:
        if (f != nullptr) send_click(f, QPoint(step.x, step.y));
        break;
    case Action::press_tab:
        send_key(Qt::Key_Tab, QStringLiteral("\t"));
        break;
    case Action::press_enter:
        send_key(Qt::Key_Return, QStringLiteral("\r"));
        break;
    case Action::press_space:
        send_key(Qt::Key_Space, QStringLiteral(" "));
        break;
    case Action::turn_away:
        if (!other_) {
            other_ = std::make_unique<QWidget>();
            other_->setObjectName(QStringLiteral("another program"));
            other_->setWindowTitle(QStringLiteral("another program"));
            other_->setGeometry(700, 500, 200, 100);
        }
        other_->show();
        other_->raise();
        other_->activateWindow();
        settle([this] { return QApplication::activeWindow() == other_.get(); }, "another program active");
        break;
    case Action::turn_back:
        // An open report blocks the form, so coming back to the program means activating the
        // report.
        if (QMessageBox* box = open_report()) {
            box->activateWindow();
            settle([box] { return QApplication::activeWindow() == box; }, "the report active");
        } else if (f != nullptr) {
            if (f->isMinimized()) f->showNormal();
            f->raise();
            f->activateWindow();
            settle([f] { return QApplication::activeWindow() == f; }, "the main window active");
        }
        break;
    case Action::minimize:
        if (f != nullptr && open_report() == nullptr) f->showMinimized();
        break;
    case Action::restore:
        if (f != nullptr && f->isMinimized()) {
            f->showNormal();
            settle([f] { return QApplication::activeWindow() == f && !f->isMinimized(); },
                   "the main window restored");
        }
        break;
    case Action::drag_frame:
        if (f != nullptr) {
            // The step gives the outer size, while resize() takes the inner one: with a frame that
            // adds 10 by 30, 400 by 300 becomes 390 by 270.
            QSize frame = f->frameGeometry().size() - f->size();
            f->resize(QSize(step.x, step.y) - frame);
        }
        break;
    case Action::close:
        // The window is disabled while a report is open: its close box takes nothing.
        if (f != nullptr && open_report() == nullptr && f->windowHandle() != nullptr) f->windowHandle()->close();
        break;
    case Action::log_off: {
        QEvent quit(QEvent::Quit);  // what the session manager sends at the end of a session
        // Sent, not posted: it is handled before the call returns, so the event can live on the
        // stack.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        break;
    }
    case Action::answer_report:
        if (QMessageBox* box = open_report()) {
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            if (ok != nullptr) send_click(ok, ok->rect().center());
            QPointer<QMessageBox> answered = box;
            // A box that is hidden and one already destroyed both count as closed.
            settle([answered] { return answered == nullptr || !answered->isVisible(); }, "the report closed");
        }
        break;
    case Action::run:
        if (step.work) step.work();
        break;
    }
}

void QtPlayer::give_up() {
    // Stops take_step() for good and keeps poll() from giving up a second time.
    gave_up_ = true;
    problems_.push_back("gave up: the run took longer than its limit");
    steps_.clear();
    QTimer::singleShot(0, [] {
        // Closing one report can uncover another beneath it, hence several rounds; a round that
        // finds none does nothing.
        for (int i = 0; i < 10; ++i)
            if (QMessageBox* box = open_report()) box->done(QMessageBox::Ok);
        if (QWidget* f = form(); f != nullptr && f->windowHandle() != nullptr) f->windowHandle()->close();
    });
}

}  // namespace test_support
