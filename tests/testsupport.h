// Helpers shared by the tests: a scratch program folder and small file tools.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sys/un.h>

// A fresh program folder for one test: teleorb.ini, the data folder and the
// user's key file all land inside it. With withLogos the build's
// logopak.dll is copied in.
class ScratchHome {
public:
    explicit ScratchHome(bool withLogos = false);
    ~ScratchHome();
    QString path() const { return dir_.path() + QLatin1Char('/'); }
    QString file(const QString& name) const { return path() + name; }

private:
    QTemporaryDir dir_;
    QByteArray oldConfig_;
};

// The build's program folder (where the test binaries, tools and
// logopak.dll are).
QString buildProgramFolder();

// What a tool started by the user of home sees: home as its program folder,
// home's own settings folder, and server as the publisher.
QProcessEnvironment userEnvironment(const ScratchHome& home, const QString& server);

// The source tree, the build tree and the folder where tests leave their
// screen grabs. Known to this file alone, so that the test programs compile
// the same in every clone and come from the compiler cache.
QString sourceFolder();
QString buildFolder();
QString artifactsFolder();

QByteArray readWholeFile(const QString& path);
bool writeWholeFile(const QString& path, const QByteArray& bytes);

// data as one gzip member, as a feed or a web server sends it.
QByteArray gzip(const QByteArray& data);

// The address of a Unix socket at the file name, cut to what the address
// holds.
sockaddr_un unixSocketAddress(const QString& name);
