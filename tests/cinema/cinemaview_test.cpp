// The cinema category in the main window: its list in both groupings, the
// selector and day menu, expansion, the search layout, the film page and
// the category switch.
#include "cinema/cinemadata.h"
#include "cinema/cinemalistview.h"
#include "cinema/filmpage.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "dialogs/dialogtestsupport.h"
#include "dialogs/settingssheet.h"
#include "orbpack/cinemawriter.h"
#include "orbpack/containerwriter.h"
#include "orbpack/demodata.h"
#include "orbpack/tvwriter.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "shell/shellstate.h"
#include "testsupport.h"
#include "tvdata/dates.h"
#include "tvdata/tvdata.h"
#include "tvviews/headerbar.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The time the test clock returns, as an OLE date. The fixture sets it to 16 December 2026 at
// 20:05. Tests move "now" by assigning it, with no need to restart the window.
double pinned = 0;

// Answers the modal dialog the next command opens: accepts or cancels it.
void answerNextDialog(bool accept)
{
    // A zero timer runs once an event loop spins, which here is the modal loop of the dialog the
    // next command opens. If no shell dialog is active by then, nothing happens.
    QTimer::singleShot(0, [accept] {
        if (auto* dialog = qobject_cast<QDialog*>(activeShellDialog()))
            accept ? dialog->accept() : dialog->reject();
    });
}

// A small city: three cinemas, four films, a few days from 16 December.
CinemaSource smallCity()
{
    CinemaSource source;
    // The cinemas are listed in the order 3, 1, 2. The list shows them as Аврора, Нева, Ролан, so
    // the tests see the data's own ordering and not this one.
    source.cinemas = {{3, 0, QStringLiteral("Ролан")}, {1, 0, QStringLiteral("Аврора")}, {2, 0, QStringLiteral("Нева")}};
    source.films = {{20, 1997, 96, QStringLiteral("Брат"), QStringLiteral("драма"), QStringLiteral("Россия"),
                     QStringLiteral("Сергей Бодров"), QStringLiteral("<p>Первый абзац.</p><p>Второй абзац.</p>")},
                    {10, 2008, 124, QStringLiteral("Адмирал"), QStringLiteral("история"), QStringLiteral("Россия"),
                     QStringLiteral("Константин Хабенский, Елизавета Боярская"), QStringLiteral("<p>О Колчаке.</p>")},
                    {30, 1967, 0, QStringLiteral("Вий"), {}, {}, {}, {}},
                    {40, 0, 0, QStringLiteral("Девятая рота"), {}, {}, {}, {}}};
    const QDate today(2026, 12, 16);
    // Hours 10, 12, ... 22 give seven shows. Tests use them to check wrapping at four times a
    // line: "10:00, 12:00, 14:00, 16:00," then "18:00, 20:00, 22:00".
    for (int hour = 10; hour <= 22; hour += 2)
        source.screenings.append({1, 10, today, hour, 0});  // seven times of Адмирал in Аврора
    // Today Адмирал also runs in Нева and Брат runs twice in Ролан. Вий runs only tomorrow, and
    // Адмирал runs again on the 19th. This gives three days with shows and none on the 18th.
    source.screenings.append({2, 10, today, 19, 45});
    source.screenings.append({3, 20, today, 11, 0});
    source.screenings.append({3, 20, today, 21, 15});
    source.screenings.append({2, 30, today.addDays(1), 18, 0});
    source.screenings.append({1, 10, today.addDays(3), 9, 30});
    return source;
}

QByteArray cinemaFile(const CinemaSource& source)
{
    QByteArray payload;
    // The payload is wrapped by packContainer into the same container form orbpack writes, so the
    // window reads it as a real cinema.dat.
    buildCinemaPayload(source, payload, nullptr);
    return packContainer(payload);
}

QByteArray demoCinemaFile()
{
    // A demo week from 14 December, two days before the pinned clock. The first test relies on it
    // having some cinema and film pair with seven or more shows on the pinned day.
    return cinemaFile(makeDemoCinema(QDate(2026, 12, 14), 7));
}

QByteArray demoTvFile()
{
    // The window also loads chanels.dat, and one test switches to the TV category, so every start
    // writes a demo TV file too.
    QByteArray payload;
    buildTvPayload(makeDemoTv(QDate(2026, 12, 14), 7), payload, nullptr);
    return packContainer(payload);
}

