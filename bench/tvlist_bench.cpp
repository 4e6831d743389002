// Building the programme list of the maximal chanels.dat in each mode, and
// measuring and drawing a screen of rows.
#include "maximaltv.h"

#include "controls/drawing.h"
#include "orbpack/containerwriter.h"
#include "platform/clock.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"
#include "tvviews/headerbar.h"
#include "tvviews/tvlistview.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Forwards the list box's measure and draw callbacks to the programme-list functions for the
// fixture's data; tv must be set before the list asks for any row.
struct Owner : ListOwner {
    TvData* tv = nullptr;
    bool measureItem(MeasureItemRequest& r) override { return measureTvItem(*tv, r); }
    void drawItem(const DrawItemRequest& r) override { drawTvItem(*tv, r); }
};

// Writes the packed maximal payload as chanels.dat into a temporary folder, points the settings
// there, fixes the clock and scale, then makes the header bar, loads the file, creates the list
// and fills the selectors.
struct Fixture {
    QTemporaryDir folder;
    QWidget window;
    Owner owner;
    TvData tv;

    Fixture()
    {
        QFile out(folder.filePath(QStringLiteral("chanels.dat")));
        out.open(QIODevice::WriteOnly);
        out.write(packContainer(maximalTvPayload()));
        out.close();
        appSettings().DATPath = String::fromQString(folder.path());
        // The clock is fixed so that what counts as now and which day comes first stay the same
        // from run to run.
        setClockForTesting([] { return oleDateFromParts(2026, 12, 20, 20, 5); });
        setUiScale(2);
        window.resize(480, 588);
        // Set before createTvList so the list's first measure requests already reach valid data.
        owner.tv = &tv;
        createHeaderBar(tv, &window, nullptr);
        loadTvData(tv);
        createTvList(tv, &window, &owner);
        fillSelectors(tv);
    }
};

Fixture& fixture()
{
    // Built on first use and kept for the whole process, so the file is loaded once for every
    // benchmark.
    static Fixture* f = new Fixture;
    return *f;
}

// Times buildTvList for one channel and day with the DT setting given, reports the row count of
// the last build and puts DT back to 0 for the benchmarks that follow.
void build(benchmark::State& state, int channel, int day, int dt, bool expand = false)
{
    Fixture& f = fixture();
    appSettings().DT = dt;
    showChannel(f.tv, channel);
    showDay(f.tv, day);
    CustomListBox& list = *tvListViewOf(f.tv)->listWindow;
    for (auto _ : state) {
        // Set inside the loop so every build starts from the same expansion of channel 100,
        // whatever the previous build left.
        if (expand)
            f.tv.channels[100].expansion = 2;
        buildTvList(f.tv, channel, day);
    }
    state.counters["rows"] = list.getCount();
    appSettings().DT = 0;
}

void BM_NowAllChannels(benchmark::State& state) { build(state, 0, 0, static_cast<int>(state.range(0))); }
// Runs once with DT 0 and once with DT 4.
BENCHMARK(BM_NowAllChannels)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_DayGroupedOneExpanded(benchmark::State& state) { build(state, 0, 7, 0, true); }
BENCHMARK(BM_DayGroupedOneExpanded)->Unit(benchmark::kMillisecond);

void BM_OneChannelDay(benchmark::State& state) { build(state, 129, 7, 0); }
BENCHMARK(BM_OneChannelDay)->Unit(benchmark::kMillisecond);

// A two-letter search of every channel over the first days of the file.
TvListView& startSearch(Fixture& f, int days)
{
    f.tv.setSearchText(u"тайна");
    f.tv.searchActive = 1;
    TvListView& view = *tvListViewOf(f.tv);
    view.searchChannel = 0;
    view.dayFrom = 0;
    view.dayTo = days - 1;
    return view;
}

void BM_Search(benchmark::State& state)
{
    Fixture& f = fixture();
    TvListView& view = startSearch(f, static_cast<int>(state.range(0)));
    // Only the build is timed, over 1 and over 14 days of the file.
    for (auto _ : state)
        buildTvList(f.tv, 0, 0);
    state.counters["rows"] = view.listWindow->getCount();
    // Search is switched off again so later benchmarks build the normal list.
    f.tv.searchActive = 0;
}
BENCHMARK(BM_Search)->Arg(1)->Arg(14)->Unit(benchmark::kMillisecond);

// The search as the user meets it: the list built and its first screen
// painted (the list measures rows as they show, so the paint measures too).
void BM_SearchShown(benchmark::State& state)
{
    Fixture& f = fixture();
    TvListView& view = startSearch(f, 14);
    QImage target(480, 588, QImage::Format_RGB32);
    for (auto _ : state) {
        buildTvList(f.tv, 0, 0);
        // Rendering the viewport into an image paints the first screen offscreen, measuring the
        // rows it shows.
        view.listWindow->viewport()->render(&target);
    }
    state.counters["rows"] = view.listWindow->getCount();
    // The measured count set against rows shows how many rows the paint measured of all those
    // built.
    state.counters["measured"] = view.listWindow->measuredCount();
    f.tv.searchActive = 0;
}
BENCHMARK(BM_SearchShown)->Unit(benchmark::kMillisecond);

void BM_MeasureAndDrawScreen(benchmark::State& state)
{
    Fixture& f = fixture();
    showChannel(f.tv, 0);
    showDay(f.tv, 0);
    appSettings().DT = 4;
    // Built once outside the loop, so only measuring and painting are timed.
    buildTvList(f.tv, 0, 0);
    CustomListBox& list = *tvListViewOf(f.tv)->listWindow;
    QImage target(480, 588, QImage::Format_RGB32);
    for (auto _ : state) {
        // A screen of rows measured again and painted.
        for (int i = 0; i < 12 && i < list.getCount(); ++i) {
            MeasureItemRequest request{i, list.getItemData(i), 0};
            measureTvItem(f.tv, request);
        }
        list.viewport()->render(&target);
    }
    appSettings().DT = 0;
}
BENCHMARK(BM_MeasureAndDrawScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is made so the offscreen platform is used and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerDeviceFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
