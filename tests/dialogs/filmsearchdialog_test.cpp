/*
 * Checks the film search dialog of the cinema listing inside a running main window. The fixture
 * writes a packed listing into the scratch home, starts the window on it, and drives the dialog
 * through kCommandSearch, either by building FilmSearchDialog directly or through withDialog.
 * Results are read back from the cinema list box, whose item data are pointers to records whose
 * first byte gives their kind. They are compared with rows rebuilt from the loaded data through
 * findScreening. Covered are the dialog's contents, confirming, repeating and ending a search,
 * cancel and key-only use, and the layout at two screen sizes.
 */
#include "dialogscreen.h"

#include "cinema/cinemadata.h"
#include "cinema/cinemalistview.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "dialogs/searchdialog.h"
#include "orbpack/cinemawriter.h"

#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPainter>

namespace {

// Three cinemas and three films from 16 December: "Адмирал" runs on the
// 16th in two cinemas and on the 18th in one; nothing of it on the 17th.
QByteArray cinemaListing()
{
    CinemaSource source;
    source.cinemas = {{1, 0, QStringLiteral("Аврора")}, {2, 0, QStringLiteral("Нева")}, {3, 0, QStringLiteral("Ролан")}};
    source.films = {{10, 2008, 124, QStringLiteral("Адмирал"), {}, {}, {}, {}},
                    {20, 1997, 96, QStringLiteral("Брат"), {}, {}, {}, {}},
                    {30, 1967, 78, QStringLiteral("Вий"), {}, {}, {}, {}}};
    const QDate today(2026, 12, 16);
    // Each screening names the cinema id, then the film id, then the day. Cinema 1 shows film 10
    // twice on the 16th, yet the search lists Аврора only once, with one times row.
    source.screenings = {{1, 10, today, 10, 0},  {1, 10, today, 21, 0},          {2, 10, today, 19, 45},
                         {3, 20, today, 21, 15}, {2, 30, today.addDays(1), 18, 0}, {3, 10, today.addDays(2), 9, 30}};
    QByteArray payload;
    // The built payload is wrapped by packContainer, and that packed form is what startCinemas
    // writes to cinema.dat.
    buildCinemaPayload(source, payload, nullptr);
    return packContainer(payload);
}

class FilmSearch : public DialogScreen {
protected:
    // The listing is written before start so the window finds it when it starts; the ini text is
    // passed on to start unchanged.
    void startCinemas(QSize screen = QSize(480, 640), const QByteArray& ini = "StartCategory=2\n")
    {
        writeWholeFile(home_.file(QStringLiteral("ORBBase/cinema.dat")), cinemaListing());
        start(screen, ini);
    }
    CinemaData& data() { return *window_->cinemaData(); }
    CinemaListView& cinemaView() { return *cinemaListViewOf(data()); }
    CustomListBox& cinemaList() { return *cinemaView().listWindow; }
    HeaderBar& cinemaBar() { return *headerBarOf(data()); }
    // Picks the film and the two day indices in the open dialog and accepts it. The bool is
    // withDialog's and the tests assert it: it comes out false when the command ends a running
    // search instead of showing the dialog.
    bool search(int film, int dayFrom, int dayTo)
    {
        return withDialog<FilmSearchDialog>(kCommandSearch, [=](FilmSearchDialog& d) {
            d.listBox()->setCurrentIndex(film);
            d.dayFromBox()->setCurrentIndex(dayFrom);
            d.dayToBox()->setCurrentIndex(dayTo);
            d.accept();
        });
    }
    // Item data of every row in list order; comparing two of these vectors checks that exactly the
    // same rows are shown again.
    std::vector<quintptr> shown()
    {
        std::vector<quintptr> all;
        for (int i = 0; i < cinemaList().getCount(); ++i)
            all.push_back(cinemaList().getItemData(i));
        return all;
    }
    // The search layout as the model answers it: a date row per day, then
    // each cinema showing the film that day, each with its times.
    QStringList modelAnswer(int film, int dayFrom, int dayTo)
    {
        QStringList rows;
        // Days run inclusive, and a date row is added even when no cinema shows the film that day.
        // For film 0 over days 0 to 2: the 16th gives Аврора and Нева, the 17th only its date, and
        // the 18th Ролан, each cinema followed by times.
        for (int d = dayFrom; d <= dayTo; ++d) {
            rows << QStringLiteral("date");
            for (const Cinema& c : data().cinemas)
                if (data().findScreening(data().films[film].id, c.id, data().days[d]) >= 0)
                    rows << QString::fromUtf16(c.name, c.nameLength) << QStringLiteral("times");
        }
        return rows;
    }
    QStringList shownRows()
    {
        QStringList rows;
        for (quintptr item : shown()) {
            // Each item is read as a pointer whose first byte names the row kind; only cinema rows
            // are read further, as Cinema records, and unknown kinds become other so they show up
            // as a mismatch.
            switch (*reinterpret_cast<const std::uint8_t*>(item)) {
            case kKindCinema: {
                const auto* c = reinterpret_cast<const Cinema*>(item);
                rows << QString::fromUtf16(c->name, c->nameLength);
                break;
            }
            case kKindTimes: rows << QStringLiteral("times"); break;
            case kKindDate: rows << QStringLiteral("date"); break;
            default: rows << QStringLiteral("other"); break;
            }
        }
        return rows;
    }
};

TEST_F(FilmSearch, DialogListsFilmsAndDays)
{
    startCinemas();
    // Built without exec, so the test reads its widgets straight away without accepting or closing
    // it.
    FilmSearchDialog dialog(data());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Поиск кинофильмов"));
    EXPECT_EQ(dialog.textField(), nullptr) << "no text in the film search";
    QStringList films;
    for (int i = 0; i < dialog.listBox()->count(); ++i)
        films << dialog.listBox()->itemText(i);
    EXPECT_EQ(films, (QStringList{QStringLiteral("Адмирал"), QStringLiteral("Брат"), QStringLiteral("Вий")}));
    EXPECT_EQ(dialog.listBox()->currentIndex(), 0);
    // The listing holds three days, the 16th to the 18th, and both day boxes should offer exactly
    // these.
    ASSERT_EQ(data().dayCount, 3);
    for (QComboBox* box : {dialog.dayFromBox(), dialog.dayToBox()}) {
        ASSERT_EQ(box->count(), 3);
        EXPECT_EQ(box->itemText(0), QStringLiteral("16.12.26"));
        EXPECT_EQ(box->itemText(2), QStringLiteral("18.12.26"));
    }
    EXPECT_EQ(dialog.dayFromBox()->currentIndex(), 0);
    EXPECT_EQ(dialog.dayToBox()->currentIndex(), 2);
    QStringList labels;
    for (const auto& label : dialog.labels())
        labels << label.text;
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Фильм"), QStringLiteral("Дата"), QStringLiteral("С"),
                                   QStringLiteral("По")}));
}