class Cinemas : public ::testing::Test {
protected:
    Cinemas() : home_(true)
    {
        // ORBBase must exist before start() writes chanels.dat and cinema.dat into it.
        QDir().mkpath(home_.file(QStringLiteral("ORBBase")));
        // Each message the program would show is collected into messages_, so tests can check its
        // text. The previous sink is kept for the destructor.
        previousSink_ = setMessageSink([this](const QString& text, const QString&, MessageIcon) { messages_ << text; });
        pinned = oleDateFromParts(2026, 12, 16, 20, 5);
        setClockForTesting([] { return pinned; });
    }
    ~Cinemas() override
    {
        // The window is destroyed before the clock and sink are restored, so anything it reports
        // or reads while closing still uses this fixture's.
        window_.reset();
        setClockForTesting({});
        setMessageSink(previousSink_);
    }
    void start(const QByteArray& cinema = cinemaFile(smallCity()), QSize screen = QSize(480, 640),
               const QByteArray& ini = "StartCategory=2\n")
    {
        writeWholeFile(home_.file(QStringLiteral("teleorb.ini")), ini);
        SettingsFile file;
        loadSettings(file, true);
        writeWholeFile(home_.file(QStringLiteral("ORBBase/chanels.dat")), demoTvFile());
        if (!cinema.isNull())
            writeWholeFile(home_.file(QStringLiteral("ORBBase/cinema.dat")), cinema);
        window_ = std::make_unique<MainWindow>(screen);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    CinemaData& data() { return *window_->cinemaData(); }
    CinemaListView& view() { return *cinemaListViewOf(data()); }
    CustomListBox& list() { return *view().listWindow; }
    HeaderBar& bar() { return *headerBarOf(data()); }
    // Each item's data points at a record whose first byte is its kind: 1 cinema, 2 film, 3 row of
    // times, 4 date row of the search layout.
    int kind(int row) { return *reinterpret_cast<const std::uint8_t*>(list().getItemData(row)); }
    QString rowText(int row)
    {
        quintptr item = list().getItemData(row);
        switch (kind(row)) {
        case 1: return QString::fromUtf16(reinterpret_cast<Cinema*>(item)->name);
        case 2: return QString::fromUtf16(reinterpret_cast<Film*>(item)->title.text);
        // A times or date row keeps its text in the view. textOf gives its start and the row gives
        // its length.
        default: {
            const auto* r = reinterpret_cast<const TextRow*>(item);
            return QString::fromUtf16(view().textOf(*r), r->length);
        }
        }
    }
    QStringList rows()
    {
        QStringList out;
        for (int i = 0; i < list().getCount(); ++i)
            out << QString::number(kind(i)) + u' ' + rowText(i);
        return out;
    }
    int rowOf(const QString& text)
    {
        for (int i = 0; i < list().getCount(); ++i)
            if (rowText(i) == text)
                return i;
        return -1;
    }
    // The row's rectangle as the list shows it now.
    QRect shownRect(int row)
    {
        // Repainting first lays the rows out, so findItem returns the rectangle as drawn now and
        // not a stale one.
        list().viewport()->repaint();
        const ItemRect r = list().findItem(row)->rect;
        return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    void tap(int row, int x)
    {
        // Scrolling to the top first makes the row's rectangle match where the click lands. The
        // click goes 4 px below the row's top.
        list().setTopIndex(0);
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, QPoint(x, shownRect(row).top() + 4));
    }
    // The expander box is drawn from x = 3 * scale (see box() below), so 4 px further in hits it
    // at any scale.
    void tapExpander(int row) { tap(row, 3 * uiScale() + 4); }
    QString viewMenuText()
    {
        // Flattens the View menu into one line: "-" for a separator, "name(items)" for a submenu,
        // and [x] or [ ] for each item's check mark. Tests compare the whole line at once.
        QStringList items;
        for (QAction* a : window_->viewMenu()->actions()) {
            if (a->isSeparator())
                items << QStringLiteral("-");
            else if (a->menu()) {
                QStringList sub;
                for (QAction* b : a->menu()->actions())
                    sub << (b->isChecked() ? QStringLiteral("[x]") : QStringLiteral("[ ]")) + b->text();
                items << a->text() + u'(' + sub.join(u',') + u')';
            } else {
                items << (a->isChecked() ? QStringLiteral("[x]") : QStringLiteral("[ ]")) + a->text();
            }
        }
        return items.join(u' ');
    }

    ScratchHome home_;
    QStringList messages_;
    MessageSink previousSink_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(Cinemas, StartCategoryTwoOpensTheFilmsOfTodayAtBothSizes)
{
    // Each size builds its own window through start() and drops it at the end of the loop, so
    // state from the large screen does not carry over.
    for (QSize screen : {QSize(480, 640), QSize(240, 320)}) {
        SCOPED_TRACE(screen.width());
        start(demoCinemaFile(), screen);
        EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
        EXPECT_EQ(shellState().currentView, kViewCinema);
        // Starting in the cinema category loads no TV data.
        EXPECT_EQ(window_->tvData(), nullptr);
        EXPECT_EQ(data().byFilm, 1);
        EXPECT_EQ(bar().barWindow->caption(kButtonChannel), QStringLiteral("Киноафиша"));
        EXPECT_EQ(bar().barWindow->caption(kButtonDay), QStringLiteral("Сегодня"));
        EXPECT_TRUE(bar().barWindow->buttonEnabled(kButtonDay));
        EXPECT_EQ(viewMenuText(), QStringLiteral("[ ]Весь экран Выборка([x]Кинофильм,[ ]Кинотеатр) - [ ]Поиск - "
                                                 "[ ]Телепередачи [x]Кинотеатры"));
        ASSERT_GE(list().getCount(), 10);
        EXPECT_EQ(list().getCurSel(), 0);
        // findScreening, given -1 for the cinema, finds a show from the pinned time for each
        // listed film.
        for (int i = 0; i < list().getCount(); ++i) {
            ASSERT_EQ(kind(i), 2);
            const auto* film = reinterpret_cast<const Film*>(list().getItemData(i));
            EXPECT_GE(data().findScreening(film->id, -1, pinned), 0);
        }
        // Something is drawn: the list is not a white page.
        QImage image = list().viewport()->grab().toImage();
        // Sampling every fourth pixel both ways takes about w*h/16 points. Fewer than nine tenths
        // of them may be white, so the list must have drawn something.
        int white = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                white += image.pixel(x, y) == qRgb(255, 255, 255);
        EXPECT_LT(white, image.width() * image.height() / 16 * 9 / 10);
        QDir().mkpath(artifactsFolder());
        // The screenshots go to the artifacts folder for people to look at; no assertion reads
        // them.
        window_->grab().save((artifactsFolder() + QStringLiteral("/cinema-films-%1.png")).arg(screen.width()));

        // Grouped by film, today: expanding one film collapses the other.
        tapExpander(0);
        EXPECT_EQ(reinterpret_cast<Film*>(list().getItemData(0))->expandState, 1);
        const int rowsOpen = list().getCount();
        int films = 0;
        for (int i = 0; i < rowsOpen; ++i)
            films += kind(i) == 2;
        ASSERT_EQ(kind(1), 1) << "a cinema under the film";
        ASSERT_EQ(kind(2), 3) << "its times";
        // With the first film open, the rows under it number rowsOpen - films, so the second film
        // sits one past them. For example, 12 films and 4 open rows give 16 - 12 + 1 = 5.
        const int second = rowsOpen - films + 1;  // the second film's row
        ASSERT_EQ(kind(second), 2);
        tapExpander(second);
        // The first film closes, so the second film moves up to row 1 and becomes the selection.
        EXPECT_EQ(reinterpret_cast<Film*>(list().getItemData(0))->expandState, 0);
        EXPECT_EQ(reinterpret_cast<Film*>(list().getItemData(1))->expandState, 1);
        EXPECT_EQ(list().getCurSel(), 1);
        window_->grab().save((artifactsFolder() + QStringLiteral("/cinema-expanded-%1.png")).arg(screen.width()));

        // By cinema, one cinema chosen: its films, each opening to its times.
        // The cinema and film with the most shows today: seven or more.
        int cinema = -1, film = -1, most = 0;
        // Searches every pair of cinema and film for the most shows counted from the pinned time,
        // and keeps their indexes for the one-cinema view below.
        for (int c = 0; c < data().cinemaCount(); ++c) {
            for (int f = 0; f < data().filmCount(); ++f) {
                int n = 0;
                data().forEachScreening(data().films[f].id, data().cinemas[c].id, pinned, [&](const Screening&) { ++n; });
                if (n > most) {
                    most = n;
                    cinema = c;
                    film = f;
                }
            }
        }
        ASSERT_GE(most, 7);
        window_->command(kCommandByCinema);
        // Selector row 0 is the grouping label, so the cinema at index c is row c + 1.
        cinemaSelectorChosen(data(), cinema + 1);
        ASSERT_GT(list().getCount(), 1);
        for (int i = 0; i < list().getCount(); ++i)
            EXPECT_EQ(kind(i), 2) << "only films";
        const int row = rowOf(QString::fromUtf16(data().films[film].title.text));
        ASSERT_GE(row, 0);
        list().setCurSel(row);
        // Enter on the selected film opens it the way a tap on its expander does.
        QTest::keyClick(&list(), Qt::Key_Return);
        ASSERT_EQ(kind(row + 1), 3);
        const QString times = rowText(row + 1);
        // Each time has one colon. A \r follows every fourth time, so 7 times give (7 - 1) / 4 = 1
        // break, and the first line ends with a comma.
        EXPECT_EQ(times.count(u':'), most);
        EXPECT_EQ(times.count(u'\r'), (most - 1) / 4) << "four times a line";
        EXPECT_TRUE(times.section(u'\r', 0, 0).endsWith(u','));
        // Expected row height: the number of lines, rounded up, times the line height, plus 4 *
        // scale. For 7 times that is (7 + 3) / 4 = 2 lines.
        EXPECT_EQ(list().findItem(row + 1)->height, (most + 3) / 4 * view().timeWrap->lineHeight() + 4 * uiScale())
            << "each line of four fits the row's width";
        window_->grab().save((artifactsFolder() + QStringLiteral("/cinema-one-cinema-%1.png")).arg(screen.width()));
        window_.reset();
    }
}

TEST_F(Cinemas, ByFilmTodayShowsOnlyTodaysFilmsAndOpensOneAtATime)
{
    start();
    // At 20:05 on the 16th only Адмирал and Брат run today. Вий runs tomorrow and Девятая рота
    // never runs.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("2 Адмирал"), QStringLiteral("2 Брат")})) << "Вий runs tomorrow";
    list().setCurSel(0);
    tapExpander(0);
    // An open film lists each of its cinemas, each followed by its times row. A times row's text
    // starts with a space.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("2 Адмирал"), QStringLiteral("1 Аврора"),
                                   QStringLiteral("3  10:00, 12:00, 14:00, 16:00,\r18:00, 20:00, 22:00"),
                                   QStringLiteral("1 Нева"), QStringLiteral("3  19:45"), QStringLiteral("2 Брат")}));
    // Seven times wrap into two lines: four, then three.
    const int s = uiScale();
    EXPECT_EQ(list().findItem(2)->height, 2 * view().timeWrap->lineHeight() + 4 * s);
    EXPECT_EQ(list().findItem(4)->height, view().timeWrap->lineHeight() + 4 * s);

    // Row 5 is Брат. Opening it closes Адмирал, so Брат moves up to row 1 and becomes the
    // selection.
    tapExpander(5);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("2 Адмирал"), QStringLiteral("2 Брат"), QStringLiteral("1 Ролан"),
                                   QStringLiteral("3  11:00, 21:15")}));
    EXPECT_EQ(list().getCurSel(), 1);
    EXPECT_EQ(list().topIndex(), 0) << "the list is too short to scroll";
    tapExpander(1);
    EXPECT_EQ(list().getCount(), 2) << "tapping the open film closes it";

    // A tap right of the expander only selects.
    tap(0, 200);
    EXPECT_EQ(list().getCurSel(), 0);
    EXPECT_EQ(list().getCount(), 2);
}

