// The yardstick of teleorb's cold start in bench/compare: a bare Qt Widgets
// window, a QLabel of 480 x 640 that quits after its first paint, in the
// same way teleorb does under ORBISCOPE_EXIT_AFTER_PAINT=1.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace {

class ExitAfterPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Orbiscope"));
    label.resize(480, 640);
    label.installEventFilter(new ExitAfterPaint(&label));
    label.show();
    return app.exec();
}
