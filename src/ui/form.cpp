// The form: its window and its controls' windows, the layout fitted to the
// screen and kept to its controls, its events, and the active state and the
// focus as the window system reports them.
#include "ui/form.h"

#include <algorithm>
#include <climits>

#include "ui/controls.h"
#include "ui/host.h"

namespace ui {

namespace {
// a * b / c, rounded half away from zero.
int mul_div(int a, int b, int c) {
    long long product = static_cast<long long>(a) * b;
    long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

TControl* visible_control(TComponent* component) {
    auto* control = dynamic_cast<TControl*>(component);
    return control != nullptr && control->Visible() ? control : nullptr;
}
}  // namespace

TForm::TForm(ComponentHost& host) : TComponent(host) {}

TForm::~TForm() { destroy_without_events(); }

void TForm::destroy_without_events() {
    destroy_components();
    if (window_ != 0) ws().destroy_window(window_);
    window_ = 0;
}

WindowSystem& TForm::ws() const { return host().window_system(); }

void TForm::finish_building() {
    fit_to_screen();
    create_windows();
    adjust_size();
    fire_own("OnCreate", OnCreate);
}

void TForm::fit_to_screen() {
    int ppi = ws().screen_pixels_per_inch();
    if (ppi != PixelsPerInch) Font.height = mul_div(Font.height, ppi, PixelsPerInch);
    int measured = ws().text_height(Font);
    if (measured == TextHeight || measured <= 0 || TextHeight <= 0) return;
    for (TControl* control : controls()) {
        Rect b = control->bounds();
        control->SetBounds({mul_div(b.left, measured, TextHeight), mul_div(b.top, measured, TextHeight),
                            mul_div(b.width, measured, TextHeight), mul_div(b.height, measured, TextHeight)});
    }
}

void TForm::create_windows() {
    window_ = ws().create_form(host().owner_window(), Name, Caption, {Left, Top, Width, Height});
    ws().set_font(window_, Font);
    for (TControl* control : controls()) {
        control->create_window(ws(), window_);
        ws().set_font(control->window(), Font);
    }
}

// Called from the window system's reports (a frame drag) as well: it walks
// the components without allocating, so that it has nothing to throw.
void TForm::adjust_size() {
    if (!AutoSize || window_ == 0) return;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (TComponent* component : Components()) {
        TControl* control = visible_control(component);
        if (control == nullptr) continue;
        left = std::min(left, control->Left);
        top = std::min(top, control->Top);
        right = std::max(right, control->Left + control->Width);
        bottom = std::max(bottom, control->Top + control->Height);
    }
    if (left == INT_MAX) {  // no control is visible
        ws().set_client_size(window_, {0, 0});
        return;
    }
    if (left != 0 || top != 0)
        for (TComponent* component : Components()) {
            TControl* control = visible_control(component);
            if (control == nullptr) continue;
            Rect b = control->bounds();
            control->SetBounds({b.left - left, b.top - top, b.width, b.height});
        }
    ws().set_client_size(window_, {right - left, bottom - top});
}

std::vector<TControl*> TForm::controls() const {
    std::vector<TControl*> result;
    for (TComponent* component : Components())
        if (auto* control = dynamic_cast<TControl*>(component)) result.push_back(control);
    return result;
}

// This and first_tab_control serve the routing of the window system's
// reports, and allocate nothing.
TControl* TForm::control_of(WindowId window) const {
    if (window == 0) return nullptr;
    for (TComponent* component : Components())
        if (auto* control = dynamic_cast<TControl*>(component); control != nullptr && control->window() == window)
            return control;
    return nullptr;
}

TControl* TForm::first_tab_control() const {
    TControl* first = nullptr;
    for (TComponent* component : Components())
        if (auto* control = dynamic_cast<TControl*>(component);
            control != nullptr && control->takes_focus() && (first == nullptr || control->TabOrder < first->TabOrder))
            first = control;
    return first;
}

void TForm::RequestAttention() {
    if (window_ != 0 && on_screen_ && !active_ && !ws().program_active()) ws().request_attention(window_);
}

void TForm::Show() {
    if (visible_) {
        if (on_screen_) ws().activate(window_);
        return;
    }
    // The first show writes what the building read into the box: it waits
    // for that read, the event loop running meanwhile.
    if (host().after_file_work([this] { Show(); })) return;
    visible_ = true;
    fire_own("OnShow", OnShow);
    // And the window goes on the screen once OnShow's write has ended (its
    // report, if it failed, before the window), the loop running meanwhile;
    // the window system readies it while the write runs.
    if (!host().after_file_work([this] { put_on_screen(); })) put_on_screen();
    else if (window_ != 0) ws().prepare_form(window_);
}

void TForm::put_on_screen() {
    if (!visible_ || on_screen_ || window_ == 0) return;
    on_screen_ = true;
    ws().show_form(window_, WindowState == TWindowState::wsMaximized ? WindowState::maximized
                                                                     : WindowState::normal);
}

void TForm::Hide() {
    if (!visible_) return;
    visible_ = false;
    fire_own("OnHide", OnHide);
    hide_window();
}

void TForm::Close() {
    if (host().is_main_form(*this))
        host().end_program();
    else
        Hide();
}

void TForm::hide_window() {
    if (!on_screen_) return;
    on_screen_ = false;
    ws().hide_form(window_);
    // A window off the screen is not the active window, whenever the window
    // system gets round to saying so.
    active_ = false;
}

void TForm::activated() {
    active_ = true;
    // The focus goes back to the control that had it last, or else to the
    // first control in tab order.
    TControl* last = control_of(last_focus_);
    TControl* target = last != nullptr && last->takes_focus() ? last : first_tab_control();
    ws().set_focus(target != nullptr ? target->window() : window_);
}

void TForm::deactivated() { active_ = false; }

void TForm::focus_entered(WindowId window) {
    if (control_of(window) != nullptr) last_focus_ = window;
    if (focus_entered_once_) return;
    focus_entered_once_ = true;
    fire_own("OnActivate", OnActivate);
}

void TForm::clicked() { fire_own("OnClick", OnClick); }

void TForm::fire_own(const char* event, const TNotifyEvent& handler) {
    static const std::string none;
    const std::string* name = &none;
    for (const auto& [bound_event, handler_name] : handler_names_)
        if (bound_event == event) name = &handler_name;
    host().fire(*this, event, *name, handler, this);
}

bool TForm::set_property(const std::string& name, const PropertyValue& value) {
    if (name == "Left") Left = value.as_number();
    else if (name == "Top") Top = value.as_number();
    else if (name == "Width") Width = value.as_number();
    else if (name == "Height") Height = value.as_number();
    else if (name == "AutoSize") AutoSize = value.as_boolean();
    // OnCreate fires once the form is built, whatever this says.
    else if (name == "OldCreateOrder") value.as_boolean();
    else if (name == "PixelsPerInch") PixelsPerInch = value.as_number();
    else if (name == "TextHeight") TextHeight = value.as_number();
    else if (name == "Font.Height") Font.height = value.as_number();
    else if (name == "Caption") Caption = value.as_string();
    else if (name == "Font.Name") Font.name = value.as_string();
    // The colours, the character set and the style are the system's own here.
    else if (name == "Color" || name == "Font.Color" || name == "Font.Charset") value.as_identifier();
    else if (name == "Font.Style") value.as_set();
    else return TComponent::set_property(name, value);
    return true;
}

bool TForm::set_event(const std::string& name, TNotifyEvent handler, const std::string& handler_name) {
    TNotifyEvent* event = name == "OnCreate"       ? &OnCreate
                          : name == "OnShow"       ? &OnShow
                          : name == "OnActivate"   ? &OnActivate
                          : name == "OnDeactivate" ? &OnDeactivate
                          : name == "OnClick"      ? &OnClick
                          : name == "OnHide"       ? &OnHide
                                                   : nullptr;
    if (event == nullptr) return false;
    *event = std::move(handler);
    std::erase_if(handler_names_, [&](const auto& entry) { return entry.first == name; });
    handler_names_.emplace_back(name, handler_name);
    return true;
}

}  // namespace ui
