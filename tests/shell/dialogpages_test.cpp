// Every dialog of the program is a page of the device window: it opens with
// no window of its own, inside the device screen, at both screen sizes. The
// same suite runs under a headless Wayland compositor (waylandtestmain.cpp),
// where a window of its own would be placed by the compositor.
#include "dialogs/dialogscreen.h"
#include "dialogs/dialogtestsupport.h"

#include "cinema/filmpage.h"
#include "controls/drawing.h"
#include "controls/messagebox.h"
#include "controls/shelldialog.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/colourchooser.h"
#include "dialogs/folderbrowser.h"
#include "dialogs/fontcolourpages.h"
#include "dialogs/searchdialog.h"
#include "dialogs/settingspages.h"
#include "dialogs/settingssheet.h"
#include "dialogs/starttimedialog.h"
#include "reminders/reminderdialog.h"
#include "update/updatedialog.h"
#include "update/updatestatus.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QWindow>

namespace {

// A connection that never comes: the progress dialog waits for it.
class NoNetwork : public ConnectionManager {
public:
    std::uint32_t probeStatus(const QString&) override { return kConnStatusWaitingForPath; }
    bool request(const QString&) override { return true; }
    std::uint32_t status() override { return kConnStatusWaitingForPath; }
    void release(bool) override {}
};

class DialogPages : public DialogScreen {
protected:
    void SetUp() override
    {
        // Set by the Wayland suite's entry when no compositor could start.
        const QString reason = qEnvironmentVariable("ORB_TEST_SKIP_REASON");
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    // The dialog is a page of the main window, inside the device screen
    // (a full-screen one exactly below the task bar), and no window other
    // than the main one shows. Its picture goes to the artefacts.
    void checkPage(QWidget* dialog, const QString& name, bool fullScreen)
    {
        ASSERT_NE(dialog, nullptr) << name.toStdString();
        ++checked_;
        const std::string what = name.toStdString() + " at " + std::to_string(window_->width());
        EXPECT_FALSE(dialog->isWindow()) << what;
        EXPECT_EQ(dialog->window(), window_.get()) << what;
        EXPECT_TRUE(dialog->isVisible()) << what;
        EXPECT_TRUE(window_->rect().contains(dialog->geometry())) << what;
        if (fullScreen) {
            EXPECT_EQ(globalGeometry(dialog), dialogArea()) << what;
        }
        // The window's focus, which a compositor that gives no window the
        // keyboard (headless weston) leaves inactive.
        QWidget* focus = window_->focusWidget();
        EXPECT_TRUE(dialog->isAncestorOf(focus) || focus == dialog)
            << what << ": the focus is in the dialog, not on " << (focus ? focus->metaObject()->className() : "nothing");
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window_.get() && w->isVisible())
                ADD_FAILURE() << what << ": a window of its own, " << w->metaObject()->className();
        int shown = 0;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            shown += w->isVisible();
        EXPECT_EQ(shown, 1) << what;
        QApplication::processEvents();
        saveArtefact(window_.get(), QStringLiteral("dialog-%1-%2-%3.png")
                                        .arg(name, QGuiApplication::platformName())
                                        .arg(window_->width()));
    }

    int checked_ = 0;
};

TEST_F(DialogPages, EveryDialogOpensInsideTheDeviceScreen)
{
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        start(size);
        checked_ = 0;
        EXPECT_TRUE(withDialog<ProgrammeSearchDialog>(kCommandSearch, [&](ProgrammeSearchDialog& d) {
            checkPage(&d, QStringLiteral("search"), true);
        }));
        EXPECT_TRUE(withDialog<StartTimeDialog>(kCommandStartTime, [&](StartTimeDialog& d) {
            checkPage(&d, QStringLiteral("start-time"), true);
        }));
        EXPECT_TRUE(withDialog<AboutDialog>(kCommandAbout, [&](AboutDialog& d) {
            checkPage(&d, QStringLiteral("about"), true);
        }));
        EXPECT_TRUE(withDialog<SettingsSheet>(kCommandSettings, [&](SettingsSheet& sheet) {
            checkPage(&sheet, QStringLiteral("settings"), true);
            whenModal<FolderBrowser>([&](FolderBrowser* browser) {
                checkPage(browser, QStringLiteral("folder-browser"), true);
                browser->reject();
            });
            qobject_cast<GeneralPage*>(sheet.page(0))->browse->click();
            sheet.tabs()->setCurrentIndex(2);
            whenModal<FontColourDialog>([&](FontColourDialog* fonts) {
                checkPage(fonts, QStringLiteral("font-colour"), true);
                whenModal<ColourChooser>([&](ColourChooser* chooser) {
                    checkPage(chooser, QStringLiteral("colour-chooser"), true);
                    chooser->reject();
                });
                fonts->findChild<ColourButton*>()->click();
                whenModal<ProgrammeTypeDialog>([&](ProgrammeTypeDialog* types) {
                    checkPage(types, QStringLiteral("programme-types"), true);
                    types->reject();
                });
                fonts->editor()->more->click();
                fonts->reject();
            });
            qobject_cast<TvPage*>(sheet.page(2))->fontColour->click();
            sheet.reject();
        }));

        whenModal<ReminderDialog>([&](ReminderDialog* d) {
            checkPage(d, QStringLiteral("reminder"), true);
            d->reject();
        });
        ASSERT_FALSE(tv().programmes.empty());
        reminderDialog(tv(), tv().programmes.front());

        Film film;
        film.title = {u"Фильм", 5};
        whenModal<QDialog>([&](QDialog* d) {
            EXPECT_EQ(d->objectName(), QStringLiteral("filmPage"));
            checkPage(d, QStringLiteral("film-page"), true);
            d->accept();  // its one key is "OK"
        });
        filmPage(window_.get(), film);

        NoNetwork network;
        DownloadJob job;
        job.server = QStringLiteral("http://127.0.0.1:9");
        job.dataFolder = home_.file(QStringLiteral("ORBBase"));
        {
            UpdateDialog progress(job, network);
            whenModal<UpdateDialog>([&](UpdateDialog* d) {
                checkPage(d, QStringLiteral("progress"), true);
                EXPECT_TRUE(QTest::qWaitFor([d] { return d->status() == kStatusWaiting; }, 5000));
                d->softKeys()->press(kCommandCancel);
            });
            progress.exec();
        }

        whenModal<DeviceMessageBox>([&](DeviceMessageBox* box) {
            checkPage(box, QStringLiteral("message-box"), false);
            box->buttons().last()->click();
        });
        EXPECT_EQ(runMessageBox(QStringLiteral("Загрузить новую версию программы?"), QStringLiteral("Сообщение"),
                                MessageIcon::None, MessageButtons::YesNo),
                  MessageAnswer::No);
        EXPECT_EQ(checked_, 12) << "every dialog seen at " << size.width();
        window_.reset();
    }
}

