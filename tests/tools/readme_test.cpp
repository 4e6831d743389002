// README's commands as a newcomer types them on a fresh clone: every command
// of the project a shell block of README runs (build/bin/X, an installed X,
// scripts/X, bench/X) exists, and takes the command and the options shown:
// its own --help, run in a scratch folder, names them.
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One command line of a shell block, with the README line it starts on.
struct ShownLine {
    int line = 0;
    QString text;
};

// The logical lines of README's shell blocks (sh, bash, shell, cron): comment
// lines dropped, a trailing backslash or a line indented under the one
// before it (the way README spreads a long synopsis) joined to that one.
QList<ShownLine> shellLines(const QString& readme)
{
    static const QRegularExpression fence(QStringLiteral("^\\s*```\\s*(\\S*)"));
    static const QStringList kShells = {QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("shell"),
                                        QStringLiteral("cron")};
    QList<ShownLine> lines;
    bool inBlock = false, shell = false, continued = false;
    const QStringList all = readme.split(u'\n');
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString& raw = all[i];
        const QRegularExpressionMatch m = fence.match(raw);
        if (m.hasMatch()) {
            shell = !inBlock && kShells.contains(m.captured(1));
            inBlock = !inBlock;
            continued = false;
            continue;
        }
        if (!inBlock || !shell)
            continue;
        const QString trimmed = raw.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) {
            continued = false;
            continue;
        }
        QString text = trimmed;
        const bool goesOn = text.endsWith(u'\\');
        if (goesOn)
            text.chop(1);
        if (!lines.isEmpty() && (continued || raw.front().isSpace()))
            lines.last().text += u' ' + text;
        else
            lines.append({static_cast<int>(i + 1), text});
        continued = goesOn;
    }
    return lines;
}

// A shell line as words and the operators between simple commands ("|",
// "&&", "||", ";", "&"); quotes removed, $(...) kept as one word, a comment
// dropped. Enough of the shell for README's lines.
QStringList shellWords(const QString& line)
{
    QStringList words;
    QString word;
    bool any = false;
    QChar quote;
    int depth = 0;
    auto end = [&] {
        if (any)
            words << word;
        word.clear();
        any = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            any = true;
            continue;
        }
        if (c == u'$' && i + 1 < line.size() && line[i + 1] == u'(') {
            ++depth;
            word += QStringLiteral("$(");
            any = true;
            ++i;
            continue;
        }
        if (depth > 0) {
            if (c == u')')
                --depth;
            word += c;
            continue;
        }
        if (c.isSpace()) {
            end();
            continue;
        }
        if (c == u'#' && !any)
            break;
        if (c == u'|' || c == u'&' || c == u';') {
            // "2>&1" and ">&2" are redirections, not operators.
            if (c == u'&' && any && word.endsWith(u'>')) {
                word += c;
                continue;
            }
            end();
            QString op(c);
            if (i + 1 < line.size() && line[i + 1] == c && c != u';')
                op += line[++i];
            words << op;
            continue;
        }
        word += c;
        any = true;
    }
    end();
    return words;
}

bool isOperator(const QString& word)
{
    static const QStringList kOperators = {QStringLiteral("|"), QStringLiteral("||"), QStringLiteral("&&"),
                                           QStringLiteral(";"), QStringLiteral("&")};
    return kOperators.contains(word);
}

// A simple command without what comes before the program (a crontab's five
// time fields, variable assignments, sudo) and without redirections.
QStringList commandWords(QStringList words)
{
    static const QRegularExpression cronField(QStringLiteral("^[0-9*/,-]+$"));
    if (words.size() > 5 && std::all_of(words.begin(), words.begin() + 5, [](const QString& w) {
            return cronField.match(w).hasMatch();
        }))
        words = words.mid(5);
    static const QRegularExpression assignment(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    while (!words.isEmpty() && (assignment.match(words.first()).hasMatch() || words.first() == QLatin1String("sudo")))
        words.removeFirst();
    static const QRegularExpression redirection(QStringLiteral("^[0-9]*(>>?|<)(&?[0-9]*)$"));
    QStringList kept;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (redirection.match(words[i]).hasMatch()) {
            if (!words[i].contains(u'&'))
                ++i;  // the file it names
            continue;
        }
        if (words[i].startsWith(u'>') || words[i].startsWith(u'<') || QRegularExpression(QStringLiteral("^[0-9]>")).match(words[i]).hasMatch())
            continue;
        kept << words[i];
    }
    return kept;
}

