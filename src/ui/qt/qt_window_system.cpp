// The Qt backend's calls; the widgets' own event handling is in qt_widgets.cpp.
//
//   (top)                           ticks as posted events, Qt's messages, the window records
//   the process                     the executable's path, the start-up show command
//   the screen                      pixels per inch, text heights
//   windows                         making and destroying forms, edit boxes, buttons
//   window properties               bounds, fonts, visibility, the edit box's text
//   showing, activation and focus   show, hide, minimize, restore, activate, focus
//   the user's attention            asking for it
//   assistive technology            accessible names
//   message boxes                   the failure report's box
//   timers                          QTimers and their ticks
//   the event loop                  run and quit
//   reports from the widgets        what the widgets saw, passed on to the listener
#include "ui/qt/qt_window_system.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <unistd.h>

#include "rtl/sysutils.h"
#include "ui/qt/code_page.h"
#include "ui/qt/program_icon.h"
#include "ui/qt/qt_widgets.h"
#include "ui/qt/start_up.h"
#include "ui/qt/wayland_attention.h"
#include "ui/qt/wayland_geometry.h"

#include <xcb/xcb.h>

namespace ui::qt {

namespace {

const QEvent::Type tick_event = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type work_done_event = static_cast<QEvent::Type>(QEvent::registerEventType());

class TickEvent : public QEvent {
public:
    explicit TickEvent(TimerId id) : QEvent(tick_event), timer(id) {}
    TimerId timer;
};

QFont make_font(const FontSpec& wanted) {
    QFont font(QString::fromUtf8(wanted.name));
    // Where the font is missing, the closest sans font stands in for it.
    font.setStyleHint(QFont::SansSerif);
    if (wanted.height < 0) {
        font.setPixelSize(-wanted.height);
    } else if (wanted.height > 0) {
        // A positive height is the whole cell, leading included.
        font.setPixelSize(wanted.height);
        int cell = QFontMetrics(font).height();
        if (cell > 0 && cell != wanted.height)
            font.setPixelSize(std::max(1, wanted.height * wanted.height / cell));
    }
    return font;
}

QString display_text(const std::string& text) {
    QString shown = QString::fromUtf8(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

}  // namespace

// Ticks are posted events: Qt does not fire a QTimer again while its timeout
// handler is still on the stack, so a report opened from a tick delivered
// straight from the timeout would see no further ticks. Delivered from a
// posted event, the timer's own handler has returned and the report's modal
// loop goes on delivering ticks.
// Work done on another thread says so with a posted event to the same
// object (postEvent may be called from any thread), taken by whichever loop
// runs, a report's modal one included.
class TickDispatcher : public QObject {
public:
    TickDispatcher(std::function<void(TimerId)> deliver, std::function<void()> work_done)
        : deliver_(std::move(deliver)), work_done_(std::move(work_done)) {}
    bool event(QEvent* e) override {
        if (e->type() == work_done_event) {
            work_done_();
            return true;
        }
        if (e->type() != tick_event) return QObject::event(e);
        deliver_(static_cast<TickEvent*>(e)->timer);
        return true;
    }

private:
    std::function<void(TimerId)> deliver_;
    std::function<void()> work_done_;
};

namespace {

// The session manager ends a session with QEvent::Quit to the application,
// which Qt would first turn into close events that our forms refuse; it is
// taken here as the end of the session.
class SessionWatch : public QObject {
public:
    explicit SessionWatch(std::function<void()> session_ending) : session_ending_(std::move(session_ending)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == QCoreApplication::instance() && e->type() == QEvent::Quit) {
            e->accept();
            session_ending_();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> session_ending_;
};

// The window's own icon is the one built in, the same drawing as the
// installed one (looking it up in the icon theme searches the whole theme).
// On X it goes straight into the window's icon property as the words the
// build made of it (program_icon.h): nothing is decoded, converted or copied
// on the way, and no image library is woken for it. It is given once the
// window system has put the first window on the screen (its first expose), a
// turn of the event loop later, to every window then there and, from then
// on, to each window as the window system makes it (a report's box). Wayland
// has no window icon to give: the desktop entry names it.
class ProgramIcon : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Expose && !started_) {
            started_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    ready_ = true;
                    for (QWindow* window : QGuiApplication::topLevelWindows()) give(window);
                },
                Qt::QueuedConnection);
        } else if (e->type() == QEvent::PlatformSurface && ready_ &&
                   static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() ==
                       QPlatformSurfaceEvent::SurfaceCreated) {
            if (auto* window = qobject_cast<QWindow*>(watched); window != nullptr && window->isTopLevel())
                give(window);
        }
        return QObject::eventFilter(watched, e);
    }

private:
    void give(QWindow* window) {
        // Only Qt's own X platform: another (offscreen) may answer for X
        // without a connection to it.
        if (QGuiApplication::platformName() != QLatin1String("xcb") || window->handle() == nullptr) return;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        if (connection == nullptr) return;
        if (icon_atom_ == XCB_NONE) {
            static const char name[] = "_NET_WM_ICON";
            xcb_intern_atom_reply_t* reply =
                xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
            if (reply == nullptr) return;
            icon_atom_ = reply->atom;
            std::free(reply);
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                            icon_atom_, XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(program_icon_word_count),
                            program_icon_words);
        xcb_flush(connection);
    }

