// orbpack's commands of the update protocol: the unattended download, and the
// publisher's keys and signatures.
#pragma once

#include <QStringList>

// download [--tv|--cinema] [--check] [--yes|--no]
int downloadCommand(const QStringList& args);
// keygen PRIVATE.pem PUBLIC.pem
int keygenCommand(const QStringList& args);
// sign --installer|--logos --version N KEY FILE
int signCommand(const QStringList& args);
