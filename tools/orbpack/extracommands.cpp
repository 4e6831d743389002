// The module's side: the commands it holds.
#include "orbpack/cinemajson.h"
#include "orbpack/extracommands.h"
#include "orbpack/jtvimport.h"
#include "orbpack/updatecommands.h"
#include "orbpack/xmltvimport.h"

extern "C" __attribute__((visibility("default"))) int orbpackExtraCommand(const QString& command,
                                                                          const QStringList& args)
{
    if (command == QLatin1String("xmltv"))
        return xmltvCommand(args);
    if (command == QLatin1String("jtv"))
        return jtvCommand(args);
    if (command == QLatin1String("cinema-json"))
        return cinemaJsonCommand(args);
    if (command == QLatin1String("download"))
        return downloadCommand(args);
    if (command == QLatin1String("keygen"))
        return keygenCommand(args);
    if (command == QLatin1String("sign"))
        return signCommand(args);
    return 2;
}
