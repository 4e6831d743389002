// Loading the largest cinema.dat the layout holds against inflating it alone,
// and every build of the cinema list on it.
#include "cinema/cinemadata.h"
#include "cinema/cinemalistview.h"
#include "cinema/cinemaloader.h"
#include "controls/drawing.h"
#include "orbpack/cinemawriter.h"
#include "orbpack/containerwriter.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "tvdata/datafile.h"
#include "tvviews/headerbar.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <unordered_map>
#include <cstdio>
#include <ctime>

namespace {

// kDays also spreads the screenings: screening s falls on day s % 14, so 65,535 = 14 × 4,681 + 1
// gives day 0 4,682 screenings and each other day 4,681.
constexpr int kCinemas = 600;
constexpr int kFilms = 3000;
constexpr int kDays = 14;
constexpr int kScreenings = 65535;

// Joins count words, each drawn with replacement from the pool of 20 by the caller's generator,
// with single spaces between them. Every call advances the generator, so the order of the calls
// below fixes the whole payload.
QString words(QRandomGenerator& random, int count)
{
    static const char16_t* const pool[] = {u"ночь", u"город", u"тайна", u"любовь", u"дорога", u"море", u"зима",
                                           u"последний", u"большой", u"первый", u"история", u"дом", u"небо",
                                           u"время", u"брат", u"капитан", u"звезда", u"остров", u"лето", u"друг"};
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::fromUtf16(pool[random.bounded(static_cast<int>(std::size(pool)))]);
    return out.join(u' ');
}

// 65,535 screenings of 3,000 films in 600 cinemas over 14 days; the texts
// as long as real ones, descriptions of a few paragraphs.
QByteArray maximalCinemaPayload()
{
    // With a fixed seed, each run builds the same payload, so timings from separate runs measure
    // the same data.
    QRandomGenerator random(65535);
    CinemaSource source;
    for (int c = 0; c < kCinemas; ++c)
        source.cinemas.append({c + 1, c, QStringLiteral("Кинотеатр ") + words(random, 1 + random.bounded(3))});
    for (int f = 0; f < kFilms; ++f) {
        CinemaSourceFilm film;
        // Film ids go up by 7 from 100000 (100000, 100007, … 120993), so an id is never a
        // position; busiest has to map ids back to indices.
        film.id = 100000 + f * 7;
        // bounded(77) gives 0..76, so years run from 1950 to 2026 and lengths from 70 to 189
        // minutes.
        film.year = 1950 + random.bounded(77);
        film.length = 70 + random.bounded(120);
        film.title = words(random, 1 + random.bounded(5));
        film.genre = words(random, 1);
        film.country = QStringLiteral("Россия");
        film.cast = words(random, 6 + random.bounded(6));
        film.description = QStringLiteral("<p>") + words(random, 40 + random.bounded(40)) + QStringLiteral("</p><p>")
                           + words(random, 30 + random.bounded(30)) + QStringLiteral("</p>");
        source.films.append(film);
    }
    const QDate first(2026, 12, 14);
    for (int s = 0; s < kScreenings; ++s) {
        // A few films run everywhere; most run in a handful of cinemas.
        int film = random.bounded(10) < 3 ? random.bounded(20) : random.bounded(kFilms);
        // Start hours run from 9 to 23, and minutes from 0 to 55 in steps of 5.
        source.screenings.append({1 + random.bounded(kCinemas), source.films[film].id, first.addDays(s % kDays),
                                  9 + random.bounded(15), 5 * random.bounded(12)});
    }
    QByteArray payload;
    QString error;
    // On failure the error goes to stderr and whatever payload holds is still returned.
    if (!buildCinemaPayload(source, payload, &error))
        std::fprintf(stderr, "cinema_bench: %s\n", qPrintable(error));
    return payload;
}

// Forwards measuring and drawing to the cinema code. data must point at the loaded set before the
// list asks for items; the fixture sets it before createCinemaList.
struct Owner : ListOwner {
    CinemaData* data = nullptr;
    bool measureItem(MeasureItemRequest& r) override { return measureCinemaItem(*data, r); }
    void drawItem(const DrawItemRequest& r) override { drawCinemaItem(*data, r); }
};

struct Fixture {
    QTemporaryDir folder;
    QWidget window;
    Owner owner;
    CinemaData data;

