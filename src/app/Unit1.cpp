#include "app/Unit1.h"

#include <string_view>

#include "ui/application.h"

TForm1* Form1 = nullptr;

extern const std::string_view Unit1_form;

const ui::FormClass<TForm1> TForm1::form_class{
    Unit1_form,
    {ui::field("Edit1", &TForm1::Edit1), ui::field("Button1", &TForm1::Button1),
     ui::field("Timer1", &TForm1::Timer1), ui::field("Button2", &TForm1::Button2)},
    {ui::method("Button1Click", &TForm1::Button1Click),
     ui::method("Button2Click", &TForm1::Button2Click)}};

// Send: the box's whole text becomes the only line of the exchange file, and
// the box is emptied once the file is complete. A press comes only to the
// active window; the first show and the close write what the box holds.
void TForm1::Button1Click(ui::TObject* /*Sender*/) {
    typed_text_refused_ = Form1->Active();
    chat_.send(Edit1->Text());
    typed_text_refused_ = false;
    Edit1->SetText("");
}

// Receive: while the window is not active, the file's first line goes into
// the box, except while the report of a refused press is open: then the box
// keeps the typed text to be sent again. A new message asks for the user's
// attention. A line that may still be in the writing leaves the box alone.
void TForm1::Button2Click(ui::TObject* /*Sender*/) {
    if (Form1->Active()) return;
    exchange::Received got = chat_.receive();
    if (!got.line) return;
    if (!(typed_text_refused_ && ui::Application->Reporting("Button1Click"))) Edit1->SetText(*got.line);
    if (got.news) Form1->RequestAttention();
}
