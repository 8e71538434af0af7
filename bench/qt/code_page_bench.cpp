// The Linux box's code-page conversion, both ways, against Qt's own converter
// for the same code page (windows-1251, through ICU), the plainest way to do
// the same work, over a box of a mebibyte of three kinds of text; and, for a
// floor, Qt's Latin-1 conversion of the same bytes (a plain widening and
// narrowing, the fastest a conversion of one byte to one character gets,
// without the table the code page needs). Repetitions interleaved; the
// figures against Qt's converter last.
#include <benchmark/benchmark.h>

#include "interleaved.h"
#include "verdict.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdio>
#include <map>
#include <string>

#include "ui/qt/code_page.h"

namespace {

const std::size_t box_size = std::size_t{1} << 20;

// Russian prose: letters, spaces, commas and full stops, now and then a "ё".
std::string russian() {
    const std::string words[] = {"\xEF\xF0\xE8\xE2\xE5\xF2", "\xEA\xE0\xEA", "\xE4\xE5\xEB\xE0,", "\xE2\xF1\xB8",
                                 "\xF5\xEE\xF0\xEE\xF8\xEE.", "\xEC\xFB"};
    std::string text;
    for (std::size_t i = 0; text.size() < box_size; ++i) text += words[i * 7 % 6] + " ";
    text.resize(box_size);
    return text;
}

std::string ascii() {
    std::string text;
    for (std::size_t i = 0; text.size() < box_size; ++i) text += "hello, world " + std::to_string(i) + " ";
    text.resize(box_size);
    return text;
}

// Every byte but 0 in turn: the worst case, the upper half's irregular part
// in every block.
std::string every_byte() {
    std::string text(box_size, ' ');
    for (std::size_t i = 0; i < box_size; ++i) text[i] = static_cast<char>(1 + i % 255);
    return text;
}

const std::map<std::string, std::string>& texts() {
    static const std::map<std::string, std::string> all = {
        {"ascii", ascii()}, {"russian", russian()}, {"every_byte", every_byte()}};
    return all;
}

void decode_ours(benchmark::State& state, const char* kind) {
    const std::string& bytes = texts().at(kind);
    for (auto _ : state) benchmark::DoNotOptimize(ui::qt::decode_ansi(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
void decode_latin1(benchmark::State& state, const char* kind) {
    const std::string& bytes = texts().at(kind);
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
void encode_ours(benchmark::State& state, const char* kind) {
    QString text = ui::qt::decode_ansi(texts().at(kind));
    for (auto _ : state) benchmark::DoNotOptimize(ui::qt::encode_ansi(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void encode_latin1(benchmark::State& state, const char* kind) {
    // The same bytes as Latin-1 characters, so that Qt narrows them all.
    const std::string& bytes = texts().at(kind);
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (auto _ : state) benchmark::DoNotOptimize(text.toLatin1());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void decode_qt(benchmark::State& state, const char* kind) {
    const std::string& bytes = texts().at(kind);
    for (auto _ : state) {
        QStringDecoder decoder("windows-1251");
        benchmark::DoNotOptimize(QString(decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
void encode_qt(benchmark::State& state, const char* kind) {
    QString text = ui::qt::decode_ansi(texts().at(kind));
    for (auto _ : state) {
        QStringEncoder encoder("windows-1251");
        benchmark::DoNotOptimize(QByteArray(encoder(text)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

#define BOTH_WAYS(kind)                                            \
    BENCHMARK_CAPTURE(decode_ours, kind, #kind)->Repetitions(15);   \
    BENCHMARK_CAPTURE(decode_qt, kind, #kind)->Repetitions(15);     \
    BENCHMARK_CAPTURE(decode_latin1, kind, #kind)->Repetitions(15); \
    BENCHMARK_CAPTURE(encode_ours, kind, #kind)->Repetitions(15);   \
    BENCHMARK_CAPTURE(encode_qt, kind, #kind)->Repetitions(15);     \
    BENCHMARK_CAPTURE(encode_latin1, kind, #kind)->Repetitions(15)
BOTH_WAYS(ascii);
BOTH_WAYS(russian);
BOTH_WAYS(every_byte);

}  // namespace

int main(int argc, char** argv) {
    bench_support::MedianKeeper reporter;
    if (!bench_support::run_interleaved(argc, argv, reporter)) return 1;
    std::printf("\nmedians over a box of %zu bytes, ours / Qt's Latin-1 floor (no target):\n", box_size);
    for (const char* kind : {"ascii", "russian", "every_byte"})
        for (const char* way : {"decode", "encode"}) {
            auto ours = reporter.time.find(std::string(way) + "_ours/" + kind);
            auto floor = reporter.time.find(std::string(way) + "_latin1/" + kind);
            if (ours == reporter.time.end() || floor == reporter.time.end()) continue;
            std::printf("  %-6s %-10s %.2f  (%.0f us / %.0f us)\n", way, kind, ours->second / floor->second,
                        ours->second / 1000, floor->second / 1000);
        }
    std::printf("\nours against Qt's windows-1251 converter:\n");
    for (const char* kind : {"ascii", "russian", "every_byte"})
        for (const char* way : {"decode", "encode"}) {
            auto ours = reporter.samples[std::string(way) + "_ours/" + kind];
            auto qt = reporter.samples[std::string(way) + "_qt/" + kind];
            for (double& v : ours) v *= 1e6;
            for (double& v : qt) v *= 1e6;
            bench_support::report_figure(std::string("code page ") + way + " 1 MiB " + kind, ours, qt, "us", 1.0);
        }
    return 0;
}