    bool started_ = false;  // the first expose came
    bool ready_ = false;    // and the loop has turned since: windows get the icon
    xcb_atom_t icon_atom_ = XCB_NONE;
};

}  // namespace

// ---------------------------------------------------------------------------

struct QtWindowSystem::Window {
    enum class Kind { application, form, edit, button };
    Kind kind;
    QPointer<QWidget> widget;  // null for the application window
    WindowId form = 0;         // a control's form
    int tab_order = 0;
    bool reported_active = false;  // a form's activation as last reported
};

struct QtWindowSystem::Timer {
    std::unique_ptr<QTimer> timer;
    bool pending = false;  // a tick is posted and not yet delivered
};

QtWindowSystem::QtWindowSystem() = default;

QtWindowSystem::~QtWindowSystem() {
    listener_ = nullptr;
    timers_.clear();
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if (it->second.kind == Window::Kind::form) delete it->second.widget.data();
    windows_.clear();
    ticks_.reset();
    attention_.reset();  // its objects on Qt's Wayland connection, before the connection goes
    session_watch_.reset();
    icon_watch_.reset();
    own_app_.reset();
}

QApplication& QtWindowSystem::app(const std::string& program_name) {
    if (QCoreApplication::instance() == nullptr) {
        // Qt is handed the program's name alone: no argument reaches it, so
        // nothing on a command line changes what the program does. The name
        // becomes the instance part of WM_CLASS.
        static std::string name;
        static char* argv[2] = {nullptr, nullptr};
        static int argc = 1;
        name = program_name;
        if (name.empty()) {
            name = executable_path();
            name.erase(0, name.find_last_of('/') + 1);
        }
        argv[0] = name.data();
        own_app_ = make_application(argc, argv);
    }
    auto* application = static_cast<QApplication*>(QCoreApplication::instance());
    if (!session_watch_) {
        // Windows never close by themselves here: the program's end is the
        // component layer's decision, also when the last window goes.
        QApplication::setQuitOnLastWindowClosed(false);
        session_watch_ = std::make_unique<SessionWatch>([this] { session_ending(); });
        application->installEventFilter(session_watch_.get());
        QObject::connect(application, &QGuiApplication::commitDataRequest, session_watch_.get(),
                         [this](QSessionManager&) { session_ending(); });
        ticks_ = std::make_unique<TickDispatcher>([this](TimerId timer) { timer_due(timer); },
                                                  [this] {
                                                      if (listener_ != nullptr) listener_->work_done();
                                                  });
        QAccessible::installFactory(accessible_form);
    }
    return *application;
}

void QtWindowSystem::set_listener(WindowSystemListener* listener) { listener_ = listener; }

// --- the process ------------------------------------------------------------

