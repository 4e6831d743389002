// orbpack: the data tool of the project. Writes and reads listings
// containers with the program's own loader.
#include "orbpack/containerwriter.h"
#include "settings/settings.h"
#include "tvdata/datafile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage:\n"
                 "  orbpack pack PAYLOAD OUT [--format N]   write a one-member container\n"
                 "  orbpack unpack FILE                     write the inflated payload to standard output\n");
    return 2;
}

int pack(const QStringList& args)
{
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
    if (!writeContainerFile(args[1], in.readAll(), format, &error)) {
        std::fprintf(stderr, "orbpack: can't write %s: %s\n", qPrintable(args[1]), qPrintable(error));
        return 1;
    }
    return 0;
}

int unpack(const QStringList& args)
{
    if (args.size() != 1)
        return usage();
    QFileInfo info(args[0]);
    appSettings().DATPath = String::fromQString(info.absolutePath());
    DataFile file = loadDataFile(String::fromQString(info.fileName()).text());
    if (file.status != DataFileStatus::Loaded) {
        std::fprintf(stderr, "orbpack: %s: %s\n", qPrintable(args[0]), dataFileStatusName(file.status));
        return 1;
    }
    if (std::fwrite(file.payload.get(), 1, file.length, stdout) != file.length || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "orbpack: can't write the payload\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    QString command = args.takeFirst();
    if (command == QLatin1String("pack"))
        return pack(args);
    if (command == QLatin1String("unpack"))
        return unpack(args);
    return usage();
}