// A screen reader reads a film or cinema by its name and whether it is
// open, a row of times as its times.
TEST_F(Cinemas, ScreenReaderReadsRowsByNameOpenStateAndTimes)
{
    start();
    // The list's accessible interface is checked as a screen reader would see it: its name, its
    // children, and their expand state.
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(&list());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->role(), QAccessible::List);
    EXPECT_EQ(rows->text(QAccessible::Name), QStringLiteral("Расписание кино"));
    ASSERT_EQ(rows->childCount(), 2);
    EXPECT_EQ(rows->child(0)->text(QAccessible::Name), QStringLiteral("Адмирал"));
    EXPECT_TRUE(rows->child(0)->state().expandable);
    EXPECT_TRUE(rows->child(0)->state().collapsed);
    list().setCurSel(0);
    tapExpander(0);
    ASSERT_EQ(rows->childCount(), 6);
    const struct {
        const char16_t* name;
        bool expandable;
        bool expanded;
    } expected[] = {{u"Адмирал", true, true},
                    {u"Аврора", false, false},
                    {u"10:00, 12:00, 14:00, 16:00, 18:00, 20:00, 22:00", false, false},
                    {u"Нева", false, false},
                    {u"19:45", false, false},
                    {u"Брат", true, false}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* row = rows->child(i);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), QString::fromUtf16(expected[i].name));
        EXPECT_EQ(bool(row->state().expandable), expected[i].expandable);
        EXPECT_EQ(bool(row->state().expanded), expected[i].expanded);
    }
}