    // The order matters: the file is written first, then DATPath points at its folder, and
    // loadCinemaData reads it from there. The day menu and the list are built only after that,
    // from the loaded data.
    Fixture()
    {
        QFile out(folder.filePath(QStringLiteral("cinema.dat")));
        out.open(QIODevice::WriteOnly);
        out.write(packContainer(maximalCinemaPayload()));
        out.close();
        appSettings().DATPath = String::fromQString(folder.path());
        setMessageSink([](const QString& text, const QString&, MessageIcon) {
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
        });
        // The clock is pinned to 08:00 on the payload's first day, so the fourteen days of
        // screenings line up with the days the data builds.
        setClockForTesting([] { return oleDateFromParts(2026, 12, 14, 8, 0); });
        setUiScale(2);
        window.resize(480, 588);
        owner.data = &data;
        createHeaderBar(data, &window, nullptr);
        loadCinemaData(data);
        data.byFilm = 1;
        buildCinemaDayMenu(data);
        createCinemaList(data, &window, &owner);
    }
};

Fixture& fixture()
{
    // Built on first use and never destroyed, so every benchmark shares one written file, one
    // loaded data set and one window. BM_InflateOnly calls it only so that the file and DATPath
    // are in place.
    static Fixture* f = new Fixture;
    return *f;
}

void BM_InflateOnly(benchmark::State& state)
{
    fixture();
    for (auto _ : state) {
        DataFile file = loadDataFile(u"cinema.dat");
        benchmark::DoNotOptimize(file.payload.get());
    }
}
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond);

void BM_LoadCinemaData(benchmark::State& state)
{
    fixture();
    for (auto _ : state) {
        // A fresh CinemaData on each pass makes each load start from scratch and leaves the
        // fixture's data untouched.
        CinemaData data;
        loadCinemaData(data);
        benchmark::DoNotOptimize(data.screenings.data());
    }
}
BENCHMARK(BM_LoadCinemaData)->Unit(benchmark::kMillisecond);

// The position of the film (or cinema) with the most screenings on the day:
// the largest expansion.
int busiest(const CinemaData& data, bool films, int day)
{
    // Counts the day's screenings per film id or cinema id, then scans positions in order. The
    // strict > keeps the first of any tie, and position 0 is returned when no record has a
    // screening that day.
    std::unordered_map<std::uint32_t, int> counts;
    for (const Screening& s : data.screenings)
        if (oleDay(s.start) == data.days[day])
            ++counts[films ? s.film : s.cinema];
    int best = 0, most = -1;
    const int n = films ? data.filmCount() : data.cinemaCount();
    for (int i = 0; i < n; ++i) {
        auto it = counts.find(films ? data.films[i].id : data.cinemas[i].id);
        if (it != counts.end() && it->second > most) {
            most = it->second;
            best = i;
        }
    }
    return best;
}

// byFilm, all or the busiest record chosen, day; expand: open the busiest
// outer record of the day.
void build(benchmark::State& state, int byFilm, bool chooseOne, int day, bool expand)
{
    Fixture& f = fixture();
    f.data.byFilm = byFilm;
    fillCinemaSelector(f.data);
    // Entry 0 lists every record. A chosen record is passed as its position plus one, so busiest's
    // index 0 becomes entry 1.
    const int entry = chooseOne ? busiest(f.data, byFilm == 1, day) + 1 : 0;
    setSelectorText(f.data, entry);
    setCinemaDayButton(f.data, day);
    // Cinemas are the outer records when all are listed by cinema or when one film is chosen by
    // film; otherwise films are. The record opened is the busiest of the outer kind.
    const bool cinemasOuter = (entry == 0 && byFilm == 0) || (entry != 0 && byFilm == 1);
    int open = expand ? busiest(f.data, !cinemasOuter, day) : -1;
    for (auto _ : state) {
        // Both expansion levels are settled before the record is opened again, so every iteration
        // builds from the same expansion state.
        settleExpansion(f.data, 1);
        settleExpansion(f.data, 2);
        if (open >= 0)
            (cinemasOuter ? f.data.cinemas[open].expandState : f.data.films[open].expandState) = 1;
        buildCinemaList(f.data, entry, day);
    }
    // The number of rows from the last build.
    state.counters["rows"] = cinemaListViewOf(f.data)->listWindow->getCount();
    // Settled again after the loop so that later benchmarks on the shared fixture do not inherit
    // the opened record.
    settleExpansion(f.data, 1);
    settleExpansion(f.data, 2);
}

