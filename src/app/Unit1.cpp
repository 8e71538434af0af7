#include "app/Unit1.h"

#include <string_view>

#include "exchange/exchange.h"
#include "ui/application.h"

TForm1* Form1 = nullptr;

extern const std::string_view Unit1_form;

const ui::FormClass<TForm1> TForm1::form_class{
    Unit1_form,
    {ui::field("Edit1", &TForm1::Edit1), ui::field("Button1", &TForm1::Button1),
     ui::field("Timer1", &TForm1::Timer1), ui::field("Button2", &TForm1::Button2)},
    {ui::method("Button1Click", &TForm1::Button1Click),
     ui::method("Button2Click", &TForm1::Button2Click)}};

// Send: the box's text becomes the only line of the exchange file; once the
// file is complete, that text leaves the box.
void TForm1::Button1Click(ui::TObject* /*Sender*/) {
    std::string text = Edit1->Text();
    Elsewhere([this, text] { Send(text); }, [this, text] { Edit1->TakeOut(text); });
}

// Receive: while the window is not active, the file's first line goes into
// the box, except while the report of a failed send is open: then the box
// keeps the text to be sent again. A new message asks for the user's attention.
void TForm1::Button2Click(ui::TObject* /*Sender*/) {
    if (Form1->Active()) return;
    Elsewhere([this] { return Receive(); }, [this](const Received& line) {
        if (!Form1->Active() && !ui::Application->Reporting("Button1Click")) Edit1->SetText(line.text);
        if (line.arrived) Form1->RequestAttention();
    });
}

// The file work and the message state it keeps, on the chat's worker.
void TForm1::Send(const std::string& text) {
    exchange::write_message([&] { return text; }, [&] { Writing(text); });
    own_written_ = true;
}

TForm1::Received TForm1::Receive() {
    std::string line = exchange::read_message();
    bool arrived = IsNewMessage(line);
    if (!IsOwnMessage(line)) own_.clear();
    last_read_ = line;
    return {std::move(line), arrived};
}

// The file's old line has gone: what a reader will get back of the text
// being written is this copy's own.
void TForm1::Writing(const std::string& text) {
    own_ = exchange::read_back(text);
    own_written_ = false;
}

// A new message: a line the read before did not give, with something in it,
// that is not this copy's own coming back.
bool TForm1::IsNewMessage(const std::string& line) const {
    return line != last_read_ && !line.empty() && !IsOwnMessage(line);
}

// This copy's own message as the file gives it back, or, after a write that
// did not finish, any beginning of it that the write may have left.
bool TForm1::IsOwnMessage(const std::string& line) const {
    return own_written_ ? line == own_ : own_.starts_with(line);
}