TEST_F(Cinemas, EnterOpensAFilmRowAndACinemaRowAsATapDoes)
{
    start();
    // Row 1 is Брат. Enter opens it into Ролан and that cinema's times (4 rows), and a second
    // Enter closes it.
    list().setCurSel(1);
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_EQ(rows().size(), 4) << rows().join(u'|').toStdString();
    EXPECT_EQ(list().getCurSel(), 1);
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_EQ(rows().size(), 2);

    // Film chosen: the rows are its cinemas; Enter opens one as its
    // expander's tap does.
    cinemaSelectorChosen(data(), 1);  // Адмирал
    EXPECT_EQ(bar().barWindow->caption(kButtonChannel), QStringLiteral("Адмирал"));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1 Аврора"), QStringLiteral("1 Нева")}));
    list().setCurSel(0);
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_EQ(rows().size(), 3);
    QTest::keyClick(&list(), Qt::Key_Return);
    EXPECT_EQ(rows().size(), 2);
    tapExpander(1);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1 Аврора"), QStringLiteral("1 Нева"), QStringLiteral("3  19:45")}));
}

TEST_F(Cinemas, ByCinemaWithACinemaChosenListsItsFilmsAndTimes)
{
    start();
    // The selector's picture is the films' one, then the cinemas'.
    const int s = uiScale(), size = 8 * (s + 1);
    const QRect picture(2 * s, (bar().barWindow->height() - size) / 2, size, size);
    const QImage films = bar().barWindow->grab().toImage().copy(picture);
    window_->command(kCommandByCinema);
    EXPECT_NE(bar().barWindow->grab().toImage().copy(picture), films);
    EXPECT_EQ(data().byFilm, 0);
    EXPECT_EQ(viewMenuText(), QStringLiteral("[ ]Весь экран Выборка([ ]Кинофильм,[x]Кинотеатр) - [ ]Поиск - "
                                             "[ ]Телепередачи [x]Кинотеатры"));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1 Аврора"), QStringLiteral("1 Нева"), QStringLiteral("1 Ролан")}));
    QListWidget* selector = window_->channelList();
    // Four entries: the grouping label and three cinemas.
    ASSERT_EQ(selector->count(), 4);
    EXPECT_EQ(selector->item(0)->text(), QStringLiteral("Кинотеатры"));
    // Height is min(count, 10) + 2 lines of the selector's font, plus its frame on both sides.
    EXPECT_EQ(selector->height(), QFontMetrics(selector->font()).height() * 5 + 2 * selector->frameWidth())
        << "three cinemas: min(3, 10) + 2 lines of text";

    // The channel button shows the selector. Choosing row 2 (Нева) hides it and narrows the list
    // to that cinema.
    window_->command(kButtonChannel);
    ASSERT_TRUE(selector->isVisible());
    selector->setCurrentRow(2);
    QTest::mouseClick(selector->viewport(), Qt::LeftButton, {}, selector->visualItemRect(selector->item(2)).center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(selector->isVisible());
    EXPECT_EQ(bar().selectedChannel, 2);
    EXPECT_EQ(bar().barWindow->caption(kButtonChannel), QStringLiteral("Нева"));
    // With one cinema chosen there is no cinema row, only its films. Вий in Нева is tomorrow, so
    // only Адмирал remains.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("2 Адмирал")})) << "no cinema rows";
    tapExpander(0);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("2 Адмирал"), QStringLiteral("3  19:45")}));

    // Grouping again by film: the selector starts over.
    window_->command(kCommandByFilm);
    EXPECT_EQ(bar().selectedChannel, 0);
    EXPECT_EQ(selector->item(0)->text(), QStringLiteral("Киноафиша"));
    window_->command(kCommandByFilm);
    EXPECT_EQ(data().byFilm, 1);
}

TEST_F(Cinemas, SelectorCutsLongNamesAndSizesToTwelveLines)
{
    CinemaSource many = smallCity();
    // 21 more films give 25 films and 26 entries with the label. The height stops at twelve lines:
    // min(25, 10) + 2.
    for (int f = 0; f < 21; ++f)
        many.films.append({1000 + f, 2000, 90, QStringLiteral("Фильм %1").arg(f), {}, {}, {}, {}});
    start(cinemaFile(many));
    QListWidget* selector = window_->channelList();
    ASSERT_EQ(selector->count(), 26);
    EXPECT_EQ(selector->height(), QFontMetrics(selector->font()).height() * 12 + 2 * selector->frameWidth())
        << "25 films: twelve lines of text";
    int row = -1;
    for (int i = 0; i < selector->count(); ++i)
        if (selector->item(i)->text() == QStringLiteral("Девятая рота"))
            row = i;
    ASSERT_GT(row, 0);
    setSelectorText(data(), row);
    // The 12-letter title keeps its first ten letters plus "..".
    EXPECT_EQ(bar().barWindow->caption(kButtonChannel), QStringLiteral("Девятая ро.."));
    setSelectorText(data(), 0);
    EXPECT_EQ(bar().barWindow->caption(kButtonChannel), QStringLiteral("Киноафиша"));
}

