// "Открыть" on a reminder's notification: the program comes to the front
// with the programme's channel and day shown and its line selected.
#include "reminders/reminderalarms.h"
#include "shell/mainwindow.h"
#include "shell/shellstate.h"
#include "tvdata/dates.h"
#include "tvdata/tvdata.h"
#include "tvviews/headerbar.h"
#include "tvviews/tvlistview.h"
#include "tvviews/tvrows.h"

void MainWindow::showReminder(const QString& uid)
{
    // The window comes up before the lookup, so an unknown uid or a programme no longer in the
    // data still brings the program to the front.
    showNormal();
    raise();
    activateWindow();
    double start = 0;
    QString subject;
    if (!findReminder(uid, start, subject))
        return;
    // The row selection below only finds the programme once the TV view is shown and search has
    // been left.
    if (shellState().currentView != kViewTv)
        switchCategory(kViewTv);
    leaveSearch();
    if (!tv_)
        return;
    TvData& tv = *tv_;
    const Programme* found = nullptr;
    for (const Programme& p : tv.programmes) {
        // A programme matches by equal start time and the same reminder subject; the first match
        // wins.
        if (compareTimes(p.start, start) == 0 && tv.reminderSubject(p).toQString() == subject) {
            found = &p;
            break;
        }
    }
    if (!found || found->channel >= tv.channelCount())
        return;
    int day = 0;
    // Day k (1-based) is the last day starting at or before the programme. With days starting at
    // 10, 11 and 12, a start of 11.5 gives day 2, and a start of 9 gives 0.
    for (int k = 1; k <= tv.dayCount; ++k) {
        if (tv.days[k - 1] <= found->start)
            day = k;
    }
    if (day == 0)
        return;
    const int channel = found->channel + 1;
    showChannel(tv, channel);
    showDay(tv, day);
    buildTvList(tv, channel, day);
    if (TvListView* view = tvListViewOf(tv); view && view->listWindow) {
        CustomListBox& list = *view->listWindow;
        for (int i = 0; i < list.getCount(); ++i) {
            const TvRow row = static_cast<TvRow>(list.getItemData(i));
            if (tvRowKind(row) == TvRowKind::Programme && tvRowProgramme(row) == found) {
                list.setCurSel(i);
                break;
            }
        }
    }
}
