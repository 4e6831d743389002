// Loading and querying the maximal chanels.dat.
#include "maximaltv.h"

#include "orbpack/containerwriter.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "tvdata/datafile.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"
#include "logopak/logomodule.h"
#include "logopak/logostrip.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Created on the heap by prepare and deleted at the end of main. It holds the written file for
// every benchmark.
QTemporaryDir* dataFolder;

// Has to run before any benchmark. It writes the maximal file, points DATPath at it, sends
// messages to stderr and pins the clock.
void prepare()
{
    dataFolder = new QTemporaryDir;
    QFile out(dataFolder->filePath(QStringLiteral("chanels.dat")));
    out.open(QIODevice::WriteOnly);
    out.write(packContainer(maximalTvPayload()));
    out.close();
    appSettings().DATPath = String::fromQString(dataFolder->path());
    setMessageSink([](const QString& text, const QString&, MessageIcon) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    });
    // Midway through the week, in the evening.
    setClockForTesting([] { return oleDateFromParts(2026, 12, 20, 20, 5); });
}

void BM_InflateOnly(benchmark::State& state)
{
    for (auto _ : state) {
        DataFile file = loadDataFile(u"chanels.dat");
        benchmark::DoNotOptimize(file.payload.get());
    }
}
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond);

// The least any loader must do: read the file and inflate its stream in one
// call into a buffer of the trailer's length, with no check and no parse.
std::vector<unsigned char> bareInflate()
{
    QFile in(dataFolder->filePath(QStringLiteral("chanels.dat")));
    in.open(QIODevice::ReadOnly);
    QByteArray file = in.readAll();
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    // The last four bytes are read as a little-endian length; for example, 00 10 00 00 gives
    // 4,096. The cast makes the top byte's shift by 24 unsigned rather than int.
    std::uint32_t length = bytes[file.size() - 4] | bytes[file.size() - 3] << 8 | bytes[file.size() - 2] << 16
        | static_cast<std::uint32_t>(bytes[file.size() - 1]) << 24;
    std::vector<unsigned char> out(length);
    z_stream s{};
    // Negative window bits make zlib read raw deflate with no zlib header.
    inflateInit2(&s, -MAX_WBITS);
    // Reading skips the first 10 bytes and stops 8 bytes before the end, the last four of which
    // hold the length read above.
    s.next_in = const_cast<unsigned char*>(bytes + 10);
    s.avail_in = static_cast<uInt>(file.size() - 18);
    s.next_out = out.data();
    s.avail_out = length;
    inflate(&s, Z_FINISH);
    inflateEnd(&s);
    return out;
}

void BM_BareInflate(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareInflate().data());
}
BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond);

// The same with libdeflate, which the loader uses for whole files.
std::vector<unsigned char> bareLibdeflate()
{
    QFile in(dataFolder->filePath(QStringLiteral("chanels.dat")));
    in.open(QIODevice::ReadOnly);
    QByteArray file = in.readAll();
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    std::uint32_t length = bytes[file.size() - 4] | bytes[file.size() - 3] << 8 | bytes[file.size() - 2] << 16
        | static_cast<std::uint32_t>(bytes[file.size() - 1]) << 24;
    std::vector<unsigned char> out(length);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // Everything after the first 10 bytes is passed, trailer included. libdeflate ends at the end
    // of the deflate stream, and the nullptr arguments mean the bytes actually read and written
    // are not returned.
    libdeflate_deflate_decompress_ex(d, bytes + 10, static_cast<std::size_t>(file.size() - 10), out.data(), length,
                                     nullptr, nullptr);
    libdeflate_free_decompressor(d);
    return out;
}

void BM_BareLibdeflate(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareLibdeflate().data());
}
BENCHMARK(BM_BareLibdeflate)->Unit(benchmark::kMillisecond);

void BM_LoadTvData(benchmark::State& state)
{
    for (auto _ : state) {
        TvData tv;
        loadTvData(tv);
        benchmark::DoNotOptimize(tv.programmes.data());
    }
}
// A large file binds the logo module on a thread of its own: the CPU time is
// the whole process's.
BENCHMARK(BM_LoadTvData)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Binding the logo module and finding its strip, which every load does.
void BM_BindLogos(benchmark::State& state)
{
    for (auto _ : state) {
        LogoModule module;
        IndexedRows strip;
        std::uint32_t size = 0;
        const unsigned char* bmp = module.resource(kLogoStripResource, size);
        readIndexedBitmap(bmp, size, strip);
        benchmark::DoNotOptimize(strip.top);
    }
}
BENCHMARK(BM_BindLogos)->Unit(benchmark::kMicrosecond);

