// The list control: appending many rows and painting a screen of them.
#include "controls/customlistbox.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// Row heights cycle through itemData % 3: item 0 is 20 px, item 1 is 30 px, item 2 is 40 px, then
// again, so the list cannot assume a uniform height.
class Owner : public ListOwner {
public:
    bool measureItem(MeasureItemRequest& request) override
    {
        request.itemHeight = 20 + static_cast<int>(request.itemData % 3) * 10;
        return true;
    }
    void drawItem(const DrawItemRequest& request) override
    {
        request.painter->fillRect(request.rect, request.selected ? Qt::black : Qt::lightGray);
        request.painter->drawText(request.rect, Qt::AlignVCenter, QStringLiteral("Строка"));
    }
};

void BM_Append(benchmark::State& state)
{
    Owner owner;
    CustomListBox list(&owner);
    list.resize(480, 560);
    for (auto _ : state) {
        // Clearing first means every iteration appends range(0) rows to an empty list.
        // SetComplexityN lets Complexity() fit the growth across 5,000, 20,000 and 80,000 rows.
        list.resetContent();
        for (int i = 0; i < state.range(0); ++i)
            list.addString(static_cast<quintptr>(i));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Append)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_PaintScreen(benchmark::State& state)
{
    Owner owner;
    CustomListBox list(&owner);
    list.resize(480, 560);
    for (int i = 0; i < 20000; ++i)
        list.addString(static_cast<quintptr>(i));
    // Scrolling to row 10,000 of 20,000 makes each paint start mid-list, and render repaints the
    // whole viewport on every iteration.
    list.setTopIndex(10000);
    QImage target(480, 560, QImage::Format_RGB32);
    for (auto _ : state)
        list.viewport()->render(&target);
}
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Set before QApplication, so the benchmark runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