TEST_F(FilmSearch, ConfirmShowsTheFilmsDaysAndEndingRestoresTheView)
{
    startCinemas();
    // Kept to prove that ending the search brings back these same rows.
    const std::vector<quintptr> before = shown();
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(search(0, 0, 2));
    EXPECT_EQ(data().searchActive, 1);
    EXPECT_TRUE(window_->action(kCommandSearch)->isChecked());
    EXPECT_EQ(cinemaView().searchFilm, 0);
    EXPECT_EQ(cinemaView().dayFrom, 0);
    EXPECT_EQ(cinemaView().dayTo, 2);
    EXPECT_EQ(cinemaBar().barWindow->caption(kButtonDay), QStringLiteral("Поиск"));
    EXPECT_EQ(cinemaBar().selectedChannel, 0);
    EXPECT_EQ(shownRows(), modelAnswer(0, 0, 2));
    // The literal spells out the worked rows, so an error shared by modelAnswer and the view still
    // fails.
    EXPECT_EQ(shownRows(), (QStringList{QStringLiteral("date"), QStringLiteral("Аврора"), QStringLiteral("times"),
                                        QStringLiteral("Нева"), QStringLiteral("times"), QStringLiteral("date"),
                                        QStringLiteral("date"), QStringLiteral("Ролан"), QStringLiteral("times")}));
    saveArtefact(window_.get(), QStringLiteral("film-search-results-scale2.png"));

    // One day of another film.
    window_->command(kCommandSearch);
    // The search was still running, so the command just before ended it and this search() opens
    // the dialog anew; film 2 is Вий, and day index 1 is the 17th, when only Нева shows it.
    ASSERT_TRUE(search(2, 1, 1));
    EXPECT_EQ(shownRows(), modelAnswer(2, 1, 1));
    EXPECT_EQ(shownRows(), (QStringList{QStringLiteral("date"), QStringLiteral("Нева"), QStringLiteral("times")}));

    // Choosing "Поиск" again ends it without a dialog.
    EXPECT_FALSE(withDialog<FilmSearchDialog>(kCommandSearch, [](FilmSearchDialog&) {}));
    EXPECT_EQ(data().searchActive, 0);
    EXPECT_FALSE(window_->action(kCommandSearch)->isChecked());
    EXPECT_EQ(cinemaBar().barWindow->caption(kButtonDay), QStringLiteral("Сегодня"));
    EXPECT_EQ(shown(), before) << "the view the user had";
}

