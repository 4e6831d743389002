// Importing the largest real XMLTV sample, side by side with tv_grep
// (Debian's xmltv-util) merely reading the same file: in-process import to a
// packed container, the orbpack xmltv command as a user runs it, and tv_grep
// passing the whole file through; and the import of the sample from a gzip
// file against the plain one, which must stay within 1.3 times its time.
// Skips what it lacks: the sample folder or tv_grep.
#include "orbpack/containerwriter.h"
#include "orbpack/feedinput.h"
#include "orbpack/logomap.h"
#include "orbpack/tvimport.h"
#include "orbpack/xmltvimport.h"
#include "tools/samplelistings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

const char kSample[] = "ru_grom1975_kit_yandex_large_20220613.xml";

QString samplePath()
{
    QString folder = sampleListingsFolder(QStringLiteral(ORBISCOPE_SOURCE_DIR));
    QString path = folder + QLatin1String(kSample);
    return !folder.isEmpty() && QFile::exists(path) ? path : QString();
}

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Seconds of one run of a program, or a negative number when it failed.
double timeProcess(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

void BM_ImportInProcess(benchmark::State& state)
{
    const QString path = samplePath();
    if (path.isEmpty()) {
        state.SkipWithError("the sample listings folder is not beside the project");
        return;
    }
    LogoMap logos;
    qsizetype programmes = 0;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        TvListing listing;
        QStringList notes;
        QString error;
        readXmltv(file, QTimeZone("Europe/Moscow"), listing, notes, &error);
        TvSource source = listing.finish({}, 0, logos, notes);
        QByteArray payload;
        buildTvPayload(source, payload, &error);
        benchmark::DoNotOptimize(packContainer(payload).size());
        programmes = 0;
        for (const TvSourceBlock& block : source.blocks)
            programmes += block.items.size();
    }
    state.counters["programmes"] = static_cast<double>(programmes);
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_ImportInProcess)->Unit(benchmark::kMillisecond)->Iterations(5);

// The best times of the two commands and of the plain and gzip imports, for
// the summary.
double orbpackSeconds = -1;
double tvGrepSeconds = -1;
double plainSeconds = -1;
double gzipSeconds = -1;

// The sample gzipped once into the scratch folder (as gzip -6 makes it).
QString gzipSample(const QString& path)
{
    const QString packed = scratch().filePath(QStringLiteral("sample.xml.gz"));
    if (QFile::exists(packed))
        return packed;
    QFile in(path);
    in.open(QIODevice::ReadOnly);
    gzFile out = gzopen(QFile::encodeName(packed).constData(), "wb6");
    const QByteArray bytes = in.readAll();
    gzwrite(out, bytes.constData(), static_cast<unsigned>(bytes.size()));
    gzclose(out);
    return packed;
}

// The import as the command does it, from the input stream of a file.
void BM_ImportFromStream(benchmark::State& state)
{
    const QString path = samplePath();
    if (path.isEmpty()) {
        state.SkipWithError("the sample listings folder is not beside the project");
        return;
    }
    const bool packed = state.range(0) == 1;
    const QString input = packed ? gzipSample(path) : path;
    LogoMap logos;
    double& best = packed ? gzipSeconds : plainSeconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FeedInput file(input);
        file.start();
        TvListing listing;
        QStringList notes;
        QString error;
        readXmltv(file, QTimeZone("Europe/Moscow"), listing, notes, &error);
        TvSource source = listing.finish({}, 0, logos, notes);
        QByteArray payload;
        buildTvPayload(source, payload, &error);
        benchmark::DoNotOptimize(packContainer(payload).size());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    state.SetLabel(packed ? "gzip" : "plain");
}
BENCHMARK(BM_ImportFromStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void runProcessBenchmark(benchmark::State& state, const QString& program, const QStringList& args, double& best)
{
    for (auto _ : state) {
        double seconds = timeProcess(program, args);
        if (seconds < 0) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(seconds);
        best = best < 0 ? seconds : std::min(best, seconds);
    }
}

void BM_OrbpackXmltv(benchmark::State& state)
{
    const QString path = samplePath();
    if (path.isEmpty()) {
        state.SkipWithError("the sample listings folder is not beside the project");
        return;
    }
    runProcessBenchmark(state, QCoreApplication::applicationDirPath() + QStringLiteral("/orbpack"),
                        {QStringLiteral("xmltv"), path, scratch().filePath(QStringLiteral("chanels.dat")),
                         QStringLiteral("--tz"), QStringLiteral("Europe/Moscow")},
                        orbpackSeconds);
}
BENCHMARK(BM_OrbpackXmltv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_TvGrepRead(benchmark::State& state)
{
    const QString path = samplePath();
    const QString tvGrep = QStandardPaths::findExecutable(QStringLiteral("tv_grep"));
    if (path.isEmpty() || tvGrep.isEmpty()) {
        state.SkipWithError(path.isEmpty() ? "the sample listings folder is not beside the project"
                                           : "tv_grep is not installed (Debian package xmltv-util)");
        return;
    }
    // Every programme has a start: tv_grep reads the whole file and passes
    // all of it through.
    runProcessBenchmark(state, tvGrep,
                        {QStringLiteral("--output"), QProcess::nullDevice(), QStringLiteral("--start"),
                         QStringLiteral("."), path},
                        tvGrepSeconds);
}
BENCHMARK(BM_TvGrepRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Without the sample there is nothing to measure: say where it is looked
    // for and fail, rather than print a table of errors and pass.
    if (samplePath().isEmpty()) {
        std::fprintf(stderr,
                     "import_bench: %s not found: set ORBISCOPE_LISTINGS to the folder that holds it "
                     "(by default shared/data/listings in a folder above the project)\n",
                     kSample);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (orbpackSeconds > 0 && tvGrepSeconds > 0)
        std::printf("\n%s: orbpack xmltv %.0f ms, tv_grep read %.0f ms: the import takes %.1f%% of tv_grep's read\n",
                    kSample, orbpackSeconds * 1000, tvGrepSeconds * 1000, 100 * orbpackSeconds / tvGrepSeconds);
    if (plainSeconds > 0 && gzipSeconds > 0)
        std::printf("%s: import from gzip %.0f ms, from the plain file %.0f ms: %.2f times (at most 1.3 wanted)\n",
                    kSample, gzipSeconds * 1000, plainSeconds * 1000, gzipSeconds / plainSeconds);
    benchmark::Shutdown();
    return 0;
}
