// orbpack's commands but "query" (which the executable answers itself): the
// data tool of the project, which writes and reads listings containers with
// the program's own loader, imports outside listings and speaks the update
// protocol. They live in the module orbpack-extra.so, which the orbpack
// executable loads for them.
#include "orbiscope_version.h"
#include "orbpack/cinematool.h"
#include "orbpack/cinemawriter.h"
#include "orbpack/containerwriter.h"
#include "orbpack/demodata.h"
#include "orbpack/dumpformat.h"
#include "orbpack/feedread.h"
#include "orbpack/jtvimport.h"
#include "orbpack/remindcommands.h"
#include "orbpack/updatecommands.h"
#include "orbpack/xmltvimport.h"
#include "orbpack/cinemajson.h"
#include "orbpack/tvwriter.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "tvdata/datafile.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Prints every command's help and returns 2, the usage-error status. usageLinesOf reads this same
// text back, so each command must open with a line "  orbpack NAME" and continue on lines indented
// by at least five spaces. Without that it has no help and counts as unknown.
int usage(std::FILE* out = stderr)
{
    std::fprintf(out,
                 "usage:\n"
                 "  orbpack pack PAYLOAD OUT [--format N]   write a one-member container\n"
                 "  orbpack unpack FILE                     write the inflated payload to standard output\n"
                 "  orbpack tv-build SOURCE.json OUT.dat    write a chanels.dat from a JSON description\n"
                 "  orbpack cinema-build SOURCE.json OUT.dat\n"
                 "                                          write a cinema.dat from a JSON description\n"
                 "  orbpack dump FILE                       print what the program loads from a chanels.dat or cinema.dat\n"
                 "  orbpack query FILE [--at YYYY-MM-DDTHH:MM] [--day K] [--channel N] [--start HH:MM]\n"
                 "                [--dt 0..4] [--five] [--expand N] [--search TEXT [--from K] [--to K]]\n"
                 "                                          print the rows of the programme list\n"
                 "  orbpack demo DIR [--from YYYY-MM-DD] [--days N]\n"
                 "                                          write a demo chanels.dat and cinema.dat into DIR\n"
                 "  orbpack channels FILE|URL|- [--tz ZONE]\n"
                 "                                          list the channels of an XMLTV or JTV feed: id, names,\n"
                 "                                          programmes, first and last day\n"
                 "  orbpack xmltv FILE.xml|URL|- OUT.dat [--tz ZONE] [--from YYYY-MM-DD] [--days N] [--logos FILE]\n"
                 "                [--channels FILE]         import an XMLTV listing into a chanels.dat\n"
                 "  orbpack jtv ARCHIVE.zip|URL|- OUT.dat [--from YYYY-MM-DD] [--days N] [--logos FILE]\n"
                 "                [--channels FILE]         import a JTV archive into a chanels.dat\n"
                 "                                          (--channels: keep the channels FILE names, an id or\n"
                 "                                          a name a line, in its order)\n"
                 "  orbpack cinema-json FILE.json|URL|- OUT.dat [--from YYYY-MM-DD] [--days N] [--logos FILE]\n"
                 "                                          import a cinema showtimes feed into a cinema.dat\n"
                 "                                          (input plain, gzip or xz; - is standard input)\n"
                 "  orbpack download [--tv|--cinema] [--check] [--yes|--no]\n"
                 "                                          download and install as the program does\n"
                 "  orbpack remind [--watch]                show the reminders of calendar.ics that are due now;\n"
                 "                                          with --watch stay and show each at its time\n"
                 "  orbpack reminders [--remove N]          list the reminders (start, lead minutes, channel, text,\n"
                 "                                          delivered or pending), or remove the N-th of the list\n"
                 "  orbpack keygen PRIVATE.pem PUBLIC.pem   make a publisher's signing keys\n"
                 "  orbpack sign --installer|--logos --version N KEY FILE\n"
                 "                                          append a signature to an installer or module\n");
    return 2;
}