void BM_ByFilmAll(benchmark::State& state) { build(state, 1, false, 3, false); }
BENCHMARK(BM_ByFilmAll)->Unit(benchmark::kMillisecond);
void BM_ByFilmAllOneOpen(benchmark::State& state) { build(state, 1, false, 3, true); }
BENCHMARK(BM_ByFilmAllOneOpen)->Unit(benchmark::kMillisecond);
void BM_ByFilmOneChosenOneOpen(benchmark::State& state) { build(state, 1, true, 3, true); }
BENCHMARK(BM_ByFilmOneChosenOneOpen)->Unit(benchmark::kMillisecond);
void BM_ByCinemaAll(benchmark::State& state) { build(state, 0, false, 3, false); }
BENCHMARK(BM_ByCinemaAll)->Unit(benchmark::kMillisecond);
void BM_ByCinemaAllOneOpen(benchmark::State& state) { build(state, 0, false, 3, true); }
BENCHMARK(BM_ByCinemaAllOneOpen)->Unit(benchmark::kMillisecond);
void BM_ByCinemaOneChosenOneOpen(benchmark::State& state) { build(state, 0, true, 3, true); }
BENCHMARK(BM_ByCinemaOneChosenOneOpen)->Unit(benchmark::kMillisecond);

void BM_SearchFourteenDays(benchmark::State& state)
{
    Fixture& f = fixture();
    CinemaListView& view = *cinemaListViewOf(f.data);
    f.data.searchActive = 1;
    view.dayFrom = 0;
    view.dayTo = f.data.dayCount - 1;
    // The search covers every day (0 to dayCount - 1) for the film with the most screenings on day
    // 0.
    view.searchFilm = busiest(f.data, true, 0);
    for (auto _ : state)
        buildCinemaList(f.data, 0, 0);
    state.counters["rows"] = view.listWindow->getCount();
    // Reset so that later benchmarks on the shared fixture list normally.
    f.data.searchActive = 0;
}
BENCHMARK(BM_SearchFourteenDays)->Unit(benchmark::kMillisecond);

// CLOCK_PROCESS_CPUTIME_ID counts the CPU time of all the process's threads. For example, 2 s and
// 500,000,000 ns give 2,500 ms.
double cpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The best of some runs in wall time and in this process's CPU time (the
// machine may be shared; CPU time is what other programs can't inflate).
template <typename F>
std::pair<double, double> bestOf(int runs, F&& f)
{
    // The start value of 1e9 ms is beaten by any real run. The two minima are taken separately, so
    // they may come from different runs.
    double wall = 1e9, cpu = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        double cpuStart = cpuMilliseconds();
        f();
        cpu = std::min(cpu, cpuMilliseconds() - cpuStart);
        wall = std::min(wall, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return {wall, cpu};
}

}  // namespace

int main(int argc, char** argv)
{
    // Set before QApplication exists, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Fonts are registered before any benchmark first calls fixture(), which builds the list.
    registerDeviceFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // The summary's own figures are measured after all the benchmarks: the best of 15 runs each.
    auto inflate = bestOf(15, [] { benchmark::DoNotOptimize(loadDataFile(u"cinema.dat").payload.get()); });
    auto load = bestOf(15, [] {
        CinemaData data;
        loadCinemaData(data);
    });
    std::printf("\nMaximal cinema.dat (%d screenings, %d films, %d cinemas):\n"
                "  wall: inflate %.2f ms, loadCinemaData %.2f ms, load/inflate ratio %.2f\n"
                "  CPU:  inflate %.2f ms, loadCinemaData %.2f ms, load/inflate ratio %.2f\n",
                fixture().data.screeningCount(), fixture().data.filmCount(), fixture().data.cinemaCount(), inflate.first,
                load.first, load.first / inflate.first, inflate.second, load.second, load.second / inflate.second);
    benchmark::Shutdown();
    return 0;
}
