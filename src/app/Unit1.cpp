#include "app/Unit1.h"

#include <string_view>

#include "exchange/exchange.h"

TForm1* Form1 = nullptr;

extern const std::string_view Unit1_form;

const ui::FormClass<TForm1> TForm1::form_class{
    Unit1_form,
    {ui::field("Edit1", &TForm1::Edit1), ui::field("Button1", &TForm1::Button1),
     ui::field("Timer1", &TForm1::Timer1), ui::field("Button2", &TForm1::Button2)},
    {ui::method("Button1Click", &TForm1::Button1Click),
     ui::method("Button2Click", &TForm1::Button2Click)}};

// Send: the box's whole text becomes the only line of the exchange file, and
// the box is emptied once the file is complete.
void TForm1::Button1Click(ui::TObject* /*Sender*/) {
    std::string sent;
    exchange::write_message([&] { return sent = Edit1->Text(); });
    last_written_ = sent;
    Edit1->SetText("");
}

// Receive: while the window is not active, the file's first line goes into
// the box. A new line from the peer that a tick brings asks for the user's
// attention: neither what the box already shows nor this copy's own line.
void TForm1::Button2Click(ui::TObject* Sender) {
    if (Form1->Active()) return;
    std::string line = exchange::read_message();
    bool arrived = Sender == Timer1 && line != Edit1->Text() && line != last_written_;
    Edit1->SetText(line);
    if (arrived) Form1->RequestAttention();
}