// While a page is open the rest of the device screen takes no input: the
// soft keys of the main window and its list stay as they were.
TEST_F(DialogPages, APageHoldsTheWindowLikeAModalDialog)
{
    start(QSize(240, 320));
    const int before = list().getCurSel();
    bool menuOpened = false;
    EXPECT_TRUE(withDialog<AboutDialog>(kCommandAbout, [&](AboutDialog&) {
        QTest::mouseClick(window_->menuBar(), Qt::LeftButton, {}, QPoint(10, 10));
        menuOpened = QApplication::activePopupWidget() != nullptr;
        QTest::keyClick(&list(), Qt::Key_Down);
        QTest::keyClick(window_.get(), Qt::Key_F3);
    }));
    EXPECT_FALSE(menuOpened);
    EXPECT_EQ(list().getCurSel(), before);
    EXPECT_FALSE(window_->channelList()->isVisible());
    EXPECT_EQ(window_->focusWidget(), &list()) << "the focus came back to the list";
}

}  // namespace

namespace {

// Pixels of the focus colour in the widget's picture.
int focusPixels(QWidget* widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb mark = focusColour().rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == mark;
    return count;
}

// Focus is seen: a dialog opens on its first field with the device's focus
// frame, the frame follows Tab, and the settings sheet's Tab never stops on
// something that shows nothing (its tab bar shows its focus; its page
// holders take none).
TEST_F(DialogPages, FocusIsSeenOnEveryStopAtBothScales)
{
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        start(size);
        // Focus is drawn only where a keyboard entered the window; a headless
        // compositor (weston without a seat's keyboard) gives it none.
        if (QGuiApplication::platformName() == QLatin1String("wayland"))
            GTEST_SKIP() << "no keyboard enters a window under headless weston";
        const int s = size.width() / 240;
        EXPECT_TRUE(withDialog<ProgrammeSearchDialog>(kCommandSearch, [&](ProgrammeSearchDialog& d) {
            QWidget* first = d.listBox();
            EXPECT_EQ(window_->focusWidget(), first) << "the first field";
            EXPECT_GE(focusPixels(first), 2 * s * first->width()) << "a frame two pixels wide x scale";
            QTest::keyClick(first, Qt::Key_Tab);
            QWidget* next = window_->focusWidget();
            ASSERT_NE(next, first);
            EXPECT_EQ(focusPixels(first), 0) << "the frame left the first field";
            EXPECT_GT(focusPixels(next), 0) << next->metaObject()->className();
        }));
        EXPECT_TRUE(withDialog<SettingsSheet>(kCommandSettings, [&](SettingsSheet& sheet) {
            QWidget* focus = window_->focusWidget();
            ASSERT_NE(focus, nullptr);
            EXPECT_TRUE(sheet.page(0)->isAncestorOf(focus)) << "the first page's first field, not the tab bar";
            for (int i = 0; i < 8; ++i) {
                focus = window_->focusWidget();
                ASSERT_NE(focus, nullptr);
                EXPECT_TRUE(sheet.isAncestorOf(focus)) << "Tab stays in the sheet";
                EXPECT_EQ(qobject_cast<QScrollArea*>(focus), nullptr) << "no stop on a page holder";
                EXPECT_GT(focusPixels(focus), 0) << "stop " << i << ": " << focus->metaObject()->className();
                QTest::keyClick(focus, Qt::Key_Tab);
            }
        }));
        window_.reset();
    }
}

}  // namespace
