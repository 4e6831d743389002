#include "orbpack/importinput.h"

#include "orbpack/tvimport.h"
#include "platform/filewriter.h"
#include "platform/regularfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace {

// The cache is the user's own file beside OUT: a link or another user's
// file in its place (a shared folder) is never read nor written through.
QMap<QByteArray, QByteArray> readCache(const QString& path, QString* refused)
{
    QMap<QByteArray, QByteArray> fields;
    const RegularFile opened = openOwnRegularFile(QFile::encodeName(path).toStdString());
    if (opened.result == OpenResult::NotRegular && refused)
        *refused = opened.error == ELOOP ? QStringLiteral("a symbolic link")
            : opened.error == EPERM      ? QStringLiteral("another user's file")
                                         : QStringLiteral("not a regular file");
    if (!opened.opened())
        return fields;
    QFile file;
    if (opened.size > 64 * 1024 || !file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        return fields;
    }
    return keyValueLines(file.readAll());
}

}  // namespace

QMap<QByteArray, QByteArray> keyValueLines(const QByteArray& text)
{
    QMap<QByteArray, QByteArray> fields;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            fields.insert(line.left(eq), line.mid(eq + 1));
    }
    return fields;
}

QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

ImportInput::ImportInput(const char* command, const ImportOptions& options, const QStringList& args)
    : input_(options.input), source_(options.input), output_(options.output), shown_(shownSource(options.input)),
      command_(QLatin1String(command)), args_(args), channels_(options.channels)
{
}

QString ImportInput::cachePath() const
{
    const QFileInfo out(output_);
    return out.dir().filePath(u'.' + out.fileName() + QStringLiteral(".feed"));
}

QByteArray ImportInput::key() const
{
    // A digest, not the URL: the cache never holds a password in the clear.
    // A new choice of channels imports again.
    QByteArray text = (command_ + u'\n' + args_.join(u'\n')).toUtf8();
    if (!channels_.isEmpty())
        text += '\n' + fileDigest(channels_);
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

int ImportInput::open()
{
    FeedValidators ask;
    if (isFeedUrl(source_)) {
        QString refused;
        const auto cache = readCache(cachePath(), &refused);
        if (!refused.isEmpty())
            printError(QStringLiteral("%1 is %2, not a cache of yours: not used, the feed is imported whole")
                           .arg(cachePath(), refused));
        // Only a cache written with the output as it is now may make the
        // request conditional.
        if (!cache.isEmpty() && cache.value("key") == key() && cache.value("output") == fileDigest(output_)) {
            ask.etag = QString::fromUtf8(cache.value("etag"));
            ask.lastModified = QString::fromUtf8(cache.value("last-modified"));
        }
    }
    switch (input_.start(ask, true)) {
    case FeedInput::Result::Opened:
        return -1;
    case FeedInput::Result::Unchanged:
        std::printf("%s: %s has not changed since the last import; left as it is\n", output_.toUtf8().constData(),
                    shown_.toUtf8().constData());
        return 0;
    case FeedInput::Result::Failed:
        break;
    }
    const QString why = input_.failure();
    // A local file's reason already names it.
    printError(why.startsWith(QLatin1String("can't read ")) ? why : QStringLiteral("%1: %2").arg(shown_, why));
    return 1;
}

void ImportInput::remember()
{
    const QString path = cachePath();
    const FeedValidators got = input_.validators();
    if (!input_.isRemote() || got.isEmpty()) {
        // A link or another user's file there is left alone.
        const RegularFile own = openOwnRegularFile(QFile::encodeName(path).toStdString());
        if (own.opened()) {
            ::close(own.fd);
            QFile::remove(path);
        }
        return;
    }
    QByteArray text = "key=" + key() + "\noutput=" + fileDigest(output_) + '\n';
    if (!got.etag.isEmpty())
        text += "etag=" + got.etag.toUtf8() + '\n';
    if (!got.lastModified.isEmpty())
        text += "last-modified=" + got.lastModified.toUtf8() + '\n';
    // Without it the next run only imports again.
    QString error;
    if (!replaceOwnFile(path, text, &error))
        printError(QStringLiteral("can't keep the feed's validators in %1: %2").arg(path, error));
}
