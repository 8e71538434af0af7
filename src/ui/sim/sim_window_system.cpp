// The simulated window system's calls and the scripted user's input.
//
//   checks                          the window lookups and the refusals of a real system
//   text                            lower case by the simulated system's rules
//   the screen and windows          making, measuring and destroying windows
//   showing, activation and focus   the active window, minimizing, the focus
//   message boxes, timers and the event loop
//                                   the virtual clock, the loop and the boxes' own loops
//   the user's input                one action of the scripted user delivered
#include "ui/sim/sim_window_system.h"

#include <algorithm>
#include <climits>

#include "rtl/sysutils.h"
#include "rtl/unicode.h"

namespace ui::sim {

SimWindowSystem::SimWindowSystem(Config config) : config_(std::move(config)) {}

void SimWindowSystem::note(const std::string& line) { trace(line); }

// Lines come back in the order they were traced. The match is on the start of the line alone, so
// "focus" also finds "focus Edit1", and an empty prefix returns the whole trace.
std::vector<std::string> SimWindowSystem::trace_of(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : trace_)
        if (line.starts_with(prefix)) lines.push_back(line);
    return lines;
}

// --- checks ---

const SimWindowSystem::Window* SimWindowSystem::find(const std::string& name) const {
    // The map runs by ascending id, so of two live windows with the same name the one created
    // first is found.
    for (const auto& [id, window] : windows_)
        if (window.name == name) return &window;
    return nullptr;
}

// Ids start at 1, so 0 (no window) and box_window (-1) both give null. The pointer stays good
// while other windows are created or destroyed, since a map keeps its nodes in place; it ends when
// this window itself is destroyed.
SimWindowSystem::Window* SimWindowSystem::find(WindowId id) {
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : &found->second;
}

// An open box has no entry in the map and has to be answered for before the lookup. Id 0 and
// destroyed windows give an empty name.
std::string SimWindowSystem::name_of(WindowId id) const {
    if (id == box_window) return "box";
    auto found = windows_.find(id);
    return found == windows_.end() ? std::string() : found->second.name;
}

std::string SimWindowSystem::edit_text(const std::string& name) const { return edit_state(name).text; }

// Returns a copy and leaves times_read alone, so a check does not disturb the count that text()
// keeps.
EditState SimWindowSystem::edit_state(const std::string& name) const {
    const Window* window = find(name);
    return window != nullptr ? window->edit : EditState{};
}

Size SimWindowSystem::client_size_of(const std::string& name) const {
    const Window* window = find(name);
    return window != nullptr ? window->client : Size{};
}

Rect SimWindowSystem::bounds_of(const std::string& name) const {
    const Window* window = find(name);
    return window != nullptr ? window->bounds : Rect{};
}

FontSpec SimWindowSystem::font_of(const std::string& name) const {
    const Window* window = find(name);
    return window != nullptr ? window->font : FontSpec{};
}

// Minimizing leaves each form's own flag as it was. Both are combined here, so a form that was
// shown counts as on the screen again once the program is restored.
bool SimWindowSystem::on_screen(const std::string& name) const {
    const Window* window = find(name);
    return window != nullptr && window->on_screen && !minimized_;
}

bool SimWindowSystem::maximized(const std::string& name) const {
    const Window* window = find(name);
    return window != nullptr && window->maximized;
}

bool SimWindowSystem::asks_attention(const std::string& name) const {
    const Window* window = find(name);
    return window != nullptr && window->asks_attention;
}

// The visible flag matters for controls, so forms are exempt from it. An edit box with no
// accessible name set has no caption either and yields an empty string, which differs from the
// nullopt of a hidden or unknown window.
std::optional<std::string> SimWindowSystem::accessible_name(const std::string& name) const {
    const Window* window = find(name);
    if (window == nullptr || (window->kind != Kind::form && !window->visible)) return std::nullopt;
    return !window->accessible_name.empty() ? window->accessible_name : window->caption;
}

std::string SimWindowSystem::active_name() const { return name_of(active_); }

std::string SimWindowSystem::focus_name() const { return name_of(focus_); }

// --- text ---

