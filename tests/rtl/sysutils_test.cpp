/*
 * Checks the text given for I/O error codes, both straight from rtl::io_error_message and as
 * carried by a thrown rtl::EInOutError.
 */
#include "rtl/sysutils.h"

#include <gtest/gtest.h>

namespace {

TEST(IoErrorMessage, GivesTheTextOfEachCodeAndTheFallbackForOthers) {
    struct Case {
        int code;
        const char* message;
    };
    const Case cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {32, "I/O error 32"},
        {112, "I/O error 112"},  // a full disk is not "Disk full"
        {1, "I/O error 1"},
        {1117, "I/O error 1117"},
    };
    for (const Case& c : cases) EXPECT_EQ(rtl::io_error_message(c.code), c.message) << "code " << c.code;
}

TEST(EInOutError, CarriesItsCodeAndTheCodesText) {
    try {
        throw rtl::EInOutError(32);
    } catch (const rtl::Exception& e) {
        // Caught as the base class, so the cast shows that the thrown type survives; the assertion
        // below ends the test before a null pointer could be read. Code 32 has no text of its own,
        // so the fallback is expected.
        auto* io = dynamic_cast<const rtl::EInOutError*>(&e);
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(io->ErrorCode, 32);
        EXPECT_EQ(e.Message(), "I/O error 32");
        EXPECT_STREQ(e.what(), "I/O error 32");
        EXPECT_STREQ(e.class_name(), "EInOutError");
    }
}

}  // namespace
