// The server's answer as the download worker reads it: the 13-byte header,
// then the body into its file, the bytes split where the input says, as a
// network would split them. Whatever came, a failed answer leaves no file, a
// stored one holds exactly what the header announced, and progress never
// runs past its range.
#include "fuzzsupport.h"

#include "update/answerreader.h"
#include "update/updatestatus.h"

#include <QDir>
#include <QFileInfo>

namespace {

class Host : public DownloadHost {
public:
    void status(int) override {}
    void progressRange(qint64 maximum) override
    {
        FUZZ_CHECK(maximum >= 4);
        range = maximum;
    }
    void progress(qint64 position) override
    {
        FUZZ_CHECK(range >= 0);
        FUZZ_CHECK(position <= range + 13);
        ++calls;
    }
    void message(const QString&, MessageIcon) override {}
    bool question(const QString&) override { return false; }
    bool cancelRequested() override { return cancelAfter >= 0 && calls >= cancelAfter; }

    qint64 range = -1;
    int calls = 0;
    int cancelAfter = -1;
};

const QStringList& targetNames()
{
    static const QStringList names{QStringLiteral("_chanels.dat"), QStringLiteral("_cinema.dat"),
                                   QStringLiteral("teleorb.cab"), QStringLiteral("logopak.new")};
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: how the network splits the bytes, and whether the
    // user cancels part-way.
    const unsigned control = data[0];
    ++data;
    --size;
    const QString folder = fuzzHome() + QStringLiteral("ORBBase");
    Host host;
    if (control & 0x80)
        host.cancelAfter = int(control & 0x0F);
    {
        // The request an answer of this type belongs to, so every kind of
        // answer is read through (fuzz_download tries them all against every
        // request).
        const int type = size > 7 ? data[7] : 3;
        const int code = size > 8 ? data[8] : 1;
        const int kind = type == 1   ? kRequestCheck
                         : type == 2 ? (code == 0 ? kRequestInstaller : kRequestLogos)
                                     : kRequestData;
        AnswerReader reader(host, folder, kind, code == 2 ? 2 : 1);
        takeInPieces(data, size, (control & 0x3F) + 1,
                     [&](const char* bytes, std::size_t n) { return reader.take(bytes, n); });
        const int status = reader.endStatus();
        FUZZ_CHECK(!statusInProgress(status));
        if (status == kStatusLoaded && reader.act() == AnswerReader::Act::File) {
            reader.closeTarget();
            const qint64 magic = reader.header().type == 3 ? 7 : 0;
            FUZZ_CHECK(QFileInfo(reader.target()).size() == magic + qint64(reader.header().bodySize()));
            FUZZ_CHECK(reader.received() == 13 + qint64(reader.header().bodySize()));
            QFile::remove(reader.target());
        } else if (status != kStatusLoaded) {
            reader.deleteTarget();
        } else {
            FUZZ_CHECK(reader.target().isEmpty());
        }
    }
    for (const QString& name : targetNames())
        FUZZ_CHECK(!QFileInfo::exists(folder + u'/' + name));
    return 0;
}