// The options a command line shows: "--name", out of "[--tv|--cinema]",
// "--feed tv=URL" or "--tz=ZONE" alike.
QStringList shownOptions(const QStringList& args)
{
    static const QRegularExpression option(QStringLiteral("(?:^|[\\[|])(--[a-z][a-z0-9-]*)"));
    QStringList options;
    for (const QString& arg : args) {
        for (auto it = option.globalMatch(arg); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!options.contains(name))
                options << name;
        }
    }
    return options;
}

struct Outcome {
    int code = -1;
    QString text;
};

// Runs program in a scratch folder as a user with nothing of their own and
// no display, standard output and error together.
Outcome runInScratch(const QString& program, const QStringList& args)
{
    QTemporaryDir scratch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ORBISCOPE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), scratch.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(scratch.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The project's commands that every build has; others (a benchmark without
// Google Benchmark, orbserve) may be left out of a build.
bool alwaysBuilt(const QString& name)
{
    return name == QLatin1String("teleorb") || name == QLatin1String("orbpack");
}

TEST(Readme, EveryCommandOfTheProjectExistsAndTakesTheOptionsShown)
{
    const QString readme = QString::fromUtf8(readWholeFile(sourceFolder() + QStringLiteral("/README.md")));
    ASSERT_FALSE(readme.isEmpty());
    static const QRegularExpression built(QStringLiteral("^(?:build/bin/|.*/bin/)?([a-z][a-z0-9_]*)$"));
    static const QRegularExpression script(QStringLiteral("^(scripts|bench)/[A-Za-z0-9_.-]+$"));
    static const QRegularExpression word(QStringLiteral("^[a-z][a-z0-9-]*$"));
    int projectCommands = 0, scripts = 0;
    QStringList notBuilt;
    for (const ShownLine& shown : shellLines(readme)) {
        const QStringList words = shellWords(shown.text);
        QStringList simple;
        for (qsizetype i = 0; i <= words.size(); ++i) {
            if (i < words.size() && !isOperator(words[i])) {
                simple << words[i];
                continue;
            }
            const QStringList command = commandWords(simple);
            simple.clear();
            if (command.isEmpty())
                continue;
            const QString where = QStringLiteral("README.md:%1: %2").arg(shown.line).arg(command.join(u' '));
            SCOPED_TRACE(qPrintable(where));
            const QString program = command.first();
            const QStringList args = command.mid(1);
            const QStringList options = shownOptions(args);

            if (script.match(program).hasMatch()) {
                ++scripts;
                const QString path = sourceFolder() + u'/' + program;
                EXPECT_TRUE(QFileInfo(path).isFile() && QFileInfo(path).isExecutable()) << qPrintable(path);
                const QString text = QString::fromUtf8(readWholeFile(path));
                for (const QString& option : options)
                    EXPECT_TRUE(text.contains(option)) << qPrintable(program) << " knows no " << qPrintable(option);
                continue;
            }
            const QRegularExpressionMatch name = built.match(program);
            if (!name.hasMatch())
                continue;
            const QString base = name.captured(1);
            const bool installed = base == QLatin1String("orbserve") || alwaysBuilt(base);
            if (!program.startsWith(QLatin1String("build/bin/")) && !installed)
                continue;  // a command of the system (cmake, mkdir, a grabber)
            const QString executable = buildProgramFolder() + base;
            if (!QFileInfo::exists(executable)) {
                EXPECT_FALSE(alwaysBuilt(base)) << qPrintable(executable) << " is missing";
                notBuilt << base;
                continue;
            }
            ++projectCommands;
            // "orbpack xmltv ...": the command's own help, else the overall one.
            Outcome help;
            QString sub;
            if (!args.isEmpty() && word.match(args.first()).hasMatch()) {
                sub = args.first();
                help = runInScratch(executable, {sub, QStringLiteral("--help")});
                if (help.code != 0 || !help.text.contains(sub))
                    help = runInScratch(executable, {QStringLiteral("--help")});
            } else {
                help = runInScratch(executable, {QStringLiteral("--help")});
            }
            EXPECT_EQ(help.code, 0) << qPrintable(help.text);
            if (!sub.isEmpty()) {
                EXPECT_TRUE(help.text.contains(sub)) << qPrintable(help.text);
            }
            for (const QString& option : options)
                EXPECT_TRUE(help.text.contains(option)) << qPrintable(option) << " is not in its --help:\n" << qPrintable(help.text);
        }
    }
    // The parse found README's commands at all.
    EXPECT_GE(projectCommands, 20);
    EXPECT_GE(scripts, 3);
    if (!notBuilt.isEmpty())
        std::printf("not in this build, not checked: %s\n", qPrintable(notBuilt.join(QStringLiteral(", "))));
}

// The reading of README itself, on lines of the shapes README has.
TEST(Readme, ShellLinesAreReadAsAShellWouldSplitThem)
{
    struct Case {
        const char* line;
        QStringList words;
    };
    const Case cases[] = {
        {"build/bin/orbpack dump FILE   # what the program loads",
         {u"build/bin/orbpack"_s, u"dump"_s, u"FILE"_s}},
        {"cmake --build build && build/bin/tvdata_bench",
         {u"cmake"_s, u"--build"_s, u"build"_s, u"&&"_s, u"build/bin/tvdata_bench"_s}},
        {"echo \"12345:$(printf secret | md5sum)\" > publisher/accounts",
         {u"echo"_s, u"12345:$(printf secret | md5sum)"_s, u">"_s, u"publisher/accounts"_s}},
        {"orbpack xmltv \"$FEED\" out.dat >>log 2>&1",
         {u"orbpack"_s, u"xmltv"_s, u"$FEED"_s, u"out.dat"_s, u">>log"_s, u"2>&1"_s}},
        {"TZ=UTC build/bin/orbserve --root p &", {u"TZ=UTC"_s, u"build/bin/orbserve"_s, u"--root"_s, u"p"_s, u"&"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shellWords(QString::fromUtf8(c.line)), c.words) << c.line;

    EXPECT_EQ(commandWords({u"15"_s, u"5"_s, u"*"_s, u"*"_s, u"*"_s, u"$HOME/.local/bin/orbpack"_s, u"download"_s}),
              (QStringList{u"$HOME/.local/bin/orbpack"_s, u"download"_s}));
    EXPECT_EQ(commandWords({u"TZ=UTC"_s, u"sudo"_s, u"orbpack"_s, u"dump"_s, u">"_s, u"out"_s, u"2>&1"_s}),
              (QStringList{u"orbpack"_s, u"dump"_s}));
    EXPECT_EQ(shownOptions({u"[--tv|--cinema]"_s, u"--tz=UTC"_s, u"tv=URL"_s, u"[--search"_s, u"TEXT"_s}),
              (QStringList{u"--tv"_s, u"--cinema"_s, u"--tz"_s, u"--search"_s}));

    const QList<ShownLine> lines = shellLines(QStringLiteral(
        "text\n```sh\n# a comment\nbuild/bin/orbpack query FILE [--at T]\n"
        "                  [--dt 0..4]\n                                   # what it prints\n"
        "scripts/test \\\n  --sanitize\n```\n```json\n{\"a\": 1}\n```\n"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].line, 4);
    EXPECT_EQ(shellWords(lines[0].text),
              (QStringList{u"build/bin/orbpack"_s, u"query"_s, u"FILE"_s, u"[--at"_s, u"T]"_s, u"[--dt"_s, u"0..4]"_s}));
    EXPECT_EQ(shellWords(lines[1].text), (QStringList{u"scripts/test"_s, u"--sanitize"_s}));
}

}  // namespace