namespace {

// The upper-case letters the simulated system lowers: ASCII, Latin-1,
// Greek and Cyrillic, each a range that lies at a fixed distance from its
// lower case. Other characters, and bytes that are no UTF-8, stay as they are.
char32_t lower_of(char32_t c) {
    struct Range {
        char32_t first, last, offset;
        char32_t skipped;  // a character in the range that is no letter, or 0
    };
    // The ranges do not overlap, so the first match decides. U+0401 lies in the fourth and gives
    // 0x0401 + 0x50 = U+0451; U+0410 lies in the fifth and gives U+0430.
    static constexpr Range ranges[] = {
        {U'A', U'Z', 0x20, 0},           {0x00C0, 0x00DE, 0x20, 0x00D7},  // × is no letter
        {0x0391, 0x03A9, 0x20, 0x03A2},  {0x0400, 0x040F, 0x50, 0},
        {0x0410, 0x042F, 0x20, 0},
    };
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last && c != r.skipped) return c + r.offset;
    return c;
}

}  // namespace

std::string SimWindowSystem::lower_case(const std::string& text) {
    std::string lowered;
    for (std::size_t i = 0; i < text.size();) {
        // Read as unsigned, because a plain char may be signed: a byte above 0x7F would then be
        // negative and pass the test for less than 0x80.
        auto byte = static_cast<unsigned char>(text[i]);
        // Two-byte sequences are where the letters above U+007F lie.
        if ((byte & 0xE0) == 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // Five bits of the lead byte and six of the second make the character. É is C3 89: 3
            // << 6 is 0xC0, with 9 it is U+00C9, which lower_of turns into U+00E9, é.
            char32_t c = (char32_t{byte} & 0x1F) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            rtl::append_utf8(lowered, lower_of(c));
            i += 2;
        } else {
            // Only ASCII is lowered here. A lone byte such as 0xC3 would otherwise be taken for
            // the letter U+00C3 and changed. Longer sequences and stray bytes pass through one
            // byte at a time.
            lowered += static_cast<char>(byte < 0x80 ? lower_of(byte) : byte);
            ++i;
        }
    }
    return lowered;
}

// --- the screen and windows ---

SimWindowSystem::Window SimWindowSystem::make_window(Kind kind, const std::string& name, WindowId parent,
                                                     const Rect& bounds) {
    Window window;
    window.kind = kind;
    window.name = name;
    window.parent = parent;
    window.bounds = bounds;
    return window;
}

int SimWindowSystem::text_height(const FontSpec&) { return config_.text_height; }

WindowId SimWindowSystem::create_application_window(const std::string& title) {
    // Ids grow and are not used again, so their order is the order of creation; find by name,
    // main_form_id and click_at rely on that.
    WindowId id = next_id_++;
    windows_.emplace(id, make_window(Kind::application, "Application", 0, {}));
    trace("application window " + title);
    return id;
}

WindowId SimWindowSystem::create_form(WindowId application_window, const std::string& name,
                                      const std::string& caption, const Rect& outer_bounds) {
    WindowId id = next_id_++;
    Window window = make_window(Kind::form, name, application_window, outer_bounds);
    window.caption = caption;
    // The form keeps both sizes. With the default frame of 8 x 27, outer bounds of 308 x 227 leave
    // a client area of 300 x 200.
    window.client = {outer_bounds.width - config_.frame.width, outer_bounds.height - config_.frame.height};
    windows_.emplace(id, window);
    trace("create " + name);
    return id;
}

void SimWindowSystem::check_form(WindowId form) {
    Window* window = find(form);
    if (window == nullptr || window->kind != Kind::form) throw rtl::EOutOfResources("Error creating window");  // no form to put it on
}

WindowId SimWindowSystem::create_edit(WindowId form, const std::string& name, const Rect& bounds,
                                      int tab_order, std::size_t max_length) {
    // Checked before anything is changed: a refused control takes no id, enters no window and
    // leaves no line in the trace.
    check_form(form);
    WindowId id = next_id_++;
    Window window = make_window(Kind::edit, name, form, bounds);
    window.tab_order = tab_order;
    // The limit counts bytes, as the text is a std::string. It is set before any text can arrive,
    // so the text stays within it from the start.
    window.edit.max_length = max_length;
    windows_.emplace(id, window);
    trace("create " + name);
    return id;
}

