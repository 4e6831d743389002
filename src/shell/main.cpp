// teleorb: the Orbiscope program.
#include "controls/drawing.h"
#include "controls/messagebox.h"
#include "controls/pictures.h"
#include "orbiscope_version.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "platform/standardoutput.h"
#include "reminders/alarmclock.h"
#include "reminders/reminderalarms.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "shell/singleinstance.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

namespace {

// The device screen: ORBISCOPE_SCREEN=WxH (3 or 4 digits each), else 480 x
// 640. Read by hand: a regular expression would be compiled at every start.
QSize screenSize()
{
    QByteArray given = qgetenv("ORBISCOPE_SCREEN");
    if (given.endsWith('\n'))
        given.chop(1);
    auto number = [](const QByteArray& digits) {
        bool ok = digits.size() >= 3 && digits.size() <= 4;
        for (char c : digits)
            ok = ok && c >= '0' && c <= '9';
        return ok ? digits.toInt() : -1;
    };
    const qsizetype x = given.indexOf('x');
    const int width = x < 0 ? -1 : number(given.left(x));
    const int height = x < 0 ? -1 : number(given.mid(x + 1));
    if (width >= 0 && height >= 0)
        return QSize(width, height);
    return QSize(480, 640);
}

const char kHelp[] =
    "Usage: teleorb [OPTION]\n"
    "Orbiscope: TV and cinema listings.\n"
    "\n"
    "Options:\n"
    "  -h, --help          show this help and exit\n"
    "  -v, --version       show the version and exit\n"
    "  --reminder UID      show the programme of the reminder with this UID (what\n"
    "                      \"Открыть\" on a reminder's notification runs)\n"
    "\n"
    "Keys: F1 (or F10, Alt) opens the left soft key's menu \"Вид\", F2 the right one's \"Меню\";\n"
    "F3 opens the channel (cinema, film) list, F4 the day menu; Enter is \"OK\" and\n"
    "Escape \"Отмена\" in the dialogs, where F1 and F2 press the soft keys too.\n"
    "\n"
    "Settings, calendar and data live in the program folder: ORBISCOPE_HOME when set,\n"
    "else the program's own folder when it holds logopak.dll and may be written,\n"
    "else $XDG_DATA_HOME/orbiscope (~/.local/share/orbiscope).\n"
    "ORBISCOPE_SERVER names the publisher's server (scheme, host and port).\n";

// The reminder of --reminder, shown once the window is up.
QString reminderToShow;

// The command line is read before the application object exists, so that
// --help works without a display. Qt's own options (-platform, -style, ...)
// are accepted and left to Qt.
int readCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    QCommandLineOption reminder(QStringLiteral("reminder"), QString(), QStringLiteral("uid"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(reminder);
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "style", "stylesheet", "session", "display", "geometry"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    if (!parser.parse(arguments)) {
        // Qt names an unknown option without its dashes: name it as given.
        QString problem = parser.errorText();
        if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
            QString given = QStringLiteral("--") + unknown.constFirst();
            for (const QString& argument : arguments.mid(1)) {
                QString name = argument;
                name.remove(QRegularExpression(QStringLiteral("^-+")));
                if (argument.startsWith(u'-') && name.section(u'=', 0, 0) == unknown.constFirst()) {
                    given = argument.section(u'=', 0, 0);
                    break;
                }
            }
            problem = QStringLiteral("unknown option '%1'").arg(given);
        }
        std::fprintf(stderr, "teleorb: %s\nTry 'teleorb --help' for more information.\n", qPrintable(problem));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(kHelp, stdout);
        return closeStandardOutput("teleorb", 0);
    }
    if (parser.isSet(version)) {
        std::printf("teleorb (Orbiscope) %s\n%s\n%s\n", kOrbiscopeVersion, kOrbiscopeCopyright, kOrbiscopeLicense);
        return closeStandardOutput("teleorb", 0);
    }
    reminderToShow = parser.value(reminder);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "teleorb: unexpected argument '%s'\nTry 'teleorb --help' for more information.\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }
    return -1;
}

// ORBISCOPE_EXIT_AFTER_PAINT=1: the program leaves once the programme list
// has been painted the first time, so that timing the whole process measures
// cold start to a full screen.
class ExitAfterPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so the rest of the window's paint completes first.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }
};

void exitAfterFirstPaint(QWidget& window)
{
    if (qEnvironmentVariableIntValue("ORBISCOPE_EXIT_AFTER_PAINT") != 1)
        return;
    auto* list = window.findChild<QAbstractScrollArea*>(QStringLiteral("tvList"));
    QWidget* watched = list ? list->viewport() : &window;
    watched->installEventFilter(new ExitAfterPaint(&window));
}

}  // namespace

int main(int argc, char** argv)
{
    if (int code = readCommandLine(argc, argv); code >= 0)
        return code;
    QApplication app(argc, argv);
    // The accessibility bridge starts with the first accessible change and
    // connects to the session bus, which, where there is none, libdbus
    // tries to launch by forking. Started here, before the fonts and the
    // listing fill the heap, the fork has a small process to copy, and
    // fewer pages are left to take a copy-on-write fault afterwards.
    QAccessible::isActive();
    QApplication::setApplicationName(QStringLiteral("Orbiscope"));
    QApplication::setWindowIcon(programIcon());
    registerDeviceFonts();

    QString folder;
    if (!prepareProgramFolder(&folder)) {
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка"),
                              QStringLiteral("Не удалось создать папку программы %1.").arg(folder));
        return 1;
    }

    SettingsFile settingsFile;
    loadSettings(settingsFile, true);

    SingleInstance instance;
    if (instance.askRunningCopy()) {
        if (!reminderToShow.isEmpty())
            openReminderInRunningProgram(programFolder(), reminderToShow);
        return 0;
    }
    instance.listen();

    installDeviceMessageSinks();
    MainWindow window(screenSize());
    // Shown over the window once it is up.
    reportSettingsProblems(settingsFile);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    exitAfterFirstPaint(window);
    // The reminder watcher, when a reminder waits, once the first paint is done.
    startReminderWatcherAfterFirstPaint();
    window.show();
    if (!reminderToShow.isEmpty())
        QTimer::singleShot(0, &window, [&window] { window.showReminder(reminderToShow); });
    return app.exec();
}
