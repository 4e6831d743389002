// The device screen with a small listing, for driving the dialogs the main
// window opens: four days, three channels, "now" pinned at 16 December 20:05.
#pragma once

#include "controls/customlistbox.h"
#include "controls/shelldialog.h"
#include "orbpack/containerwriter.h"
#include "orbpack/tvwriter.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "shell/shellstate.h"
#include "testsupport.h"
#include "tvdata/tvdata.h"
#include "tvviews/headerbar.h"
#include "tvviews/tvlistview.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// buildTvPayload encodes the source and packContainer wraps the result; the fixture's constructor
// writes these bytes to ORBBase/chanels.dat in the scratch home.
inline QByteArray dialogListing()
{
    TvSource source;
    source.days = {QDate(2026, 12, 15), QDate(2026, 12, 16), QDate(2026, 12, 17), QDate(2026, 12, 18)};
    source.channels = {{1, 0, QStringLiteral("Первый канал")},
                       {2, 3, QStringLiteral("Культура")},
                       {3, 5, QStringLiteral("Спорт Плюс Международный")}};
    source.blocks = {
        {1, 1, {{9, 0, 0, QStringLiteral("Утренние НОВОСТИ")}, {12, 0, 1, QStringLiteral("«Дом у реки»")}}},
        {1, 2, {{10, 0, 0, QStringLiteral("Концерт")}}},
        {2, 1, {{19, 0, 0, QStringLiteral("Вечер")}, {21, 0, 0, QStringLiteral("Футбол. Финал кубка")},
                {23, 0, 0, QStringLiteral("Ночной эфир")}}},
        {2, 2, {{20, 0, 0, QStringLiteral("Театр")}, {22, 0, 0, QStringLiteral("Опера")}}},
        {3, 1, {{8, 0, 0, QStringLiteral("Новости")}, {20, 0, 0, QStringLiteral("Ток-шоу")}}},
        {3, 2, {{18, 0, 0, QStringLiteral("новости культуры")}}},
        {3, 3, {{19, 30, 0, QStringLiteral("Спорт. Новости")}}},
        {4, 1, {{9, 0, 0, QStringLiteral("Новости")}}},
    };
    QByteArray payload;
    buildTvPayload(source, payload, nullptr);
    return packContainer(payload);
}

class DialogScreen : public ::testing::Test {
protected:
    // Sets up everything a test needs before start: the listing file, a sink that collects message
    // texts in messages_ instead of showing them, and a clock fixed at pinned().
    DialogScreen() : home_(true)
    {
        QDir().mkpath(home_.file(QStringLiteral("ORBBase")));
        writeWholeFile(home_.file(QStringLiteral("ORBBase/chanels.dat")), dialogListing());
        // setMessageSink returns the sink it replaced, and that sink is kept so the destructor can
        // put it back.
        previousSink_ = setMessageSink([this](const QString& text, const QString&, MessageIcon) { messages_ << text; });
        pinned() = oleDateFromParts(2026, 12, 16, 20, 5);
        setClockForTesting([] { return pinned(); });
    }
    ~DialogScreen() override
    {
        // The window goes first, so anything it does while being destroyed still meets the test
        // clock and sink; only then are both hooks cleared or restored.
        window_.reset();
        setClockForTesting({});
        setMessageSink(previousSink_);
    }
    // A function-local static, so the clock lambda, which captures nothing, can read it, and a
    // test can move the time by assigning to pinned().
    static double& pinned()
    {
        static double now = 0;
        return now;
    }
    void start(QSize screen = QSize(480, 640), const QByteArray& ini = "ShowPOOM=0\n")
    {
        // The ini is written before loadSettings so that the window starts from it; by default it
        // only sets ShowPOOM=0.
        writeWholeFile(home_.file(QStringLiteral("teleorb.ini")), ini);
        SettingsFile file;
        loadSettings(file, true);
        window_ = std::make_unique<MainWindow>(screen);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Runs the command; once its modal dialog of type D shows, drive acts on
    // it. A dialog that drive left open is cancelled, so no test hangs.
    // False when no such dialog showed.
    template <class D>
    bool withDialog(int command, const std::function<void(D&)>& drive)
    {
        bool shown = false;
        // The poll holds a shared pointer to itself so that each retry can schedule the next one;
        // 100 tries 10 ms apart give the dialog about a second to appear.
        auto poll = std::make_shared<std::function<void(int)>>();
        *poll = [&shown, drive, poll](int tries) {
            auto* dialog = qobject_cast<D*>(activeShellDialog());
            if (!dialog || !dialog->isVisible()) {
                if (tries > 0)
                    QTimer::singleShot(10, [poll, tries] { (*poll)(tries - 1); });
                return;
            }
            shown = true;
            // As a window manager would, so that keys reach it.
            dialog->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            // Waits up to 50 times 10 ms for focus to land inside the dialog.
            for (int i = 0; i < 50 && !dialog->isAncestorOf(QApplication::focusWidget()); ++i)
                QTest::qWait(10);
            // drive may close or delete the dialog; the QPointer becomes null on deletion, so
            // reject is called only on a dialog that is still alive and visible.
            QPointer<D> guard(dialog);
            drive(*dialog);
            if (guard && guard->isVisible())
                guard->reject();
        };
        // The first poll is queued before the command runs, so if the command opens the dialog
        // modally, the poll runs inside that dialog's event loop.
        QTimer::singleShot(0, [poll] { (*poll)(100); });
        window_->command(command);
        // The poll's last timer may still be waiting; let it run out here.
        QTest::qWait(20);
        *poll = [](int) {};
        return shown;
    }

    TvData& tv() { return *window_->tvData(); }
    TvListView& view() { return *tvListViewOf(tv()); }
    CustomListBox& list() { return *view().listWindow; }
    HeaderBar& bar() { return *headerBarOf(tv()); }
    quintptr entry(int i) { return list().getItemData(i); }
    // Entry data is a pointer that may carry kDateLineTag bits, and masking them off leaves the
    // Programme address.
    Programme& row(int i) { return *reinterpret_cast<Programme*>(entry(i) & ~kDateLineTag); }
    void saveArtefact(QWidget* widget, const QString& name)
    {
        QDir().mkpath(artifactsFolder());
        widget->grab().save((artifactsFolder() + QStringLiteral("/")) + name);
    }
    // Types text as keys would, Cyrillic included.
    static void typeText(QWidget* widget, const QString& text)
    {
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    // home_ is declared first, so it is destroyed after all the other members.
    ScratchHome home_;
    QStringList messages_;
    MessageSink previousSink_;
    std::unique_ptr<MainWindow> window_;
};
