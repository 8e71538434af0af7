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
    // The line this copy last wrote to the exchange file: read back, it is
    // no message from the peer.
    std::string last_written_;
};

extern TForm1* Form1;
