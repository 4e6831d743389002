// teleorb: the Orbiscope program.
#include "controls/drawing.h"
#include "controls/messagebox.h"
#include "controls/pictures.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "shell/singleinstance.h"

#include <QApplication>
#include <QRegularExpression>

namespace {

// The device screen: ORBISCOPE_SCREEN=WxH, else 480 x 640.
QSize screenSize()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{3,4})x(\\d{3,4})$"));
    auto match = pattern.match(QString::fromLocal8Bit(qgetenv("ORBISCOPE_SCREEN")));
    if (match.hasMatch())
        return QSize(match.captured(1).toInt(), match.captured(2).toInt());
    return QSize(480, 640);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbiscope"));
    QApplication::setWindowIcon(programIcon());
    registerDeviceFonts();

    SettingsFile settingsFile;
    loadSettings(settingsFile, true);

    SingleInstance instance;
    if (instance.askRunningCopy())
        return 0;
    instance.listen();

    installDeviceMessageSinks();
    MainWindow window(screenSize());
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    return app.exec();
}