WindowId SimWindowSystem::create_button(WindowId form, const std::string& name, const Rect& bounds,
                                        const std::string& caption, int tab_order) {
    check_form(form);
    WindowId id = next_id_++;
    Window window = make_window(Kind::button, name, form, bounds);
    window.caption = caption;
    window.tab_order = tab_order;
    windows_.emplace(id, window);
    trace("create " + name);
    return id;
}

// An unknown id is ignored. Focus and activation are cleared directly, without the notification
// that deactivate_current sends, and so cannot name a window that is gone. Windows that have this
// one as their parent stay in the map until they are destroyed themselves.
void SimWindowSystem::destroy_window(WindowId id) {
    Window* window = find(id);
    if (window == nullptr) return;
    trace("destroy " + window->name);
    if (focus_ == id) focus_ = 0;
    if (active_ == id) active_ = 0;
    windows_.erase(id);
}

void SimWindowSystem::set_bounds(WindowId control, const Rect& bounds) {
    if (Window* window = find(control)) window->bounds = bounds;
}

// The outer size follows from the client size here, the reverse of create_form and drag_frame. The
// listener hears nothing, since the change comes from its own side; drag_frame does report.
void SimWindowSystem::set_client_size(WindowId form, Size client) {
    Window* window = find(form);
    if (window == nullptr) return;
    window->client = client;
    trace("client " + window->name + " " + std::to_string(client.width) + " x " + std::to_string(client.height));
    window->bounds.width = client.width + config_.frame.width;
    window->bounds.height = client.height + config_.frame.height;
}

Size SimWindowSystem::client_size(WindowId form) {
    Window* window = find(form);
    return window != nullptr ? window->client : Size{};
}

void SimWindowSystem::set_font(WindowId id, const FontSpec& font) {
    if (Window* window = find(id)) window->font = font;
}

void SimWindowSystem::set_control_visible(WindowId control, bool visible) {
    Window* window = find(control);
    if (window == nullptr) return;
    window->visible = visible;
    // A hidden control cannot keep the focus. It goes to no window, and no notification is sent.
    if (!visible && focus_ == control) focus_ = 0;
}

void SimWindowSystem::set_enabled(WindowId id, bool enabled) {
    Window* window = find(id);
    // Setting the state a window already has leaves no trace line, so the trace shows real changes
    // only.
    if (window == nullptr || window->enabled == enabled) return;
    window->enabled = enabled;
    trace((enabled ? "enable " : "disable ") + window->name);
}

std::string SimWindowSystem::text(WindowId edit) {
    Window* window = find(edit);
    if (window == nullptr) return {};
    ++window->edit.times_read;
    return window->edit.text;
}

void SimWindowSystem::set_text(WindowId edit, const std::string& text) {
    Window* window = find(edit);
    if (window == nullptr) return;
    // An edit box holds a C string: it shows the text up to a byte 0.
    window->edit.text = text.substr(0, std::min(text.find('\0'), window->edit.max_length));
    // The old offsets could lie past the end of the new text, so the caret goes to the start with
    // nothing selected.
    window->edit.selection_start = window->edit.selection_length = 0;
    window->edit.undo.clear();
    window->edit.redo.clear();
    ++window->edit.times_set;
    trace("set text " + window->name);
    // A change by the program is reported just as one by the user. It comes last, when text,
    // selection and counters all agree, because the listener may read or set the text again from
    // within the call.
    if (listener_ != nullptr) listener_->text_changed(edit);
}

// --- showing, activation and focus ---

void SimWindowSystem::show_application_window() { trace("taskbar entry"); }

void SimWindowSystem::show_form(WindowId form, WindowState state) {
    Window* window = find(form);
    if (window == nullptr) return;
    // Has to come before the activation below, which refuses a form that is not on the screen.
    window->on_screen = true;
    window->maximized = state == WindowState::maximized;
    trace("show " + window->name + (window->maximized ? " maximized" : ""));
    // While a message box is open the box keeps the activation, so a form shown meanwhile appears
    // without it.
    if (config_.activate_on_show && open_boxes_.empty()) activate(form);
}

