#include "rtl/unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, EachLengthGoesOutAndBackAndWhatIsNoUtf8IsRefused) {
    const char32_t characters[] = {U'A', 0x7F, 0x80, 0x44F, 0x7FF, 0x800, 0x20AC, 0xFFFD, 0xFFFF, 0x10000, 0x1F600,
                                   0x10FFFF};
    for (char32_t c : characters) {
        std::string bytes;
        rtl::append_utf8(bytes, c);
        EXPECT_EQ(rtl::decode_utf8(bytes), std::u32string(1, c)) << std::hex << static_cast<unsigned>(c);
    }
    const char* refused[] = {
        "\x80",              // a stray continuation byte
        "\xD0",              // a missing one
        "\xC0\x80",          // an overlong form
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",
    };
    for (const char* bytes : refused) EXPECT_FALSE(rtl::decode_utf8(bytes)) << bytes;
}

#ifdef _WIN32
TEST(WideText, PairsAreOneCharacterAndALoneSurrogateComesBackUnchanged) {
    const std::wstring texts[] = {L"", L"filechat", L"\x0422\x0435\x043D", L"\xD83D\xDE00", L"a\xD800z", L"\xDC00"};
    for (const std::wstring& text : texts) EXPECT_EQ(rtl::wide(rtl::utf8(text)), text);
    EXPECT_EQ(rtl::utf8(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    // A lone surrogate is kept where it is checked: decode_utf8 refuses it.
    EXPECT_FALSE(rtl::decode_utf8(rtl::utf8(L"a\xD800z")));
}

TEST(WideText, MalformedBytesBecomeOneReplacementEach) {
    EXPECT_EQ(rtl::wide("a\x80z"), L"a\xFFFDz");
    EXPECT_EQ(rtl::wide("\xC0\x80"), L"\xFFFD\xFFFD");
    EXPECT_EQ(rtl::wide("\xE2\x82"), L"\xFFFD\xFFFD");  // cut short
}
#endif

}  // namespace
