// ViewHost: what the TV and cinema views and the reminders need of the window
// that holds them: the header bar's height, the pop-up channel list, which
// category is shown, the clock, and the way back for their commands. The
// main window implements it and hands it over with setViewHost, so the views
// need no shell. Without a host (a view made on its own) a stand-in keeps
// the bar height and has no channel list and no commands.
#pragma once

class QListWidget;
class QString;
class TvData;

class ViewHost {
public:
    virtual ~ViewHost() = default;
    // The height of the header bar the lists are laid out under; the bar
    // sets it when it is made (0 when it goes).
    virtual int barHeight() const = 0;
    virtual void setBarHeight(int height) = 0;
    // The pop-up list of channels below the header bar, or none.
    virtual QListWidget* channelList() const = 0;
    // Whether the TV category is the one shown.
    virtual bool tvShown() const = 0;
    // The TV data whose list is shown, or none.
    virtual const TvData* shownTvData() const = 0;
    // The clock as the header shows it ("09:05"); empty while it is hidden
    // or not yet set.
    virtual QString clockText() const = 0;
    // A command handled at once.
    virtual void sendCommand(int command) = 0;
    // A command handled once the current event is done.
    virtual void postCommand(int command) = 0;
    // Suspends the full-screen mode around a view's own modal dialog (on),
    // and restores it afterwards (off).
    virtual void suspendFullScreen(bool on) = 0;
};

// The host set, else the stand-in.
ViewHost& viewHost();
// Sets the host (nullptr: back to the stand-in). The host outlives its use.
void setViewHost(ViewHost* host);
