// ShellState: program-wide state of the shell: which category is shown, its
// data, the scale, the clock, the full-screen and refresh flags. Only the
// shell reads it; the views reach it through the main window's ViewHost.
#pragma once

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
    int scale = 1;
    int fullScreen = 0;
    int savedFullScreen = 0;
    int autoRefresh = 0;
    int clockHour = -1;
    int clockMinute = -1;
    int clockVisible = 1;
    int barHeight = 0;
    int updateMode = 0;
};

ShellState& shellState();
