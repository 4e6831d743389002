/*
 * Tests the programme search dialog from end to end through the main window. Each test starts the
 * window, then either builds a ProgrammeSearchDialog directly or opens it with the search command
 * through withDialog, fills or taps it, and closes it. The results in the list view are then
 * checked against what the TV model returns for the same criteria. The Search fixture adds helpers
 * that read the list as tagged entry values, so the view and the model answer can be compared
 * directly. The tests also cover how a search ends, including through the search command, the
 * selectors and the day menu, and what the window restores afterwards.
 */
#include "dialogscreen.h"

#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "dialogs/searchdialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionComboBox>

namespace {

// What the TV model answers for a search, as list entries.
class Answer : public SearchReceiver {
public:
    // A date line stores the address of the day's first programme with kDateLineTag ORed in, so a
    // date line and that programme's own result stay distinct values. Readers mask the tag off
    // with ~kDateLineTag, as rows() in the settings test does.
    void addDateHeader(Programme& first, double) override { entries.push_back(quintptr(&first) | kDateLineTag); }
    void addResult(Programme& p) override { entries.push_back(quintptr(&p)); }
    std::vector<quintptr> entries;
};

// Search helpers share the window and model that start() sets up, so each helper is only valid
// after start() has run in the test.
class Search : public DialogScreen {
protected:
    // Fills the dialog and confirms it.
    bool search(int channel, int dayFrom, int dayTo, const QString& text)
    {
        // withDialog returns whether a dialog actually opened. The search command ends an active
        // search without one and then returns false, so callers assert true here. The lambda
        // captures by value, so the text and indices are copies. Accepting the dialog is what
        // starts the search.
        return withDialog<ProgrammeSearchDialog>(kCommandSearch, [=](ProgrammeSearchDialog& d) {
            d.listBox()->setCurrentIndex(channel);
            d.dayFromBox()->setCurrentIndex(dayFrom);
            d.dayToBox()->setCurrentIndex(dayTo);
            d.textField()->setText(text);
            d.accept();
        });
    }
    // Reads every list row's item data in display order, in the same tagged form Answer collects,
    // so the view can be compared entry by entry with modelAnswer.
    std::vector<quintptr> shown()
    {
        std::vector<quintptr> all;
        for (int i = 0; i < list().getCount(); ++i)
            all.push_back(entry(i));
        return all;
    }
    // Asks the model directly with the same criteria the dialog would pass. This gives an expected
    // list that does not depend on how the view builds its rows.
    std::vector<quintptr> modelAnswer(int channel, int dayFrom, int dayTo)
    {
        Answer answer;
        tv().searchProgrammes(SearchCriteria{channel, dayFrom, dayTo}, answer);
        return answer.entries;
    }
    // Counts the entries carrying kDateLineTag, which are the date lines. Results are the untagged
    // entries.
    int dateLines()
    {
        int n = 0;
        for (quintptr e : shown())
            n += (e & kDateLineTag) != 0;
        return n;
    }
    // The search action's check mark is expected to mirror whether a search is active. The tests
    // check it against tv().searchActive.
    bool searchChecked() { return window_->action(kCommandSearch)->isChecked(); }
};

TEST_F(Search, DialogListsChannelsAndDaysAndStartsEmpty)
{
    // The dialog is built directly here, not through the command, so its initial state can be read
    // without accepting it.
    start();
    ProgrammeSearchDialog dialog(tv());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Поиск телепередач"));
    QStringList channels;
    for (int i = 0; i < dialog.listBox()->count(); ++i)
        channels << dialog.listBox()->itemText(i);
    EXPECT_EQ(channels, (QStringList{QStringLiteral("Все каналы"), QStringLiteral("Первый канал"),
                                     QStringLiteral("Культура"), QStringLiteral("Спорт Плюс Международный")}));
    QStringList pop;
    for (int i = 0; i < window_->channelList()->count(); ++i)
        pop << window_->channelList()->item(i)->text();
    // The dialog must offer exactly the entries of the pop-up channel list, in the same order,
    // including "Все каналы" at index 0.
    EXPECT_EQ(channels, pop) << "the same entries as the pop-up channel list";
    // Index 0 is "Все каналы", so a fresh dialog searches every channel.
    EXPECT_EQ(dialog.listBox()->currentIndex(), 0);

    const QStringList days{QStringLiteral("15.12.26"), QStringLiteral("16.12.26"), QStringLiteral("17.12.26"),
                           QStringLiteral("18.12.26")};
    for (QComboBox* box : {dialog.dayFromBox(), dialog.dayToBox()}) {
        ASSERT_EQ(box->count(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(box->itemText(i), days[i]);
    }
    // The default range spans the whole data. The first date is at index 0 and the last at index
    // 3.
    EXPECT_EQ(dialog.dayFromBox()->currentIndex(), 0);
    EXPECT_EQ(dialog.dayToBox()->currentIndex(), 3);
    EXPECT_TRUE(dialog.textField()->text().isEmpty());
    // Nineteen characters is also the limit checked by typing in
    // SoftKeysAndKeyboardDriveTheDialog.
    EXPECT_EQ(dialog.textField()->maxLength(), 19);
    // Captions are two-digit day, month and year joined by dots. For example, 5 March 2007 gives
    // "05.03.07".
    EXPECT_EQ(searchDayCaption(oleDateFromParts(2007, 3, 5)), QStringLiteral("05.03.07"));
}

TEST_F(Search, ThreeDaysWithHitsOnTwoShowTwoDateLines)
{
    start();
    // Searches all channels from day index 0 to day index 2, that is the 15th to the 17th.
    ASSERT_TRUE(search(0, 0, 2, QStringLiteral("новости")));
    EXPECT_EQ(tv().searchActive, 1);
    EXPECT_TRUE(searchChecked());
    EXPECT_EQ(view().searchChannel, 0);
    EXPECT_EQ(view().dayFrom, 0);
    EXPECT_EQ(view().dayTo, 2);
    // The model keeps the search text as a UTF-16 buffer, so it is converted back to a QString for
    // comparison.
    EXPECT_EQ(QString::fromUtf16(tv().searchText.get()), QStringLiteral("новости"));
    // While a search is active, the day button reads "Поиск" instead of a day caption.
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), QStringLiteral("Поиск"));
    EXPECT_EQ(bar().barWindow->caption(kButtonChannel), QStringLiteral("Все каналы"));
    EXPECT_EQ(view().mode, 2) << "all channels: each result with its logo";

    std::vector<quintptr> expected = modelAnswer(0, 0, 2);
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(dateLines(), 2);
    // 15th: the morning news; 17th: three channels' news; the 18th is
    // outside the range.
    ASSERT_EQ(shown().size(), 6u);
    // Entry 0 is the date line for the 15th, so entry 1 is its only result.
    EXPECT_EQ(QString::fromUtf16(row(1).text), QStringLiteral("Утренние НОВОСТИ"));
    // Entry 2 is the date line for the 17th. It carries that day's first programme, whose start
    // falls on the 17th.
    EXPECT_EQ(oleDay(row(2).start), oleDateFromParts(2026, 12, 17));
    saveArtefact(window_.get(), QStringLiteral("search-results-scale2.png"));
}

TEST_F(Search, CyrillicTextMatchesEitherCase)
{
    start();
    const struct {
        const char* text;
        int hits;
    } cases[] = {
        {"НоВоСтИ", 5},       // every news programme of the four days
        {"утренние новости", 1},
        {"ФУТБОЛ", 1},
        {"ёлка", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Range 0 to 3 covers all four days. Matching is expected to ignore case in Cyrillic, so
        // mixed-case "НоВоСтИ" finds all five news programmes.
        ASSERT_TRUE(search(0, 0, 3, QString::fromUtf8(c.text)));
        int results = 0;
        // Counts only untagged entries, so the date lines are not counted as hits.
        for (quintptr e : shown())
            results += (e & kDateLineTag) == 0;
        EXPECT_EQ(results, c.hits);
        EXPECT_EQ(shown(), modelAnswer(0, 0, 3));
        // The search must end before the next case. While a search is active, the search command
        // ends it instead of opening the dialog, so the next search() would fail.
        window_->command(kCommandSearch);  // ends it
        ASSERT_EQ(tv().searchActive, 0);
    }
}

TEST_F(Search, OneCharacterSearchesNothing)
{
    start();
    // A single character is accepted by the dialog and turns search on, but it lists nothing and
    // shows the minimum-length notice instead.
    ASSERT_TRUE(search(0, 0, 3, QStringLiteral("Н")));
    EXPECT_EQ(tv().searchActive, 1) << "the dialog takes it";
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), QStringLiteral("Поиск"));
    EXPECT_EQ(list().getCount(), 0);
    EXPECT_EQ(list().emptyText(), QStringLiteral("Для поиска нужно не менее 2 символов."));
}