void SimWindowSystem::hide_form(WindowId form) {
    Window* window = find(form);
    if (window == nullptr || !window->on_screen) return;
    // Cleared before the deactivation is reported: a listener that tries to activate this form
    // again from within that call is refused.
    window->on_screen = false;
    trace("hide " + window->name);
    if (active_ == form) deactivate_current();
}

void SimWindowSystem::minimize_application() {
    if (minimized_) return;
    minimized_ = true;
    trace("minimize");
    // An open box (-1) or another program (0) is left as it is; just a form of ours is
    // deactivated. The minimized flag is already set, so activate refuses any form during the
    // notification.
    if (active_ > 0) deactivate_current();
}

void SimWindowSystem::restore_application() {
    if (!minimized_) return;
    // This lifts the flag and no more. No form becomes active until activate is called.
    minimized_ = false;
    trace("restore");
}

// The state is cleared before the listener is called, so a query from within the call finds no
// active window and no focus. When a box or another program was active there is no form to notify,
// and the method ends after the clearing.
void SimWindowSystem::deactivate_current() {
    WindowId previous = active_;
    active_ = 0;
    focus_ = 0;
    if (previous <= 0) return;
    trace("deactivated " + name_of(previous));
    if (listener_ != nullptr) listener_->deactivated(previous);
}

// Returning early for the form that is already active prevents a second notification. Otherwise
// the previous form hears of its deactivation first, then this one of its activation. The focus is
// left empty: it takes a set_focus call to place it.
void SimWindowSystem::activate(WindowId form) {
    Window* window = find(form);
    if (window == nullptr || window->kind != Kind::form || !window->on_screen || !window->enabled ||
        minimized_ || active_ == form)
        return;
    deactivate_current();
    active_ = form;
    trace("activated " + window->name);
    // The system itself ends a request for attention once the form is activated.
    if (window->asks_attention) {
        window->asks_attention = false;
        trace("attention ended " + window->name);
    }
    if (listener_ != nullptr) listener_->activated(form);
}

// A message box is hidden from the caller: its id -1 is returned as 0. program_active still
// answers true then, which is how the two cases can be told apart.
WindowId SimWindowSystem::active_window() { return active_ > 0 ? active_ : 0; }

void SimWindowSystem::set_focus(WindowId id) {
    Window* window = find(id);
    if (window == nullptr || focus_ == id || !window->enabled) return;
    if (window->kind != Kind::form && !window->visible) return;
    // Recorded before the listener is called, so a set_focus for the same window from within
    // focus_entered returns at once and does not recurse.
    focus_ = id;
    trace("focus " + window->name);
    if (listener_ != nullptr) listener_->focus_entered(id);
}

// Every request goes into the trace; one for the active form asks nothing.
void SimWindowSystem::request_attention(WindowId form) {
    Window* window = find(form);
    if (window == nullptr || window->kind != Kind::form) return;
    trace("attention " + window->name);
    if (active_ != form) window->asks_attention = true;
}

void SimWindowSystem::set_accessible_name(WindowId control, const std::string& name) {
    Window* window = find(control);
    // Forms and the application window are refused; a form is offered to the screen reader by its
    // caption.
    if (window == nullptr || window->kind == Kind::application || window->kind == Kind::form) return;
    window->accessible_name = name;
    trace("accessible name " + window->name + " " + name);
}

void SimWindowSystem::release_capture() { trace("release capture"); }

// --- message boxes, timers and the event loop ---

void SimWindowSystem::message_box(WindowId owner, const std::string& title, const std::string& text,
                                  BoxKind kind) {
    boxes_.push_back({title, text, kind});
    open_boxes_.push_back(static_cast<int>(boxes_.size() - 1));
    // The number of open boxes with this one included tells when this call is over. If a handler
    // opens a second box while one is open, its depth is 2: an answer brings the count to 1, which
    // ends the inner loop, while the outer one, with depth 1, goes on.
    std::size_t depth = open_boxes_.size();
    trace("box " + title + ": " + text + (owner == 0 ? " (task-modal)" : ""));
    // Called while active_ still names the form, so that the form hears of its deactivation.
    // Setting box_window first would suppress the notification.
    deactivate_current();
    active_ = box_window;
    while (open_boxes_.size() >= depth) {
        // A quit request ends the box's modal loop as if the box had been
        // answered; the request stays for the main loop.
        if (quit_posted_) {
            trace("box ended by the quit");
            open_boxes_.resize(depth - 1);
            break;
        }
        if (!take_input()) {
            user_ran_out_ = true;
            trace("user ran out with a box open");
            // The box is closed on the user's behalf. With no input left nobody could answer it,
            // and the loop would not end.
            open_boxes_.resize(depth - 1);
        }
    }
    trace("box closed");
    // If the user has turned away, active_ is not the box and stays as it is. The form that was
    // active before the box is not activated again here.
    if (active_ == box_window) active_ = 0;
}