std::string QtWindowSystem::executable_path() {
    // The system's own call: the library's file-system layer would be woken
    // (and paged in) for this one name.
    std::string path(PATH_MAX, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length > 0 && static_cast<std::size_t>(length) < path.size()) {
        path.resize(static_cast<std::size_t>(length));
        // An executable replaced on disk while it runs (rebuilt, upgraded) is
        // named with this mark after it; the program's name is still the same.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.erase(path.size() - deleted.size());
        return path;
    }
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationFilePath().toStdString();
    return {};
}

// Unicode's lower case, as Qt has it.
std::string QtWindowSystem::lower_case(const std::string& text) {
    return QString::fromUtf8(text).toLower().toStdString();
}

// Nothing hands a show command to a process on Linux: the window starts normal.
int QtWindowSystem::startup_show_command() { return -1; }

// --- the screen -------------------------------------------------------------

// Qt 6 scales for high-density screens itself and lays widgets out in
// device-independent pixels, so the logical resolution is the one that matches
// the coordinates the component layer works in.
int QtWindowSystem::screen_pixels_per_inch() {
    app();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : 96;
}

// The height of the text "0" as the font lays it out: the line's height,
// ascent and descent, not the ink of the glyph.
int QtWindowSystem::text_height(const FontSpec& font) {
    app();
    return QFontMetrics(make_font(font)).size(Qt::TextSingleLine, QStringLiteral("0")).height();
}

// --- windows ----------------------------------------------------------------

WindowId QtWindowSystem::add(int kind, QWidget* widget, WindowId form, int tab_order) {
    WindowId id = next_window_++;
    windows_.emplace(id, Window{static_cast<Window::Kind>(kind), widget, form, tab_order, false});
    return id;
}

// A Linux desktop shows no separate taskbar window: the application window is
// the program's name and icon, which Qt hands to every window it makes.
WindowId QtWindowSystem::create_application_window(const std::string& title) {
    QApplication* application = &app(title);
    QString name = QString::fromUtf8(title);
    // Only the application name, never the display name: Qt appends a display
    // name to every window title ("caption — name").
    QCoreApplication::setApplicationName(name);
    // The installed desktop entry: a Wayland desktop finds the window's icon
    // and menu entry through it.
    QGuiApplication::setDesktopFileName(QStringLiteral(FILECHAT_APP_ID));
    if (!icon_watch_) {
        icon_watch_ = std::make_unique<ProgramIcon>();
        application->installEventFilter(icon_watch_.get());
    }
    return add(static_cast<int>(Window::Kind::application), nullptr, 0, 0);
}

WindowId QtWindowSystem::create_form(WindowId, const std::string& name,
                                     const std::string& caption, const Rect& outer_bounds) {
    app();
    WindowId id = next_window_;
    auto* form = new FormWidget(*this, id);
    add(static_cast<int>(Window::Kind::form), form, 0, 0);
    form->setObjectName(QString::fromUtf8(name));
    form->setWindowTitle(QString::fromUtf8(caption));
    // The frame's size is known only once the window system has framed the
    // window; until the component layer fixes the client size, the client
    // area takes the outer size.
    form->move(outer_bounds.left, outer_bounds.top);
    form->resize(outer_bounds.width, outer_bounds.height);
    return id;
}

FormWidget* QtWindowSystem::form_widget(WindowId form) const {
    auto it = windows_.find(form);
    if (it == windows_.end() || it->second.kind != Window::Kind::form) return nullptr;
    return static_cast<FormWidget*>(it->second.widget.data());
}

void QtWindowSystem::chain_tab_order(WindowId form) {
    std::vector<std::pair<int, QWidget*>> controls;
    for (auto& [id, window] : windows_)
        if (window.form == form && window.widget) controls.emplace_back(window.tab_order, window.widget);
    std::stable_sort(controls.begin(), controls.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1].second, controls[i].second);
}

