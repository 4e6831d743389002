/*
 * Helpers that orbpack's commands share for printing and for writing files: dates and texts are
 * formatted for one-line-per-record dumps, a file named on the command line becomes the settings'
 * data folder, and JSON input is turned into a container file. buildContainerFromJson and
 * writeDump return 0 on success, or 1 with the reason on standard error. useFolderOf changes the
 * shared settings, so any loader called after it reads from that file's folder.
 */
#include "orbpack/dumpformat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "orbpack/containerwriter.h"

#include "platform/oledate.h"
#include "settings/settings.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

QString dateText(double date, bool withTime)
{
    DateParts d;
    // A value partsFromOleDate can't split prints as "?", so one bad date doesn't stop the dump.
    if (!partsFromOleDate(date, d))
        return QStringLiteral("?");
    QString text = QString::asprintf("%04d-%02d-%02d", d.year, d.month, d.day);
    // Fields are zero-padded to fixed widths, so dates and times line up in columns and sort as
    // text.
    return withTime ? text + QString::asprintf(" %02d:%02d", d.hour, d.minute) : text;
}

QString escaped(const char16_t* text, int length)
{
    QString out;
    for (int i = 0; i < length; ++i) {
        char16_t c = text[i];
        // The backslash itself is doubled first, so an escaped tab "\t" can't be confused with a
        // real backslash followed by t.
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += QChar(c);
    }
    return out;
}

String useFolderOf(const QString& path)
{
    QFileInfo info(path);
    // This writes the global data folder setting, so every later load that uses DATPath looks in
    // the file's folder.
    appSettings().DATPath = String::fromQString(info.absolutePath());
    return String::fromQString(info.fileName());
}

int buildContainerFromJson(const QStringList& args,
                           const std::function<bool(const QByteArray& json, QByteArray& payload, QString* error)>& build)
{
    // Callers must pass at least two arguments: args[0] is read and args[1] is written without a
    // count check.
    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "orbpack: can't read %s: %s\n", qPrintable(args[0]), qPrintable(in.errorString()));
        return 1;
    }
    QByteArray payload;
    QString error;
    if (!build(in.readAll(), payload, &error)) {
        std::fprintf(stderr, "orbpack: %s: %s\n", qPrintable(args[0]), qPrintable(error));
        return 1;
    }
    // This is reached only after build succeeded, so invalid JSON leaves args[1] untouched by this
    // function.
    if (!writeContainerFile(args[1], payload, 3, &error)) {
        std::fprintf(stderr, "orbpack: can't write %s: %s\n", qPrintable(args[1]), qPrintable(error));
        return 1;
    }
    return 0;
}

int writeDump(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // errno is cleared first, so a failed write that sets no errno reports "write error" and not
    // an older reason.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) == static_cast<size_t>(bytes.size())
        && std::fflush(stdout) == 0)
        return 0;
    std::fprintf(stderr, "orbpack: can't write the dump: %s\n", errno ? std::strerror(errno) : "write error");
    return 1;
}
