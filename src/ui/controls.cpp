#include "ui/controls.h"

#include "rtl/sysutils.h"
#include "ui/application.h"
#include "ui/form.h"

namespace ui {

namespace {
bool set_number(int& target, const PropertyValue& value) {
    if (value.kind != PropertyValue::Kind::number) throw rtl::EReadError("Invalid property value");
    target = static_cast<int>(value.number);
    return true;
}

bool set_boolean(bool& target, const PropertyValue& value) {
    if (!value.is_boolean()) throw rtl::EReadError("Invalid property value");
    target = value.is_true();
    return true;
}

bool set_string(std::string& target, const PropertyValue& value) {
    if (value.kind != PropertyValue::Kind::string) throw rtl::EReadError("Invalid property value");
    target = value.text;
    return true;
}
}  // namespace

TControl::TControl(TForm* form) : TComponent(form), form_(form) {}

TControl::~TControl() { destroy_window(); }

void TControl::destroy_window() {
    if (window_ == 0) return;
    Application->window_system().destroy_window(window_);
    window_ = 0;
}

void TControl::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    if (window_ != 0) {
        Application->window_system().set_control_visible(window_, visible);
        form_->adjust_size();
    }
}

void TControl::SetBounds(const Rect& bounds) {
    Left = bounds.left;
    Top = bounds.top;
    Width = bounds.width;
    Height = bounds.height;
    if (window_ != 0) Application->window_system().set_bounds(window_, bounds);
}

bool TControl::set_property(const std::string& name, const PropertyValue& value) {
    if (name == "Left") return set_number(Left, value);
    if (name == "Top") return set_number(Top, value);
    if (name == "Width") return set_number(Width, value);
    if (name == "Height") return set_number(Height, value);
    if (name == "TabOrder") return set_number(TabOrder, value);
    if (name == "Enabled") return set_boolean(Enabled, value);
    if (name == "Visible") {
        bool visible = true;
        set_boolean(visible, value);
        SetVisible(visible);
        return true;
    }
    return TComponent::set_property(name, value);
}

std::string TEdit::Text() const {
    return window_ != 0 ? Application->window_system().text(window_) : text_;
}

void TEdit::SetText(const std::string& text) {
    if (Text() == text) return;  // caret, selection and undo stay as they are
    if (window_ != 0)
        Application->window_system().set_text(window_, text);
    else
        text_ = text;
}

bool TEdit::set_property(const std::string& name, const PropertyValue& value) {
    if (name == "Text") return set_string(text_, value);
    return TControl::set_property(name, value);
}

void TEdit::create_window(WindowSystem& ws, WindowId form_window) {
    window_ = ws.create_edit(form_window, Name, bounds(), TabOrder);
    if (!Visible()) ws.set_control_visible(window_, false);
    if (!Enabled) ws.set_enabled(window_, false);
    if (!text_.empty()) ws.set_text(window_, text_);
    text_.clear();
}

void TButton::Click() { form_->fire(*this, "OnClick", handler_name_, OnClick, this); }

bool TButton::set_property(const std::string& name, const PropertyValue& value) {
    if (name == "Caption") return set_string(Caption, value);
    return TControl::set_property(name, value);
}

bool TButton::set_event(const std::string& name, TNotifyEvent handler, const std::string& handler_name) {
    if (name != "OnClick") return false;
    OnClick = std::move(handler);
    handler_name_ = handler_name;
    return true;
}

void TButton::create_window(WindowSystem& ws, WindowId form_window) {
    window_ = ws.create_button(form_window, Name, bounds(), Caption, TabOrder);
    if (!Visible()) ws.set_control_visible(window_, false);
    if (!Enabled) ws.set_enabled(window_, false);
}

}  // namespace ui