TimerId SimWindowSystem::start_timer(int interval_ms) {
    if (config_.refuse_timers) {
        trace("timer refused");
        // Timer ids start at 1, so 0 can stand for a refusal.
        return 0;
    }
    TimerId id = next_timer_++;
    // The first tick falls one whole interval from now. The interval has to be above 0, because
    // advance_to adds it repeatedly until the due time lies past the clock.
    timers_[id] = {interval_ms, now_ + interval_ms};
    trace("timer started");
    return id;
}

void SimWindowSystem::stop_timer(TimerId timer) {
    // Stopping an unknown timer, or the 0 of a refused one, does nothing and leaves no trace line.
    if (timers_.erase(timer) > 0) trace("timer stopped");
}

void SimWindowSystem::run_loop() {
    trace("loop");
    // The flag is looked at between actions, so an action during which post_quit is called still
    // runs to its end. A quit posted before the loop starts ends it without taking any input.
    while (!quit_posted_) {
        if (!take_input()) {
            user_ran_out_ = true;
            trace("user ran out");
            break;
        }
    }
    // The request is used up here, so a later run_loop starts afresh. A box's loop leaves it
    // standing for this one.
    quit_posted_ = false;
    trace("loop ended");
}

void SimWindowSystem::post_quit() {
    quit_posted_ = true;
    trace("quit posted");
}

void SimWindowSystem::event_fired(const std::string& component, const std::string& event,
                                  const std::string& handler, bool active) {
    trace("event " + component + "." + event + " " + handler + (active ? " active" : " inactive"));
}

void SimWindowSystem::start_work(std::function<void()> work) {
    // There is one slot for work: the caller waits until work_ended() before handing over more, as
    // a second hand-over would replace the first.
    work_ = std::move(work);
    work_due_ = now_ + config_.file_work_ms;
    // With no delay the work runs and work_done is called before start_work returns.
    if (config_.file_work_ms == 0) end_work();
}

void SimWindowSystem::end_work() {
    // The slot is emptied before the work runs, so that the work or the listener can hand over the
    // next piece without having it wiped out afterwards. The explicit null is needed because a
    // moved-from std::function is in an unspecified state.
    std::function<void()> work = std::move(work_);
    work_ = nullptr;
    work();
    if (listener_ != nullptr) listener_->work_done();
}

// Time passes for the work alone: the program's end, with the loop over.
bool SimWindowSystem::wait_for_work(int limit_ms) {
    if (!work_) return true;
    // At 1000 with work due at 1500, a limit of 200 moves the clock to 1200 and returns false. A
    // limit of 500 just reaches it: the clock goes to 1500 and the work runs. Timers do not tick
    // during this wait.
    if (work_due_ > now_ + limit_ms) {
        now_ += limit_ms;
        return false;
    }
    now_ = std::max(now_, work_due_);
    std::function<void()> work = std::move(work_);
    work_ = nullptr;
    // The end is told by the return value alone; unlike end_work, this does not call work_done.
    work();
    return true;
}

void SimWindowSystem::deliver_posted_work_done() {
    while (posted_work_done_.load() > 0) {
        // Taken off the count before the call, so each post gives one notification. The count is
        // atomic because posts may come from other threads, while the listener is called on the
        // thread that runs the loop. A post made during the call is delivered in the same pass.
        posted_work_done_.fetch_sub(1);
        if (listener_ != nullptr) listener_->work_done();
    }
}