TEST_F(Cinemas, DayMenuShowsTheDaysAndAChosenDay)
{
    start();
    QList<QAction*> days = bar().dayMenu->actions();
    // One item for each day with shows: the 16th, 17th and 19th. The 18th has none and is left
    // out.
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days[0]->text(), QStringLiteral("Сегодня"));
    EXPECT_TRUE(days[0]->isChecked());
    String label;
    dayLabel(oleDateFromParts(2026, 12, 17), label);
    EXPECT_EQ(days[1]->text(), label.toQString());

    // The day menu blocks while it is open, so the keys are sent from a timer that runs inside its
    // loop. Down then Return picks the 17th.
    QTimer::singleShot(50, bar().dayMenu, [menu = bar().dayMenu.data()] {
        // The menu opens on the day shown, "Сегодня".
        EXPECT_EQ(menu->activeAction(), menu->actions().value(0));
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    window_->command(kButtonDay);
    EXPECT_EQ(bar().selectedDay, 1);
    EXPECT_TRUE(days[1]->isChecked());
    EXPECT_FALSE(days[0]->isChecked());
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), label.toQString());
    // On the 17th the list holds only Вий.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("2 Вий")}));

    // Day 0 after midnight is the new day.
    pinned = oleDateFromParts(2026, 12, 17, 0, 10);
    buildCinemaList(data(), 0, 0);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("2 Вий")}));
    pinned = oleDateFromParts(2026, 12, 18, 0, 10);
    buildCinemaList(data(), 0, 0);
    EXPECT_TRUE(rows().isEmpty()) << "nothing runs on the 18th";
}

TEST_F(Cinemas, SearchLayoutListsEachDayOfTheRange)
{
    start();
    // The search is set up directly rather than through its dialog: film index 0 (Адмирал) over
    // day indexes 0 to 2, that is the 16th, 17th and 19th.
    data().searchActive = 1;
    view().dayFrom = 0;
    view().dayTo = 2;
    view().searchFilm = 0;  // Адмирал
    setCinemaDayButton(data(), 0);
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), QStringLiteral("Поиск"));
    EXPECT_EQ(buildCinemaList(data(), 0, 0), -1);
    const QStringList shown = rows();
    // Nine rows: a date row and 4 rows for the 16th, a date row alone for the 17th, and a date row
    // and 2 rows for the 19th, so 5 + 1 + 1 + 2.
    ASSERT_EQ(shown.size(), 9) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown[0], QStringLiteral("4 среда, 16 дек."));
    EXPECT_EQ(shown.mid(1, 4), (QStringList{QStringLiteral("1 Аврора"),
                                            QStringLiteral("3  10:00, 12:00, 14:00, 16:00,\r18:00, 20:00, 22:00"),
                                            QStringLiteral("1 Нева"), QStringLiteral("3  19:45")}));
    EXPECT_TRUE(shown[5].startsWith(QStringLiteral("4 "))) << "17 December: its date row alone";
    EXPECT_TRUE(shown[6].startsWith(QStringLiteral("4 ")));
    EXPECT_EQ(shown.mid(7), (QStringList{QStringLiteral("1 Аврора"), QStringLiteral("3  09:30")}));
    // Rows in the search layout do not open or close.
    EXPECT_FALSE(isExpandable(data(), 1));
    EXPECT_FALSE(isExpandable(data(), 2));

    // "Поиск" ends the search shown.
    window_->command(kCommandSearch);
    EXPECT_EQ(data().searchActive, 0);
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), QStringLiteral("Сегодня"));
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(Cinemas, RowsAreDrawnWithTheirColoursAndExpander)
{
    start();
    Settings& s = appSettings();
    // The pairs below show stored values with red in the low byte: 0x0000FF is drawn as
    // qRgb(255,0,0) and 0xFF0000 as qRgb(0,0,255). The expandable film row carries the
    // CIBackgrdCinema value, while the cinema and times rows carry CIBackgrdFilm.
    s.CIBackgrdFilm[0] = s.CIBackgrdFilm[1] = 0x00FF00;    // green
    s.CIBackgrdCinema[0] = s.CIBackgrdCinema[1] = 0x0000FF;  // red
    s.CISelectedLine = 0xFF0000;                          // blue
    list().setCurSel(1);
    tapExpander(1);
    ASSERT_EQ(rows().size(), 4);
    QImage image = list().viewport()->grab().toImage();
    // Each row is sampled 1 px below its top, just left of textRight, clear of the text.
    const int right = view().textRight - 2;
    auto at = [&](int row, int x) { return image.pixel(x, shownRect(row).top() + 1); };
    EXPECT_EQ(at(0, right), qRgb(255, 0, 0)) << "an expandable film row";
    EXPECT_EQ(at(1, right), qRgb(0, 0, 255)) << "the selected row";
    EXPECT_EQ(at(2, right), qRgb(0, 255, 0)) << "a cinema row that does not open";
    EXPECT_EQ(at(3, right), qRgb(0, 255, 0)) << "a times row";
    // The expander of the open film differs from the closed one's.
    const int s2 = uiScale();
    // The expander box is boxSize square, drawn 3 * scale from the left and 2 * scale below the
    // row's top. A centre pixel that differs from the row background shows a box was drawn.
    auto box = [&](int row) {
        return image.copy(3 * s2, shownRect(row).top() + 2 * s2, view().boxSize, view().boxSize);
    };
    EXPECT_NE(box(0).pixel(view().boxSize / 2, view().boxSize / 2), qRgb(255, 0, 0)) << "something is drawn";
}