TEST_F(FilmSearch, CancelAndTheSelectorsLeaveSearchOff)
{
    startCinemas(QSize(480, 640), "StartCategory=2\nFullScreen=1\n");
    bool taskBarShown = false;
    EXPECT_TRUE(withDialog<FilmSearchDialog>(kCommandSearch, [&](FilmSearchDialog& d) {
        // Read while the dialog is up: with FullScreen=1 the task bar shows only during the
        // dialog.
        taskBarShown = window_->taskBar()->isVisible();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    }));
    EXPECT_TRUE(taskBarShown) << "full screen is suspended for the dialog";
    EXPECT_EQ(shellState().fullScreen, 1);
    EXPECT_FALSE(window_->taskBar()->isVisible());
    EXPECT_EQ(data().searchActive, 0);
    EXPECT_FALSE(window_->action(kCommandSearch)->isChecked());

    // Keys alone: the film list, then Enter.
    EXPECT_TRUE(withDialog<FilmSearchDialog>(kCommandSearch, [](FilmSearchDialog& d) {
        ASSERT_EQ(QApplication::focusWidget(), d.listBox());
        // Down moves the film from index 0 to 1, Брат, and Return accepts with the untouched day
        // range, which is why the check uses days 0 to 2.
        QTest::keyClick(d.listBox(), Qt::Key_Down);
        QTest::keyClick(d.listBox(), Qt::Key_Return);
    }));
    EXPECT_EQ(data().searchActive, 1);
    EXPECT_EQ(cinemaView().searchFilm, 1);
    EXPECT_EQ(shownRows(), modelAnswer(1, 0, 2));

    // The selector button ends it.
    window_->command(kButtonChannel);
    EXPECT_EQ(data().searchActive, 0);
    EXPECT_FALSE(window_->action(kCommandSearch)->isChecked());
    window_->channelList()->hide();
}

TEST_F(FilmSearch, LaidOutWholeAtBothScales)
{
    for (QSize screen : {QSize(480, 640), QSize(240, 320)}) {
        // Scale 2 on the 480-wide screen and 1 on the 240-wide one; it also names the screenshots.
        const int s = screen.width() == 480 ? 2 : 1;
        SCOPED_TRACE(s);
        startCinemas(screen);
        FilmSearchDialog dialog(data());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        saveArtefact(&dialog, QStringLiteral("film-search-dialog-scale%1.png").arg(s));
        const QRect client = shellDialogClientRect(&dialog);
        QFontMetrics metrics(makeWindowFont(&dialog, 8, 700, true, false));
        QList<QRect> boxes{dialog.listBox()->geometry(), dialog.dayFromBox()->geometry(),
                           dialog.dayToBox()->geometry()};
        // Each label's painted text is measured from its rect, with top plus ascent as the
        // baseline, so the tight box covers just the glyphs. All boxes must lie inside the client
        // area and none may overlap another.
        for (const auto& label : dialog.labels())
            boxes << metrics.tightBoundingRect(label.text).translated(label.rect.left(), label.rect.top() + metrics.ascent());
        for (int i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(client.contains(boxes[i])) << i;
            for (int j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " and " << j;
        }
        dialog.close();
        // Dropping the window lets the next startCinemas begin fresh at the other size.
        window_.reset();
    }
}

}  // namespace
