// The Qt window system on its own, against a listener that writes down what
// it hears: what only Qt does so. What every window system does is the
// contract's (tests/ui/window_system_contract.cpp).
#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "contract/titles.h"
#include "contract/window_system_contract.h"
#include "qt_player.h"
#include "ui/application.h"
#include "ui/qt/program_icon.h"
#include "ui/qt/qt_window_system.h"

namespace {

using ui::WindowId;

bool wait_for(const std::function<bool()>& condition, int limit_ms = 5000) {
    return test_support::run_events_until(condition, limit_ms);
}

class QtBackend : public ::testing::Test {
protected:
    QtBackend() {
        app = ws.create_application_window("filechat");
        form = ws.create_form(app, "Form1", "caption", {301, 146, 401, 76});
        edit = ws.create_edit(form, "Edit1", {0, 0, 393, 21}, 0, std::size_t{1} << 20);
        button = ws.create_button(form, "Button1", {0, 24, 177, 25}, "Send", 1);
        hidden = ws.create_button(form, "Button2", {280, 32, 97, 17}, "Button2", 2);
        ws.set_control_visible(hidden, false);
        ws.set_client_size(form, {393, 49});
        rec.names = {{form, "Form1"}, {edit, "Edit1"}, {button, "Button1"}, {hidden, "Button2"}};
        rec.last_focus = edit;
        ws.set_listener(&rec);
    }
    ~QtBackend() override {
        ws.set_listener(nullptr);
        ws.destroy_window(form);
    }

    void show_and_wait_active() {
        ws.show_form(form, ui::WindowState::normal);
        ASSERT_TRUE(wait_for([&] { return ws.active_window() == form; }));
        wait_for([] { return false; }, 50);  // let the focus settle
    }

    ui::qt::QtWindowSystem ws;
    contract::Recorder rec{ws};
    WindowId app = 0, form = 0, edit = 0, button = 0, hidden = 0;
};

// The form's focus waits for the form: Win32 activates a hidden form that
// is given the focus, Qt does nothing until it is shown. The component layer
// gives the focus only to an active form.
TEST_F(QtBackend, FocusAskedForBeforeTheFormIsShownWaitsForIt) {
    ws.set_focus(edit);
    EXPECT_TRUE(rec.heard.empty());
    show_and_wait_active();
    ASSERT_GE(rec.heard.size(), 2u);
    EXPECT_EQ(rec.heard[0], "activated Form1");
    EXPECT_EQ(rec.heard[1], "focus Edit1");
}

// Unlike the system's modal loop on Win32, the report stays until the user
// answers it (see the contract's AQuitInsideAMessageBoxEndsTheBoxAndThenTheLoop);
// the Linux program's log-off during its start-up report relies on it.
TEST_F(QtBackend, AQuitAskedForInsideAReportEndsTheMainLoopAfterTheReport) {
    show_and_wait_active();
    bool report_closed_by_user = false;
    QTimer::singleShot(50, [&] {
        QTimer::singleShot(50, [&] {
            ws.post_quit();  // the report stays until the user answers it
            QTimer::singleShot(100, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                report_closed_by_user = box != nullptr;
                if (box != nullptr) box->done(0);
            });
        });
        ws.message_box(app, "filechat", "text", ui::BoxKind::failure_report);
    });
    ws.run_loop();
    EXPECT_TRUE(report_closed_by_user);
}

// What Qt offers a screen reader for the form: a window (a frame on the
// accessibility bus), not a plain client area, whose children are the shown
// controls with their roles; the edit box's name is not its text.
TEST_F(QtBackend, TheFormIsOfferedAsAWindowOfItsShownControls) {
    ws.set_text(edit, "typed");
    ws.set_accessible_name(edit, "Message");
    QAccessibleInterface* offered = QAccessible::queryAccessibleInterface(ws.widget(form));
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(offered->role(), QAccessible::Window);
    EXPECT_EQ(offered->text(QAccessible::Name), QStringLiteral("caption"));
    ASSERT_EQ(offered->childCount(), 2);
    EXPECT_EQ(offered->child(0)->role(), QAccessible::EditableText);
    EXPECT_EQ(offered->child(0)->text(QAccessible::Name), QStringLiteral("Message"));
    EXPECT_EQ(offered->child(0)->text(QAccessible::Value), QStringLiteral("typed"));
    EXPECT_EQ(offered->child(1)->role(), QAccessible::Button);
    EXPECT_EQ(offered->indexOfChild(offered->child(1)), 1);
    EXPECT_EQ(offered->indexOfChild(QAccessible::queryAccessibleInterface(ws.widget(hidden))), -1);
    EXPECT_EQ(offered->child(2), nullptr);
}

}  // namespace

namespace {

class QtTitleCases : public ::testing::TestWithParam<scenarios::TitleCase> {};

// Unicode's lower case, as Qt has it, over the same names as the other systems.
TEST_P(QtTitleCases, LowerCasedByQt) {
    ui::qt::QtWindowSystem ws;
    EXPECT_EQ(ui::application_title(std::string("/usr/bin/") + GetParam().file_name, ws), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Qt, QtTitleCases, ::testing::ValuesIn(scenarios::title_cases()));

}  // namespace

namespace {

// The built-in icon is laid out as the window's icon property holds it: each
// size's width and height, then as many pixels, the sizes one after another
// to the last word; every size is drawn (some pixel not transparent).
TEST(QtProgramIcon, WordsHoldEverySizeAsThePropertyHasThem) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::size_t at = 0;
    while (at + 2 <= ui::qt::program_icon_word_count) {
        std::uint32_t width = ui::qt::program_icon_words[at], height = ui::qt::program_icon_words[at + 1];
        std::size_t pixels = std::size_t{width} * height;
        ASSERT_LE(at + 2 + pixels, ui::qt::program_icon_word_count) << "size " << width << "x" << height;
        bool drawn = false;
        for (std::size_t i = 0; i < pixels; ++i) drawn = drawn || (ui::qt::program_icon_words[at + 2 + i] >> 24) != 0;
        EXPECT_TRUE(drawn) << width << "x" << height;
        sizes.emplace_back(width, height);
        at += 2 + pixels;
    }
    EXPECT_EQ(at, ui::qt::program_icon_word_count);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{{16, 16}, {24, 24}, {32, 32},
                                                                  {48, 48}, {64, 64}, {128, 128}};
    EXPECT_EQ(sizes, expected);
}

}  // namespace