TEST_F(Search, NoHitsSaysNothingWasFound)
{
    start();
    ASSERT_TRUE(search(0, 0, 3, QStringLiteral("нетакойпередачи")));
    EXPECT_EQ(list().getCount(), 0);
    EXPECT_EQ(list().emptyText(), QStringLiteral("По вашему запросу ничего не найдено."));
}

// The day menu's mark follows the day shown: a search ends on "Сейчас".
TEST_F(Search, DayMarkFollowsTheDayShownWhenASearchEnds)
{
    start();
    QList<QAction*> days = bar().dayMenu->actions();
    ASSERT_GE(days.size(), 3);
    // Opening the day menu blocks inside the menu's own event loop. The key presses are therefore
    // queued on a timer to run once the menu is open. Two Down presses from the shown day 0 land
    // on day 2.
    QTimer::singleShot(50, [this] {
        QMenu* menu = bar().dayMenu;
        // The menu opens on the day shown.
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // Returns only after the queued Return has chosen day 2 and closed the menu.
    window_->command(kButtonDay);
    ASSERT_EQ(bar().selectedDay, 2);
    EXPECT_TRUE(days[2]->isChecked());
    ASSERT_TRUE(search(0, 0, 3, QStringLiteral("новости")));
    // With a search active, the command ends it and shows no dialog, so withDialog returns false
    // and the lambda never runs.
    EXPECT_FALSE(withDialog<ProgrammeSearchDialog>(kCommandSearch, [](ProgrammeSearchDialog&) {}));
    // Ending the search returns the view to the current day, index 0, and the menu's mark moves
    // there.
    EXPECT_EQ(bar().selectedDay, 0);
    EXPECT_TRUE(days[0]->isChecked()) << "the mark is on the day shown";
    EXPECT_FALSE(days[2]->isChecked());
}

TEST_F(Search, OneChannelAndAReversedRange)
{
    start();
    // Channel index 2 is "Культура". A single-channel search selects that channel on the bar and
    // uses view mode 0, unlike mode 2 for all channels.
    ASSERT_TRUE(search(2, 0, 3, QStringLiteral("новости")));
    EXPECT_EQ(bar().selectedChannel, 2);
    EXPECT_EQ(bar().barWindow->caption(kButtonChannel), QStringLiteral("Культура"));
    EXPECT_EQ(view().mode, 0);
    EXPECT_EQ(shown(), modelAnswer(2, 0, 3));
    // Two entries: one date line and the single matching programme.
    ASSERT_EQ(list().getCount(), 2);
    EXPECT_EQ(QString::fromUtf16(row(1).text), QStringLiteral("новости культуры"));

    window_->command(kCommandSearch);
    EXPECT_EQ(bar().selectedChannel, 2) << "after the search the channel button keeps it";
    EXPECT_EQ(bar().barWindow->caption(kButtonChannel), QStringLiteral("Культура"));

    // The first day (3) is after the last day (1). The dialog still accepts this, and the range
    // matches nothing.
    ASSERT_TRUE(search(0, 3, 1, QStringLiteral("новости")));
    EXPECT_EQ(list().getCount(), 0) << "a first day after the last finds nothing";
}

TEST_F(Search, CancelLeavesSearchOff)
{
    start();
    EXPECT_TRUE(withDialog<ProgrammeSearchDialog>(kCommandSearch, [](ProgrammeSearchDialog& d) {
        d.textField()->setText(QStringLiteral("новости"));
        // Rejecting discards the typed text, so search stays off and the window keeps its usual
        // day caption.
        d.reject();
    }));
    EXPECT_EQ(tv().searchActive, 0);
    EXPECT_FALSE(searchChecked());
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), QStringLiteral("Сейчас(+0)"));
    // The now list has one row per channel with something on. One channel is empty, hence one row
    // fewer than channelCount().
    EXPECT_EQ(list().getCount(), tv().channelCount() - 1) << "the now list; the third channel has nothing on";
}

