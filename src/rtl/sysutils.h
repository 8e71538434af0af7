// Exceptions of the runtime, and the texts of the I/O errors.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace rtl {

// The root of every failure the program reports. Message is the text the user
// sees; class_name() is the name the last-resort report shows.
class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    virtual const char* class_name() const { return "Exception"; }
    // Where the exception was raised (the code address that constructed it),
    // for the last-resort report.
    const void* raise_address() const { return raise_address_; }

private:
    std::string message_;
    const void* raise_address_;
};

// A failed file step. ErrorCode is, on every system, either a Windows system
// error code that the OS file layer gave (2, 5, 32, ...) or one of the
// runtime's own codes (100 to 106: read beyond end of file, disk full, file
// not open, ...), which the text file sets itself; rtl/error_codes.h names
// both families.
class EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    const char* class_name() const override { return "EInOutError"; }
    int ErrorCode;
};

class EOutOfResources : public Exception {
public:
    using Exception::Exception;
    const char* class_name() const override { return "EOutOfResources"; }
};

// Raised by the window description reader for a description it cannot apply.
class EReadError : public Exception {
public:
    using Exception::Exception;
    const char* class_name() const override { return "EReadError"; }
};

// The message of an I/O error with this code: "File not found" for 2, and so on,
// "I/O error %d" for a code without a text of its own.
std::string io_error_message(int code);

}  // namespace rtl
