/*
 * Tests the start-time command on a DialogScreen fixture. The dialog picks a time, the TV list is
 * cut to the window from that time, and the caption of the day button gains the time in brackets.
 * setTime runs the command and accepts the dialog with a given time. modelWindow asks the TV model
 * directly for the same window, so the shown rows can be compared with it pointer by pointer.
 * Further tests cover cancel, keys and soft keys, ending a search in full screen, and layout at
 * two scales.
 */
#include "dialogscreen.h"

#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "dialogs/searchdialog.h"
#include "dialogs/starttimedialog.h"
#include "tvdata/dates.h"

#include <QLineEdit>
#include <QTimeEdit>

namespace {

class StartTime : public DialogScreen {
protected:
    // Returns what withDialog reports for the command. The tests expect true when the dialog was
    // shown, and false when choosing the item only switched the time off.
    bool setTime(QTime time)
    {
        return withDialog<StartTimeDialog>(kCommandStartTime, [time](StartTimeDialog& d) {
            d.picker()->setTime(time);
            d.accept();
        });
    }
    bool itemChecked() { return window_->action(kCommandStartTime)->isChecked(); }
    // The list of one channel as the TV model answers for the window.
    std::vector<quintptr> modelWindow(int channel, int day, int startMinutes)
    {
        std::vector<quintptr> entries;
        // The query window is set before walking the model. Channels are counted from 1 here and
        // from 0 in firstProgramme.
        tv().setQueryWindow(day, startMinutes);
        for (Programme* p = tv().firstProgramme(channel - 1); p; p = tv().nextInWindow())
            entries.push_back(quintptr(p));
        return entries;
    }
    // The entry values of the visible rows, in order, so they compare directly with modelWindow.
    std::vector<quintptr> shown()
    {
        std::vector<quintptr> all;
        for (int i = 0; i < list().getCount(); ++i)
            all.push_back(entry(i));
        return all;
    }
    QString dayLabelOf(int day)
    {
        String label;
        // Days are counted from 1 here, while tv().days is indexed from 0.
        dayLabel(tv().days[day - 1], label);
        return label.toQString();
    }
};

TEST_F(StartTime, PickerOpensOnTheCurrentHour)
{
    start();
    StartTimeDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Установка времени"));
    EXPECT_EQ(dialog.picker()->displayFormat(), QStringLiteral("HH:mm"));
    EXPECT_EQ(dialog.picker()->time(), QTime(20, 0)) << "20:05 gives 20:00";
    EXPECT_EQ(dialog.picker()->text(), QStringLiteral("20:00"));
    // With the pinned clock at 00:59, a dialog built after the change opens on 00:00, so the
    // picker reads the clock when it is made.
    pinned() = oleDateFromParts(2026, 12, 17, 0, 59);
    StartTimeDialog past(nullptr);
    EXPECT_EQ(past.picker()->text(), QStringLiteral("00:00"));
}

TEST_F(StartTime, ChosenDayListsTheWindowFromThatTime)
{
    start(QSize(480, 640), "DT=2\n");
    showChannel(tv(), 1);
    showDay(tv(), 2);
    buildTvList(tv(), 1, 2);
    // The whole of day 2 on channel 1 lists three entries. The window from 20:00 keeps two of
    // them.
    const std::vector<quintptr> wholeDay = shown();
    ASSERT_EQ(wholeDay.size(), 3u);

    ASSERT_TRUE(setTime(QTime(20, 0)));
    EXPECT_TRUE(itemChecked());
    EXPECT_EQ(view().customStartOn, 1);
    EXPECT_EQ(view().customHour, 20);
    EXPECT_EQ(view().customMinute, 0);
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), dayLabelOf(2) + QStringLiteral("(20:00)"));
    std::vector<quintptr> window = shown();
    EXPECT_EQ(window, modelWindow(1, 2, 20 * 60));
    // On at 20:00 since 19:00, then the 21:00 film; 23:00 is past the span.
    ASSERT_EQ(window.size(), 2u);
    EXPECT_EQ(QString::fromUtf16(row(0).text), QStringLiteral("Вечер"));
    EXPECT_EQ(QString::fromUtf16(row(1).text), QStringLiteral("Футбол. Финал кубка"));

    // Another day keeps the time; day 0 does not use it.
    showDay(tv(), 3);
    buildTvList(tv(), 1, 3);
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), dayLabelOf(3) + QStringLiteral("(20:00)"));
    EXPECT_EQ(shown(), modelWindow(1, 3, 20 * 60));
    // Day 0 does not use the custom time, and its caption shows the DT offset instead.
    showDay(tv(), 0);
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), QStringLiteral("Сейчас(+2)"));

    // Choosing the item again switches it off without a dialog.
    showDay(tv(), 2);
    // Choosing the item while the time is on returns false. No dialog opens, the time goes off,
    // and the whole day is listed again.
    EXPECT_FALSE(withDialog<StartTimeDialog>(kCommandStartTime, [](StartTimeDialog&) {}));
    EXPECT_FALSE(itemChecked());
    EXPECT_EQ(view().customStartOn, 0);
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), dayLabelOf(2));
    EXPECT_EQ(shown(), wholeDay);
}