TEST_F(Search, SoftKeysAndKeyboardDriveTheDialog)
{
    start();
    // Taps on the soft keys.
    auto tapKey = [](QDialog& d, int position) {
        auto* keys = d.findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"));
        ASSERT_NE(keys, nullptr);
        QPoint at = position == 0 ? QPoint(10, keys->height() / 2) : QPoint(keys->width() - 10, keys->height() / 2);
        QTest::mouseClick(keys, Qt::LeftButton, {}, at);
    };
    // The dialog opens with default values, and a right-key tap closes it without starting a
    // search.
    EXPECT_TRUE(withDialog<ProgrammeSearchDialog>(kCommandSearch, [&](ProgrammeSearchDialog& d) { tapKey(d, 1); }));
    EXPECT_EQ(tv().searchActive, 0) << "Отмена";
    EXPECT_TRUE(withDialog<ProgrammeSearchDialog>(kCommandSearch, [&](ProgrammeSearchDialog& d) {
        d.textField()->setText(QStringLiteral("опера"));
        tapKey(d, 0);
    }));
    EXPECT_EQ(tv().searchActive, 1) << "OK";
    EXPECT_EQ(list().getCount(), 2);
    // Ends the "опера" search so the next command opens the dialog again.
    window_->command(kCommandSearch);

    // Keys alone: the channel list has the focus first; Tab walks the rows.
    EXPECT_TRUE(withDialog<ProgrammeSearchDialog>(kCommandSearch, [&](ProgrammeSearchDialog& d) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_EQ(focus, d.listBox());
        // Down moves the channel list from index 0 to index 1. The Down on the first day box moves
        // it from 0 to 1, and the last day is left at 3. These are the values checked after the
        // dialog closes.
        QTest::keyClick(focus, Qt::Key_Down);
        QTest::keyClick(focus, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), d.dayFromBox());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), d.dayToBox());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), d.textField());
        typeText(d.textField(), QStringLiteral("ВЕЧЕР плюс много лишних букв"));
        // maxLength cuts the typed text at 19 characters. The text is cleared before typing the
        // real query.
        EXPECT_EQ(d.textField()->text(), QStringLiteral("ВЕЧЕР плюс много ли")) << "19 characters at most";
        d.textField()->clear();
        typeText(d.textField(), QStringLiteral("ВЕЧЕР"));
        // Return in the text field accepts the dialog, just as the left soft key does.
        QTest::keyClick(d.textField(), Qt::Key_Return);
    }));
    EXPECT_EQ(tv().searchActive, 1);
    EXPECT_EQ(view().searchChannel, 1);
    EXPECT_EQ(view().dayFrom, 1);
    EXPECT_EQ(view().dayTo, 3);
    EXPECT_EQ(shown(), modelAnswer(1, 1, 3));
    ASSERT_EQ(list().getCount(), 2);
    EXPECT_EQ(QString::fromUtf16(row(1).text), QStringLiteral("Вечер"));

    window_->command(kCommandSearch);
    EXPECT_TRUE(withDialog<ProgrammeSearchDialog>(kCommandSearch, [&](ProgrammeSearchDialog& d) {
        typeText(d.textField(), QStringLiteral("вечер"));
        // Escape rejects the dialog, so the typed text is never searched.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }));
    EXPECT_EQ(tv().searchActive, 0) << "Escape cancels";
}

TEST_F(Search, ChoosingSearchAgainEndsItWithoutADialog)
{
    start();
    ASSERT_TRUE(search(0, 0, 3, QStringLiteral("новости")));
    EXPECT_FALSE(withDialog<ProgrammeSearchDialog>(kCommandSearch, [](ProgrammeSearchDialog&) {}));
    EXPECT_EQ(tv().searchActive, 0);
    EXPECT_FALSE(searchChecked());
    // Ending a search always returns the view to day 0 and the "Сейчас(+0)" caption.
    EXPECT_EQ(bar().selectedDay, 0);
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), QStringLiteral("Сейчас(+0)"));

    // The selectors and the day menu end it too.
    for (int command : {int(kButtonChannel), int(kCommandStartTime)}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(search(0, 0, 3, QStringLiteral("новости")));
        // The start-time command opens a dialog. Merely cancelling it must still end the search.
        if (command == kCommandStartTime)
            withDialog<QDialog>(command, [](QDialog& d) { d.reject(); });
        else
            window_->command(command);
        EXPECT_EQ(tv().searchActive, 0);
        EXPECT_FALSE(searchChecked());
        // Closes the pop-up channel list so it does not remain open into the next pass.
        window_->channelList()->hide();
    }
}

