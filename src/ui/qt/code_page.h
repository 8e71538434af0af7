// The edit box's text crosses the window-system interface as bytes of the
// chat's code page (rtl/code_page.h); Qt holds it as UTF-16.
#pragma once

#include <QString>
#include <QValidator>
#include <string>

namespace ui::qt {

// Each byte becomes its character; the text ends at the first byte 0, as it
// does in a Windows edit box.
QString decode_ansi(const std::string& bytes);

// Each character becomes its byte; a character the code page cannot hold
// becomes "?" (a pair of surrogates counts as one character). The text ends at
// the first U+0000.
std::string encode_ansi(const QString& text);

// The text as it will be sent: each character the code page cannot hold as
// the "?" that encode_ansi makes of it (a pair of surrogates as one). False,
// with the text left alone, when it holds none; pos, a place in the text,
// moves with the characters before it.
bool show_as_sent(QString& text, int& pos);

// The box's validator: what is typed, pasted or dropped into it is shown as
// it will be sent, so no character changes between what the person sees and
// what the file holds.
class AsSentValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        show_as_sent(input, pos);
        return Acceptable;
    }
};

}  // namespace ui::qt
