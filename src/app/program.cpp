/*
 * Creates the form, runs the event loop and turns a std::exception into exit code 1.
 */
#include "app/program.h"

#include <exception>

#include "app/Unit1.h"
#include "ui/application.h"

int program_main(ui::WindowSystem& window_system, exchange::Chat& chat) {
    try {
        ui::TApplication application(window_system);
        ui::Application->Initialize();
        ui::Application->CreateForm(Form1, chat);
        ui::Application->Run();
        // The application object's end shuts the program down.
    } catch (const std::exception& failure) {
        // Unwinding has ended the application by now, so the report gets the window system itself.
        ui::ShowLastResortReport(window_system, failure);
        return 1;
    }
    return 0;
}
