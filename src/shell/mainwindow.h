// MainWindow: the device screen of the program: the task bar strip, the main
// window area with the current view, and the menu bar with "Вид" and "Меню".
// Its command switch routes menus and header-bar buttons; its clock timer
// shows the time and moves the "now" list on every five minutes.
#pragma once

#include "controls/customlistbox.h"
#include "tvviews/headerbar.h"
#include "tvviews/viewhost.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QListWidget;
class QMenu;
class CinemaData;
class DataSet;
class SoftKeyBar;
class TvData;
class DataFileWatch;
class FeedRefresh;

// Command ids of the menus and buttons.
enum Command : int {
    kCommandExit = 32772,
    kCommandSettings = 32775,
    kCommandFullScreen = 32777,
    kCommandCheckUpdate = 32783,
    kCommandDownload = 32784,
    kCommandStartTime = 32790,
    kCommandSearch = 32792,
    kCommandCinemas = 32796,
    kCommandTv = 32797,
    kCommandByCinema = 32798,
    kCommandByFilm = 32799,
    kCommandAbout = 40002,
};

class MainWindow : public QWidget, public ListOwner, public HeaderBarPainter, public ViewHost {
    Q_OBJECT
public:
    // The screen of the given size; scale 2 when it is 480 pixels wide.
    explicit MainWindow(QSize screen);
    ~MainWindow() override;

    // The command switch of the main window.
    void command(int id);
    void applyFullScreen();
    void suspendFullScreen(bool on) override;
    void relayoutView();
    void clockTick();
    void leaveSearch();
    void buildViewMenu(bool first);
    // "Загрузить данные": the download dialog, then the new data in place.
    void downloadData();
    // "Проверить обновление ORB": the check, then what the user accepted.
    void checkUpdate();
    // Comes to the front showing the programme of the reminder with this UID.
    void showReminder(const QString& uid);

    QWidget* clientArea() const { return client_; }
    QMenu* viewMenu() const { return viewMenu_; }
    QMenu* mainMenu() const { return mainMenu_; }
    QAction* action(int id) const;
    SoftKeyBar* menuBar() const { return menuBar_; }
    QWidget* taskBar() const { return taskBar_; }
    QListWidget* channelList() const override { return channelList_; }
    TvData* tvData() const { return tv_.get(); }
    CinemaData* cinemaData() const { return cinema_.get(); }
    QTimer& clockTimer() { return clock_; }

    bool measureItem(MeasureItemRequest& request) override;
    void drawItem(const DrawItemRequest& request) override;
    bool describeItem(DescribeItemRequest& request) override;
    void drawHeaderButton(QPainter& painter, int id, const QRect& rect, bool pressed) override;

    // What the views read and send, from and to the shell.
    int barHeight() const override;
    void setBarHeight(int height) override;
    bool tvShown() const override;
    const TvData* shownTvData() const override;
    QString clockText() const override;
    void sendCommand(int id) override;
    void postCommand(int id) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void createTvView();
    void destroyTvView();
    void reloadCategory();
    void createCinemaView();
    void destroyCinemaView();
    // The data object of the category shown, or none.
    DataSet* currentData() const;
    HeaderBar* currentHeaderBar() const;
    // The list control of the category shown, or none.
    CustomListBox* currentList() const;
    void searchCommand();
    void switchCategory(int view);
    void groupingCommand(int byFilm);
    void layoutScreen();
    void chooseFromChannelList();
    void settingsCommand();
    // "Загрузить данные" with the user's feeds as the source.
    void downloadFromFeeds();

    QWidget* taskBar_ = nullptr;
    QWidget* client_ = nullptr;
    SoftKeyBar* menuBar_ = nullptr;
    QListWidget* channelList_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* mainMenu_ = nullptr;
    QAction* categoryItem_ = nullptr;
    std::unique_ptr<TvData> tv_;
    std::unique_ptr<CinemaData> cinema_;
    QTimer clock_;
    // Reloads the category when another program replaced its data file.
    std::unique_ptr<DataFileWatch> dataWatch_;
    // Keeps the user's feeds fresh in the background.
    std::unique_ptr<FeedRefresh> feedRefresh_;

public:
    FeedRefresh* feedRefresh() const { return feedRefresh_.get(); }
};