TEST_F(Search, FindSetAReminderEndAndBeBack)
{
    // With DT=2 the usual caption is "Сейчас(+2)". The test checks that this caption and the list
    // come back once the search ends.
    start(QSize(480, 640), "ShowPOOM=0\nDT=2\n");
    std::vector<quintptr> before;
    for (int i = 0; i < list().getCount(); ++i)
        before.push_back(entry(i));
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(search(0, 0, 3, QStringLiteral("футбол")));
    ASSERT_EQ(list().getCount(), 2);
    // A tap on the result's time sets the reminder.
    list().viewport()->repaint();
    // Clicks 10 pixels in from the left and 6 below the top of the result row, which the test
    // comment treats as its time area.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, QPoint(10, list().findItem(1)->rect.top + 6));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    EXPECT_EQ(row(1).reminder, 1);
    // The reminder is written as a calendar event. Its DTSTART matches the football programme's
    // start at 21:00 on 16 December 2026.
    EXPECT_TRUE(readWholeFile(home_.file(QStringLiteral("calendar.ics"))).contains("DTSTART:20261216T210000"));

    window_->command(kCommandSearch);
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), QStringLiteral("Сейчас(+2)"));
    std::vector<quintptr> after;
    for (int i = 0; i < list().getCount(); ++i)
        after.push_back(entry(i));
    // After the search ends, the window shows the same entries, in the same order, as before it
    // began.
    EXPECT_EQ(after, before) << "the list the user had";
    bool marked = false;
    for (int i = 0; i < list().getCount(); ++i)
        marked |= QString::fromUtf16(row(i).text).startsWith(QStringLiteral("Футбол")) && row(i).reminder;
    EXPECT_TRUE(marked) << "the reminder shows in the now list";
}

