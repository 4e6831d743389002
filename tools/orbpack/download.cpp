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

#include <QFileInfo>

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

constexpr char kUsage[] = "usage: orbpack download [--tv|--cinema] [--check] [--yes|--no]\n";

constexpr char kHelp[] =
    "usage: orbpack download [--tv|--cinema] [--check] [--yes|--no]\n"
    "\n"
    "Downloads the listings of one category (--tv, --cinema; else StartCategory of\n"
    "teleorb.ini) into the data folder of the program folder (ORBISCOPE_HOME) and\n"
    "installs them as the program does. --check asks for a new program version or\n"
    "logo module instead and answers the offer with --yes or --no (the default).\n"
    "Status texts and messages go to standard output; the last line names the outcome.\n"
    "\n"
    "Exit status:\n"
    "  0  new data installed, or \"У Вас актуальная версия базы\";\n"
    "     with --check: \"Обновлений нет\", a new logo module installed, or the\n"
    "     installer downloaded (its path is the last line)\n"
    "  1  every failure, refusal or server message that brings no data: a connection\n"
    "     or loading error, a damaged download, \"Данные для Вашей подписки\n"
    "     отсутствуют\", \"Сайт временно недоступен\", a declined offer, a missing\n"
    "     program or data folder\n"
    "  2  a wrong command line\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// The exit status of an exchange that ended without a file to install.
int messageStatus(const DownloadOutcome& outcome, bool check)
{
    if (outcome.answerType != 0)
        return 1;  // a declined offer
    if (check)
        return outcome.answerCode == 1 ? 0 : 1;
    return outcome.answerCode == 2 ? 0 : 1;
}

}  // namespace

int downloadCommand(const QStringList& args)
{
    int view = 0;
    bool check = false;
    int answer = -1;
    for (const QString& a : args) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    for (const QString& a : args) {
        if (a == QLatin1String("--tv") && view == 0)
            view = 1;
        else if (a == QLatin1String("--cinema") && view == 0)
            view = 2;
        else if (a == QLatin1String("--check") && !check)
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

    // Without the data folder nothing can be stored: no request goes out.
    const QString folder = realDataFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        showMessage(QStringLiteral("Не могу создать %1").arg(appSettings().DATPath.toQString()), QStringLiteral("Ошибка"),
                    MessageIcon::Error);
        showMessage(QStringLiteral("Не найден путь к базам. Проверьте путь, указанный в настройках программы."),
                    QStringLiteral("Ошибка"), MessageIcon::Error);
        return 1;
    }
    // A second download into the folder waits for the first to end.
    DownloadLock lock(folder);
    if (!lock.tryLock()) {
        // Standard output is the exchange's own; the wait is said beside it.
        std::fprintf(stderr, "orbpack: another download into %s is running; waiting for it to end\n",
                     folder.toUtf8().constData());
        std::fflush(stderr);
        lock.lock();
    }

    // The day table of the data held goes into a data request.
    TvData tv;
    CinemaData cinema;
    const DataSet* data = nullptr;
    if (!check && view == 1) {
        loadTvData(tv, kTvDataFileName, TvLogos::None);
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
    if (!outcome.finished()) {
        host.status(outcome.status);
        return 1;
    }
    // "успешно" is said only once something was installed.
    switch (outcome.updateMode) {
    case 1:
        if (!installDownloadedData(view))
            return 1;
        host.status(outcome.status);
        return 0;
    case 2:
        // An installer is for a person to run, not a cron job.
        say(QStringLiteral("Установочный файл: ") + dataFolderFile(job.dataFolder, QString::fromLatin1(kInstallerName)));
        return 0;
    case 3:
        if (!installLogoModule())
            return 1;
        host.status(outcome.status);
        return 0;
    default:
        return messageStatus(outcome, check);
    }
}
