/*
 * Reads and writes source.ini in a program folder as key=value lines, and checks server addresses
 * typed by the user. load walks the file line by line and keeps the value of each key it knows.
 * When a key appears more than once, the last one wins. save rebuilds the whole text under a
 * [Source] line and hands it to replaceFile. A missing, unreadable or oversized file gives the
 * struct's defaults.
 */
#include "update/sourcesettings.h"

#include "platform/filewriter.h"

#include <QFile>
#include <QUrl>

#ifndef ORBISCOPE_DEFAULT_SERVER
// A build can define ORBISCOPE_DEFAULT_SERVER; without it, defaultServerUrl gives this local
// address.
#define ORBISCOPE_DEFAULT_SERVER "http://127.0.0.1:8080"
#endif

namespace {

// Far more than five addresses take.
constexpr qint64 kMaxBytes = 64 * 1024;

}  // namespace

SourceSettings SourceSettings::load(const QString& folder)
{
    SourceSettings s;
    QFile file(folder + QLatin1String(kSourceFileName));
    // A file over 64 KiB is refused before it is read, and one that fails to open is refused too;
    // either way the caller gets the defaults.
    if (file.size() > kMaxBytes || !file.open(QIODevice::ReadOnly))
        return s;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        // eq is -1 for a line without '=' and 0 for one starting with it, so a key is never empty.
        // A line such as "; Server=x" is skipped as a comment even though it holds '='.
        if (eq <= 0 || line.startsWith(u';') || line.startsWith(u'#') || line.startsWith(u'['))
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key.compare(QLatin1String("Server"), Qt::CaseInsensitive) == 0) {
            s.server = value;
        } else if (key.compare(QLatin1String("TV"), Qt::CaseInsensitive) == 0) {
            s.tv = value;
        } else if (key.compare(QLatin1String("Cinema"), Qt::CaseInsensitive) == 0) {
            s.cinema = value;
        } else if (key.compare(QLatin1String("Zone"), Qt::CaseInsensitive) == 0) {
            s.zone = value;
        } else if (key.compare(QLatin1String("RefreshHours"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int hours = value.toInt(&ok);
            // A value that isn't a number, or is outside 0 to 960 (40 days), leaves the earlier
            // value in place, so a bad line doesn't reset the period to 0.
            if (ok && hours >= 0 && hours <= 24 * 40)
                s.refreshHours = hours;
        }
    }
    return s;
}

bool SourceSettings::save(const QString& folder, QString* error) const
{
    QByteArray text = "[Source]\n";
    auto put = [&text](const char* key, const QString& value) {
        // A line break would make a key of its own.
        QString one = value;
        one.replace(u'\n', u' ').replace(u'\r', u' ');
        // A blank value writes no line at all, so the next load leaves that field empty and its
        // default applies.
        if (!one.trimmed().isEmpty())
            text += QByteArray(key) + '=' + one.trimmed().toUtf8() + '\n';
    };
    put("Server", server);
    put("TV", tv);
    put("Cinema", cinema);
    put("Zone", zone);
    // RefreshHours is written even when it is 0, because 0 means refreshing only by hand.
    text += "RefreshHours=" + QByteArray::number(refreshHours) + '\n';
    return replaceFile(folder + QLatin1String(kSourceFileName), text, error);
}

QString defaultServerUrl()
{
    return QStringLiteral(ORBISCOPE_DEFAULT_SERVER);
}

bool isServerAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty() && url.query().isEmpty() && url.fragment().isEmpty();
}