WindowId QtWindowSystem::create_edit(WindowId form, const std::string& name, const Rect& bounds,
                                     int tab_order, std::size_t max_length) {
    FormWidget* parent = form_widget(form);
    if (parent == nullptr) throw rtl::EOutOfResources("Error creating window");  // no form to put it on
    WindowId id = next_window_;
    auto* edit = new EditWidget(parent, *this, id);
    add(static_cast<int>(Window::Kind::edit), edit, form, tab_order);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    edit->setFocusPolicy(Qt::StrongFocus);
    // QLineEdit's own limit is 32767 characters, and what is set to it is cut
    // there too; one byte of the code page is one character here.
    edit->setMaxLength(static_cast<int>(std::min<std::size_t>(max_length, INT_MAX)));
    // What is typed or pasted shows as the code page will hold it.
    edit->setValidator(new AsSentValidator(edit));
    // Emitted for every change: typing, a paste, a cut, an undo, setText().
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this, id] { text_changed(id); });
    edit->show();
    chain_tab_order(form);
    return id;
}

WindowId QtWindowSystem::create_button(WindowId form, const std::string& name, const Rect& bounds,
                                       const std::string& caption, int tab_order) {
    FormWidget* parent = form_widget(form);
    if (parent == nullptr) throw rtl::EOutOfResources("Error creating window");  // no form to put it on
    WindowId id = next_window_;
    auto* button = new ButtonWidget(parent, *this, id, QString::fromUtf8(caption));
    add(static_cast<int>(Window::Kind::button), button, form, tab_order);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    button->setFocusPolicy(Qt::StrongFocus);
    button->show();
    chain_tab_order(form);
    return id;
}

void QtWindowSystem::destroy_window(WindowId window) {
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    // Forgotten first: what Qt sends while the widget goes is no report.
    QPointer<QWidget> widget = it->second.widget;
    windows_.erase(it);
    for (auto c = windows_.begin(); c != windows_.end();)
        c = c->second.form == window ? windows_.erase(c) : std::next(c);
    delete widget.data();
}

QWidget* QtWindowSystem::widget(WindowId window) const {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : it->second.widget.data();
}

// --- window properties --------------------------------------------------------

void QtWindowSystem::set_bounds(WindowId control, const Rect& bounds) {
    if (QWidget* w = widget(control)) w->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
}

// A fixed size: dragging the frame changes nothing (FormWidget::fix_size).
void QtWindowSystem::set_client_size(WindowId form, Size client) {
    if (FormWidget* w = form_widget(form)) w->fix_size(QSize(client.width, client.height));
}

Size QtWindowSystem::client_size(WindowId form) {
    QWidget* w = form_widget(form);
    return w != nullptr ? Size{w->width(), w->height()} : Size{};
}

void QtWindowSystem::set_font(WindowId window, const FontSpec& font) {
    if (QWidget* w = widget(window)) w->setFont(make_font(font));
}

void QtWindowSystem::set_control_visible(WindowId control, bool visible) {
    if (QWidget* w = widget(control)) w->setVisible(visible);
}

void QtWindowSystem::set_enabled(WindowId window, bool enabled) {
    if (QWidget* w = widget(window)) w->setEnabled(enabled);
}

std::string QtWindowSystem::text(WindowId edit) {
    auto* box = qobject_cast<QLineEdit*>(widget(edit));
    return box != nullptr ? encode_ansi(box->text()) : std::string{};
}

void QtWindowSystem::set_text(WindowId edit, const std::string& text) {
    auto* box = qobject_cast<QLineEdit*>(widget(edit));
    if (box == nullptr) return;
    box->setText(decode_ansi(text));  // also clears the undo history
    box->setCursorPosition(0);
}

// --- showing, activation and focus --------------------------------------------

void QtWindowSystem::show_application_window() {}

void QtWindowSystem::show_form(WindowId form, WindowState state) {
    QWidget* w = form_widget(form);
    if (w == nullptr) return;
    if (state == WindowState::maximized) w->showMaximized();
    else w->showNormal();
    tell_geometry_at_each_expose(w);
    w->raise();
    w->activateWindow();
}

