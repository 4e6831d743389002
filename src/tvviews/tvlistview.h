// TvListView: the programme list of the TV view in its three modes (one
// channel, all channels grouped, all channels merged by start) and search
// results; measures and draws its rows and acts on taps and keys.
#pragma once

#include "controls/customlistbox.h"
#include "controls/textwrap.h"
#include "tvdata/dataset.h"
#include "tvdata/tvrecords.h"
#include "tvviews/tvrows.h"

#include <QFont>
#include <QObject>
#include <QPointer>

#include <array>
#include <memory>
#include <string>

class TvData;

// What a tap on a programme line asks of the reminders. Nothing is
// registered until the calendar exists; taps then change nothing.
class ReminderTaps {
public:
    virtual ~ReminderTaps() = default;
    // A tap on a programme without a reminder; true when one was set.
    virtual bool setReminder(TvData& tv, Programme& programme) = 0;
    // A tap on a programme with a reminder; true when it was removed.
    virtual bool removeReminder(TvData& tv, Programme& programme) = 0;
};
void setReminderTaps(ReminderTaps* taps);

class TvListView : public QObject, public ViewState {
    Q_OBJECT
public:
    explicit TvListView(TvData& tv) : tv(tv) {}
    ~TvListView() override;

    TvData& tv;
    QPointer<CustomListBox> listWindow;
    QFont timeFont, titleFont, headerFont;
    std::array<QFont, 8> categoryFonts;
    int timeWidth = 0;
    int timeHeight = 0;
    int marginLeft = 2;
    int gap = 4;
    int logoSize = 16;
    int arrowSize = 12;
    int padY = 3;
    int headerHeight = 0;
    int itemWidth = 0;
    int customStartOn = 0;
    int customMinute = 0;
    int customHour = 0;
    int searchChannel = 0;
    int dayFrom = 0;
    int dayTo = 0;
    int mode = 2;

    // Wrapping with cached advances, one per font of the layout.
    std::unique_ptr<TextWrapper> titleWrap;
    std::array<std::unique_ptr<TextWrapper>, 8> categoryWraps;
    std::unique_ptr<TextWrapper> timeWrap;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

TvListView* tvListViewOf(TvData& tv);

// Creates the list control below the header bar; the owner receives its
// measure and draw requests.
bool createTvList(TvData& tv, QWidget* parent, ListOwner* owner);
void resizeTvList(TvData& tv);
void layoutTvList(TvData& tv);
void buildTvList(TvData& tv, int channel, int day);
void destroyTvList(TvData& tv);
bool measureTvItem(TvData& tv, MeasureItemRequest& request);
void drawTvItem(TvData& tv, const DrawItemRequest& request);
// What a row shows, in words: a programme's time, channel (when the list
// mixes channels) and title; a channel line's name and whether it is open;
// a date line's date.
bool describeTvItem(TvData& tv, DescribeItemRequest& request);

// The title of a programme line: the category's text and the programme's,
// and room for the reminder mark.
QString programmeTitle(const TvListView& view, const Programme& programme);
void programmeTitleInto(const TvListView& view, const Programme& programme, std::u16string& title);

// What an empty programme list says: why it is empty.
QString emptyListHint(TvData& tv);
// What an empty search result says: nothing found, or the text is too short.
QString searchHint(const char16_t* text);
