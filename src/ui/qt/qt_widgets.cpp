#include "ui/qt/qt_widgets.h"

#include <QAccessibleWidget>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QWindowStateChangeEvent>
#include <algorithm>

namespace ui::qt {

// --- the form -----------------------------------------------------------------

bool FormWidget::event(QEvent* e) {
    // Qt sends WindowActivate before it gives the focus to a widget of the
    // window, so the activation is reported before the focus it causes.
    if (e->type() == QEvent::WindowActivate) reports_.form_activation(id_, true);
    if (e->type() == QEvent::WindowDeactivate) reports_.form_activation(id_, false);
    return QWidget::event(e);
}

// Closing never closes by itself: the component layer decides, and the
// window stays until the event loop has ended.
void FormWidget::closeEvent(QCloseEvent* e) {
    e->ignore();
    reports_.close_requested(id_);
}

// A click on the free client area, hidden controls included (they take no
// mouse input, so their area is the form's): pressed and released inside.
void FormWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) left_down_ = true;
    QWidget::mousePressEvent(e);
}

void FormWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && left_down_) {
        left_down_ = false;
        if (rect().contains(e->position().toPoint())) reports_.clicked(id_);
    }
    QWidget::mouseReleaseEvent(e);
}

void FormWidget::changeEvent(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange) {
        bool was = static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized;
        bool is = windowState() & Qt::WindowMinimized;
        if (was != is) reports_.form_minimized(id_, is);
        keep_fixed_size();
    }
    QWidget::changeEvent(e);
}

namespace {

bool on_wayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

// On X the window manager is told that the smallest and the largest size are
// this one, and it offers no way to change it. A Wayland compositor may put
// the window into a maximized or fullscreen state all the same (a title bar's
// button, a shortcut, a kiosk or tiling layout), and some end a client whose
// window then keeps another size ("does not match the configured maximized
// state"). There the window is told only its smallest size: it takes the
// size of a maximized or fullscreen state, its controls where they always
// are, as a window started maximized does, and goes back to its own size in
// every other state, a drag of the frame included.
void FormWidget::fix_size(QSize size) {
    if (!on_wayland()) {
        setFixedSize(size);
        return;
    }
    fixed_ = size;
    setMinimumSize(size);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    keep_fixed_size();
}

void FormWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    keep_fixed_size();
}

void FormWidget::keep_fixed_size() {
    if (!fixed_.isValid() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    if (size() != fixed_) resize(fixed_);
}

namespace {

bool is_enter(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

}  // namespace

// --- the edit box ---------------------------------------------------------------

void EditWidget::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    reports_.focus_entered(id_);
}

void EditWidget::keyPressEvent(QKeyEvent* e) {
    // Reported for completeness; Enter in an edit box presses nothing.
    if (is_enter(e)) reports_.enter_pressed(id_);
    if (e->matches(QKeySequence::Paste)) {
        e->accept();
        insert_fitting(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// QLineEdit cuts an insertion that does not fit its maximum length in a
// time that grows with the square of the length (a paste of a mebibyte
// and a little: over a minute). Every way in which a long text comes in
// at once hands Qt only what fits: Ctrl+V and Shift+Insert above, the
// context menu's Paste, the middle button's paste of the selection, and
// a drop. Typing comes a character at a time, and Qt stops it itself.
void EditWidget::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions())
        if (action->objectName() == QStringLiteral("edit-paste")) {
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            QObject::connect(action, &QAction::triggered, this,
                             [this] { insert_fitting(QGuiApplication::clipboard()->text(QClipboard::Clipboard)); });
        }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void EditWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection() &&
        rect().contains(e->position().toPoint())) {
        e->accept();
        insert_fitting(QGuiApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void EditWidget::dropEvent(QDropEvent* e) {
    QString text = e->mimeData()->text();
    qsizetype room = this->room() + (e->source() == this ? selectedText().size() : 0);
    if (text.size() <= room) return QLineEdit::dropEvent(e);
    QMimeData fitting;
    fitting.setText(text.left(std::max<qsizetype>(room, 0)));
    QDropEvent cut(e->position(), e->possibleActions(), &fitting, e->buttons(), e->modifiers());
    QLineEdit::dropEvent(&cut);
    e->setDropAction(cut.dropAction());
    e->setAccepted(cut.isAccepted());
}

void EditWidget::insert_fitting(const QString& text) {
    if (text.isEmpty() && !hasSelectedText()) return;  // as Qt's paste: nothing to do
    insert(text.left(std::max<qsizetype>(room(), 0)));
}

// --- the button -------------------------------------------------------------------

ButtonWidget::ButtonWidget(QWidget* parent, WidgetReports& reports, WindowId id, const QString& caption)
    : QPushButton(caption, parent), reports_(reports), id_(id) {
    // Never a default button: Enter must reach keyPressEvent below, and no
    // other widget's Enter may press this one.
    setAutoDefault(false);
    setDefault(false);
    // A mouse click and Space are Qt's own presses.
    QObject::connect(this, &QPushButton::clicked, this, [this] { reports_.clicked(id_); });
}

void ButtonWidget::focusInEvent(QFocusEvent* e) {
    QPushButton::focusInEvent(e);
    reports_.focus_entered(id_);
}

// A QPushButton that is not a default button ignores Enter; the component
// layer gives it its meaning, so it is reported and taken.
void ButtonWidget::keyPressEvent(QKeyEvent* e) {
    if (is_enter(e)) {
        e->accept();
        reports_.enter_pressed(id_);
        return;
    }
    QPushButton::keyPressEvent(e);
}

// --- the failure report -------------------------------------------------------------

void ReportBox::showEvent(QShowEvent* e) {
    QMessageBox::showEvent(e);
    activateWindow();
}

// Qt fixes the box at one size as it is shown, and again at changes of its
// style or font. A Wayland compositor may put it into a maximized or
// fullscreen state all the same, and ends a client whose window then keeps
// another size: there, as the forms do, the box is told only its smallest
// size, and takes the size of such a state.
bool ReportBox::event(QEvent* e) {
    bool taken = QMessageBox::event(e);
    if (on_wayland() && maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return taken;
}

// --- what a screen reader is offered --------------------------------------------

namespace {

// What a screen reader is offered for a form: a window named by its caption
// (Qt's own offer for a plain QWidget is an unnamed client area), with the
// controls that are shown and none that are hidden (Qt's lists them all).
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(shown().size()); }
    QAccessibleInterface* child(int index) const override {
        QList<QWidget*> controls = shown();
        return index >= 0 && index < controls.size() ? QAccessible::queryAccessibleInterface(controls[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr ? static_cast<int>(shown().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

private:
    QList<QWidget*> shown() const {
        QList<QWidget*> controls;
        for (QObject* child : widget()->children()) {
            auto* control = qobject_cast<QWidget*>(child);
            if (control != nullptr && !control->isWindow() && !control->isHidden()) controls.push_back(control);
        }
        return controls;
    }
};

}  // namespace

QAccessibleInterface* accessible_form(const QString&, QObject* object) {
    auto* form = dynamic_cast<FormWidget*>(object);
    return form != nullptr ? new FormAccessible(form) : nullptr;
}

}  // namespace ui::qt
