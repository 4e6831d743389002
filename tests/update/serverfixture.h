// A real orbserve on 127.0.0.1 for one test: started on a free port with a
// publisher folder of the test's own, stopped when the test ends.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "update/signature.h"

#include <cstdint>
#include <functional>

class OrbServe {
public:
    // Starts the server; url() is empty when it did not come up.
    // childSetup runs in the server's process before it starts (limits).
    explicit OrbServe(const QString& root, const QStringList& extra = {}, std::function<void()> childSetup = {});
    ~OrbServe();
    QString url() const { return url_; }
    QString logPath() const { return log_; }
    // The request targets the server logged, in order, once at least count
    // were logged (the server writes a line after its answer went out).
    QStringList loggedTargets(int count = 1) const;
    QByteArray log() const;
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    QString url_;
    QString log_;
};

// Keys for signing: the private key and trusted.pem with its public key.
struct TestKeys {
    QString privateKey;
    QString trusted;
};
TestKeys makeTestKeys(const QString& folder, const QString& stem);

// A copy of the file with its signature trailer appended, signed as code of
// the kind and version given.
bool copySigned(const QString& from, const QString& to, const QString& privateKey, SignedKind kind,
                std::uint32_t version);

// A chanels.dat of the demo listings from the given day.
QByteArray demoTvFile(int firstDay = 14, int days = 7);
// A cinema.dat of the demo cinemas from the given day.
QByteArray demoCinemaFile(int firstDay = 14, int days = 7);
// A small container of the cinema category's format.
QByteArray cinemaFile(const QByteArray& payload = QByteArray("cinema payload"));

// The MD5 digest of the password as the settings hold it.
QString accountDigest(const QString& password);

#include "update/downloadworker.h"

#include <atomic>
#include <vector>

// Records what the worker reports; answers questions from a list and can
// cancel once a number of bytes arrived.
// A job of the tests' account (12345, "secret") on 16 December into
// HOME/ORBBase, trusting HOME's keys, started at once.
DownloadJob testJob(const QString& home, const QString& server, int kind, int view = 1);

class RecordingHost : public DownloadHost {
public:
    void status(int s) override { statuses.push_back(s); }
    void progressRange(qint64 maximum) override { range = maximum; }
    void progress(qint64 position) override
    {
        lastProgress = position;
        if (cancelAt >= 0 && position >= cancelAt)
            cancel = 1;
    }
    void message(const QString& text, MessageIcon icon) override
    {
        messages << text;
        icons.push_back(icon);
    }
    bool question(const QString& text) override
    {
        questions << text;
        return !answers.isEmpty() && answers.takeFirst();
    }
    bool cancelRequested() override { return cancel.load() != 0; }

    std::vector<int> statuses;
    qint64 range = -1;
    qint64 lastProgress = -1;
    qint64 cancelAt = -1;
    QStringList messages;
    std::vector<MessageIcon> icons;
    QStringList questions;
    QList<bool> answers;
    std::atomic<int> cancel{0};
};

#include <ostream>
// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
