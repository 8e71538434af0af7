// The edit box's code page: every byte one character and back.
#include <gtest/gtest.h>

#include <set>

#include "rtl/code_page.h"
#include "ui/qt/code_page.h"

using ui::qt::decode_ansi;
using ui::qt::encode_ansi;

TEST(CodePage, EveryByteButZeroIsItsOwnCharacterAndComesBack) {
    std::set<char16_t> seen;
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
    for (Case c : {Case{0x41, u'A'}, {0xC0, u'А'}, {0xFF, u'я'}, {0xA8, u'Ё'}, {0xB8, u'ё'}, {0x88, u'€'},
                   {0xB9, u'№'}, {0x96, u'–'}, {0x98, u'\u0098'}, {0xA0, u'\u00A0'}, {0x80, u'Ђ'}}) {
        EXPECT_EQ(decode_ansi(std::string(1, static_cast<char>(c.byte))), QString(QChar(c.character)))
            << int(c.byte);
    }
}

TEST(CodePage, WhatTheCodePageCannotHoldBecomesAQuestionMark) {
    EXPECT_EQ(encode_ansi(QString::fromUtf8("Ω漢ж")), "??\xE6");
    EXPECT_EQ(encode_ansi(QString::fromUtf8("a\xF0\x9F\x98\x80" "b")), "a?b");  // one character, two UTF-16 units
    EXPECT_EQ(encode_ansi(QString(QChar(0xD800))), "?");                       // a lone surrogate
}

// The box shows a text as it will send it: each character that the code
// page cannot hold as its "?", the cursor staying after the same characters;
// a text it holds whole is left alone. Every byte's own character is held.
TEST(CodePage, TheBoxShowsTheTextAsItWillBeSent) {
    struct Case {
        QString typed;
        int cursor;
        QString shown;  // empty: left alone
        int cursor_after;
    };
    const QString every_byte = decode_ansi(std::string("\x01\x7F\x80\x98\xA0\xC0\xFF"));
    const Case cases[] = {
        {QString::fromUtf8("Привет, € №"), 3, {}, 3},
        {every_byte, 2, {}, 2},
        {QString(), 0, {}, 0},
        {QString::fromUtf8("café ж"), 6, QStringLiteral("caf? ") + QString::fromUtf8("ж"), 6},
        {QString::fromUtf8("Ω漢ж"), 3, QString::fromUtf8("??ж"), 3},
        // A character of two units is one "?": the cursor after it moves back by one.
        {QString::fromUtf8("a\xF0\x9F\x98\x80" "b"), 4, QStringLiteral("a?b"), 3},
        {QString::fromUtf8("a\xF0\x9F\x98\x80" "b"), 1, QStringLiteral("a?b"), 1},
        {QString(QChar(0xD800)) + QStringLiteral("x"), 2, QStringLiteral("?x"), 2},  // a lone surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QString text = c.typed;
        int cursor = c.cursor;
        EXPECT_EQ(ui::qt::show_as_sent(text, cursor), !c.shown.isNull());
        EXPECT_EQ(text, c.shown.isNull() ? c.typed : c.shown);
        EXPECT_EQ(cursor, c.cursor_after);
        EXPECT_EQ(encode_ansi(text), encode_ansi(c.typed)) << "shown otherwise than sent";
        EXPECT_EQ(decode_ansi(encode_ansi(text)), text.left(text.indexOf(QChar(0)))) << "what is sent is not what is shown";
    }
}

TEST(CodePage, TheTextEndsAtByteZero) {
    EXPECT_EQ(decode_ansi(std::string("ab\0cd", 5)), QStringLiteral("ab"));
    EXPECT_EQ(encode_ansi(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")), "ab");
    EXPECT_EQ(decode_ansi(""), QString());
}

namespace {

// The converters take long runs of ASCII and letters sixteen at a time: texts
// of every length and mixture, with a byte or character of another kind at
// each place, must come out as one at a time through the table gives them.
std::string mixed_bytes(std::size_t length, unsigned seed) {
    const std::string kinds[] = {"aZ 0~\x7F\x01", "\xC0\xC1\xEF\xFF\xE0", "\x80\xA8\xB8\xBF\x98\xB9"};
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::string& kind = kinds[(seed >> 16) % 16 == 0 ? 2 : (seed >> 20) % 2];
        bytes += kind[(seed >> 8) % kind.size()];
    }
    return bytes;
}

QString one_at_a_time(const std::string& bytes) {
    QString text;
    for (char b : bytes) text += QChar(rtl::code_page::character_of(static_cast<std::uint8_t>(b)));
    return text;
}

}  // namespace

TEST(CodePage, LongTextsOfEveryMixtureGoBothWaysAsOneAtATime) {
    for (std::size_t length : {15u, 16u, 17u, 31u, 32u, 33u, 100u, 1000u})
        for (unsigned seed = 1; seed <= 20; ++seed) {
            std::string bytes = mixed_bytes(length, seed);
            QString text = decode_ansi(bytes);
            ASSERT_EQ(text, one_at_a_time(bytes)) << length << " bytes, seed " << seed;
            ASSERT_EQ(encode_ansi(text), bytes) << length << " bytes, seed " << seed;
        }
}

TEST(CodePage, InLongTextsZeroEndsAndOtherCharactersBecomeQuestionMarks) {
    const std::string letters(40, '\xE0');
    for (std::size_t at : {0u, 5u, 15u, 16u, 17u, 39u}) {
        std::string bytes = letters;
        bytes[at] = '\0';
        EXPECT_EQ(decode_ansi(bytes), one_at_a_time(letters.substr(0, at))) << at;
        QString text = decode_ansi(letters);
        text[static_cast<qsizetype>(at)] = QChar(0);
        EXPECT_EQ(encode_ansi(text), letters.substr(0, at)) << at;
        // Next to the letters' range, and beyond the signed range of 16 bits.
        for (char16_t other : {u'\u040F', u'\u0450', u'\u0080', u'\uFF21'}) {
            QString t = decode_ansi(letters);
            t[static_cast<qsizetype>(at)] = QChar(other);
            std::string expected = letters;
            int byte = rtl::code_page::byte_of(other);
            expected[at] = byte < 0 ? '?' : static_cast<char>(byte);
            EXPECT_EQ(encode_ansi(t), expected) << at << " U+" << std::hex << int(other);
        }
    }
    // A pair of surrogates is one character: the bytes after it move up one.
    QString text = decode_ansi(std::string(20, 'a')) + QString::fromUtf8("\xF0\x9F\x98\x80") +
                   decode_ansi(std::string(40, '\xC0'));
    EXPECT_EQ(encode_ansi(text), std::string(20, 'a') + "?" + std::string(40, '\xC0'));
}
