// CinemaListView: the list of the cinema category, grouped by cinema or by
// film for one day, or the days of a film search; its selector and day
// menu, the measuring and drawing of its rows, and its taps and keys.
#pragma once

#include "cinema/cinemadata.h"
#include "controls/customlistbox.h"
#include "controls/textwrap.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class QAction;

inline constexpr std::uint8_t kKindTimes = 3;
inline constexpr std::uint8_t kKindDate = 4;
// The command of "О фильме" in the list's pop-up menu.
inline constexpr int kCommandAboutFilm = 12344;

// A row the build makes: the times of a film in a cinema, or a date. Its
// text lives in the view's row text, which grows during a build.
struct TextRow {
    std::uint8_t kind = kKindTimes;
    int offset = 0;
    int length = 0;
};

class CinemaListView : public QObject, public ViewState {
    Q_OBJECT
public:
    explicit CinemaListView(CinemaData& data);
    ~CinemaListView() override;

    CinemaData& data;
    QPointer<CustomListBox> listWindow;
    QFont timeFont, filmFont, cinemaFont;
    std::unique_ptr<TextWrapper> timeWrap, filmWrap, cinemaWrap;
    int boxSize = 12;
    int textRight = 0;
    // Criteria of a film search: day positions and the film's position.
    int dayFrom = 0;
    int dayTo = 0;
    int searchFilm = 0;

    // The rows of the last build.
    std::deque<TextRow> rows;
    std::u16string rowText;
    const char16_t* textOf(const TextRow& row) const { return rowText.data() + row.offset; }

    // The film of the selected row, or none when it is not a film row.
    Film* selectedFilm() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A press at (x, y) of the list's client area; fromPen tells a tap from
    // Enter. True when the press was handled here.
    void press(int x, int y, bool fromPen);
    void penUp(int x, int y);
    void openContextMenu(const QPoint& at);
    QRect rowRect(int index) const;

    // Tap-and-hold on a film row: a press held still this long.
    QTimer* holdTimer_ = nullptr;
    QPoint holdPoint_;
};

CinemaListView* cinemaListViewOf(CinemaData& data);

// Whether a cinema (kind 1) or film (kind 2) row opens in the current
// grouping and selector entry; never while a search is shown.
bool isExpandable(CinemaData& data, int kind);
// Settles a kind: marked rows become expanded, every other one collapsed.
void settleExpansion(CinemaData& data, int kind);

// Creates the list control below the header bar; the owner receives its
// measure and draw requests. False when it can't be made.
bool createCinemaList(CinemaData& data, QWidget* parent, ListOwner* owner);
void layoutCinemaList(CinemaData& data);
void resizeCinemaList(CinemaData& data);
// Refills the list for a selector entry and a day position; the position of
// the expanded row, or -1.
int buildCinemaList(CinemaData& data, int entry, int day);
void destroyCinemaList(CinemaData& data);
bool measureCinemaItem(CinemaData& data, MeasureItemRequest& request);
void drawCinemaItem(CinemaData& data, const DrawItemRequest& request);
// What a row shows, in words: a cinema's or film's name and whether it is
// open, a row of times, a date.
bool describeCinemaItem(CinemaData& data, DescribeItemRequest& request);

// Fills channelList with the grouping label and every cinema or film.
void fillCinemaSelector(CinemaData& data);
// Puts channelList's entry on the selector button and makes it the choice.
void setSelectorText(CinemaData& data, int entry);
// Fills the day menu, then the selector and the day button.
bool buildCinemaDayMenu(CinemaData& data);
void setCinemaDayButton(CinemaData& data, int day);

// Command 102 in the cinemas: the day menu, and the day chosen from it.
void cinemaDayButtonCommand(CinemaData& data);
// A choice in channelList: 0 all, k the cinema or film at k - 1.
void cinemaSelectorChosen(CinemaData& data, int entry);
// The reference date of a day position: now for today, else the later of
// now and the day's date.
double cinemaReferenceDate(const CinemaData& data, int day);
