// teleorb: the Orbiscope program.
#include "controls/drawing.h"
#include "controls/messagebox.h"
#include "controls/pictures.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "shell/singleinstance.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QRegularExpression>
#include <QTimer>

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

// ORBISCOPE_EXIT_AFTER_PAINT=1: the program leaves once the programme list
// has been painted the first time, so that timing the whole process measures
// cold start to a full screen.
class ExitAfterPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so the rest of the window's paint completes first.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }
};

void exitAfterFirstPaint(QWidget& window)
{
    if (qEnvironmentVariableIntValue("ORBISCOPE_EXIT_AFTER_PAINT") != 1)
        return;
    auto* list = window.findChild<QAbstractScrollArea*>(QStringLiteral("tvList"));
    QWidget* watched = list ? list->viewport() : &window;
    watched->installEventFilter(new ExitAfterPaint(&window));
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
    exitAfterFirstPaint(window);
    window.show();
    return app.exec();
}
