// The controls of a form: single-line edit boxes and push buttons.
#pragma once

#include <string>

#include "rtl/text_file.h"
#include "ui/classes.h"
#include "ui/window_system.h"

namespace ui {

class TForm;

// A control placed on a form, in the form's client coordinates.
class TControl : public TComponent {
public:
    explicit TControl(TForm* form);
    ~TControl() override;

    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int TabOrder = 0;
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool Enabled = true;
    // What a screen reader calls a control that has no caption (UTF-8).
    std::string AccessibleName;

    WindowId window() const { return window_; }
    Rect bounds() const { return {Left, Top, Width, Height}; }
    void SetBounds(const Rect& bounds);
    // Whether the control takes the keyboard focus when tabbed to.
    bool takes_focus() const { return visible_ && Enabled && window_ != 0; }

    bool set_property(const std::string& name, const PropertyValue& value) override;

    // Creates the control's window on its form's window, hidden or disabled
    // as the control is.
    void create_window(WindowSystem& ws, WindowId form_window);
    // What the control does with a click or a key the window system reported.
    virtual void clicked() {}
    virtual void key_pressed(Key) {}

protected:
    // The window of this kind of control.
    virtual WindowId create_native(WindowSystem& ws, WindowId form_window) = 0;
    void destroy_window();
    WindowId window_ = 0;

private:
    TForm* form_;
    bool visible_ = true;
};

class TEdit : public TControl {
public:
    using TControl::TControl;

    // The most a box holds: the longest line the exchange file's reader
    // takes, so that nothing typed into a box makes a line its peer refuses.
    static constexpr std::size_t max_length = rtl::TextFile::max_line_length;

    // The text, as bytes of the ANSI code page, as the box holds it now: read
    // from the window system at each call, so that what a send takes is what
    // the user sees, whatever the system reported of its changes.
    std::string Text() const;
    // Sets the text, cut at max_length. Setting the text it already holds
    // leaves the box alone: caret, selection and undo state stay as they are.
    // What it holds is kept here and read again only after the system
    // reports a change, so that a tick that finds its line in the box costs a
    // comparison, not a conversion or a copy of the whole box.
    void SetText(const std::string& text);
    // A text that was sent leaves the box, and what was typed meanwhile
    // stays: the box is emptied when it holds just that text, or loses it
    // where it still holds it (the first place); otherwise it is left alone.
    void TakeOut(const std::string& sent);

    bool set_property(const std::string& name, const PropertyValue& value) override;
    // The window system changed the box's text: what is kept is out of date.
    void text_changed() { text_known_ = false; }

protected:
    WindowId create_native(WindowSystem& ws, WindowId form_window) override;

private:
    const std::string& known_text() const;
    mutable std::string text_;
    mutable bool text_known_ = true;  // before the window exists, text_ is the text
};

class TButton : public TControl {
public:
    using TControl::TControl;

    std::string Caption;
    TNotifyEvent OnClick;

    // Presses the button: fires OnClick.
    void Click();

    bool set_property(const std::string& name, const PropertyValue& value) override;
    bool set_event(const std::string& name, TNotifyEvent handler, const std::string& handler_name) override;
    void clicked() override { Click(); }
    // Enter on the focused button presses it, as Space does.
    void key_pressed(Key key) override {
        if (key == Key::enter) Click();
    }

protected:
    WindowId create_native(WindowSystem& ws, WindowId form_window) override;

private:
    std::string handler_name_;
};

}  // namespace ui
