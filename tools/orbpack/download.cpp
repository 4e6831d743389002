// orbpack download: the program's download and installation without its
// window, for cron jobs. Statuses and messages go to standard output.
#include "orbpack/updatecommands.h"

#include "cinema/cinemadata.h"
#include "cinema/cinemaloader.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "shell/updateinstall.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"
#include "update/downloadworker.h"
#include "update/protocol.h"
#include "update/updatestatus.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int)
{
    interrupted = 1;
}

void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class ConsoleHost : public DownloadHost {
public:
    explicit ConsoleHost(bool yes) : yes_(yes) {}
    void status(int s) override
    {
        if (s != shown_)
            say(statusText(s));
        shown_ = s;
    }
    void progressRange(qint64) override {}
    void progress(qint64) override {}
    void message(const QString& text, MessageIcon) override { say(QStringLiteral("Сообщение: ") + text); }
    bool question(const QString& text) override
    {
        say(QStringLiteral("Сообщение: ") + text + (yes_ ? QStringLiteral(" Да") : QStringLiteral(" Нет")));
        return yes_;
    }
    bool cancelRequested() override { return interrupted != 0; }
    int shown_ = -1;

private:
    bool yes_;
};

int usage()
{
    std::fprintf(stderr, "usage: orbpack download [--tv|--cinema] [--check] [--yes|--no]\n");
    return 2;
}

}  // namespace

int downloadCommand(const QStringList& args)
{
    int view = 0;
    bool check = false;
    int answer = -1;
    for (const QString& a : args) {
        if (a == QLatin1String("--tv") && view == 0)
            view = 1;
        else if (a == QLatin1String("--cinema") && view == 0)
            view = 2;
        else if (a == QLatin1String("--check"))
            check = true;
        else if ((a == QLatin1String("--yes") || a == QLatin1String("--no")) && answer < 0)
            answer = a == QLatin1String("--yes") ? 1 : 0;
        else
            return usage();
    }
    SettingsFile file;
    loadSettings(file, true);
    // An unreadable settings file or password: said on standard error, and
    // no request goes out with an empty login or digest.
    if (reportSettingsProblems(file))
        return 1;
    setMessageSink([](const QString& text, const QString& caption, MessageIcon) { say(caption + QStringLiteral(": ") + text); });
    if (view == 0)
        view = appSettings().StartCategory == 2 ? 2 : 1;

    // The day table of the data held goes into a data request.
    TvData tv;
    CinemaData cinema;
    const DataSet* data = nullptr;
    if (!check && view == 1) {
        loadTvData(tv);
        data = &tv;
    } else if (!check && view == 2) {
        loadCinemaData(cinema);
        data = &cinema;
    }
    DownloadJob job = makeDownloadJob(check ? kRequestCheck : kRequestData, view, data);
    job.startDelayMs = 0;

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    ConsoleHost host(answer == 1);
    DownloadOutcome outcome = runDownload(job, host);
    host.status(outcome.status);
    if (!outcome.finished())
        return 1;
    switch (outcome.updateMode) {
    case 1:
        return installDownloadedData(view) ? 0 : 1;
    case 2:
        // An installer is for a person to run, not a cron job.
        say(QStringLiteral("Установочный файл: ") + dataFolderFile(job.dataFolder, QString::fromLatin1(kInstallerName)));
        return 0;
    case 3:
        return installLogoModule() ? 0 : 1;
    default:
        return 0;
    }
}
