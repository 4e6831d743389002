// The importers' and the update protocol's commands.
#include "orbpack/cinemajson.h"
#include "orbpack/extracommands.h"
#include "orbpack/jtvimport.h"
#include "orbpack/updatecommands.h"
#include "orbpack/xmltvimport.h"

// The list must match the branches in orbpackExtraCommand. A name listed here but missing there
// would return 2.
bool isExtraCommand(const QString& command)
{
    for (const char* name : {"xmltv", "jtv", "cinema-json", "download", "keygen", "sign"}) {
        if (command == QLatin1String(name))
            return true;
    }
    return false;
}

// Each name goes to its command, and that command's exit code comes back unchanged. The fallback 2
// matches the code the commands use for a wrong command line.
int orbpackExtraCommand(const QString& command, const QStringList& args)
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