void SimWindowSystem::advance_to(int time) {
    for (;;) {
        // Looked up anew on each pass, since the handlers called below may start or stop timers.
        // Of timers due at the same time, the one with the lowest id ticks first.
        auto due = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
            return a.second.next_due < b.second.next_due;
        });
        // The work's end, when it falls before the next tick (or with it).
        if (work_ && work_due_ <= time && (due == timers_.end() || work_due_ <= due->second.next_due)) {
            now_ = std::max(now_, work_due_);
            end_work();
            continue;
        }
        if (due == timers_.end() || due->second.next_due > time) break;
        // The id is copied because the handler may stop this very timer, which would leave the
        // iterator dangling.
        TimerId id = due->first;
        // The clock may already be past the due time, for instance after wait_for_work. With an
        // interval of 100, a tick due at 300 and the clock at 550, the due time moves on to 600
        // and one tick is delivered. It moves before the call, so a box opened by the handler does
        // not find the same tick due again.
        now_ = std::max(now_, due->second.next_due);
        // At most one tick pending: periods missed meanwhile are not made up.
        while (due->second.next_due <= now_) due->second.next_due += due->second.interval;
        if (listener_ != nullptr) listener_->timer_ticked(id);
    }
    // A loop nested in a handler may have carried the clock beyond the target; it must not go
    // back.
    now_ = std::max(now_, time);
}

// --- the user's input ---

bool SimWindowSystem::take_input() {
    deliver_posted_work_done();
    // Having no user counts as having run out of input, which ends the loop that asked.
    return user_ != nullptr && user_->act();
}

// The main form is the live form with the lowest id, thus the one created first; 0 if there is
// none.
WindowId SimWindowSystem::main_form_id() const {
    for (const auto& [id, window] : windows_)
        if (window.kind == Kind::form) return id;
    return 0;
}

SimWindowSystem::Window* SimWindowSystem::focused_edit() {
    Window* window = find(focus_);
    return window != nullptr && window->kind == Kind::edit ? window : nullptr;
}

bool SimWindowSystem::keys_reach_main_form() {
    WindowId form_id = main_form_id();
    const Window* form = find(form_id);
    // An open box makes active_ -1, so keys do not get through to the form behind it.
    return form != nullptr && form->on_screen && form->enabled && !minimized_ && active_ == form_id;
}

void SimWindowSystem::let_time_pass(int ms) { advance_to(now_ + ms); }

void SimWindowSystem::type(const std::string& text) { edit_in_place(text, "type " + text); }

void SimWindowSystem::type_unreported(const std::string& text) {
    // The listener is detached for just this edit. Text, undo history and trace change as in type;
    // the component layer is not told.
    WindowSystemListener* listener = listener_;
    listener_ = nullptr;
    edit_in_place(text, "type unreported " + text);
    listener_ = listener;
}

void SimWindowSystem::paste() { edit_in_place(clipboard_, "paste " + clipboard_); }

void SimWindowSystem::cut() {
    Window* edit = focused_edit();
    if (edit == nullptr || edit->edit.selection_length == 0) return;
    const EditState& e = edit->edit;
    // Copied first, since edit_in_place takes the selection out of the box by replacing it with
    // empty text.
    clipboard_ = e.text.substr(static_cast<std::size_t>(e.selection_start), static_cast<std::size_t>(e.selection_length));
    edit_in_place("", "cut " + clipboard_);
}

void SimWindowSystem::drop(const std::string& text, int position) {
    Window* edit = focused_edit();
    if (edit == nullptr) return;
    // Positions outside the text go to its nearer end: in "abc", 10 becomes 3 and -1 becomes 0.
    // The selection is dropped so that the text is inserted and replaces nothing.
    edit->edit.selection_start = std::clamp(position, 0, static_cast<int>(edit->edit.text.size()));
    edit->edit.selection_length = 0;
    edit_in_place(text, "drop " + text);
}

void SimWindowSystem::undo() { restore_edit(true); }

void SimWindowSystem::redo() { restore_edit(false); }

