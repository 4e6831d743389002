// What a screen reader finds on each screen, walked through Qt's
// accessibility interfaces in process: the list rows, the header bar, the
// soft keys, the dialogs and their fields, and the events of a move.
#include "cinema/filmpage.h"
#include "controls/accessibility.h"
#include "controls/devicescreen.h"
#include "controls/messagebox.h"
#include "controls/shelldialog.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/colourchooser.h"
#include "dialogs/folderbrowser.h"
#include "dialogs/searchdialog.h"
#include "dialogs/settingssheet.h"
#include "dialogs/starttimedialog.h"
#include "orbpack/containerwriter.h"
#include "orbpack/demodata.h"
#include "orbpack/tvwriter.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "reminders/reminderdialog.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "testsupport.h"
#include "tvdata/tvdata.h"
#include "tvviews/headerbar.h"
#include "tvviews/tvlistview.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The time the test clock returns. It is a global so that the capture-free lambda given to
// setClockForTesting can read it.
double pinned = 0;

// Builds the demo TV payload for the given number of days and wraps it with packContainer; start
// writes the result to ORBBase/chanels.dat.
QByteArray demoFile(int days = 7)
{
    QByteArray payload;
    buildTvPayload(makeDemoTv(QDate(2026, 12, 14), days), payload, nullptr);
    return packContainer(payload);
}

