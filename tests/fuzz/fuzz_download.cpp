// The download answer's whole body loop for every request: the bytes split
// as a network would, read for a data request of either category, an update
// check, or a request for the installer or the logo module; then what the
// worker and the installation do with a stored file (the category's reader
// for data, the signature check for code). Whatever came, only a file of the
// request's own kind is ever stored, a data file installed is one the
// program loads, and a refused one leaves the old file and nothing else.
#include "fuzzsupport.h"

#include "platform/messages.h"
#include "settings/settings.h"
#include "shell/updateinstall.h"
#include "update/answerreader.h"
#include "update/protocol.h"
#include "update/signature.h"
#include "update/updatestatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class Host : public DownloadHost {
public:
    void status(int) override {}
    void progressRange(qint64 maximum) override { range = maximum; }
    void progress(qint64 position) override { FUZZ_CHECK(range >= 0 && position <= range + 13); }
    void message(const QString&, MessageIcon) override {}
    bool question(const QString&) override { return true; }
    bool cancelRequested() override { return false; }
    qint64 range = -1;
};

const QStringList& leftoverNames()
{
    static const QStringList names{QStringLiteral("_chanels.dat"), QStringLiteral("_cinema.dat"),
                                   QStringLiteral("teleorb.cab"), QStringLiteral("logopak.new")};
    return names;
}

// The publisher's keys, made once; trusted.pem holds the public half.
const QString& trustedKeys()
{
    static const QString path = [] {
        const QString key = fuzzHome() + QStringLiteral("publisher.key");
        const QString trusted = fuzzHome() + QString::fromLatin1(kTrustedKeysName);
        if (!QFileInfo::exists(trusted))
            generateSigningKeys(key, trusted, nullptr);
        return trusted;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte: the request (kind, category) and how the bytes arrive.
    const unsigned control = data[0];
    ++data;
    --size;
    const int kind = int(control & 3);
    const int view = control & 4 ? 2 : 1;
    const std::size_t piece = (control >> 3) * 23 + 1;

    static const bool ready = [] {
        setMessageSink([](const QString&, const QString&, MessageIcon) {});
        trustedKeys();
        return true;
    }();
    (void)ready;
    const QString folder = appSettings().DATPath.toQString();
    const QString current = folder + u'/' + QString::fromLatin1(categoryFileName(view));
    static const QByteArray old("the listings the user has");
    {
        QFile f(current);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(old);
    }

    Host host;
    AnswerReader reader(host, folder, kind, view);
    takeInPieces(data, size, piece, [&](const char* bytes, std::size_t n) { return reader.take(bytes, n); });
    int status = reader.endStatus();
    FUZZ_CHECK(!statusInProgress(status));
    if (reader.act() == AnswerReader::Act::File && status == kStatusLoaded) {
        const AnswerHeader& h = reader.header();
        reader.closeTarget();
        if (h.type == 3) {
            // Data only of the category asked for, and only as much as allowed.
            FUZZ_CHECK(kind == kRequestData && h.code == view && h.bodySize() <= kMaxDataAnswer);
            const bool installed = installDownloadedData(view);
            if (installed) {
                const std::u16string name = QString::fromLatin1(categoryFileName(view)).toStdU16String();
                FUZZ_CHECK(loadsAsCategory(view, name.c_str()));
            } else {
                QFile f(current);
                FUZZ_CHECK(f.open(QIODevice::ReadOnly) && f.readAll() == old);
            }
        } else {
            FUZZ_CHECK(h.type == 2);
            FUZZ_CHECK(kind == (h.code == 0 ? kRequestInstaller : kRequestLogos));
            const SignedKind signedKind = h.code == 0 ? SignedKind::Installer : SignedKind::LogoModule;
            // Nobody signs for this run: nothing verifies.
            FUZZ_CHECK(verifySignedFile(reader.target(), trustedKeys(), signedKind, 0) != SignatureCheck::Good);
            reader.deleteTarget();
        }
    } else {
        if (reader.act() == AnswerReader::Act::Question)
            FUZZ_CHECK(kind == kRequestCheck);
        reader.deleteTarget();
        QFile f(current);
        FUZZ_CHECK(f.open(QIODevice::ReadOnly) && f.readAll() == old);
    }
    for (const QString& name : leftoverNames())
        FUZZ_CHECK(!QFileInfo::exists(folder + u'/' + name));
    return 0;
}