// The form's own window of the window system, made now and left hidden, and
// its style applied: about half of a first show's time, which would
// otherwise come after the write it waits for.
void QtWindowSystem::prepare_form(WindowId form) {
    QWidget* w = form_widget(form);
    if (w == nullptr || w->isVisible()) return;
    w->winId();
    w->ensurePolished();
}

// Qt hears of the lost activation from the window system later, if at all
// (the X server answers when it answers; after the event loop has ended,
// nothing is taken): a form taken off the screen is reported inactive at once.
void QtWindowSystem::hide_form(WindowId form) {
    QWidget* w = form_widget(form);
    if (w == nullptr) return;
    w->hide();
    form_activation(form, false);
}

void QtWindowSystem::minimize_application() {
    ++own_state_change_;
    std::vector<WindowId> minimized;
    for (auto& [id, window] : windows_)
        if (window.kind == Window::Kind::form && window.widget && window.widget->isVisible()) {
            window.widget->showMinimized();
            minimized.push_back(id);
        }
    --own_state_change_;
    // Without a window manager (or on Qt's offscreen platform) nothing takes
    // the activation from a minimized window; it is off the screen all the same.
    for (WindowId id : minimized) form_activation(id, false);
}

void QtWindowSystem::restore_application() {
    ++own_state_change_;
    for (auto& [id, window] : windows_)
        if (window.kind == Window::Kind::form && window.widget && window.widget->isMinimized())
            window.widget->setWindowState(window.widget->windowState() & ~Qt::WindowMinimized);
    --own_state_change_;
}

void QtWindowSystem::activate(WindowId form) {
    QWidget* w = form_widget(form);
    if (w == nullptr) return;
    w->raise();
    if (QApplication::activeWindow() == w && !windows_.at(form).reported_active) {
        // Qt still holds the window active (minimized without a window manager
        // to take the activation): it is active again, focus and all.
        form_activation(form, true);
        QWidget* focus = w->focusWidget();
        for (auto& [id, window] : windows_)
            if (focus != nullptr && window.widget == focus) focus_entered(id);
        return;
    }
    w->activateWindow();
}

WindowId QtWindowSystem::active_window() {
    QWidget* active = QApplication::activeWindow();
    if (active == nullptr) return 0;
    for (auto& [id, window] : windows_)
        if (window.kind == Window::Kind::form && window.widget == active) return id;
    return 0;
}

// A form of ours, or a message box: the program shows no other box.
bool QtWindowSystem::program_active() {
    return active_window() != 0 || qobject_cast<QMessageBox*>(QApplication::activeWindow()) != nullptr;
}

void QtWindowSystem::set_focus(WindowId window) {
    if (QWidget* w = widget(window)) w->setFocus(Qt::OtherFocusReason);
}

void QtWindowSystem::release_capture() {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    for (auto& [id, window] : windows_)
        if (window.kind == Window::Kind::form && window.widget)
            static_cast<FormWidget*>(window.widget.data())->forget_press();
}

// --- the user's attention ---------------------------------------------------------

// On X: with no time limit, Qt keeps the request until the window is
// activated and then ends it itself; it is the window manager's
// demands-attention state. Qt asks nothing for its active window that is not
// minimized. On Wayland Qt asks nothing at all: the window asks through the
// compositor's activation protocol (wayland_attention.cpp), which ends the
// mark when the window is activated.
void QtWindowSystem::request_attention(WindowId form) {
    QWidget* w = form_widget(form);
    if (w == nullptr) return;
    if (!attention_) attention_ = std::make_unique<WaylandAttention>();
    if (!attention_->ask(w)) QApplication::alert(w, 0);
}

// --- assistive technology -----------------------------------------------------------

void QtWindowSystem::set_accessible_name(WindowId control, const std::string& name) {
    auto it = windows_.find(control);
    if (it == windows_.end() || it->second.form == 0 || !it->second.widget) return;
    it->second.widget->setAccessibleName(QString::fromUtf8(name));
}

// --- message boxes --------------------------------------------------------------

