// The window description reader: what it builds, and how it fails.
#include <gtest/gtest.h>

#include "rtl/sysutils.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/form_reader.h"
#include "ui/sim/sim_window_system.h"
#include "ui/timer.h"

namespace {

// Feeds short textual window descriptions to apply_window_description and checks either the form
// it fills or the exception it throws. test_class links the names used in a description to members
// of TTestForm, which is how the reader reaches the component pointers and the click handler. The
// fixture's application runs on a simulated window system, and the failure tests build forms of
// their own.
class TTestForm : public ui::TForm {
public:
    using TForm::TForm;
    ui::TEdit* Edit1 = nullptr;
    ui::TTimer* Timer1 = nullptr;
    int clicks = 0;
    void Clicked(ui::TObject*) { ++clicks; }
};

// Each string is the name a description must spell, paired with the member it reaches. A handler
// name not listed here, such as Missing below, is refused.
const ui::FormClass<TTestForm> test_class{
    "", {ui::field("Edit1", &TTestForm::Edit1), ui::field("Timer1", &TTestForm::Timer1)},
    {ui::method("Clicked", &TTestForm::Clicked)}};

class FormReader : public ::testing::Test {
protected:
    // Declaration order matters: the application is built on sim_ and the form on the application,
    // and destruction runs in reverse.
    ui::sim::SimWindowSystem sim_;
    ui::TApplication application_{sim_};
    TTestForm form_{application_};

};

TEST_F(FormReader, AppliesPropertiesComponentsAndBindingsInOrder) {
    ui::apply_window_description(form_,
                                 "# comment\n"
                                 "[Form1: TTestForm]\n"
                                 "Caption = \"Тенвира\"\n"
                                 "Left = -3\n"
                                 "AutoSize = True\n"
                                 "Font.Style = [fsBold, fsItalic]\n"
                                 "OnClick = Clicked\n"
                                 "  [Edit1: TEdit]\n"
                                 "  Width = 393\n"
                                 "  Text = \"a = b\"\n"
                                 "[Timer1: TTimer]\n"
                                 "Interval = 250\n",
                                 test_class);
    EXPECT_EQ(form_.Name, "Form1");
    EXPECT_EQ(form_.Caption, "Тенвира");
    EXPECT_EQ(form_.Left, -3);
    EXPECT_TRUE(form_.AutoSize);
    ASSERT_NE(form_.Edit1, nullptr);
    EXPECT_EQ(form_.Edit1->Width, 393);
    // The value contains " = " itself, so the line has to split at its first equals sign and lose
    // only the outer quotes.
    EXPECT_EQ(form_.Edit1->Text(), "a = b");
    ASSERT_NE(form_.Timer1, nullptr);
    EXPECT_EQ(form_.Timer1->Interval(), 250);
    ASSERT_TRUE(form_.OnClick);
    // Calling through the event shows that it is bound to this very form: clicks goes from 0 to 1.
    form_.OnClick(&form_);
    EXPECT_EQ(form_.clicks, 1);
}

TEST_F(FormReader, FailuresNameTheComponentAndProperty) {
    struct Case {
        const char* description;
        const char* failure;
    };
    // A bad property is reported as component.property, an unknown class by component alone, and a
    // malformed line by its number, counted from 1. Clicked is a listed method, so the OnTimer
    // case can fail only on the property.
    const Case cases[] = {
        {"[Form1: TTestForm]\nColour = clRed\n", "EReadError: Error reading Form1.Colour: Property Colour does not exist"},
        {"[Form1: TTestForm]\nOnShow = Missing\n", "EReadError: Error reading Form1.OnShow: Method Missing not found"},
        {"[Form1: TTestForm]\nLeft = \"x\"\n", "EReadError: Error reading Form1.Left: Invalid property value"},
        {"[Form1: TTestForm]\n[Edit1: TMemo]\n", "EReadError: Error reading Edit1: Class TMemo not found"},
        {"[Form1: TTestForm]\n[Edit1: TEdit]\nOnTimer = Clicked\n",
         "EReadError: Error reading Edit1.OnTimer: Property OnTimer does not exist"},
        {"[Form1: TTestForm]\nLeft 3\n", "EReadError: Window description, line 2: expected name = value"},
        {"", "EReadError: Window description is empty"},
    };
    for (const Case& c : cases) {
        // A new form for each case, since a description can fail after part of it has been
        // applied.
        TTestForm form(application_);
        try {
            ui::apply_window_description(form, c.description, test_class);
            ADD_FAILURE() << "no failure for " << c.description;
        } catch (const rtl::Exception& e) {
            // The class name is joined to the message, so one comparison checks both.
            EXPECT_EQ(std::string(e.class_name()) + ": " + e.Message(), c.failure);
        }
    }
}

TEST_F(FormReader, RefusedTimerKeepsItsClassAndGetsTheReadersMessage) {
    ui::sim::Config config;
    config.refuse_timers = true;
    ui::sim::SimWindowSystem refusing(config);
    {
        ui::TApplication application(refusing);
        TTestForm form(application);
        try {
            // The section header alone passes; the refusal surfaces at the OnTimer line, hence
            // Timer1.OnTimer in the message.
            ui::apply_window_description(form, "[Form1: TTestForm]\n[Timer1: TTimer]\nOnTimer = Clicked\n",
                                         test_class);
            ADD_FAILURE() << "the refused timer was not reported";
        } catch (const rtl::EOutOfResources& e) {
            EXPECT_EQ(e.Message(), "Error reading Timer1.OnTimer: Not enough timers available");
        }
    }
}

}  // namespace