// A rejected dialog must leave the item unchecked and the caption without a time, even though a
// time was set in the picker.
TEST_F(StartTime, CancelLeavesTheTimeOff)
{
    start();
    showDay(tv(), 2);
    EXPECT_TRUE(withDialog<StartTimeDialog>(kCommandStartTime, [](StartTimeDialog& d) {
        d.picker()->setTime(QTime(7, 30));
        d.reject();
    }));
    EXPECT_FALSE(itemChecked());
    EXPECT_EQ(view().customStartOn, 0);
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), dayLabelOf(2));
}

TEST_F(StartTime, KeysAloneAndTheSoftKeys)
{
    start();
    showDay(tv(), 2);
    // Up raises the hour, Tab moves to the minutes, Enter confirms.
    EXPECT_TRUE(withDialog<StartTimeDialog>(kCommandStartTime, [](StartTimeDialog& d) {
        QWidget* focus = QApplication::focusWidget();
        // Focus may be on the picker itself or on one of its children.
        ASSERT_TRUE(focus == d.picker() || focus->parentWidget() == d.picker())
            << (focus ? focus->metaObject()->className() : "none");
        QTest::keyClick(focus, Qt::Key_Up);
        QTest::keyClick(focus, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }));
    EXPECT_TRUE(itemChecked());
    // Up on the hour and then Up on the minutes turn 20:00 into 21:01.
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), dayLabelOf(2) + QStringLiteral("(21:01)"));
    // Issuing the command again switches the time off, so the next dialog starts unchecked.
    window_->command(kCommandStartTime);
    EXPECT_FALSE(itemChecked());

    EXPECT_TRUE(withDialog<StartTimeDialog>(kCommandStartTime, [](StartTimeDialog& d) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible()) << "Escape cancels";
    }));
    EXPECT_FALSE(itemChecked());

    EXPECT_TRUE(withDialog<StartTimeDialog>(kCommandStartTime, [](StartTimeDialog& d) {
        auto* keys = d.findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"));
        ASSERT_NE(keys, nullptr);
        // A click near the left end of the soft-key bar is expected to act as OK, which gives the
        // default 20:00.
        QTest::mouseClick(keys, Qt::LeftButton, {}, QPoint(10, keys->height() / 2));
    }));
    EXPECT_TRUE(itemChecked()) << "the OK soft key";
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), dayLabelOf(2) + QStringLiteral("(20:00)"));
}

// A search is on and the screen is full: the search ends, the dialog shows
// with the task bar, and full screen comes back afterwards.
TEST_F(StartTime, EndsASearchAndKeepsFullScreen)
{
    // While the start-time dialog is up, the task bar must show and the search must already be
    // off. After it closes, full screen and auto refresh are expected back.
    start(QSize(480, 640), "FullScreen=1\n");
    ASSERT_TRUE(withDialog<ProgrammeSearchDialog>(kCommandSearch, [](ProgrammeSearchDialog& d) {
        d.textField()->setText(QStringLiteral("новости"));
        d.accept();
    }));
    ASSERT_EQ(tv().searchActive, 1);
    bool taskBarShown = false;
    int searching = -1;
    EXPECT_TRUE(withDialog<StartTimeDialog>(kCommandStartTime, [&](StartTimeDialog& d) {
        taskBarShown = window_->taskBar()->isVisible();
        searching = tv().searchActive;
        d.accept();
    }));
    EXPECT_TRUE(taskBarShown);
    EXPECT_EQ(searching, 0);
    EXPECT_FALSE(window_->action(kCommandSearch)->isChecked());
    EXPECT_EQ(shellState().fullScreen, 1);
    EXPECT_FALSE(window_->taskBar()->isVisible());
    EXPECT_EQ(shellState().autoRefresh, 1);
}

TEST_F(StartTime, LaidOutWholeAtBothScales)
{
    // A screen 480 wide gives scale 2, and one 240 wide gives scale 1.
    for (QSize screen : {QSize(480, 640), QSize(240, 320)}) {
        const int s = screen.width() == 480 ? 2 : 1;
        SCOPED_TRACE(s);
        start(screen);
        StartTimeDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        saveArtefact(&dialog, QStringLiteral("starttime-dialog-scale%1.png").arg(s));
        const QRect client = shellDialogClientRect(&dialog);
        const QRect prompt = dialog.promptRect();
        ASSERT_FALSE(prompt.isEmpty()) << "painted";
        EXPECT_GE(prompt.left(), 14 * s);
        EXPECT_LE(prompt.right(), dialog.width() - 14 * s);
        EXPECT_LE(std::abs(prompt.center().x() - dialog.width() / 2), 2) << "centred";
        // The prompt must be taller than one line of the font from makeWindowFont, which shows
        // that it wrapped.
        EXPECT_GT(prompt.height(), QFontMetrics(makeWindowFont(&dialog, 8, 400, true, false)).height())
            << "wrapped onto more lines";
        QRect picker = dialog.picker()->geometry();
        EXPECT_TRUE(client.contains(picker));
        EXPECT_FALSE(prompt.intersects(picker));
        EXPECT_GE(picker.width(), dialog.picker()->minimumSizeHint().width()) << "the time is whole";
        dialog.close();
        // The window is dropped so that the next start() builds it for the other screen size.
        window_.reset();
    }
}

}  // namespace
