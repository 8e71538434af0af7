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
    // The presses so far: a send's success takes its text out of the box
    // only if no later press took the box meanwhile.
    unsigned presses_ = 0;
    // What the last receive gave: the worker's while its work runs.
    exchange::Received received_;
};

extern TForm1* Form1;
