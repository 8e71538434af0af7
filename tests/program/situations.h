// The situations of the program's life as scripted steps with what they must
// show: the events fired, the text box and the exchange file. The simulated
// window system runs every row; a real backend replays the rows it can.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "rtl/os_file.h"
#include "support/temp_dir.h"
#include "ui/sim/script.h"
#include "ui/sim/sim_window_system.h"

namespace scenarios {

using namespace ui::sim;
using test_support::write_file;

inline const std::string on_create = "event Form1.OnCreate Button2Click inactive";
inline const std::string on_show = "event Form1.OnShow Button1Click inactive";
inline const std::string on_activate = "event Form1.OnActivate Button2Click active";
inline const std::string on_hide = "event Form1.OnHide Button1Click inactive";
inline const std::string tick_active = "event Timer1.OnTimer Button2Click active";
inline const std::string tick_inactive = "event Timer1.OnTimer Button2Click inactive";
inline const std::string press = "event Button1.OnClick Button1Click active";
inline const std::string form_click = "event Form1.OnClick Button2Click active";

inline const std::string start_file = "L\r\nmore\r\n";

// A folder named "bufer" in place of the file: every open of it is refused.
inline Step make_bufer_a_folder() {
    return run([] {
        std::filesystem::remove("bufer");
        std::filesystem::create_directory("bufer");
    });
}
inline Step remove_the_bufer_folder() { return run([] { std::filesystem::remove("bufer"); }); }

// A peer that holds the file for reading, so that this copy's writes are
// refused and its reads are not; it lets go before it writes its line.
inline rtl::OsHandle peer_handle = 0;
inline Step peer_holds_the_file() { return run([] { rtl::native_os_files().open_read("bufer", &peer_handle); }); }
inline Step peer_lets_go_and_writes(std::string line) {
    return run([line] {
        rtl::native_os_files().close(peer_handle);
        write_file("bufer", line);
    });
}

struct Situation {
    const char* name;
    Script steps;
    std::vector<std::string> events;  // every event of the program's life, in order
    std::string box;                  // the text box after the steps
    std::string file;                 // the exchange file after the steps
    std::string file_at_end;          // and after the program has ended
    std::string focus = "Edit1";      // the control with the focus after the steps ("" for none)
    Config config = {};
    Step ending = close();            // how the user ends the program
    std::vector<std::string> reports = {};  // the texts of the failure reports, in order
};

// Names a situation in test output by its name alone.
inline void PrintTo(const Situation& situation, std::ostream* out) { *out << situation.name; }

// Each situation starts with a file whose first line is L, takes its steps,
// and is then ended, by a close unless it says otherwise.
inline std::vector<Situation> situations() {
    Config minimized;
    minimized.show_command = 7;
    Config maximized;
    maximized.show_command = 3;
    Config background;
    background.activate_on_show = false;
    return {
        {"building_and_first_show", {},
         {on_create, on_show, on_activate, on_hide}, "", "L\r\n", "\r\n"},
        {"ticks_while_active_do_nothing", {run([] { write_file("bufer", "peer\r\n"); }), wait(3000)},
         {on_create, on_show, on_activate, tick_active, tick_active, tick_active, on_hide}, "", "peer\r\n", "\r\n"},
        {"ticks_while_inactive_read", {turn_away(), run([] { write_file("bufer", "peer\r\n"); }), wait(1000)},
         {on_create, on_show, on_activate, tick_inactive, on_hide}, "peer", "peer\r\n", "peer\r\n", ""},
        {"click_on_button1_sends", {type("abc"), click("Button1")},
         {on_create, on_show, on_activate, press, on_hide}, "", "abc\r\n", "\r\n", "Button1"},
        {"enter_on_button1_sends", {type("abc"), press_tab(), press_enter()},
         {on_create, on_show, on_activate, press, on_hide}, "", "abc\r\n", "\r\n", "Button1"},
        {"space_on_button1_sends", {type("abc"), press_tab(), press_space()},
         {on_create, on_show, on_activate, press, on_hide}, "", "abc\r\n", "\r\n", "Button1"},
        {"enter_in_the_text_box_sends_nothing", {type("abc"), press_enter()},
         {on_create, on_show, on_activate, on_hide}, "abc", "L\r\n", "abc\r\n"},
        {"empty_box_sends_an_empty_line", {click("Button1")},
         {on_create, on_show, on_activate, press, on_hide}, "", "\r\n", "\r\n", "Button1"},
        {"text_is_sent_whole_with_its_spaces", {type("  two  words  "), click("Button1")},
         {on_create, on_show, on_activate, press, on_hide}, "", "  two  words  \r\n", "\r\n", "Button1"},
        {"tab_skips_the_hidden_button", {press_tab(), press_tab(), press_tab()},
         {on_create, on_show, on_activate, on_hide}, "", "L\r\n", "\r\n", "Button1"},
        {"click_where_the_hidden_button_lies", {click_at(320, 40)},
         {on_create, on_show, on_activate, form_click, on_hide}, "", "L\r\n", "\r\n"},
        {"click_on_the_free_client_area", {click_at(390, 45)},
         {on_create, on_show, on_activate, form_click, on_hide}, "", "L\r\n", "\r\n"},
        {"turning_away_and_back", {turn_away(), wait(1000), turn_back(), wait(1000)},
         {on_create, on_show, on_activate, tick_inactive, tick_active, on_hide}, "L", "L\r\n", "L\r\n"},
        {"minimize_and_restore_keep_the_focus", {press_tab(), minimize(), wait(1000), restore(), wait(1000)},
         {on_create, on_show, on_activate, tick_inactive, tick_active, on_hide}, "L", "L\r\n", "L\r\n", "Button1"},
        // Closed from the taskbar entry while minimized: the window was shown, so
        // the close writes what the box holds.
        {"minimized_after_the_first_show_then_closed", {type("unsent"), minimize()},
         {on_create, on_show, on_activate, on_hide}, "unsent", "L\r\n", "unsent\r\n", ""},
        {"log_off_ends_like_a_close", {type("unsent")},
         {on_create, on_show, on_activate, on_hide}, "unsent", "L\r\n", "unsent\r\n", "Edit1", {}, log_off()},
        {"started_minimized_never_restored", {wait(1000)},
         {on_create, tick_inactive}, "L", start_file, start_file, "", minimized},
        {"started_minimized_then_restored", {wait(1000), restore()},
         {on_create, tick_inactive, on_show, on_activate, on_hide}, "", "L\r\n", "\r\n", "Edit1", minimized},
        // A tick's report is open when the taskbar entry restores the program:
        // the first show runs in the report's loop, and its failed write is
        // reported over it. The window comes up inactive, the box keeping the
        // line; the user's first activation activates it.
        {"started_minimized_then_restored_during_a_report",
         {make_bufer_a_folder(), wait(1000), restore(), answer_report(), remove_the_bufer_folder(), wait(1000),
          answer_report(), turn_back()},
         {on_create, tick_inactive, on_show, tick_inactive, on_activate, on_hide}, "L", "<none>", "L\r\n", "Edit1",
         minimized, close(), {"File access denied.", "File access denied."}},
        // The first show's write is refused while a peer reads; the peer
        // then writes a new line, which the ticks in the report take: the box
        // holds no typed text, and the close writes the peer's line back, not
        // the start-up line over it.
        {"a_refused_first_show_lets_the_ticks_take_a_new_line",
         {wait(1000), peer_holds_the_file(), restore(), peer_lets_go_and_writes("peer\r\n"), wait(1000),
          answer_report(), turn_back()},
         {on_create, tick_inactive, on_show, tick_inactive, on_activate, on_hide}, "peer", "peer\r\n", "peer\r\n",
         "Edit1", minimized, close(), {"I/O error 32."}},
        {"started_maximized", {},
         {on_create, on_show, on_activate, on_hide}, "", "L\r\n", "\r\n", "Edit1", maximized},
        {"started_in_the_background", {wait(1000), turn_back(), wait(1000)},
         {on_create, on_show, tick_inactive, on_activate, tick_active, on_hide}, "L", "L\r\n", "L\r\n", "Edit1",
         background},
    };
}

}  // namespace scenarios
