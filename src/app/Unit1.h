// The main window.
#pragma once

#include "ui/classes.h"
#include "ui/controls.h"
#include "ui/form.h"
#include "ui/timer.h"

class TForm1 : public ui::TForm {
public:
    using TForm::TForm;

    ui::TEdit* Edit1 = nullptr;
    ui::TButton* Button1 = nullptr;
    ui::TTimer* Timer1 = nullptr;
    ui::TButton* Button2 = nullptr;

    void Button1Click(ui::TObject* Sender);
    void Button2Click(ui::TObject* Sender);

    // The window description (Unit1.form) and the published fields and
    // methods it binds to.
    static const ui::FormClass<TForm1> form_class;

private:
    // What a receive gives back to the window: the line, and whether it is
    // a new message.
    struct Received {
        std::string text;
        bool arrived = false;
    };
    // The file work, on the chat's worker; the message state below is its own.
    void Send(const std::string& text);
    Received Receive();
    void Writing(const std::string& text);
    bool IsNewMessage(const std::string& line) const;
    bool IsOwnMessage(const std::string& line) const;

    // The line the last successful read gave.
    std::string last_read_;
    // This copy's last message as a reader gets it back from the file, until
    // a read gives another line; while its write has not finished (the old
    // line gone), the file may hold any beginning of it.
    std::string own_;
    bool own_written_ = true;
};

extern TForm1* Form1;
