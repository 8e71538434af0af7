// The backend's widgets: a form, an edit box, a push button and the failure
// report, each a Qt widget that reports what Qt did to it and nothing more.
#pragma once

#include <QAccessible>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "ui/qt/widget_reports.h"

namespace ui::qt {

class FormWidget : public QWidget {
public:
    FormWidget(WidgetReports& reports, WindowId id) : reports_(reports), id_(id) {}

    // Forgets a left button that went down on the free client area.
    void forget_press() { left_down_ = false; }

    // Gives the window a size that the user cannot change.
    void fix_size(QSize size);

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void keep_fixed_size();

    WidgetReports& reports_;
    WindowId id_;
    bool left_down_ = false;
    QSize fixed_;  // invalid until fix_size()
};

class EditWidget : public QLineEdit {
public:
    EditWidget(QWidget* parent, WidgetReports& reports, WindowId id) : QLineEdit(parent), reports_(reports), id_(id) {}

protected:
    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // What may still be inserted in place of the selection.
    qsizetype room() const { return maxLength() - (text().size() - selectedText().size()); }
    void insert_fitting(const QString& text);

    WidgetReports& reports_;
    WindowId id_;
};

class ButtonWidget : public QPushButton {
public:
    ButtonWidget(QWidget* parent, WidgetReports& reports, WindowId id, const QString& caption);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    WidgetReports& reports_;
    WindowId id_;
};

// The failure report. Shown without a window manager (a bare X server, Qt's
// offscreen platform) nothing activates a new window, and the report must
// take the activation from the main window as it does on a desktop.
class ReportBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
};

// Qt's accessibility factory for the forms: a form is offered to a screen
// reader as a window named by its caption, with the controls that are shown
// and none that are hidden. Null for any other object.
QAccessibleInterface* accessible_form(const QString& class_name, QObject* object);

}  // namespace ui::qt
