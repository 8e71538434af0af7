// The main window.
#pragma once

#include <string>

#include "exchange/chat.h"
#include "ui/classes.h"
#include "ui/controls.h"
#include "ui/form.h"
#include "ui/timer.h"

class TForm1 : public ui::TForm {
public:
    // The window of a chat: what it sends and receives goes through chat.
    TForm1(ui::ComponentHost& host, exchange::Chat& chat) : TForm(host), chat_(chat) {}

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
    exchange::Chat& chat_;
    // The box holds what the user typed and pressed to send, and the send
    // failed: while its report is open, the ticks leave it there.
    bool typed_text_refused_ = false;
    // The text a send takes from the box at the press, and what the last
    // receive gave: each the worker's while its work runs (one at a time).
    std::string sending_;
    exchange::Received received_;
    // The box's count of changes when the tick's read began.
    unsigned long changes_at_tick_ = 0;
};

extern TForm1* Form1;
