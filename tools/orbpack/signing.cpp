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
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: orbpack sign KEY FILE\n");
        return 2;
    }
    QString error;
    if (!signFile(args[0], args[1], &error)) {
        std::fprintf(stderr, "orbpack: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
