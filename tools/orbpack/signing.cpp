// orbpack keygen and sign: keys for a publisher and signed files.
#include "orbpack/updatecommands.h"

#include "update/signature.h"

#include <cstdio>

int keygenCommand(const QStringList& args)
{
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: orbpack keygen PRIVATE.pem PUBLIC.pem\n");
        return 2;
    }
    QString error;
    if (!generateSigningKeys(args[0], args[1], &error)) {
        std::fprintf(stderr, "orbpack: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

int signCommand(const QStringList& args)
{
    // The kind and version are signed with the file: the program takes it
    // only as that kind of code and only over an older version.
    QStringList files;
    int kind = 0;
    long long version = -1;
    bool wrong = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == QLatin1String("--installer") || a == QLatin1String("--logos")) && kind == 0) {
            kind = a == QLatin1String("--installer") ? 1 : 2;
        } else if (a == QLatin1String("--version") && version < 0 && i + 1 < args.size()) {
            bool ok = false;
            version = args[++i].toLongLong(&ok);
            wrong = wrong || !ok || version <= 0 || version > 0xFFFFFFFFLL;
        } else if (!a.startsWith(QLatin1String("--"))) {
            files << a;
        } else {
            wrong = true;
        }
    }
    if (wrong || files.size() != 2 || kind == 0 || version <= 0) {
        std::fprintf(stderr, "usage: orbpack sign --installer|--logos --version N KEY FILE\n");
        return 2;
    }
    QString error;
    if (!signFile(files[0], files[1], kind == 1 ? SignedKind::Installer : SignedKind::LogoModule,
                  std::uint32_t(version), &error)) {
        std::fprintf(stderr, "orbpack: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