TEST_F(Search, FullScreenIsSuspendedWhileTheDialogShows)
{
    // Full screen is turned on through the settings text, so the test can check that it is
    // suspended while the dialog is open.
    start(QSize(480, 640), "FullScreen=1\n");
    ASSERT_EQ(shellState().fullScreen, 1);
    bool taskBarShown = false;
    int autoRefresh = -1;
    QRect area;
    EXPECT_TRUE(withDialog<ProgrammeSearchDialog>(kCommandSearch, [&](ProgrammeSearchDialog& d) {
        taskBarShown = window_->taskBar()->isVisible();
        autoRefresh = shellState().autoRefresh;
        // The geometry is read while the dialog is open, because it is expected to sit between the
        // task bar and the bottom of the window.
        area = globalGeometry(&d);
        d.reject();
    }));
    EXPECT_TRUE(taskBarShown);
    EXPECT_EQ(autoRefresh, 0);
    // The dialog's top is 52 pixels below the window's top. At a window height of 640 that leaves
    // 640 - 52 = 588 pixels for its height.
    EXPECT_EQ(area.top(), window_->mapToGlobal(QPoint(0, 52)).y()) << "below the task bar";
    EXPECT_EQ(area.height(), 640 - 52);
    // After the dialog closes, full screen, the hidden task bar and auto refresh are all restored.
    EXPECT_EQ(shellState().fullScreen, 1);
    EXPECT_FALSE(window_->taskBar()->isVisible());
    EXPECT_EQ(shellState().autoRefresh, 1);
}