// Accepts null, so tests can chain child lookups and compare against an empty name instead of
// dereferencing a missing interface.
QString nameOf(QAccessibleInterface* iface)
{
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The children of an interface, by name.
QAccessibleInterface* childNamed(QAccessibleInterface* parent, const QString& name)
{
    // Returns the first direct child with that name, or null; a null parent also gives null.
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (QAccessibleInterface* child = parent->child(i); nameOf(child) == name)
            return child;
    return nullptr;
}

QStringList childNames(QAccessibleInterface* parent, QAccessible::Role role)
{
    QStringList names;
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (QAccessibleInterface* child = parent->child(i); child && child->role() == role)
            names << nameOf(child);
    return names;
}

QAccessibleInterface* ifaceOf(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The events Qt would hand a screen reader, with the name of their object.
struct Heard {
    QAccessible::Event type;
    int child;
    QString name;
    // Whether the object reported focus at the moment the event was recorded, not when the test
    // reads it.
    bool focused;
};
// recordEvent appends here. It is null outside a Listener's lifetime, so events raised then are
// dropped.
QList<Heard>* heard = nullptr;

void recordEvent(QAccessibleEvent* event)
{
    if (!heard)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    // The interface is read while the event is being handled, so its name and focus are as they
    // were at that moment.
    heard->append({event->type(), event->child(), nameOf(iface), iface && iface->state().focused});
}

// Records accessible events for as long as it lives and puts the previous sink back when
// destroyed. Listeners must not overlap, because heard is one global pointer and the first one
// destroyed sets it to null.
class Listener {
public:
    Listener()
    {
        heard = &events;
        previous_ = setAccessibleEventSink(recordEvent);
    }
    ~Listener()
    {
        setAccessibleEventSink(previous_);
        heard = nullptr;
    }
    QList<Heard> of(QAccessible::Event type) const
    {
        // Keeps the recorded events of one type in the order they were raised.
        QList<Heard> found;
        for (const Heard& h : events)
            if (h.type == type)
                found << h;
        return found;
    }
    QList<Heard> events;

private:
    AccessibleEventSink previous_ = nullptr;
};

// Each test gets a scratch home with an ORBBase folder, a message sink that drops everything, a
// clock pinned at 20:05 and accessibility installed.
class Accessible : public ::testing::Test {
protected:
    Accessible() : home_(true)
    {
        // start writes the TV file into this folder, so the folder must exist first.
        QDir().mkpath(home_.file(QStringLiteral("ORBBase")));
        // The empty sink drops every message the program would show during a test.
        previousSink_ = setMessageSink([](const QString&, const QString&, MessageIcon) {});
        // The header test expects the bar's clock to read 20:05, this pinned time.
        pinned = oleDateFromParts(2026, 12, 16, 20, 5);
        setClockForTesting([] { return pinned; });
        installAccessibility();
    }
    ~Accessible() override
    {
        // The window is destroyed first, while the pinned clock and the silent message sink are
        // still in place.
        window_.reset();
        setClockForTesting({});
        setMessageSink(previousSink_);
    }
    // Must run before tv(), list() or bar(), since window_ stays null until it is called. It loads
    // settings, writes the demo file, then builds and shows the window.
    void start(QSize screen = QSize(480, 640), int days = 7)
    {
        SettingsFile file;
        // Passing true here writes the defaults into the empty home, as the settings tests show
        // for a missing file.
        loadSettings(file, true);
        writeWholeFile(home_.file(QStringLiteral("ORBBase/chanels.dat")), demoFile(days));
        window_ = std::make_unique<MainWindow>(screen);
        window_->show();
        // A failed ASSERT in this helper returns only from start; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    TvData& tv() { return *window_->tvData(); }
    CustomListBox& list() { return *tvListViewOf(tv())->listWindow; }
    HeaderBar& bar() { return *headerBarOf(tv()); }
    // Reads the row's item data as a Programme pointer, which is valid only for programme rows and
    // not for date lines tagged with kDateLineTag.
    Programme& programme(int row) { return *reinterpret_cast<Programme*>(list().getItemData(row)); }
    QString channelName(int channel)
    {
        // Channel names are UTF-16 units with their own length.
        return QString::fromUtf16(tv().channels[channel].name, tv().channels[channel].nameLength);
    }
    QString time(const Programme& p)
    {
        DateParts d;
        partsFromOleDate(p.start, d);
        // Zero-padded hours and minutes, so 8:05 becomes 08:05, the form that row names start
        // with.
        return QStringLiteral("%1:%2").arg(d.hour, 2, 10, QChar(u'0')).arg(d.minute, 2, 10, QChar(u'0'));
    }
    QString text(const Programme& p)
    {
        const char16_t* units = tv().textOf(p);
        return QString::fromUtf16(units, p.textLength);
    }

    ScratchHome home_;
    MessageSink previousSink_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(Accessible, ProgrammeRowsAreListItemsNamedByTimeChannelAndTitle)
{
    start();
    QAccessibleInterface* rows = ifaceOf(&list());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->role(), QAccessible::List);
    EXPECT_EQ(nameOf(rows), QStringLiteral("Программа передач"));
    // The list must expose one accessible child for each list entry.
    ASSERT_EQ(rows->childCount(), list().getCount());
    ASSERT_GT(rows->childCount(), 2);
    for (int i = 0; i < rows->childCount(); ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* row = rows->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        const Programme& p = programme(i);
        // The list of all channels names each row's channel, as its logo shows it.
        const QString name = nameOf(row);
        // A row name is the time, the channel and the title joined by comma and space, for example
        // 20:05, then the channel name, then the title.
        EXPECT_TRUE(name.startsWith(time(p) + QStringLiteral(", ") + channelName(p.channel) + QStringLiteral(", ")))
            << name.toStdString();
        EXPECT_TRUE(name.endsWith(text(p))) << name.toStdString();
        EXPECT_EQ(row->parent(), rows);
        EXPECT_EQ(rows->indexOfChild(row), i);
    }

    list().setFocus();
    // With focus in the list, setCurSel(2) makes row 2 the only selected and focused row, and
    // focusChild must return that same child.
    list().setCurSel(2);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QAccessible::State state = rows->child(i)->state();
        EXPECT_TRUE(state.selectable);
        EXPECT_EQ(bool(state.selected), i == 2);
        EXPECT_EQ(bool(state.focused), i == 2);
    }
    EXPECT_EQ(rows->focusChild(), rows->child(2));
    // The row's place on the screen is where it is drawn.
    const QRect listArea(list().viewport()->mapToGlobal(QPoint(0, 0)), list().viewport()->size());
    // Row rectangles are global screen coordinates, which is why the viewport is mapped to global
    // before the comparison.
    EXPECT_TRUE(listArea.contains(rows->child(0)->rect().center()));
    EXPECT_EQ(rows->childAt(rows->child(1)->rect().center().x(), rows->child(1)->rect().center().y()),
              rows->child(1));

    window_->channelList()->show();
    window_->channelList()->setFocus();
    // Moving keyboard focus to the channel list clears the row's focused state; only focus is
    // checked, because the selection stays.
    EXPECT_FALSE(rows->child(2)->state().focused) << "selected, but the keyboard is elsewhere";
    window_->channelList()->hide();
}

// Every move of the selection by key is heard: the row that has it, with its
// time and title, as focus and as selection.
TEST_F(Accessible, EveryMoveRaisesFocusAndSelectionOnTheRow)
{
    start(QSize(240, 320));
    QAccessibleInterface* rows = ifaceOf(&list());
    list().setFocus();
    list().setCurSel(0);
    // Down, Down and Up from row 0 lead to rows 1, 2 and 1, and each key must raise exactly one
    // Focus and one Selection event for that row.
    const struct {
        Qt::Key key;
        int row;
    } moves[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.row);
        // A new Listener for each key, so the counts cover only that key's events.
        Listener listener;
        QTest::keyClick(&list(), move.key);
        ASSERT_EQ(list().getCurSel(), move.row);
        const QList<Heard> focus = listener.of(QAccessible::Focus);
        ASSERT_EQ(focus.size(), 1);
        EXPECT_EQ(focus[0].child, move.row);
        EXPECT_EQ(focus[0].name, nameOf(rows->child(move.row)));
        EXPECT_TRUE(focus[0].name.startsWith(time(programme(move.row))));
        EXPECT_TRUE(focus[0].focused);
        const QList<Heard> selection = listener.of(QAccessible::Selection);
        ASSERT_EQ(selection.size(), 1);
        EXPECT_EQ(selection[0].child, move.row);
    }

    // Coming back to the list, the reader lands on its selected row.
    window_->channelList()->show();
    window_->channelList()->setFocus();
    Listener listener;
    list().setFocus();
    // Delivers the events from the focus change before they are counted.
    QCoreApplication::processEvents();
    const QList<Heard> focus = listener.of(QAccessible::Focus);
    ASSERT_FALSE(focus.isEmpty());
    // Row 1 is where the last Up left the selection.
    EXPECT_EQ(focus.last().child, 1);
}

TEST_F(Accessible, ChannelLinesSayTheirNameAndWhetherTheyAreOpen)
{
    start();
    showDay(tv(), 3);
    buildTvList(tv(), 0, 3);
    QAccessibleInterface* rows = ifaceOf(&list());
    // After showDay and buildTvList the list holds one line per channel, each expandable and
    // collapsed.
    ASSERT_EQ(rows->childCount(), tv().channelCount());
    for (int i = 0; i < rows->childCount(); ++i) {
        EXPECT_EQ(nameOf(rows->child(i)), channelName(i));
        EXPECT_TRUE(rows->child(i)->state().expandable);
        EXPECT_TRUE(rows->child(i)->state().collapsed);
        EXPECT_FALSE(rows->child(i)->state().expanded);
    }
    // Setting expansion on channel 1 puts its programmes right after its line, so the list grows,
    // row 1 reports expanded, and row 2 is that channel's first programme.
    tv().channels[1].expansion = 2;
    buildTvList(tv(), 0, 3);
    ASSERT_GT(rows->childCount(), tv().channelCount());
    EXPECT_TRUE(rows->child(1)->state().expanded);
    EXPECT_FALSE(rows->child(0)->state().expanded);
    // A channel's own programmes need no channel in their name.
    const Programme& first = programme(2);
    // Inside an open channel a row name is only the time and the trimmed title.
    EXPECT_EQ(nameOf(rows->child(2)), time(first) + QStringLiteral(", ") + programmeTitle(*tvListViewOf(tv()), first).trimmed());
}

TEST_F(Accessible, HeaderButtonsSoftKeysAndTaskBarAreNamedByWhatTheyShow)
{
    start();
    QAccessibleInterface* header = ifaceOf(bar().barWindow);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->role(), QAccessible::ToolBar);
    // The header is a toolbar whose buttons are the channel filter and the time offset, with a
    // separate clock child named by the pinned time.
    EXPECT_EQ(childNames(header, QAccessible::Button),
              (QStringList{QStringLiteral("Все каналы"), QStringLiteral("Сейчас(+0)")}));
    EXPECT_NE(childNamed(header, QStringLiteral("20:05")), nullptr) << "the clock reads its time";

    QAccessibleInterface* menuKeys = ifaceOf(window_->menuBar());
    EXPECT_EQ(menuKeys->role(), QAccessible::ToolBar);
    EXPECT_EQ(childNames(menuKeys, QAccessible::Button), (QStringList{QStringLiteral("Вид"), QStringLiteral("Меню")}));
    const QRect bar(window_->menuBar()->mapToGlobal(QPoint(0, 0)), window_->menuBar()->size());
    ASSERT_NE(childNamed(menuKeys, QStringLiteral("Меню")), nullptr);
    // The Меню soft key's rectangle must lie inside the menu bar's global rectangle, which is
    // where it is drawn.
    EXPECT_TRUE(bar.contains(childNamed(menuKeys, QStringLiteral("Меню"))->rect()));

    QAccessibleInterface* task = ifaceOf(window_->taskBar());
    EXPECT_EQ(nameOf(task), QStringLiteral("Панель задач"));
    EXPECT_NE(childNamed(task, QStringLiteral("Orbiscope")), nullptr);

    // Pressing the channel button through the reader opens the channel list.
    QAccessibleInterface* channel = childNamed(header, QStringLiteral("Все каналы"));
    ASSERT_NE(channel, nullptr);
    ASSERT_NE(channel->actionInterface(), nullptr);
    EXPECT_EQ(channel->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // Pressing through the action interface gives the same result as a click: the channel list is
    // visible once events are processed.
    channel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_TRUE(window_->channelList()->isVisible());
    window_->channelList()->hide();
}

// The hidden channel list has a current entry but no focus; shown and
// focused, that entry has it.
TEST_F(Accessible, HiddenChannelListReportsNoFocus)
{
    start();
    QListWidget* channels = window_->channelList();
    ASSERT_FALSE(channels->isVisible());
    // While hidden, the channel list already has a current row, yet no entry may report focus.
    ASSERT_GE(channels->currentRow(), 0);
    QAccessibleInterface* entries = ifaceOf(channels);
    ASSERT_EQ(entries->childCount(), channels->count());
    for (int i = 0; i < entries->childCount(); ++i) {
        EXPECT_FALSE(entries->child(i)->state().focused) << i;
        EXPECT_TRUE(entries->child(i)->state().invisible) << i;
    }
    EXPECT_EQ(nameOf(entries->child(0)), QStringLiteral("Все каналы"));
    window_->command(kButtonChannel);
    ASSERT_TRUE(channels->isVisible());
    channels->setFocus();
    // Focus appears only once the list is both shown and focused, and then only on its current
    // row.
    EXPECT_TRUE(entries->child(channels->currentRow())->state().focused);
    channels->hide();
}

TEST_F(Accessible, StartTimeItemIsReportedCheckedAsItIsShown)
{
    start();
    QAction* item = window_->action(kCommandStartTime);
    ASSERT_NE(item, nullptr);
    item->setChecked(true);
    QAccessibleInterface* menu = ifaceOf(window_->viewMenu());
    QAccessibleInterface* entry = childNamed(menu, QStringLiteral("На время"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->state().checkable);
    // The checked state is read live from the action: the same entry interface reports the change
    // after setChecked(false) without being looked up again.
    EXPECT_TRUE(entry->state().checked);
    item->setChecked(false);
    EXPECT_FALSE(entry->state().checked);
}

// A day menu too long for the screen shows as a list: its marked day is
// reported checked, as the dot shows it, and the others not.
TEST_F(Accessible, LongDayMenuReportsItsMarkedDayChecked)
{
    // Forty days make the day menu too long for a 240 by 320 screen, so it opens as a list, here
    // with 41 entries.
    start(QSize(240, 320), 40);
    QStringList checked;
    int entries = 0;
    bool focused = false;
    // The check is queued before F4 and runs once the popup is open, then closes the popup with
    // Escape so the test can go on; if no list is found the counters stay at their start values
    // and the expectations fail.
    QTimer::singleShot(50, [&] {
        QWidget* popup = openDeviceMenuList();
        auto* days = popup ? popup->findChild<QListWidget*>() : nullptr;
        if (!days)
            return;
        QAccessibleInterface* iface = ifaceOf(days);
        entries = iface->childCount();
        for (int i = 0; i < iface->childCount(); ++i)
            if (iface->child(i)->state().checked)
                checked << nameOf(iface->child(i));
        // True only if the list has keyboard focus and its current entry reports focus.
        focused = days->hasFocus() && iface->child(days->currentRow())->state().focused;
        QTest::keyClick(days, Qt::Key_Escape);
    });
    QTest::keyClick(window_.get(), Qt::Key_F4);
    EXPECT_EQ(entries, 41);
    EXPECT_EQ(checked, QStringList{QStringLiteral("Сейчас")});
    EXPECT_TRUE(focused) << "the entry the keys are on";
}

// Every dialog is named by its heading, its fields by their labels, its
// painted texts readable.
TEST_F(Accessible, DialogsAreNamedByTheirHeadingsAndFieldsByTheirLabels)
{
    start();
    // Shows the dialog, waits until it is exposed and grabs it, so that painted labels exist as
    // children before they are looked up.
    auto shown = [](QDialog& dialog) {
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.grab();  // paints its texts
        return ifaceOf(&dialog);
    };
    {
        ProgrammeSearchDialog dialog(tv());
        QAccessibleInterface* iface = shown(dialog);
        EXPECT_EQ(iface->role(), QAccessible::Dialog);
        EXPECT_EQ(nameOf(iface), QStringLiteral("Поиск телепередач"));
        const QList<QComboBox*> boxes = dialog.findChildren<QComboBox*>();
        QStringList names;
        for (QComboBox* box : boxes) {
            names << nameOf(ifaceOf(box));
            EXPECT_EQ(ifaceOf(box)->text(QAccessible::Value), box->currentText());
        }
        EXPECT_TRUE(names.contains(QStringLiteral("Каналы"))) << names.join(u',').toStdString();
        EXPECT_TRUE(names.contains(QStringLiteral("Дата с")));
        EXPECT_TRUE(names.contains(QStringLiteral("Дата по")));
        EXPECT_EQ(nameOf(ifaceOf(dialog.findChild<QLineEdit*>(QStringLiteral("text")))), QStringLiteral("Поиск"));
        EXPECT_NE(childNamed(iface, QStringLiteral("Дата")), nullptr) << "the painted labels";
        // The title drawn in the dialog is also a child with the Heading role, besides being the
        // dialog's name.
        EXPECT_EQ(childNamed(iface, QStringLiteral("Поиск телепередач"))->role(), QAccessible::Heading);
    }
    {
        SettingsSheet sheet;
        QAccessibleInterface* iface = shown(sheet);
        EXPECT_EQ(nameOf(iface), QStringLiteral("Основные настройки программы")) << "not the blank title";
        auto* start = sheet.findChild<QComboBox*>(QStringLiteral("startCategory"));
        ASSERT_NE(start, nullptr);
        // The combo box is named by its label; its Value text, checked above for the search boxes,
        // carries the current choice.
        EXPECT_EQ(nameOf(ifaceOf(start)), QStringLiteral("При старте отображать")) << "not its value";
        EXPECT_EQ(nameOf(ifaceOf(sheet.findChild<QLineEdit*>(QStringLiteral("dataPath")))), QStringLiteral("Путь к базам"));
    }
    {
        AboutDialog about;
        QAccessibleInterface* iface = shown(about);
        EXPECT_EQ(nameOf(iface), QStringLiteral("Orbiscope"));
        // The about dialog's body text is given as its Description.
        EXPECT_TRUE(iface->text(QAccessible::Description).contains(QStringLiteral("Поддержка: support@orbiscope.ru")));
        EXPECT_NE(childNamed(iface, AboutDialog::versionText()), nullptr);
        QAccessibleInterface* keys = ifaceOf(about.findChild<SoftKeyBar*>());
        EXPECT_EQ(childNames(keys, QAccessible::Button), QStringList{QStringLiteral("OK")});
    }
    {
        StartTimeDialog dialog;
        QAccessibleInterface* iface = shown(dialog);
        EXPECT_EQ(nameOf(iface), QStringLiteral("Установка времени"));
        EXPECT_EQ(nameOf(ifaceOf(dialog.findChild<QWidget*>(QStringLiteral("time")))), QStringLiteral("Время начала"));
    }
    {
        ColourChooser chooser(QColor(Qt::red));
        QAccessibleInterface* iface = shown(chooser);
        EXPECT_EQ(nameOf(iface), QStringLiteral("Цвет"));
        QStringList colours = childNames(iface, QAccessible::ListItem);
        EXPECT_EQ(colours.size(), ColourChooser::basicColours().size());
        // removeDuplicates returns how many names it dropped, so 0 means each basic colour has a
        // distinct name.
        EXPECT_EQ(colours.removeDuplicates(), 0) << "every colour has a name of its own";
        QAccessibleInterface* red = childNamed(iface, QStringLiteral("красный"));
        ASSERT_NE(red, nullptr);
        EXPECT_TRUE(red->state().selected) << "the marked colour";
        // Pressing the already marked red cell leaves the chosen colour red.
        red->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(chooser.colour(), QColor(Qt::red));
        QStringList fields;
        for (QSpinBox* box : chooser.findChildren<QSpinBox*>())
            fields << nameOf(ifaceOf(box));
        EXPECT_EQ(fields, (QStringList{QStringLiteral("Красный"), QStringLiteral("Зелёный"), QStringLiteral("Синий")}));
        chooser.setFocus();
        Listener listener;
        // Right moves the marked cell, and the single Focus event must name the new cell's colour
        // as colourWords spells it.
        QTest::keyClick(&chooser, Qt::Key_Right);
        const QList<Heard> focus = listener.of(QAccessible::Focus);
        ASSERT_EQ(focus.size(), 1);
        EXPECT_EQ(focus[0].name, colourWords(ColourChooser::basicColours()[chooser.markedCell()]));
    }
    {
        FolderBrowser browser(nullptr, home_.path());
        EXPECT_EQ(nameOf(shown(browser)), QStringLiteral("Путь к данным"));
    }
    {
        ReminderDialog dialog(tv(), programme(0));
        QAccessibleInterface* iface = shown(dialog);
        EXPECT_EQ(nameOf(iface), QStringLiteral("Установка напоминания"));
        const QString details = iface->text(QAccessible::Description);
        // The reminder's description carries the channel, the title and the time range of the
        // programme it was opened for.
        EXPECT_TRUE(details.contains(QStringLiteral("Телеканал: ") + channelName(programme(0).channel)));
        EXPECT_TRUE(details.contains(QStringLiteral("Телепередача: ") + text(programme(0))));
        EXPECT_TRUE(details.contains(dialog.timeRange()));
        EXPECT_EQ(nameOf(ifaceOf(dialog.minutesField())), QStringLiteral("Напомнить за (мин)"));
    }
    {
        Film film;
        const QString title = QStringLiteral("Морской волк");
        // The title holds a pointer and a length into the UTF-16 data of the local QString, so
        // that string must outlive the page.
        film.title = {reinterpret_cast<const char16_t*>(title.utf16()), int(title.size())};
        std::unique_ptr<QDialog> page(makeFilmPage(nullptr, film));
        EXPECT_EQ(nameOf(shown(*page)), title);
    }
    {
        DeviceMessageBox box(QStringLiteral("Нет данных."), QStringLiteral("Сообщение"), MessageIcon::Warning,
                             MessageButtons::Ok);
        QAccessibleInterface* iface = shown(box);
        // A message box is an AlertMessage: its caption is the name and its text is the
        // description.
        EXPECT_EQ(iface->role(), QAccessible::AlertMessage);
        EXPECT_EQ(nameOf(iface), QStringLiteral("Сообщение"));
        EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Нет данных."));
    }
}

// A long search list measures its rows as they are needed; a reader still
// finds every row by name, and each row where it is drawn: the rows on the
// page one below the other, a row never shown off the screen above it.
TEST_F(Accessible, RowsOfALongSearchListAreWhereTheyAreDrawn)
{
    start(QSize(240, 320));
    tv().setSearchText(u"но");
    tv().searchActive = 1;
    TvListView& view = *tvListViewOf(tv());
    view.searchChannel = 0;
    view.dayFrom = 0;
    view.dayTo = 6;
    // The search for но over days 0 to 6 builds a list of more than 200 rows, long enough that
    // most rows are never measured.
    buildTvList(tv(), 0, 0);
    QAccessibleInterface* rows = ifaceOf(&list());
    const int count = list().getCount();
    ASSERT_GT(count, 200);
    ASSERT_EQ(rows->childCount(), count);
    const int measured = list().measuredCount();
    // Rows are measured as they are needed, so after the build fewer than a quarter of them have a
    // measured height.
    EXPECT_LT(measured, count / 4);
    for (int i = 0; i < count; ++i) {
        const QString name = nameOf(rows->child(i));
        ASSERT_FALSE(name.isEmpty()) << i;
        // Date lines carry kDateLineTag in their item data and are not Programmes, so only the
        // other rows are checked for a leading time.
        if (!(list().getItemData(i) & kDateLineTag)) {
            EXPECT_TRUE(name.startsWith(time(programme(i)) + QStringLiteral(", "))) << name.toStdString();
        }
    }
    // Reading every name must not measure any further rows.
    EXPECT_EQ(list().measuredCount(), measured) << "names are read without measuring";

    list().setFocus();
    // End selects the last row, and the repaint lays out the rows now on the page before their
    // rectangles are read.
    QTest::keyClick(&list(), Qt::Key_End);
    list().viewport()->repaint();
    const QRect listArea(list().viewport()->mapToGlobal(QPoint(0, 0)), list().viewport()->size());
    QAccessibleInterface* last = rows->child(count - 1);
    EXPECT_TRUE(listArea.contains(last->rect())) << "the last row shows whole";
    EXPECT_FALSE(last->state().offscreen);
    EXPECT_TRUE(last->state().focused);
    EXPECT_EQ(rows->childAt(last->rect().center().x(), last->rect().center().y()), last);
    // From the top index down, each row starts where the one before it ended, and the first starts
    // topInset above the viewport, so the rows on the page leave no gaps.
    int top = listArea.top() - list().topInset();
    for (int i = list().topIndex(); i < count; ++i) {
        const QRect r = rows->child(i)->rect();
        EXPECT_EQ(r.top(), top) << i;
        EXPECT_EQ(r.height(), list().findItem(i)->height) << i;
        top = r.bottom() + 1;
    }
    QAccessibleInterface* middle = rows->child(count / 2);
    EXPECT_TRUE(middle->state().offscreen);
    EXPECT_LT(middle->rect().bottom(), listArea.top());
    int above = 0;
    for (int i = count / 2; i < list().topIndex(); ++i)
        above += list().findItem(i)->height;
    // A row above the page is placed as high above the viewport as the rows between it and the top
    // index are tall: for rows of 20 and 30 pixels, its top is 50 plus the inset above the
    // viewport top.
    EXPECT_EQ(middle->rect().top(), listArea.top() - list().topInset() - above) << "as far above as its rows are high";
}

// The programme list read over AT-SPI, as a screen reader reads it, from
// teleorb run on a private session bus and accessibility bus under Xvfb:
// each Down announces the row it selects by its time, channel and title.
// The names are those the list gives in process.
TEST_F(Accessible, ScreenReaderHearsTheSelectedRowOverAtSpi)
{
    start();
    QAccessibleInterface* rows = ifaceOf(&list());
    ASSERT_GT(rows->childCount(), 1);
    const QString first = nameOf(rows->child(0));
    const QString second = nameOf(rows->child(1));
    // The two expected names are read from the in-process list before the window is destroyed; the
    // script starts its own teleorb with the same home.
    window_.reset();

    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {sourceFolder() + QStringLiteral("/tests/shell/atspi_read.py"),
                  buildProgramFolder() + QStringLiteral("teleorb"), home_.path(), first, second});
    // A missing interpreter shows up as a failed start and skips the test.
    if (!reader.waitForStarted(10000))
        GTEST_SKIP() << "no /usr/bin/python3";
    ASSERT_TRUE(reader.waitForFinished(90000)) << "still reading";
    const QString said = QString::fromUtf8(reader.readAll());
    // Exit code 77 tells the test to skip, with the script's output as the reason.
    if (reader.exitCode() == 77)
        GTEST_SKIP() << said.trimmed().toStdString();
    EXPECT_EQ(reader.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(first)) << said.toStdString();
}

}  // namespace
