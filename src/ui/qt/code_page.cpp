#include "ui/qt/code_page.h"

#include <cstdint>

#include "rtl/code_page.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A box may hold a mebibyte, and its whole text crosses here each time it is
// set or changed. Most of a chat's text is ASCII and the letters U+0410 to
// U+044F, which lie in order at 0xC0 to 0xFF: sixteen at a time are converted
// with a few vector instructions as if they were all of those, and the few
// that are not are then looked up in the table one by one.

namespace ui::qt {

namespace {

using rtl::code_page::first_letter;
using rtl::code_page::first_letter_byte;
constexpr int letter_distance = first_letter - first_letter_byte;  // 0x350

#if defined(__SSE2__)
constexpr std::size_t block = 16;

// Sixteen bytes to their characters, computed as if each were ASCII or a
// letter; gives the positions of the bytes that are neither (0 or 0x80 to
// 0xBF), whose characters the caller puts right.
inline unsigned decode_block(const std::uint8_t* in, char16_t* out) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // As signed bytes, 0x80 to 0xBF are -128 to -65, and the letters -64 to -1.
    __m128i others = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64)), _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
    __m128i letters = _mm_cmplt_epi8(bytes, _mm_setzero_si128());
    // A letter's character is its byte plus 0x350: the low byte wraps round
    // (0xC0 + 0x50 = 0x110), so the high one is 0x04 for all of them.
    __m128i low = _mm_add_epi8(bytes, _mm_and_si128(letters, _mm_set1_epi8(letter_distance & 0xFF)));
    __m128i high = _mm_and_si128(letters, _mm_set1_epi8(first_letter >> 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(low, high));
    return static_cast<unsigned>(_mm_movemask_epi8(others));
}

// Eight characters to their bytes, in the low half of the result, computed
// as if each were ASCII or a letter; gives the positions (two bits each) of
// those that are neither.
inline unsigned encode_half(const char16_t* in, __m128i& bytes) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // Signed compares: a character from U+8000 on counts as negative, and so
    // is neither ASCII nor a letter; U+0000 is not taken for ASCII.
    __m128i ascii = _mm_and_si128(_mm_cmpgt_epi16(c, _mm_setzero_si128()), _mm_cmplt_epi16(c, _mm_set1_epi16(0x80)));
    __m128i letters = _mm_and_si128(_mm_cmpgt_epi16(c, _mm_set1_epi16(first_letter - 1)),
                                    _mm_cmplt_epi16(c, _mm_set1_epi16(first_letter + 0x40)));
    bytes = _mm_sub_epi16(c, _mm_and_si128(letters, _mm_set1_epi16(letter_distance)));
    return static_cast<unsigned>(~_mm_movemask_epi8(_mm_or_si128(ascii, letters))) & 0xFFFF;
}

// Sixteen characters to their bytes; false, with nothing written, when one
// of them is U+0000 or half of a pair of surrogates, which the caller takes
// one at a time.
inline bool encode_block(const char16_t* in, char* out) {
    __m128i low, high;
    unsigned others = encode_half(in, low) | encode_half(in + 8, high) << 16;
    unsigned pending = others;
    while (pending != 0) {
        char16_t c = in[__builtin_ctz(pending) / 2];
        if (c == 0 || QChar::isSurrogate(c)) return false;
        pending &= pending - 1;
        pending &= pending - 1;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
    for (; others != 0; others &= others - 1, others &= others - 1) {
        int at = __builtin_ctz(others) / 2;
        int byte = rtl::code_page::byte_of(in[at]);
        out[at] = byte < 0 ? '?' : static_cast<char>(byte);
    }
    return true;
}
#endif

}  // namespace

QString decode_ansi(const std::string& bytes) {
    std::size_t size = bytes.size();
    QString text(static_cast<qsizetype>(size), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + block <= size; i += block) {
        for (unsigned others = decode_block(in + i, out + i); others != 0; others &= others - 1) {
            std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(others));
            if (in[at] == 0) {
                text.truncate(static_cast<qsizetype>(at));
                return text;
            }
            out[at] = rtl::code_page::character_of(in[at]);
        }
    }
#endif
    for (; i < size; ++i) {
        if (in[i] == 0) {
            text.truncate(static_cast<qsizetype>(i));
            break;
        }
        out[i] = rtl::code_page::character_of(in[i]);
    }
    return text;
}

std::string encode_ansi(const QString& text) {
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    auto size = static_cast<std::size_t>(text.size());
    std::string bytes(size, '\0');
    char* out = bytes.data();
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i) {
#if defined(__SSE2__)
        // Each character gives one byte until a pair of surrogates, so the
        // bytes go where the characters were until then.
        if (n == i && i % block == 0)
            while (i + block <= size && encode_block(in + i, out + i)) n = i += block;
        if (i == size) break;
#endif
        char16_t c = in[i];
        if (c < 0x80) {
            if (c == 0) break;
            out[n++] = static_cast<char>(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            out[n++] = '?';  // one character outside the code page, in two units
            ++i;
        } else {
            int byte = QChar::isSurrogate(c) ? -1 : rtl::code_page::byte_of(c);
            out[n++] = byte < 0 ? '?' : static_cast<char>(byte);
        }
    }
    bytes.resize(n);
    return bytes;
}

namespace {

// Whether the code page holds the character: ASCII and the letters at once,
// the rest through the table.
bool held(char16_t c) {
    if (c < 0x80 || (c >= first_letter && c < first_letter + 0x40)) return true;
    return !QChar::isSurrogate(c) && rtl::code_page::byte_of(c) >= 0;
}

}  // namespace

bool show_as_sent(QString& text, int& pos) {
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    auto size = static_cast<std::size_t>(text.size());
    std::size_t i = 0;
    while (i < size && held(in[i])) ++i;
    if (i == size) return false;
    QString shown = text.left(static_cast<qsizetype>(i));
    int moved = pos;
    for (; i < size; ++i) {
        char16_t c = in[i];
        if (held(c)) {
            shown.append(QChar(c));
            continue;
        }
        shown.append(QLatin1Char('?'));
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            if (static_cast<int>(i) + 1 < pos) --moved;  // two units became one
            ++i;
        }
    }
    text = shown;
    pos = moved;
    return true;
}

}  // namespace ui::qt
