/*
 * Returns the whole-transfer limit, using ORBISCOPE_TRANSFER_DEADLINE only when it parses as a
 * positive integer.
 */
#include "platform/transferdeadline.h"

#include <QByteArray>

int transferDeadlineSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ORBISCOPE_TRANSFER_DEADLINE", &ok);
    return ok && seconds > 0 ? seconds : kTransferDeadlineSeconds;
}
