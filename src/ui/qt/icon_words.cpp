// A build tool: writes the program's built-in icon (ui/qt/program_icon.h) from
// the PNG files of its sizes, as the words the X window property of a
// window's icon holds: for each size its width, its height, then its pixels,
// row by row, each as 0xAARRGGBB (not premultiplied).
//   icon_words OUTPUT.cpp PNG...
#include <QImage>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: icon_words OUTPUT.cpp PNG...\n", stderr);
        return 2;
    }
    std::vector<unsigned> words;
    for (int i = 2; i < argc; ++i) {
        QImage image(QString::fromLocal8Bit(argv[i]), "png");
        if (image.isNull()) {
            std::fprintf(stderr, "icon_words: cannot read %s\n", argv[i]);
            return 1;
        }
        image = image.convertToFormat(QImage::Format_ARGB32);
        words.push_back(static_cast<unsigned>(image.width()));
        words.push_back(static_cast<unsigned>(image.height()));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) words.push_back(image.pixel(x, y));
    }
    std::string text =
        "// Generated from the program icon's PNG sizes (icon_words.cpp); do not edit.\n"
        "#include \"ui/qt/program_icon.h\"\n"
        "namespace ui::qt {\n"
        "extern const std::uint32_t program_icon_words[] = {";
    char word[32];
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::snprintf(word, sizeof word, "%s0x%08x,", i % 8 == 0 ? "\n    " : " ", words[i]);
        text += word;
    }
    text += "\n};\nextern const std::size_t program_icon_word_count = " + std::to_string(words.size()) +
            ";\n}  // namespace ui::qt\n";
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr || std::fputs(text.c_str(), out) < 0 || std::fclose(out) != 0) {
        std::fprintf(stderr, "icon_words: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
