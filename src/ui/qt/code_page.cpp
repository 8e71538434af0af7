#include "ui/qt/code_page.h"

#include <cstdint>
#include <cstring>

#include "rtl/code_page.h"

namespace ui::qt {

QString decode_ansi(const std::string& bytes) {
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    std::size_t size = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data())
                                       : bytes.size();
    QString text(static_cast<qsizetype>(size), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < size; ++i) out[i] = rtl::code_page::character_of(in[i]);
    return text;
}

std::string encode_ansi(const QString& text) {
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    auto size = static_cast<std::size_t>(text.size());
    std::string bytes(size, '\0');
    char* out = bytes.data();
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i) {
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

}  // namespace ui::qt