// Wraps the whole PAYLOAD file in a container at OUT. The format number is 3 unless --format N
// gives one in 0..255.
int pack(const QStringList& args)
{
    // Only "PAYLOAD OUT" or "PAYLOAD OUT --format N" is accepted. "PAYLOAD --format 4 OUT" has "4"
    // third and is refused.
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--format")))
        return usage();
    int format = 3;
    if (args.size() == 4) {
        bool ok = false;
        format = args[3].toInt(&ok);
        if (!ok || format < 0 || format > 255) {
            std::fprintf(stderr, "orbpack: the format must be a number from 0 to 255\n");
            return 2;
        }
    }
    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "orbpack: can't read %s: %s\n", qPrintable(args[0]), qPrintable(in.errorString()));
        return 1;
    }
    QString error;
    // The payload is read whole and handed to the writer in one piece.
    if (!writeContainerFile(args[1], in.readAll(), format, &error)) {
        std::fprintf(stderr, "orbpack: can't write %s: %s\n", qPrintable(args[1]), qPrintable(error));
        return 1;
    }
    return 0;
}

// Any status but Loaded, Damaged included, ends in exit 1 with the status name, and nothing
// reaches standard output.
int unpack(const QStringList& args)
{
    if (args.size() != 1)
        return usage();
    String name = useFolderOf(args[0]);
    DataFile file = loadDataFile(name.text());
    if (file.status != DataFileStatus::Loaded) {
        std::fprintf(stderr, "orbpack: %s: %s\n", qPrintable(args[0]), dataFileStatusName(file.status));
        return 1;
    }
    // A short write and a failed flush, as on a closed pipe, both count as failure.
    if (std::fwrite(file.payload.get(), 1, file.length, stdout) != file.length || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "orbpack: can't write the payload: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

int tvBuild(const QStringList& args)
{
    if (args.size() != 2)
        return usage();
    // The builder parses the JSON into a TvSource and builds only if that succeeded. Either step
    // puts its reason in error.
    return buildContainerFromJson(args, [](const QByteArray& json, QByteArray& payload, QString* error) {
        TvSource source;
        return parseTvSourceJson(json, source, error) && buildTvPayload(source, payload, error);
    });
}

int dump(const QStringList& args)
{
    if (args.size() != 1)
        return usage();
    // A cinema file, told by its name, has its own dump.
    if (isCinemaFileName(args[0]))
        return cinemaDumpCommand(args);
    QString failure;
    // The loader reports through the message sink, and the last text it sends is kept to be the
    // reason for a failure.
    setMessageSink([&failure](const QString& text, const QString&, MessageIcon) { failure = text; });
    String name = useFolderOf(args[0]);
    TvData tv;
    if (!loadTvData(tv, name.text())) {
        // When the loader sent nothing, the container's status name, from loading the file again,
        // stands in.
        if (failure.isEmpty())
            failure = QString::fromLatin1(dataFileStatusName(loadDataFile(name.text()).status));
        std::fprintf(stderr, "orbpack: %s: %s\n", qPrintable(args[0]), qPrintable(failure));
        return 1;
    }
    // Written whole at the end, so that a failed write is seen with its reason.
    QString text;
    QTextStream out(&text);
    // Days are numbered from 1 in the output.
    for (int d = 0; d < tv.dayCount; ++d)
        out << "day\t" << d + 1 << '\t' << dateText(tv.days[d], false) << '\n';
    for (const Channel& c : tv.channels)
        out << "channel\t" << int(c.index) << '\t' << int(c.logo) << '\t' << escaped(c.name, c.nameLength) << '\n';
    for (const Programme& p : tv.programmes)
        out << "programme\t" << int(p.channel) << '\t' << dateText(p.start, true) << '\t' << int(p.category) << '\t'
            << escaped(tv.textOf(p), p.textLength) << '\n';
    out.flush();
    return writeDump(text);
}

// Takes its list by value because it consumes it with takeFirst. The defaults are today and seven
// days.
int demo(QStringList args)
{
    if (args.isEmpty())
        return usage();
    QString dir = args.takeFirst();
    QDate from = QDate::currentDate();
    int days = 7;
    // Options come in pairs. An unparsable date or count is left for the range check, and a lone
    // trailing word for the check just below.
    while (args.size() >= 2) {
        QString option = args.takeFirst(), value = args.takeFirst();
        if (option == QLatin1String("--from"))
            from = QDate::fromString(value, Qt::ISODate);
        else if (option == QLatin1String("--days"))
            days = value.toInt();
        else
            return usage();
    }
    if (!args.isEmpty())
        return usage();
    // The last day must still fall in 2099: --from 2099-12-30 --days 3 reaches 2100-01-02 and is
    // refused.
    if (!from.isValid() || from.year() < 2000 || from.addDays(days).year() > 2099 || days < 1 || days > 40) {
        std::fprintf(stderr, "orbpack: demo needs a date of 2000-2099 and 1 to 40 days\n");
        return 2;
    }
    std::error_code made;
    // A folder that already exists is no error.
    std::filesystem::create_directories(QFile::encodeName(dir).toStdString(), made);
    if (made) {
        std::fprintf(stderr, "orbpack: can't make the folder %s: %s\n", qPrintable(dir), made.message().c_str());
        return 1;
    }
    QByteArray tv, cinema;
    QString error;
    // Both payloads are built before either is written, so a build failure leaves no new data file
    // in DIR.
    if (!buildTvPayload(makeDemoTv(from, days), tv, &error) || !buildCinemaPayload(makeDemoCinema(from, days), cinema, &error)) {
        std::fprintf(stderr, "orbpack: %s\n", qPrintable(error));
        return 1;
    }
    // Both files get container format 3, the same default pack uses.
    for (const auto& [path, payload] : {std::pair(dir + QStringLiteral("/chanels.dat"), tv),
                                        std::pair(dir + QStringLiteral("/cinema.dat"), cinema)}) {
        if (!writeContainerFile(path, payload, 3, &error)) {
            std::fprintf(stderr, "orbpack: can't write %s: %s\n", qPrintable(path), qPrintable(error));
            return 1;
        }
    }
    return 0;
}

// The lines of one command in the usage text (its line and the lines that
// continue it), found by name so that every listed command has its help.
QStringList usageLinesOf(const QString& command)
{
    char* text = nullptr;
    std::size_t size = 0;
    // usage prints into a growing malloc'd buffer, which is copied into a QString and then freed.
    std::FILE* out = open_memstream(&text, &size);
    if (!out)
        return {};
    usage(out);
    std::fclose(out);
    const QStringList lines = QString::fromUtf8(text, static_cast<qsizetype>(size)).split(u'\n');
    std::free(text);
    // The first line must be this prefix alone or followed by a space, so "remind" doesn't take
    // the line of "reminders".
    const QString start = QStringLiteral("  orbpack ") + command;
    QStringList found;
    for (const QString& line : lines) {
        // After the first line, lines indented by five spaces or more continue it, and the first
        // other line ends the search. "query" gives three lines.
        if (found.isEmpty() ? line == start || line.startsWith(start + u' ') : line.startsWith(QStringLiteral("     ")))
            found << line;
        else if (!found.isEmpty())
            break;
    }
    // An empty list means there is no such command.
    return found;
}

// The first option of args that the command's usage lines don't name, or
// an empty string. An option followed there by a word ("--days N") takes the
// next argument as its value, which is never taken for an option.
QString unknownOption(const QStringList& help, const QStringList& args)
{
    // Group 2 is a word after the option that starts with a capital or a digit, as in "--days N"
    // or "--dt 0..4". "[--tv|--cinema]" gives none.
    static const QRegularExpression option(QStringLiteral("(--[a-z][a-z0-9-]*)( [A-Z0-9][^ |\\]]*)?"));
    QHash<QString, bool> takesValue;
    for (const QString& line : help) {
        for (auto it = option.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // An option listed more than once takes a value if any listing gives it one.
            takesValue[m.captured(1)] |= !m.captured(2).isEmpty();
        }
    }
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (!args[i].startsWith(QLatin1String("--")) || args[i] == QLatin1String("--help"))
            continue;  // a file, "-" for standard input, or the help every command has
        const auto known = takesValue.constFind(args[i]);
        if (known == takesValue.constEnd())
            return args[i];
        // The value is skipped unseen, so in "--tz --days" the zone is "--days" and not an unknown
        // option.
        if (known.value())
            ++i;
    }
    return {};
}

int unknownCommand(const QString& command)
{
    std::fprintf(stderr, "orbpack: unknown command '%s'\nTry 'orbpack --help' for the list of commands.\n",
                 qPrintable(command));
    return 2;
}

bool isHelp(const QString& arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

}  // namespace

// Looked up by name by the executable. It settles help and version, finds the command's usage
// lines, refuses options they don't name, then runs the command with the arguments after its name.
extern "C" __attribute__((visibility("default"))) int orbpackMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // arguments() needs the application object and starts with the program's own name, hence
    // mid(1).
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    QString command = args.takeFirst();
    // "help CMD", "--help CMD" and "-h CMD" become "CMD --help" and go the command's way. With
    // nothing after, the full list goes to standard output with status 0, not 2.
    if (isHelp(command) || command == QLatin1String("help")) {
        if (args.isEmpty()) {
            usage(stdout);
            return 0;
        }
        command = args.constFirst();
        args = {QStringLiteral("--help")};
    }
    // The version is answered before the usage lookup, as it has no usage line of its own.
    if (command == QLatin1String("--version") || command == QLatin1String("-v")) {
        std::printf("orbpack (Orbiscope) %s\n%s\n%s\n", kOrbiscopeVersion, kOrbiscopeCopyright, kOrbiscopeLicense);
        return 0;
    }
    // Only names with usage lines are commands, so a table entry without one can never run.
    const QStringList help = usageLinesOf(command);
    if (help.isEmpty())
        return unknownCommand(command);
    // download's own help also gives its exit statuses.
    if (std::any_of(args.begin(), args.end(), isHelp) && command != QLatin1String("download")) {
        // A --help or -h anywhere after the command prints only its own lines, even where it would
        // be an option's value.
        std::printf("usage:\n%s\n", qPrintable(help.join(u'\n')));
        return 0;
    }
    // The command sees only options its usage lines name; their values and order are still its own
    // to check.
    if (const QString option = unknownOption(help, args); !option.isEmpty()) {
        std::fprintf(stderr, "orbpack: unknown option '%s'\nTry 'orbpack %s --help' for more information.\n",
                     qPrintable(option), qPrintable(command));
        return 2;
    }
    struct Command {
        const char* name;
        int (*run)(const QStringList& args);
    };
    // These are plain function pointers. demo is wrapped in a capture-less lambda to fit the
    // const-reference signature.
    static const Command kCommands[] = {
        {"pack", pack},
        {"unpack", unpack},
        {"tv-build", tvBuild},
        {"cinema-build", cinemaBuildCommand},
        {"dump", dump},
        {"demo", [](const QStringList& a) { return demo(a); }},
        {"channels", channelsCommand},
        {"xmltv", xmltvCommand},
        {"jtv", jtvCommand},
        {"cinema-json", cinemaJsonCommand},
        {"download", downloadCommand},
        {"remind", remindCommand},
        {"reminders", remindersCommand},
        {"keygen", keygenCommand},
        {"sign", signCommand},
    };
    for (const Command& c : kCommands) {
        if (command == QLatin1String(c.name))
            return c.run(args);
    }
    // Reached only by a listed command without an entry here. query has none, as only its help
    // comes to the module.
    return usage();
}
