// Prints what the desktop's connection manager says about a server on the
// network and one on this machine, whether Qt Network was loaded before the
// manager was made, the status of each url given, and with --wait first the
// last status a request for the network's server ends with (a one-second
// patience).
#include "update/connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

bool qtNetworkMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Network.so");
}

const QString kRemote = QStringLiteral("http://192.0.2.1:8080");
const QString kLocal = QStringLiteral("http://127.0.0.1:8080");

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("network before: %d\n", qtNetworkMapped() ? 1 : 0);
    DesktopConnectionManager manager(1);
    std::printf("network after: %d\n", qtNetworkMapped() ? 1 : 0);
    std::printf("remote: 0x%x\nlocal: 0x%x\n", manager.probeStatus(kRemote), manager.probeStatus(kLocal));
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "http", 4) == 0)
            std::printf("%s: 0x%x\n", argv[i], manager.probeStatus(QString::fromUtf8(argv[i])));
    }
    if (argc > 1 && std::strcmp(argv[1], "--wait") == 0) {
        Connection connection(manager);
        if (connection.start(kRemote) != 0)
            return 1;
        QElapsedTimer waited;
        waited.start();
        auto waiting = [&connection] {
            const std::uint32_t status = connection.lastStatus();
            return status == 0 || status == kConnStatusWaitingForPath;
        };
        while (waiting() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::printf("request: 0x%x\n", connection.lastStatus());
    }
    return 0;
}
