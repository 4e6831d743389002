// ShellState: program-wide state of the shell that the views and dialogs
// read: which category is shown, its data, the pop-up list, the scale, the
// clock, the full-screen and refresh flags.
#pragma once

#include <functional>

class QListWidget;
class QWidget;
class CinemaData;
class TvData;

inline constexpr int kViewTv = 1;
inline constexpr int kViewCinema = 2;

struct ShellState {
    QWidget* mainWindow = nullptr;  // the main window's client area
    int menuBarHeight = 0;
    int currentView = 0;
    TvData* tvData = nullptr;
    CinemaData* cinemaData = nullptr;
    QListWidget* channelList = nullptr;
    int scale = 1;
    int fullScreen = 0;
    int savedFullScreen = 0;
    int autoRefresh = 0;
    int clockHour = -1;
    int clockMinute = -1;
    int clockVisible = 1;
    int barHeight = 0;
    int updateMode = 0;

    // "Send" a command to the main window: handled at once.
    std::function<void(int command)> sendCommand;
    // "Post" a command: handled once the current event is done.
    std::function<void(int command)> postCommand;
    // Suspends the full-screen mode around a view's own modal dialog (on),
    // and restores it afterwards (off).
    std::function<void(bool on)> suspendFullScreen;
};

ShellState& shellState();