void SimWindowSystem::edit_in_place(const std::string& text, const std::string& what) {
    Window* edit = focused_edit();
    if (edit == nullptr || !keys_reach_main_form()) {
        trace("typing ignored");
        return;
    }
    EditState& e = edit->edit;
    // What does not fit is refused, as a paste is cut at the limit.
    std::size_t room = e.max_length - (e.text.size() - static_cast<std::size_t>(e.selection_length));
    // The selection counts as free space, because it is replaced. With a limit of 10, a text of 8
    // and 3 selected, room is 10 - (8 - 3) = 5, so "abcdefg" goes in as "abcde". The text is kept
    // within the limit throughout, so the subtraction cannot wrap.
    std::string typed = text.substr(0, room);
    // One call makes one undo step, however long the text. The redo list is cleared because its
    // texts no longer follow from the new one.
    e.undo.push_back(e.text);
    e.redo.clear();
    e.text.replace(static_cast<std::size_t>(e.selection_start), static_cast<std::size_t>(e.selection_length), typed);
    e.selection_start += static_cast<int>(typed.size());
    e.selection_length = 0;
    trace(what);
    if (listener_ != nullptr) listener_->text_changed(focus_);
}

void SimWindowSystem::restore_edit(bool undoing) {
    Window* edit = focused_edit();
    if (edit == nullptr || !keys_reach_main_form()) return;
    EditState& e = edit->edit;
    std::vector<std::string>& from = undoing ? e.undo : e.redo;
    std::vector<std::string>& to = undoing ? e.redo : e.undo;
    if (from.empty()) return;
    // The current text changes sides, so the opposite call can bring it back. With "abc" in the
    // box and "ab" last in undo, undoing shows "ab" and puts "abc" at the end of redo.
    to.push_back(std::move(e.text));
    e.text = std::move(from.back());
    from.pop_back();
    // The old caret might lie past the restored text, so it goes to the end.
    e.selection_start = static_cast<int>(e.text.size());
    e.selection_length = 0;
    trace(undoing ? "undo" : "redo");
    if (listener_ != nullptr) listener_->text_changed(focus_);
}

void SimWindowSystem::select(int start, int length) {
    Window* edit = focused_edit();
    if (edit == nullptr) return;
    int size = static_cast<int>(edit->edit.text.size());
    // The start is clamped first, as the room for the length depends on it. In a text of 5, start
    // 3 with length 10 selects the last 2.
    edit->edit.selection_start = std::clamp(start, 0, size);
    edit->edit.selection_length = std::clamp(length, 0, size - edit->edit.selection_start);
}

void SimWindowSystem::click_at(int x, int y) {
    WindowId form_id = main_form_id();
    if (form_id == 0) return;
    WindowId hit = 0;
    // Left and top edges belong to a control, right and bottom ones do not, so adjoining controls
    // do not share a point. Where controls overlap, the one created last wins, as later ids
    // overwrite hit. Disabled controls are hit too, which keeps the click from falling through to
    // the form.
    for (auto& [id, window] : windows_) {
        const Rect& b = window.bounds;
        if (window.parent == form_id && window.visible && x >= b.left && x < b.left + b.width && y >= b.top &&
            y < b.top + b.height)
            hit = id;
    }
    click_control(form_id, hit);
}

void SimWindowSystem::click_control(WindowId form_id, WindowId control) {
    // The caller must pass a form that exists, since the result is used without a test.
    const Window& form = *find(form_id);
    if (!form.on_screen || !form.enabled || minimized_) {
        trace("click ignored");
        return;
    }
    activate(form_id);  // a click on a window that is not active activates it first
    // Looked up after the activation, whose handlers may have changed the windows. Id 0, a click
    // beside the controls, gives null and counts as a click on the form.
    Window* target = find(control);
    if (target == nullptr) {
        trace("click " + form.name);
        if (listener_ != nullptr) listener_->clicked(form_id);
        return;
    }
    if (!target->enabled) return;
    trace("click " + target->name);
    // The focus moves before the click is reported, so focus_entered is handled first. An edit box
    // gets the focus and no click.
    set_focus(control);
    if (target->kind == Kind::button && listener_ != nullptr) listener_->clicked(control);
}

