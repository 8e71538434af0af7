/*
 * Runs one scripted session in the simulated UI and checks its exit code and final text.
 */
#include "app/program_fixture.h"

using namespace ui::sim;
using test_support::ProgramTest;
using test_support::write_file;

TEST_F(ProgramTest, Smoke) {
    write_file("bufer", "hello\r\nmore\r\n");
    int code = run({wait(1500), type("abc"), click("Button1"), turn_away(), wait(1000), close()});
    EXPECT_EQ(code, 0);
    for (auto& l : sim().trace()) std::cout << l << "\n";
    // Both starting lines are gone, "more" included.
    EXPECT_EQ(bufer(), "abc\r\n");
}