void QtWindowSystem::message_box(WindowId, const std::string& title, const std::string& text,
                                 BoxKind) {
    app();
    // Both kinds are modal to the whole program; the component layer disables
    // the forms while a failure report is open. Plain text: a message is never
    // taken for markup.
    ReportBox box(QMessageBox::Critical, QString::fromUtf8(title), display_text(text),
                  QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

// --- timers -----------------------------------------------------------------------

TimerId QtWindowSystem::start_timer(int interval_ms) {
    app();
    TimerId id = next_timer_;
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(interval_ms);
    // At most one tick pending: a period that falls due while the last tick
    // is still waiting to be delivered posts nothing.
    QObject::connect(timer.get(), &QTimer::timeout, ticks_.get(), [this, id] {
        auto it = timers_.find(id);
        if (it == timers_.end() || it->second.pending) return;
        it->second.pending = true;
        QCoreApplication::postEvent(ticks_.get(), new TickEvent(id));
    });
    timer->start();
    if (!timer->isActive()) return 0;
    ++next_timer_;
    timers_.emplace(id, Timer{std::move(timer), false});
    return id;
}

void QtWindowSystem::stop_timer(TimerId timer) { timers_.erase(timer); }

void QtWindowSystem::timer_due(TimerId timer) {
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;  // stopped while its tick was on its way
    it->second.pending = false;
    if (listener_ != nullptr) listener_->timer_ticked(timer);
}

// --- work done elsewhere -----------------------------------------------------------

// Any thread: the dispatcher exists from the application window on, before
// there is work to hand over.
void QtWindowSystem::post_work_done() {
    if (ticks_) QCoreApplication::postEvent(ticks_.get(), new QEvent(work_done_event));
}

// --- the event loop -------------------------------------------------------------

// Our own event loop, not QApplication::exec(): QCoreApplication::exit() ends
// every running loop, a failure report's modal loop included, where a quit
// request must only end the main loop once it is taken.
void QtWindowSystem::run_loop() {
    app();
    if (quit_pending_) {
        quit_pending_ = false;
        return;
    }
    QEventLoop loop;
    main_loop_ = &loop;
    loop.exec();
    main_loop_ = nullptr;
}

void QtWindowSystem::post_quit() {
    if (main_loop_ != nullptr) main_loop_->exit(0);
    else quit_pending_ = true;  // asked for before the loop runs
}

// --- reports from the widgets -----------------------------------------------------

void QtWindowSystem::form_activation(WindowId form, bool active) {
    auto it = windows_.find(form);
    if (it == windows_.end() || it->second.reported_active == active) return;
    it->second.reported_active = active;
    if (listener_ == nullptr) return;
    if (active) listener_->activated(form);
    else listener_->deactivated(form);
}

void QtWindowSystem::focus_entered(WindowId window) {
    if (listener_ != nullptr && windows_.count(window) != 0) listener_->focus_entered(window);
}

void QtWindowSystem::clicked(WindowId window) {
    if (listener_ != nullptr && windows_.count(window) != 0) listener_->clicked(window);
}

void QtWindowSystem::enter_pressed(WindowId window) {
    if (listener_ != nullptr && windows_.count(window) != 0) listener_->key_pressed(window, Key::enter);
}

void QtWindowSystem::text_changed(WindowId edit) {
    if (listener_ != nullptr && windows_.count(edit) != 0) listener_->text_changed(edit);
}

void QtWindowSystem::close_requested(WindowId form) {
    if (listener_ != nullptr && windows_.count(form) != 0) listener_->close_requested(form);
}

void QtWindowSystem::form_minimized(WindowId form, bool minimized) {
    if (own_state_change_ > 0 || listener_ == nullptr || windows_.count(form) == 0) return;
    if (minimized) listener_->minimize_requested();
    else listener_->restore_requested();
}

void QtWindowSystem::session_ending() {
    if (session_ended_) return;
    session_ended_ = true;
    if (listener_ != nullptr) listener_->session_ending();
}

}  // namespace ui::qt
