// Importing a feed of 2,000 channels (about 40 MB of XMLTV, gzip) as orbpack
// xmltv does, whole (the first 255 channels kept) and with a choice of three
// channels near its end: the time of each and the peak memory of the
// process. With a choice, the programmes of the other channels are passed
// over as they are read, so memory follows the listing, not the feed. On a
// shared machine the figures are noisy: compare the two, not the numbers.
#include "tools/bigfeed.h"

#include "orbpack/channelchoice.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString feedFile()
{
    const QString path = scratch().filePath(QStringLiteral("feed.xml.gz"));
    if (QFile::exists(path))
        return path;
    // Made by a child process: the peak memory a child reports starts from
    // what its parent held, so this process never holds the feed.
    const pid_t maker = fork();
    if (maker == 0) {
        const QByteArray xml = BigFeed::xml(QDate(2026, 12, 14));
        gzFile out = gzopen(QFile::encodeName(path).constData(), "wb6");
        gzwrite(out, xml.constData(), static_cast<unsigned>(xml.size()));
        _exit(gzclose(out) == Z_OK ? 0 : 1);
    }
    int status = 0;
    waitpid(maker, &status, 0);
    QFile list(scratch().filePath(QStringLiteral("channels.txt")));
    list.open(QIODevice::WriteOnly);
    list.write(channelFileText(BigFeed::watchedNames()));
    return path;
}

struct Run {
    double seconds = -1;
    double peakMegabytes = 0;
};

// One run of orbpack with its peak resident memory.
Run runOrbpack(const std::vector<std::string>& args)
{
    const std::string program = (QCoreApplication::applicationDirPath() + QStringLiteral("/orbpack")).toStdString();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    Run run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            run.peakMegabytes = usage.ru_maxrss / 1024.0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

void BM_ImportBigFeed(benchmark::State& state)
{
    const bool chosen = state.range(0) == 1;
    const std::string feed = feedFile().toStdString();
    const std::string out = scratch().filePath(QStringLiteral("out.dat")).toStdString();
    std::vector<std::string> args{"xmltv", feed, out, "--tz", "Europe/Moscow"};
    if (chosen)
        args.insert(args.end(), {"--channels", scratch().filePath(QStringLiteral("channels.txt")).toStdString()});
    double peak = 0;
    for (auto _ : state) {
        const Run run = runOrbpack(args);
        if (run.seconds < 0) {
            state.SkipWithError("orbpack xmltv failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakMegabytes);
    }
    state.counters["peak_MB"] = peak;
    state.SetLabel(chosen ? "3 channels chosen" : "whole feed (first 255 kept)");
}
BENCHMARK(BM_ImportBigFeed)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
