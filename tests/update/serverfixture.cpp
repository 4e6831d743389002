#include "serverfixture.h"

#include "orbpack/cinemawriter.h"
#include "orbpack/containerwriter.h"
#include "orbpack/demodata.h"
#include "platform/oledate.h"
#include "testsupport.h"
#include "update/signature.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

OrbServe::OrbServe(const QString& root, const QStringList& extra, std::function<void()> childSetup)
{
    // The modifier runs in the child before the program starts, so limits set there bind the
    // server only.
    if (childSetup)
        process_.setChildProcessModifier(childSetup);
    log_ = root + QStringLiteral("/orbserve.log");
    // Removing the old log keeps loggedTargets from counting lines of an earlier run.
    QFile::remove(log_);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // The answers that break the protocol come from the test server only.
    const QString program = extra.contains(QStringLiteral("--hostile")) ? QStringLiteral("orbserve-hostile")
                                                                         : QStringLiteral("orbserve");
    process_.start(buildProgramFolder() + program,
                   QStringList{QStringLiteral("--root"), root, QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), log_} +
                       extra);
    if (!process_.waitForStarted(10000))
        return;
    QByteArray line;
    // Reads until the first full line, or until 10 seconds pass with no output; url_ stays empty
    // if that line lacks the listening address.
    while (!line.contains('\n') && process_.waitForReadyRead(10000))
        line += process_.readAllStandardOutput();
    QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")).match(QString::fromUtf8(line));
    if (m.hasMatch())
        url_ = m.captured(1);
}

OrbServe::~OrbServe()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asks for a clean stop first and kills only after 5 seconds without an exit.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

QByteArray OrbServe::log() const
{
    return readWholeFile(log_);
}

QStringList OrbServe::loggedTargets(int count) const
{
    QStringList targets;
    // Captures the target of each quoted GET entry; a target holding a space or quote does not
    // match.
    static const QRegularExpression request(QStringLiteral("\"GET ([^ \"]+)\""));
    // Rereads the whole log up to 250 times, 20 ms apart (about 5 seconds), and returns what it
    // found even when fewer than count.
    for (int tries = 0; tries < 250; ++tries) {
        targets.clear();
        for (const QString& line : QString::fromUtf8(log()).split(u'\n', Qt::SkipEmptyParts)) {
            QRegularExpressionMatch m = request.match(line);
            if (m.hasMatch())
                targets << m.captured(1);
        }
        if (targets.size() >= count)
            break;
        QThread::msleep(20);
    }
    return targets;
}

TestKeys makeTestKeys(const QString& folder, const QString& stem)
{
    TestKeys keys{folder + stem + QStringLiteral(".key"), folder + stem + QStringLiteral(".pem")};
    QString error;
    // A failed generation only warns; the paths are returned regardless.
    if (!generateSigningKeys(keys.privateKey, keys.trusted, &error))
        qWarning("%s", qPrintable(error));
    return keys;
}

bool copySigned(const QString& from, const QString& to, const QString& privateKey, SignedKind kind,
                std::uint32_t version)
{
    // QFile::copy does not overwrite an existing file, so the old target goes first.
    QFile::remove(to);
    return QFile::copy(from, to) && signFile(privateKey, to, kind, version, nullptr);
}

QByteArray demoTvFile(int firstDay, int days)
{
    QByteArray payload;
    buildTvPayload(makeDemoTv(QDate(2026, 12, firstDay), days), payload, nullptr);
    return packContainer(payload);
}

QByteArray demoCinemaFile(int firstDay, int days)
{
    QByteArray payload;
    buildCinemaPayload(makeDemoCinema(QDate(2026, 12, firstDay), days), payload, nullptr);
    return packContainer(payload);
}

QByteArray cinemaFile(const QByteArray& payload)
{
    return packContainer(payload);
}

QString accountDigest(const QString& password)
{
    // Upper-case hex of the MD5 of the UTF-8 bytes: 32 characters for any password.
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

DownloadJob testJob(const QString& home, const QString& server, int kind, int view)
{
    DownloadJob j;
    j.kind = kind;
    j.view = view;
    j.server = server;
    // home is joined without a separator, so it must end in a slash.
    j.dataFolder = home + QStringLiteral("ORBBase");
    j.login = QStringLiteral("12345");
    j.pass = accountDigest(QStringLiteral("secret"));
    j.today = oleDateFromParts(2026, 12, 16);
    j.trustedKeys = home + QString::fromLatin1(kTrustedKeysName);
    j.startDelayMs = 0;
    return j;
}
