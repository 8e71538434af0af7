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

// Send: the box's whole text at the press becomes the only line of the
// exchange file; once the file is complete, that text leaves the box. A press
// comes only to the active window; the first show and the close write what
// the box holds. A press made while an earlier one's send is still on its
// way took the box with that text in it, and its own send takes it out.
void TForm1::Button1Click(ui::TObject* /*Sender*/) {
    std::string text = Edit1->Text();
    unsigned press = ++presses_;
    typed_text_refused_ = Form1->Active();
    Elsewhere([this, text] { chat_.send(text); }, [this, text, press] {
        if (press != presses_) return;
        typed_text_refused_ = false;
        Edit1->TakeOut(text);
    });
}

// Receive: while the window is not active, the file's first line goes into
// the box, except while the report of a refused press is open: then the box
// keeps the typed text to be sent again. A new message asks for the user's
// attention. A line that may still be in the writing leaves the box alone.
void TForm1::Button2Click(ui::TObject* /*Sender*/) {
    if (Form1->Active()) return;
    Elsewhere([this] { received_ = chat_.receive(); }, [this] {
        const exchange::Received& got = received_;
        if (!got.line || Form1->Active()) return;
        if (!(typed_text_refused_ && ui::Application->Reporting("Button1Click"))) Edit1->SetText(*got.line);
        if (got.news) Form1->RequestAttention();
    });
}