// The dialog at both screen sizes: the texts as given, every control and
// label inside the dialog, nothing overlapping, the dates readable whole.
TEST_F(Search, LaidOutWholeAtBothScales)
{
    for (QSize screen : {QSize(480, 640), QSize(240, 320)}) {
        // s is 2 at 480 pixels wide and 1 at 240. All the expected offsets below are multiplied by
        // it.
        const int s = screen.width() == 480 ? 2 : 1;
        SCOPED_TRACE(s);
        start(screen);
        ProgrammeSearchDialog dialog(tv());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        saveArtefact(&dialog, QStringLiteral("search-dialog-scale%1.png").arg(s));

        QStringList texts;
        for (const auto& label : dialog.labels())
            texts << label.text;
        EXPECT_EQ(texts, (QStringList{QStringLiteral("Каналы"), QStringLiteral("Дата"), QStringLiteral("С"),
                                      QStringLiteral("По"), QStringLiteral("Поиск")}));
        const QRect client = shellDialogClientRect(&dialog);
        // The heading is drawn into a scratch image only to learn the rectangle under it. What is
        // painted there is not used.
        QImage scratch(dialog.size(), QImage::Format_RGB32);
        QPainter painter(&scratch);
        QRect belowHeading;
        drawDialogHeading(&dialog, painter, belowHeading, dialog.heading());
        painter.end();

        QList<QRect> boxes;
        for (QWidget* w : {static_cast<QWidget*>(dialog.listBox()), static_cast<QWidget*>(dialog.dayFromBox()),
                           static_cast<QWidget*>(dialog.dayToBox()), static_cast<QWidget*>(dialog.textField())}) {
            EXPECT_TRUE(w->isVisible());
            boxes << w->geometry();
        }
        // A label's ink: its layout box may touch the control on its right.
        QFontMetrics metrics(makeWindowFont(&dialog, 8, 700, true, false));
        for (const auto& label : dialog.labels())
            boxes << metrics.tightBoundingRect(label.text).translated(label.rect.left(), label.rect.top() + metrics.ascent());
        for (int i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(client.contains(boxes[i])) << i;
            // A box may start at most 10*s pixels above the top of the rectangle under the
            // heading.
            EXPECT_GE(boxes[i].top(), belowHeading.top() - 10 * s) << i << " below the heading's line";
            for (int j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " and " << j;
        }
        // "С" begins 10*s pixels left of the first day box and "По" begins 20*s pixels left of the
        // second.
        EXPECT_EQ(dialog.labels()[2].rect.left(), dialog.dayFromBox()->x() - 10 * s);
        EXPECT_EQ(dialog.labels()[3].rect.left(), dialog.dayToBox()->x() - 20 * s);

        for (QComboBox* box : {dialog.dayFromBox(), dialog.dayToBox()}) {
            QStyleOptionComboBox option;
            option.initFrom(box);
            QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
            // The combo box's edit field must be at least as wide as the current date caption's
            // advance, or the date would be cut.
            EXPECT_GE(field.width(), box->fontMetrics().horizontalAdvance(box->currentText())) << "the date is whole";
        }
        // Something is drawn in each label's place.
        QImage image = dialog.grab().toImage();
        for (const auto& label : dialog.labels()) {
            int dark = 0;
            for (int y = label.rect.top(); y <= label.rect.bottom(); ++y)
                for (int x = label.rect.left(); x <= label.rect.right(); ++x)
                    dark += qGray(image.pixel(x, y)) < 96;
            EXPECT_GT(dark, 3) << label.text.toStdString();
        }
        dialog.close();
        // The window is destroyed before the next start() builds one at the other screen size.
        window_.reset();
    }
}

}  // namespace
