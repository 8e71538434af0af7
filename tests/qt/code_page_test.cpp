// The edit box's code page: every byte one character and back.
#include <gtest/gtest.h>

#include <set>

#include "ui/qt/code_page.h"

using ui::qt::decode_ansi;
using ui::qt::encode_ansi;

TEST(CodePage, EveryByteButZeroIsItsOwnCharacterAndComesBack) {
    std::set<char16_t> seen;
    // The loop leaves out zero, which ends the text. insert().second is false for a character
    // already in the set, so the 255 bytes must give 255 different characters.
    for (int b = 1; b < 256; ++b) {
        std::string byte(1, static_cast<char>(b));
        QString c = decode_ansi(byte);
        ASSERT_EQ(c.size(), 1) << b;
        EXPECT_TRUE(seen.insert(c.at(0).unicode()).second) << "two bytes share a character: " << b;
        EXPECT_EQ(encode_ansi(c), byte) << b;
    }
}

TEST(CodePage, IsWindows1251) {
    struct Case {
        unsigned char byte;
        char16_t character;
    };
    // Byte 0x98 has no character in Windows-1251; it is expected as the control character of the
    // same number, so that it too comes back.
    for (Case c : {Case{0x41, u'A'}, {0xC0, u'А'}, {0xFF, u'я'}, {0xA8, u'Ё'}, {0xB8, u'ё'}, {0x88, u'€'},
                   {0xB9, u'№'}, {0x96, u'–'}, {0x98, u'\u0098'}, {0xA0, u'\u00A0'}, {0x80, u'Ђ'}}) {
        EXPECT_EQ(decode_ansi(std::string(1, static_cast<char>(c.byte))), QString(QChar(c.character)))
            << int(c.byte);
    }
}

TEST(CodePage, WhatTheCodePageCannotHoldBecomesAQuestionMark) {
    EXPECT_EQ(encode_ansi(QString::fromUtf8("Ω漢ж")), "??\xE6");
    // The literal is split before b because \x80b would be read as one hex escape.
    EXPECT_EQ(encode_ansi(QString::fromUtf8("a\xF0\x9F\x98\x80" "b")), "a?b");  // one character, two UTF-16 units
    EXPECT_EQ(encode_ansi(QString(QChar(0xD800))), "?");                       // a lone surrogate
}

TEST(CodePage, TheTextEndsAtByteZero) {
    // The length 5 is given because a string made from the bare literal would already end at the
    // zero.
    EXPECT_EQ(decode_ansi(std::string("ab\0cd", 5)), QStringLiteral("ab"));
    EXPECT_EQ(encode_ansi(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")), "ab");
    EXPECT_EQ(decode_ansi(""), QString());
}