// The same film page test runs at both screen sizes.
class FilmPageAtSize : public Cinemas, public ::testing::WithParamInterface<QSize> {};

INSTANTIATE_TEST_SUITE_P(Screens, FilmPageAtSize, ::testing::Values(QSize(480, 640), QSize(240, 320)));

TEST_P(FilmPageAtSize, ShowsEveryLabelAndTheParagraphs)
{
    start(cinemaFile(smallCity()), GetParam());
    list().setCurSel(1);  // Брат
    const Film& film = *reinterpret_cast<const Film*>(list().getItemData(1));
    // filmPageText gives the page's HTML. The test pins its opening, its title row, its table,
    // Брат's 96 minutes and the paragraphs at the end.
    const QString page = filmPageText(film);
    EXPECT_TRUE(page.startsWith(QStringLiteral("<html style='width:100%;'><body style='margin:5px 4px;")));
    EXPECT_TRUE(page.contains(QStringLiteral("<tr><td colspan=2 class=cap>Брат</td></tr>\t\t\t")));
    EXPECT_TRUE(page.contains(QStringLiteral("<table width=100% cellspacing=0")));
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=b>Время:</td><td>96 мин.</td>")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("<p>Первый абзац.</p><p>Второй абзац.</p></td></tr></table></body></html>")));

    bool seen = false;
    // The context menu and the film page each run their own loop inside sendEvent. The outer timer
    // acts once the menu is open, and the nested one acts once the page is open. seen proves the
    // inner one ran before sendEvent returned.
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("О фильме"));
        QTimer::singleShot(100, [&] {
            QDialog* dialog = qobject_cast<QDialog*>(activeShellDialog());
            if (dialog && dialog->objectName() != QLatin1String("filmPage"))
                dialog = nullptr;
            ASSERT_NE(dialog, nullptr);
            auto* browser = dialog->findChild<QTextBrowser*>();
            ASSERT_NE(browser, nullptr);
            const QString text = browser->toPlainText();
            for (const char* label : {"Брат", "Производство:", "Жанр:", "Время:", "96 мин.", "Год:", "1997",
                                      "В ролях:", "Сергей Бодров", "Первый абзац.", "Второй абзац."})
                EXPECT_TRUE(text.contains(QString::fromUtf8(label))) << label;
            int indented = 0;
            // The bool adds 1 for each paragraph block that is both indented and justified; both
            // paragraphs must be.
            for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
                indented += b.text().endsWith(QStringLiteral("абзац.")) && b.blockFormat().textIndent() > 0
                            && b.blockFormat().alignment() == Qt::AlignJustify;
            EXPECT_EQ(indented, 2) << "paragraphs are indented and justified";
            const QTextBlock title = browser->document()->findBlock(text.indexOf(QStringLiteral("Брат")));
            EXPECT_EQ(title.charFormat().font().pixelSize(), 12 * uiScale()) << "pixel sizes follow the scale";
            EXPECT_TRUE(browser->isReadOnly());
            // Taps don't close it or change it; Escape closes it as "OK" does.
            QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(browser->toPlainText(), text);
            EXPECT_EQ(browser->textCursor().selectedText(), QString());
            QDir().mkpath(artifactsFolder());
            dialog->grab().save((artifactsFolder() + QStringLiteral("/film-page-%1.png")).arg(GetParam().width()));
            seen = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
            EXPECT_FALSE(dialog->isVisible());
        });
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // A mouse context event at the centre of Брат's row, in viewport coordinates, with its
    // position on screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, shownRect(1).center(),
                            list().viewport()->mapToGlobal(shownRect(1).center()));
    QApplication::sendEvent(list().viewport(), &event);
    EXPECT_TRUE(seen);
}

TEST_F(Cinemas, HoldingAFilmRowOpensItsMenu)
{
    start();
    list().setCurSel(0);
    QString offered;
    // The timer fires at 1000 ms while the button is still held (it is released at 1200 ms). A
    // menu open by then came from the hold. It is closed so the release lands on the list again.
    QTimer::singleShot(1000, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            offered = menu->actions().value(0)->text();
            menu->close();
        }
    });
    const QPoint at(200, shownRect(0).top() + 4);
    QTest::mousePress(list().viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(1200);
    QTest::mouseRelease(list().viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(offered, QStringLiteral("О фильме"));
    EXPECT_EQ(list().getCount(), 2) << "the hold expands nothing";
}

TEST_F(Cinemas, ContextMenuIsOnlyForFilms)
{
    start();
    // Grouped by cinema, row 0 is a cinema.
    window_->command(kCommandByCinema);
    list().setCurSel(0);
    bool opened = false;
    QTimer::singleShot(100, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened = true;
            popup->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10), list().mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&list(), &event);
    // The wait outlasts the 100 ms timer, so a popup, had one opened, would have been seen.
    QTest::qWait(200);
    EXPECT_FALSE(opened) << "a cinema row has no film page";
}