void SimWindowSystem::press_tab() {
    if (!keys_reach_main_form()) return;
    WindowId form_id = main_form_id();
    std::vector<std::pair<int, WindowId>> order;
    for (auto& [id, window] : windows_)
        if (window.parent == form_id && window.visible && window.enabled) order.emplace_back(window.tab_order, id);
    // Pairs compare by tab order and then by id, so controls with equal tab order follow their
    // creation.
    std::sort(order.begin(), order.end());
    if (order.empty()) return;
    auto current = std::find_if(order.begin(), order.end(), [&](const auto& e) { return e.second == focus_; });
    // After the last control, or when the focus is on none of them, the first one is next. With a
    // single control already focused, set_focus finds nothing to do.
    auto next = current == order.end() || current + 1 == order.end() ? order.begin() : current + 1;
    trace("tab");
    set_focus(next->second);
}

void SimWindowSystem::press_enter() {
    if (focus_ == 0 || !keys_reach_main_form()) return;
    trace("enter");
    // The key is reported for whichever window has the focus, buttons included; what Enter does
    // there is decided by the listener.
    if (listener_ != nullptr) listener_->key_pressed(focus_, Key::enter);
}

void SimWindowSystem::press_space() {
    Window* focused = find(focus_);
    if (focused == nullptr || !keys_reach_main_form()) return;
    if (focused->kind == Kind::edit) {
        // Goes the way of any typed text, so the selection, the limit and the undo history are
        // treated alike.
        type(" ");
    } else if (focused->kind == Kind::button) {
        trace("space");
        if (listener_ != nullptr) listener_->clicked(focus_);
    }
}

// The form behind a box was told of its deactivation when the box opened, so it is not told again.
void SimWindowSystem::turn_away() {
    trace("turn away");
    if (active_ == box_window)
        active_ = 0;
    else
        deactivate_current();
}

// An open box comes before everything else and takes the activation back. A minimized program is
// merely asked to restore: minimized_ stays set until the listener calls restore_application.
void SimWindowSystem::turn_back() {
    trace("turn back");
    WindowId form_id = main_form_id();
    if (!open_boxes_.empty())
        active_ = box_window;
    else if (minimized_) {
        if (listener_ != nullptr) listener_->restore_requested();
    } else if (form_id != 0)
        activate(form_id);
}

void SimWindowSystem::press_minimize_box() {
    Window* form = find(main_form_id());
    if (form == nullptr || !form->on_screen || !form->enabled || minimized_) return;
    trace("minimize box");
    // Just a request: the state changes when minimize_application is called.
    if (listener_ != nullptr) listener_->minimize_requested();
}

void SimWindowSystem::restore_from_taskbar() {
    if (!minimized_) return;
    trace("taskbar entry restore");
    if (listener_ != nullptr) listener_->restore_requested();
}

// The frame goes where it is dragged, client area and all: keeping the client
// size is the component layer's, once it hears of it.
void SimWindowSystem::drag_frame(Size outer) {
    WindowId form_id = main_form_id();
    Window* form = find(form_id);
    if (form == nullptr || !form->on_screen) return;
    // The size is taken as given, so the default frame turns an outer 408 x 327 into a client area
    // of 400 x 300.
    form->client = {outer.width - config_.frame.width, outer.height - config_.frame.height};
    form->bounds.width = outer.width;
    form->bounds.height = outer.height;
    trace("drag frame to " + std::to_string(outer.width) + " x " + std::to_string(outer.height));
    if (listener_ != nullptr) listener_->resized(form_id);
}

void SimWindowSystem::press_close_box() {
    WindowId form_id = main_form_id();
    Window* form = find(form_id);
    // Being minimized is no obstacle, since Close can also come from the taskbar entry's menu. The
    // form stays until the listener acts on the request.
    if (form == nullptr || !form->enabled || !open_boxes_.empty()) {
        trace("close ignored");
        return;
    }
    trace("close box");
    if (listener_ != nullptr) listener_->close_requested(form_id);
}

void SimWindowSystem::log_off() {
    trace("log off");
    if (listener_ != nullptr) listener_->session_ending();
}

void SimWindowSystem::answer_box() {
    if (open_boxes_.empty()) {
        trace("no box to answer");
        return;
    }
    trace("ok");
    // Removes the innermost box. Its message_box call sees the count fall below its depth and
    // returns once the current action is over.
    open_boxes_.pop_back();
}

}  // namespace ui::sim
