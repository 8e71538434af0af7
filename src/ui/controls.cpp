#include "ui/controls.h"

#include "ui/form.h"
#include "ui/host.h"

namespace ui {

TControl::TControl(TForm* form) : TComponent(form), form_(form) {}

TControl::~TControl() { destroy_window(); }

void TControl::destroy_window() {
    if (window_ == 0) return;
    host().window_system().destroy_window(window_);
    // Lets the destructor call this again after an earlier call without destroying the window
    // twice.
    window_ = 0;
}

void TControl::create_window(WindowSystem& ws, WindowId form_window) {
    window_ = create_native(ws, form_window);
    if (!visible_) ws.set_control_visible(window_, false);
    if (!Enabled) ws.set_enabled(window_, false);
    if (!AccessibleName.empty()) ws.set_accessible_name(window_, AccessibleName);
}

void TControl::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    // Without a window, as while the window description is applied, the field is enough:
    // create_window passes it on.
    if (window_ != 0) {
        host().window_system().set_control_visible(window_, visible);
        form_->adjust_size();
    }
}

void TControl::SetBounds(const Rect& bounds) {
    Left = bounds.left;
    Top = bounds.top;
    Width = bounds.width;
    Height = bounds.height;
    if (window_ != 0) host().window_system().set_bounds(window_, bounds);
}

bool TControl::set_property(const std::string& name, const PropertyValue& value) {
    if (name == "Left") Left = value.as_number();
    else if (name == "Top") Top = value.as_number();
    else if (name == "Width") Width = value.as_number();
    else if (name == "Height") Height = value.as_number();
    else if (name == "TabOrder") TabOrder = value.as_number();
    else if (name == "Enabled") Enabled = value.as_boolean();
    else if (name == "Visible") SetVisible(value.as_boolean());
    else if (name == "AccessibleName") AccessibleName = value.as_string();
    else return TComponent::set_property(name, value);
    return true;
}

std::string TEdit::Text() const {
    // The copy may be older than what the box holds now, so it is dropped and the box is asked
    // again.
    if (window_ != 0) text_known_ = false;
    return known_text();
}

const std::string& TEdit::known_text() const {
    if (!text_known_) {
        text_ = host().window_system().text(window_);
        text_known_ = true;
    }
    return text_;
}

void TEdit::TakeOut(const std::string& sent) {
    std::string now = known_text();
    if (now == sent) {
        SetText("");
        return;
    }
    std::size_t at = now.find(sent);
    if (at == std::string::npos || sent.empty()) return;
    SetText(now.erase(at, sent.size()));
}

void TEdit::SetText(const std::string& text) {
    // Cut before the comparison, so that an overlong text whose kept part is already there changes
    // nothing.
    std::string_view wanted = std::string_view(text).substr(0, max_length);
    if (known_text() == wanted) return;  // caret, selection and undo stay as they are
    if (window_ == 0) {
        text_ = wanted;
        return;
    }
    host().window_system().set_text(window_, std::string(wanted));
    text_known_ = false;  // as the box holds it: it ends at a byte 0
}

bool TEdit::set_property(const std::string& name, const PropertyValue& value) {
    if (name != "Text") return TControl::set_property(name, value);
    text_ = value.as_string().substr(0, max_length);
    return true;
}

WindowId TEdit::create_native(WindowSystem& ws, WindowId form_window) {
    WindowId window = ws.create_edit(form_window, Name, bounds(), TabOrder, max_length);
    // Sent straight to the new window, since window_ is assigned only after this returns.
    if (!text_.empty()) ws.set_text(window, text_);
    text_known_ = false;
    return window;
}

// The host's fire skips an empty handler and catches what a handler throws, so no failure leaves a
// click.
void TButton::Click() { host().fire(*this, "OnClick", handler_name_, OnClick, this); }

bool TButton::set_property(const std::string& name, const PropertyValue& value) {
    if (name != "Caption") return TControl::set_property(name, value);
    Caption = value.as_string();
    return true;
}

bool TButton::set_event(const std::string& name, TNotifyEvent handler, const std::string& handler_name) {
    if (name != "OnClick") return false;
    OnClick = std::move(handler);
    // Kept here because an open failure report holds only a view of the name.
    handler_name_ = handler_name;
    return true;
}

WindowId TButton::create_native(WindowSystem& ws, WindowId form_window) {
    return ws.create_button(form_window, Name, bounds(), Caption, TabOrder);
}

}  // namespace ui