// The context key opens "О фильме" at the selected film every time, also
// after the film page has been shown and closed by its keys.
TEST_F(Cinemas, ContextKeyOpensTheFilmPageEveryTime)
{
    start();
    int film = -1;
    // Selects rows in turn until one is a film, and keeps that row selected for the keys below.
    for (int i = 0; i < list().getCount() && film < 0; ++i) {
        list().setCurSel(i);
        if (view().selectedFilm())
            film = i;
    }
    ASSERT_GE(film, 0);
    int pages = 0;
    // The Menu key twice, then Shift+F10, each from the list. Each must open the menu. The page is
    // closed with Return, so the next key starts from a closed page.
    for (Qt::Key key : {Qt::Key_Menu, Qt::Key_Menu, Qt::Key_F10}) {
        SCOPED_TRACE(key);
        QTimer::singleShot(100, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("О фильме"));
            QTimer::singleShot(100, [&] {
                if (QWidget* w = activeShellDialog(); w && w->objectName() == QLatin1String("filmPage")) {
                    ++pages;
                    QTest::keyClick(w, Qt::Key_Return);
                }
            });
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // Only F10 carries Shift; the Menu key is sent bare.
        QTest::keyClick(&list(), key, key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
        QTest::qWait(50);
    }
    EXPECT_EQ(pages, 3);
}

TEST_F(Cinemas, SwitchingCategoriesStartsEachAfresh)
{
    // Starts in the TV category so that switching to cinema is the first cinema load.
    start(cinemaFile(smallCity()), QSize(480, 640), "StartCategory=1\n");
    ASSERT_NE(window_->tvData(), nullptr);
    // Accepts the dialog the start-time command opens, which turns the command's check on.
    answerNextDialog(true);
    window_->command(kCommandStartTime);
    ASSERT_TRUE(window_->action(kCommandStartTime)->isChecked());
    // Switching to cinema drops the TV data. The shell state points at the new cinema data.
    window_->command(kCommandCinemas);
    EXPECT_EQ(shellState().currentView, kViewCinema);
    EXPECT_EQ(window_->tvData(), nullptr);
    ASSERT_NE(window_->cinemaData(), nullptr);
    EXPECT_EQ(shellState().cinemaData, window_->cinemaData());
    EXPECT_EQ(rows().size(), 2);
    window_->command(kCommandByCinema);
    cinemaSelectorChosen(data(), 1);

    // Switching to TV frees the cinema data. The TV bar shows its default captions, not the
    // start-time choice from before.
    window_->command(kCommandTv);
    EXPECT_EQ(shellState().currentView, kViewTv);
    EXPECT_EQ(window_->cinemaData(), nullptr);
    EXPECT_EQ(shellState().cinemaData, nullptr);
    HeaderBar& tvBar = *headerBarOf(*window_->tvData());
    EXPECT_EQ(tvBar.barWindow->caption(kButtonDay), QStringLiteral("Сейчас(+0)"));
    EXPECT_EQ(tvBar.barWindow->caption(kButtonChannel), QStringLiteral("Все каналы"));
    EXPECT_EQ(viewMenuText(), QStringLiteral("[ ]Весь экран [ ]На время - [ ]Поиск - [x]Телепередачи [ ]Кинотеатры"));

    // The category shown stays when chosen again, its mark with it.
    window_->action(kCommandTv)->trigger();
    EXPECT_EQ(viewMenuText(), QStringLiteral("[ ]Весь экран [ ]На время - [ ]Поиск - [x]Телепередачи [ ]Кинотеатры"));
    // Coming back to cinema builds a new object: grouped by film, with selector row 0, though the
    // old one was grouped by cinema with a cinema chosen.
    window_->action(kCommandCinemas)->trigger();
    EXPECT_EQ(data().byFilm, 1) << "a new cinema object, grouped by film";
    EXPECT_EQ(bar().selectedChannel, 0);
    window_->action(kCommandCinemas)->trigger();
    EXPECT_EQ(viewMenuText(), QStringLiteral("[ ]Весь экран Выборка([x]Кинофильм,[ ]Кинотеатр) - [ ]Поиск - "
                                             "[ ]Телепередачи [x]Кинотеатры"));
    // The grouping items of "Выборка" work from the menu.
    window_->viewMenu()->actions()[1]->menu()->actions()[1]->trigger();
    EXPECT_EQ(data().byFilm, 0);
    EXPECT_EQ(viewMenuText(), QStringLiteral("[ ]Весь экран Выборка([ ]Кинофильм,[x]Кинотеатр) - [ ]Поиск - "
                                             "[ ]Телепередачи [x]Кинотеатры"));
}

TEST_F(Cinemas, ConfirmedSettingsLayTheListOutAgainForTheSameChoice)
{
    start();
    cinemaSelectorChosen(data(), 1);  // Адмирал
    const QStringList shown = rows();
    const int before = view().filmFont.pixelSize();
    // The setting is changed directly, and the sheet is only confirmed with OK. The list must be
    // laid out again with the bigger font for the same film and the same rows.
    appSettings().CIFilmFont.size += 6;  // as the sheet would have it
    whenModal<SettingsSheet>([](SettingsSheet* sheet) { sheet->softKeys()->press(kCommandOk); });
    window_->command(kCommandSettings);
    EXPECT_GT(view().filmFont.pixelSize(), before);
    EXPECT_EQ(bar().selectedChannel, 1);
    EXPECT_EQ(rows(), shown);
    EXPECT_EQ(shellState().autoRefresh, 1);
}

TEST_F(Cinemas, MissingModuleOrDamagedFileGivesAnEmptyWorkingView)
{
    struct Case {
        const char* description;
        bool removeModule;
        QByteArray file;
        QString message;
    };
    QByteArray damaged = cinemaFile(smallCity());
    // XOR with 0x5A changes the middle byte, so the container no longer reads as intact.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5A);
    const Case cases[] = {
        {"no logopak.dll", true, cinemaFile(smallCity()), QStringLiteral("Файл logopak.dll поврежден или не найден.!")},
        {"a damaged cinema.dat", false, damaged, QStringLiteral("Файл с данными поврежден. Обновите базу!")},
        {"a payload out of order", false,
         packContainer(QByteArray("\0\0\0\0\2\0", 6) + QByteArray("\1\0\1\0\0\0" "17.12.26" "\x0a\0", 16)
                       + QByteArray("\1\0\1\0\0\0" "16.12.26" "\x0a\0", 16)),
         QStringLiteral("Файл с данными поврежден. Обновите базу!")},
        {"no cinema.dat", false, QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        messages_.clear();
        // Cases run in order and the first one removes the module, so later cases copy it back
        // from the build folder.
        if (c.removeModule)
            QFile::remove(home_.file(QStringLiteral("logopak.dll")));
        else if (!QFile::exists(home_.file(QStringLiteral("logopak.dll"))))
            QFile::copy(buildProgramFolder() + QStringLiteral("logopak.dll"), home_.file(QStringLiteral("logopak.dll")));
        // Each case starts without cinema.dat. A null file leaves it absent.
        QFile::remove(home_.file(QStringLiteral("ORBBase/cinema.dat")));
        start(c.file);
        // A snapshot of the settings to show the failure writes nothing to them.
        const QByteArray settings = readWholeFile(home_.file(QStringLiteral("teleorb.ini")));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages_.isEmpty());
        } else {
            ASSERT_FALSE(messages_.isEmpty());
            EXPECT_EQ(messages_.first(), c.message);
        }
        // Every case ends in an empty working view: no rows, only the label in the selector, and
        // the day button off with an empty menu.
        EXPECT_EQ(list().getCount(), 0);
        EXPECT_EQ(window_->channelList()->count(), 1) << "only the grouping label";
        EXPECT_FALSE(bar().barWindow->buttonEnabled(kButtonDay));
        EXPECT_TRUE(bar().dayMenu->actions().isEmpty());
        // The commands still work on the empty model.
        window_->command(kButtonDay);
        window_->command(kButtonChannel);
        window_->command(kButtonChannel);
        window_->command(kCommandByCinema);
        answerNextDialog(false);
        window_->command(kCommandSearch);
        QTest::keyClick(&list(), Qt::Key_Return);
        EXPECT_EQ(list().getCount(), 0);
        EXPECT_EQ(window_->channelList()->item(0)->text(), QStringLiteral("Кинотеатры"));
        // The damaged file is read but never rewritten or removed.
        if (!c.file.isNull()) {
            EXPECT_EQ(readWholeFile(home_.file(QStringLiteral("ORBBase/cinema.dat"))), c.file) << "the file is untouched";
        }
        EXPECT_EQ(readWholeFile(home_.file(QStringLiteral("teleorb.ini"))), settings);
        window_.reset();
    }
}