// The parse and per-channel index alone, on a payload inflated beforehand.
void BM_ParseOnly(benchmark::State& state)
{
    DataFile file = loadDataFile(u"chanels.dat");
    for (auto _ : state) {
        state.PauseTiming();
        // The copy of length + 1 bytes is made outside timing, since parseTvPayload takes
        // ownership of the buffer it is given.
        std::unique_ptr<std::uint8_t[], FreeBytes> copy(allocateBytes(file.length + std::size_t{1}));
        std::memcpy(copy.get(), file.payload.get(), file.length + std::size_t{1});
        state.ResumeTiming();
        TvData tv;
        parseTvPayload(tv, std::move(copy), file.length, nullptr, 0);
        benchmark::DoNotOptimize(tv.programmes.data());
        state.PauseTiming();
        // The tables are cleared outside timing too, so that only the parse is measured.
        tv.clearTables();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

TvData& loaded()
{
    // Loaded once, lazily, for the query benchmarks, and never freed.
    static TvData* tv = [] {
        auto* t = new TvData;
        loadTvData(*t);
        return t;
    }();
    return *tv;
}

void BM_NowAllChannels(benchmark::State& state)
{
    TvData& tv = loaded();
    // Runs with DT at 0 and at 4, then puts it back to 0 so that later benchmarks see it
    // unchanged.
    appSettings().DT = static_cast<int>(state.range(0));
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        // The window is set once; then firstProgramme and nextInWindow walk each channel in turn,
        // and every programme they yield counts as a row.
        tv.setQueryWindow(0);
        for (int c = 0; c < tv.channelCount(); ++c)
            for (Programme* p = tv.firstProgramme(c); p; p = tv.nextInWindow())
                ++rows;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
    appSettings().DT = 0;
}
BENCHMARK(BM_NowAllChannels)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_OneChannelDay(benchmark::State& state)
{
    TvData& tv = loaded();
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        tv.setQueryWindow(7);
        // The same walk with window 7 for channel 128 alone.
        for (Programme* p = tv.firstProgramme(128); p; p = tv.nextInWindow())
            ++rows;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OneChannelDay)->Unit(benchmark::kMicrosecond);

class CountHits : public SearchReceiver {
public:
    void addDateHeader(Programme&, double) override { ++headers; }
    void addResult(Programme&) override { ++hits; }
    int headers = 0;
    int hits = 0;
};

void BM_SearchTwoLetters(benchmark::State& state)
{
    TvData& tv = loaded();
    tv.setSearchText(u"ко");
    CountHits count;
    for (auto _ : state) {
        // The counters are cleared on each pass, so the hits reported come from one search.
        count = CountHits();
        // The search spans days 0 through the last day.
        tv.searchProgrammes({0, 0, tv.dayCount - 1}, count);
    }
    state.counters["hits"] = count.hits;
}
BENCHMARK(BM_SearchTwoLetters)->Unit(benchmark::kMillisecond);

template <typename F>
double bestOf(int runs, F&& f)
{
    // Returns the fastest of the runs in milliseconds; any run beats the 1e9 start.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    // With --write-maximal PATH, the file is written and the program exits before any Qt
    // application or benchmark starts. It returns 0 only if the file opened and more than zero
    // bytes were written.
    if (argc == 3 && std::strcmp(argv[1], "--write-maximal") == 0) {
        // The maximal file for whole-process comparisons (bench/compare).
        QFile out(QString::fromLocal8Bit(argv[2]));
        return out.open(QIODevice::WriteOnly) && out.write(packContainer(maximalTvPayload())) > 0 ? 0 : 1;
    }
    // Set before QGuiApplication, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // The summary's timings are taken after the benchmarks, the best of 15 each, and they reuse
    // the file that prepare wrote.
    double inflate = bestOf(15, [] { benchmark::DoNotOptimize(bareInflate().data()); });
    double libdeflate = bestOf(15, [] { benchmark::DoNotOptimize(bareLibdeflate().data()); });
    double load = bestOf(15, [] {
        TvData tv;
        loadTvData(tv);
    });
    std::printf("\nMaximal chanels.dat (%d programmes): bare inflate %.2f ms (libdeflate %.2f ms), loadTvData %.2f ms,"
                " load/inflate ratio %.2f (%.2f against libdeflate)\n",
                loaded().programmeCount(), inflate, libdeflate, load, load / inflate, load / libdeflate);
    benchmark::Shutdown();
    // Deleting the QTemporaryDir removes the folder and the file in it.
    delete dataFolder;
    return 0;
}