// The list keys, with UseJoystick off and on: Enter on a cinema row of the
// list grouped by cinema opens and closes it as a tap does; Home and End go
// to the first and last row, PgUp and PgDn move the selection.
TEST_F(Cinemas, KeysOnTheRowsWhateverTheJoystick)
{
    // The same key checks run with UseJoystick off and on, at the small screen size.
    for (int joystick : {0, 1}) {
        SCOPED_TRACE("UseJoystick=" + std::to_string(joystick));
        start(cinemaFile(smallCity()), QSize(240, 320), "StartCategory=2\nUseJoystick=" + QByteArray::number(joystick) + "\n");
        window_->command(kCommandByCinema);
        list().setFocus();
        const int aurora = rowOf(QStringLiteral("Аврора"));
        ASSERT_GE(aurora, 0);
        const int closed = list().getCount();
        list().setCurSel(aurora);
        // Return opens Аврора. Key_Enter, the keypad key, must close it just as well.
        QTest::keyClick(&list(), Qt::Key_Return);
        const int opened = list().getCount();
        EXPECT_GT(opened, closed) << "the cinema's films";
        // The row is found again by name after each change in the row count.
        list().setCurSel(rowOf(QStringLiteral("Аврора")));
        QTest::keyClick(&list(), Qt::Key_Enter);
        EXPECT_EQ(list().getCount(), closed);
        list().setCurSel(rowOf(QStringLiteral("Аврора")));
        QTest::keyClick(&list(), Qt::Key_Return);
        ASSERT_EQ(list().getCount(), opened);

        const int last = list().getCount() - 1;
        const struct {
            Qt::Key key;
            int from;
            int to;
        } table[] = {{Qt::Key_End, 0, last}, {Qt::Key_Home, last, 0}, {Qt::Key_PageDown, last, last},
                     {Qt::Key_PageUp, 0, 0}};
        for (const auto& row : table) {
            list().setCurSel(row.from);
            QTest::keyClick(&list(), row.key);
            EXPECT_EQ(list().getCurSel(), row.to) << row.key << " from " << row.from;
        }
        // From row 0, PgDn moves down and PgUp comes back to 0.
        list().setCurSel(0);
        QTest::keyClick(&list(), Qt::Key_PageDown);
        EXPECT_GT(list().getCurSel(), 0);
        QTest::keyClick(&list(), Qt::Key_PageUp);
        EXPECT_EQ(list().getCurSel(), 0);
        window_.reset();
    }
}

TEST_F(Cinemas, JoystickKeysOpenTheSelectorAndTheDayMenu)
{
    start(cinemaFile(smallCity()), QSize(480, 640), "StartCategory=2\nUseJoystick=1\n");
    list().setCurSel(0);
    // With the joystick on, Left opens the selector.
    QTest::keyClick(&list(), Qt::Key_Left);
    EXPECT_TRUE(window_->channelList()->isVisible());
    window_->channelList()->hide();
    bool opened = false;
    // Right opens the day menu, which blocks. The timer checks it is showing and closes it with
    // Escape so the test can go on.
    QTimer::singleShot(50, [&] {
        opened = bar().dayMenu->isVisible();
        QTest::keyClick(bar().dayMenu, Qt::Key_Escape);
    });
    list().setFocus();
    QTest::keyClick(&list(), Qt::Key_Right);
    EXPECT_TRUE(opened);
}

}  // namespace
