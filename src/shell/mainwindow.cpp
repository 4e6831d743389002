/*
 * Hosts the program's device-sized main window: a title strip, a client area holding the TV or the
 * cinema view, and a soft-key bar whose two keys pop up the view and main menus. Menu items,
 * header buttons and keys all end in command, which dispatches by id to searches, pickers,
 * downloads, settings and category switches. Most state lives in the shared ShellState, not in the
 * window: scale, full-screen flag, current view, clock and autoRefresh. Commands clear autoRefresh
 * while they work, which stops the data-file watch and clockTick from rebuilding the view under
 * them. switchCategory destroys one view before creating the other.
 */
#include "shell/mainwindow.h"

#include "cinema/cinemadata.h"
#include "cinema/cinemalistview.h"
#include "cinema/cinemaloader.h"
#include "controls/accessibility.h"
#include "controls/devicescreen.h"
#include "controls/drawing.h"
#include "controls/pictures.h"
#include "controls/shelldialog.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/searchdialog.h"
#include "dialogs/starttimedialog.h"
#include "dialogs/settingssheet.h"
#include "platform/clock.h"
#include "platform/programfolder.h"
#include "shell/feedrefresh.h"
#include "shell/feedsource.h"
#include "update/feeddialog.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "reminders/reminderalarms.h"
#include "reminders/reminders.h"
#include "settings/settings.h"
#include "settings/string.h"
#include "shell/shellstate.h"
#include "shell/updateinstall.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"
#include "tvviews/tvlistview.h"
#include "update/updatedialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

// Ids of the two soft keys; they only choose which menu pops up and never reach command.
constexpr int kMenuBarView = 5;
constexpr int kMenuBarMenu = 6;
// Height of the task bar and of the soft-key bar in unscaled pixels: 26, or 52 at scale 2.
constexpr int kBarUnit = 26;

// The strip at the top of the device screen with the program's title.
class TaskBar : public QWidget {
public:
    explicit TaskBar(QWidget* parent) : QWidget(parent)
    {
        // The gradient covers the whole rectangle, so Qt need not clear the background before each
        // paint.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The title it shows, for a screen reader; before the name, which
        // makes the interface.
        setPaintedParts(this, [this] {
            PaintedPart title;
            title.name = window()->windowTitle();
            // Matches the text rectangle of paintEvent: the 24-unit indent leaves room for the
            // 16-unit icon that starts at 4.
            title.rect = rect().adjusted(24 * uiScale(), 0, 0, 0);
            return QList<PaintedPart>{title};
        }, {}, QAccessible::TitleBar);
        setAccessibleName(QStringLiteral("Панель задач"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, QColor(0x22, 0x3A, 0x5E));
        shade.setColorAt(1, QColor(0x14, 0x24, 0x3D));
        p.fillRect(rect(), shade);
        const int s = uiScale();
        // The icon is centred vertically: at scale 2 with height 52 it is a 32-pixel square at (8,
        // 10).
        QRect icon(4 * s, (height() - 16 * s) / 2, 16 * s, 16 * s);
        p.drawPixmap(icon, programIcon().pixmap(icon.size()));
        p.setPen(Qt::white);
        p.setFont(makeWindowFont(this, 9, 700, true, false));
        p.drawText(rect().adjusted(24 * s, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, window()->windowTitle());
    }
};

// Runs its work once after the window's first paint has been shown (two
// turns of the event loop later, so whatever else waits for that paint goes
// first), or after a few seconds for a window that isn't painted.
class AfterFirstPaint : public QObject {
public:
    // Parented to the window, so it dies with it when the work never ran.
    AfterFirstPaint(QWidget* window, std::function<void()> work) : QObject(window), work_(std::move(work))
    {
        window->installEventFilter(this);
        // The fallback for a window that is never painted; run's test of work_ makes whichever
        // trigger comes second do nothing.
        QTimer::singleShot(3000, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // Removed at once, so only the first paint schedules the work.
            watched->removeEventFilter(this);
            // Two nested zero timers: the first turn lets the paint and whatever was queued with
            // it finish, and the second runs the work.
            QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { run(); }); });
        }
        return false;
    }

private:
    void run()
    {
        if (!work_)
            return;
        // work_ is moved out and cleared before the call, so a later trigger finds it empty even
        // if the work enters the event loop again.
        auto work = std::move(work_);
        work_ = nullptr;
        work();
        // Not deleted at once, as run is called from this object's own timer; once the object is
        // gone, Qt drops its pending 3-second timer too.
        deleteLater();
    }

    std::function<void()> work_;
};

// One download at a time into a data folder, orbpack's included: false, with
// the user told, while another holds the folder.
bool takeDownloadLock(DownloadLock& lock)
{
    // Does not wait: a held lock gives false at once.
    if (lock.tryLock())
        return true;
    showMessage(QString::fromUtf16(kDownloadBusyText), QStringLiteral("Сообщение"), MessageIcon::Information);
    return false;
}

}  // namespace

MainWindow::MainWindow(QSize screen)
{
    ShellState& shell = shellState();
    // Message boxes go over this window, the start-up ones once it shows.
    setDeviceWindow(this);
    openCalendar();
    // Scale 2 only for a screen 480 wide (the default 480 x 640); any other width draws at scale
    // 1.
    shell.scale = screen.width() == 480 ? 2 : 1;
    setUiScale(shell.scale);
    applyDeviceLook();
    setFont(QApplication::font());  // this window took the old one when it was made
    setWindowTitle(QStringLiteral("Orbiscope"));
    setObjectName(QStringLiteral("Teleorb"));
    setWindowIcon(programIcon());
    resize(screen);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    taskBar_ = new TaskBar(this);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("mainWindow"));
    menuBar_ = new SoftKeyBar({{QStringLiteral("Вид"), kMenuBarView}, {QStringLiteral("Меню"), kMenuBarMenu}}, this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    // layoutScreen keeps this much under the client area for the soft keys: 26 pixels, or 52 at
    // scale 2.
    shell.menuBarHeight = kBarUnit * shell.scale;
    shell.mainWindow = client_;
    setViewHost(this);
    // Dialogs get the window's area in global coordinates, starting below the task bar unless in
    // full screen.
    setDialogAreaProvider([this] {
        QRect area(mapToGlobal(QPoint(0, 0)), size());
        if (!shellState().fullScreen)
            area.setTop(area.top() + taskBar_->height());
        return area;
    });

    // Called when the watched data file changes. While a command has autoRefresh off or a shell
    // dialog is open, it returns false and reloads nothing. Otherwise a shown search is ended
    // first, so its menu mark and full-screen state are restored before the data it belongs to is
    // rebuilt.
    dataWatch_ = std::make_unique<DataFileWatch>([this] {
        if (!shellState().autoRefresh || activeShellDialog())
            return false;
        leaveSearch();
        reloadCategory();
        clockTick();
        return true;
    });

    buildMenus();
    // The view menu opens at the left edge and the main menu flush with the right edge, both just
    // above the soft-key bar; opened by a key, the first item is highlighted.
    connect(menuBar_, &SoftKeyBar::command, this, [this](int id) {
        QMenu* menu = id == kMenuBarView ? viewMenu_ : mainMenu_;
        int x = id == kMenuBarView ? 0 : width() - menu->sizeHint().width();
        menu->popup(mapToGlobal(QPoint(x, menuBar_->y() - menu->sizeHint().height())));
        if (menuBar_->pressedByKey())
            highlightFirstItem(menu);
    });

    // channelList: the pop-up list of channels, hidden until asked for.
    channelList_ = new QListWidget(client_);
    channelList_->setObjectName(QStringLiteral("channelList"));
    channelList_->hide();
    // Both the list and its viewport are filtered: keys, focus and show events come to the list,
    // and mouse releases to the viewport (see eventFilter).
    channelList_->installEventFilter(this);
    channelList_->viewport()->installEventFilter(this);

    // Starts opposite to the setting: the first full-screen switch below
    // turns it into the setting's state.
    shell.fullScreen = appSettings().FullScreen == 0 ? 1 : 0;
    // StartCategory 2 opens the cinemas; any other value opens the TV.
    shell.currentView = appSettings().StartCategory == 2 ? kViewCinema : kViewTv;
    layoutScreen();
    // The hidden channel list is measured once the first screen is up.
    deferChannelListFit(true);
    if (shell.currentView == kViewTv)
        createTvView();
    else
        createCinemaView();
    deferChannelListFit(false);

    // Fills clockHour and clockMinute before the first paint, so the header shows the time before
    // the first tick.
    clockTick();
    connect(&clock_, &QTimer::timeout, this, &MainWindow::clockTick);
    // Reminder alarms ride the clock. They start, with the session bus and
    // the notification service they need, once the first screen is up:
    // connecting to the bus would hold up the first paint.
    new AfterFirstPaint(this, [this] {
        fitChannelList();
        startReminderAlarms([this](const QString& uid) { showReminder(uid); });
        connect(&clock_, &QTimer::timeout, this, &raiseDueReminders);
    });
    // One tick a second drives the clock, the reminder alarms (once connected) and the feed
    // refresh's poll count.
    clock_.start(1000);
    // The feeds are looked at from the first tick, after the first paint.
    feedRefresh_ = std::make_unique<FeedRefresh>([this](const QString& text) {
        // A failure text becomes the window title, which the task bar paints; an empty text puts
        // the program's name back. update repaints the strip with it.
        setWindowTitle(text.isEmpty() ? QStringLiteral("Orbiscope") : text);
        taskBar_->update();
    });
    connect(&clock_, &QTimer::timeout, feedRefresh_.get(), &FeedRefresh::tick);
    // From here on, the data watch's reloads and clockTick's five-minute rebuild may run.
    shell.autoRefresh = 1;
    buildViewMenu(true);
    // This first full-screen toggle flips the inverted flag set above into the setting's state,
    // lays the screen out and sets the menu mark.
    command(kCommandFullScreen);
    // Selects the first cinema row again after the full-screen relayout.
    if (CinemaListView* view = cinema_ ? cinemaListViewOf(*cinema_) : nullptr; view && view->listWindow)
        view->listWindow->setCurSel(0);
}

MainWindow::~MainWindow()
{
    // The clock stops first, so no tick reaches the views being torn down below.
    clock_.stop();
    stopReminderAlarms();
    destroyTvView();
    destroyCinemaView();
    closeCalendar();
    // The global hooks are cleared only while they still point at this window, so a newer window's
    // registration is not undone.
    if (deviceWindow() == this)
        setDeviceWindow(nullptr);
    ShellState& shell = shellState();
    shell.mainWindow = nullptr;
    if (&viewHost() == this)
        setViewHost(nullptr);
    setDialogAreaProvider({});
}

int MainWindow::barHeight() const
{
    return shellState().barHeight;
}

void MainWindow::setBarHeight(int height)
{
    shellState().barHeight = height;
}

bool MainWindow::tvShown() const
{
    return shellState().currentView == kViewTv;
}

const TvData* MainWindow::shownTvData() const
{
    return shellState().tvData;
}

// Empty while the clock is hidden or clockHour is below 0; otherwise the time is zero-padded, so 9
// and 5 give "09:05".
QString MainWindow::clockText() const
{
    const ShellState& shell = shellState();
    if (!shell.clockVisible || shell.clockHour < 0)
        return QString();
    return QStringLiteral("%1:%2").arg(shell.clockHour, 2, 10, QChar(u'0')).arg(shell.clockMinute, 2, 10, QChar(u'0'));
}

void MainWindow::sendCommand(int id)
{
    command(id);
}

void MainWindow::postCommand(int id)
{
    // Queued: the command runs after the caller has returned to the event loop.
    QMetaObject::invokeMethod(this, [this, id] { command(id); }, Qt::QueuedConnection);
}

void MainWindow::buildMenus()
{
    auto add = [](QMenu* menu, const QString& text, int id, bool checkable = false) {
        // Each item carries its command id as data; action() and the triggered handlers read it
        // back.
        QAction* a = menu->addAction(text);
        a->setData(id);
        a->setCheckable(checkable);
        return a;
    };
    viewMenu_ = new QMenu(this);
    viewMenu_->setObjectName(QStringLiteral("viewMenu"));
    add(viewMenu_, QStringLiteral("Весь экран"), kCommandFullScreen, true);
    viewMenu_->addSeparator();
    add(viewMenu_, QStringLiteral("Поиск"), kCommandSearch, true);
    viewMenu_->addSeparator();
    add(viewMenu_, QStringLiteral("Телепередачи"), kCommandTv, true);
    add(viewMenu_, QStringLiteral("Кинотеатры"), kCommandCinemas, true);

    mainMenu_ = new QMenu(this);
    mainMenu_->setObjectName(QStringLiteral("mainMenu"));
    QMenu* internet = mainMenu_->addMenu(QStringLiteral("Интернет"));
    add(internet, QStringLiteral("Проверить обновление ORB"), kCommandCheckUpdate);
    add(internet, QStringLiteral("Загрузить данные"), kCommandDownload);
    add(mainMenu_, QStringLiteral("Настройки"), kCommandSettings);
    mainMenu_->addSeparator();
    add(mainMenu_, QStringLiteral("О программе"), kCommandAbout);
    mainMenu_->addSeparator();
    add(mainMenu_, QStringLiteral("Выход"), kCommandExit);

    // The Internet submenu is connected too; its items trigger on it and on the main menu, and the
    // handler below keeps only the menu's own items.
    for (QMenu* menu : {viewMenu_, mainMenu_, internet}) {
        connect(menu, &QMenu::triggered, this, [this, menu](QAction* a) {
            // A pop-up's command reaches its parent menus too; each menu
            // handles its own items.
            if (!menu->actions().contains(a))
                return;
            bool ok = false;
            int id = a->data().toInt(&ok);
            // Data that is not a positive number is ignored; submenu entries carry none.
            if (ok && id > 0) {
                // The menu keeps its own check marks; the commands set them.
                if (a->isCheckable())
                    a->setChecked(!a->isChecked());
                command(id);
            }
        });
    }
}

QAction* MainWindow::action(int id) const
{
    // Breadth-first over both menus and their submenus: submenu entries are opened, never matched,
    // and the first item whose data equals id is returned, else null.
    QList<QMenu*> menus = {viewMenu_, mainMenu_};
    while (!menus.isEmpty()) {
        QMenu* menu = menus.takeFirst();
        for (QAction* a : menu->actions()) {
            if (a->menu())
                menus.append(a->menu());
            else if (a->data().toInt() == id)
                return a;
        }
    }
    return nullptr;
}

void MainWindow::buildViewMenu(bool first)
{
    // On a rebuild the old category item goes: for the cinema mode menu its QMenu is deleted (its
    // menu action with it), for the TV item the action itself. Both go later rather than at once,
    // as this can run from a menu's triggered signal.
    if (!first && categoryItem_) {
        viewMenu_->removeAction(categoryItem_);
        if (QMenu* old = categoryItem_->menu())
            old->deleteLater();
        else
            categoryItem_->deleteLater();
        categoryItem_ = nullptr;
    }
    QList<QAction*> actions = viewMenu_->actions();
    // The new item goes before index 1, the separator after the full-screen entry; the old item
    // was removed first, so a rebuild lands in the same place.
    QAction* before = actions.size() > 1 ? actions[1] : nullptr;
    if (shellState().currentView == kViewTv) {
        categoryItem_ = new QAction(QStringLiteral("На время"), viewMenu_);
        categoryItem_->setData(int(kCommandStartTime));
        categoryItem_->setCheckable(true);
        categoryItem_->setChecked(false);
        viewMenu_->insertAction(before, categoryItem_);
    } else if (cinema_) {
        auto* modeMenu = new QMenu(QStringLiteral("Выборка"), viewMenu_);
        modeMenu->setObjectName(QStringLiteral("modeMenu"));
        auto add = [&](const QString& text, int id, bool checked) {
            QAction* a = modeMenu->addAction(text);
            a->setData(id);
            a->setCheckable(true);
            a->setChecked(checked);
        };
        // byFilm 1 marks the film grouping, 0 the cinema grouping.
        add(QStringLiteral("Кинофильм"), kCommandByFilm, cinema_->byFilm == 1);
        add(QStringLiteral("Кинотеатр"), kCommandByCinema, cinema_->byFilm == 0);
        connect(modeMenu, &QMenu::triggered, this, [this, modeMenu](QAction* a) {
            if (!modeMenu->actions().contains(a))
                return;
            a->setChecked(!a->isChecked());  // the command sets the marks
            command(a->data().toInt());
        });
        // The cinema data keeps the menu, so groupingCommand can move its check marks.
        cinema_->modeMenu = modeMenu;
        categoryItem_ = modeMenu->menuAction();
        viewMenu_->insertAction(before, categoryItem_);
    }
    // The TV and cinema marks follow currentView, whichever item was clicked.
    if (QAction* tv = action(kCommandTv))
        tv->setChecked(shellState().currentView == kViewTv);
    if (QAction* cinemas = action(kCommandCinemas))
        cinemas->setChecked(shellState().currentView == kViewCinema);
    // Focus and the first row go to the list of the view now shown.
    if (CustomListBox* list = currentList()) {
        list->setFocus();
        list->setCurSel(0);
    }
}

void MainWindow::createTvView()
{
    tv_ = std::make_unique<TvData>();
    ShellState& shell = shellState();
    // From here, shownTvData and other readers of ShellState see the new data.
    shell.tvData = tv_.get();
    createHeaderBar(*tv_, client_, this);
    dataWatch_->watch(kViewTv);
    loadTvData(*tv_);
    createTvList(*tv_, client_, this);
    // The empty list's hint leads to the source page.
    if (CustomListBox* list = currentList())
        list->installEventFilter(this);
    fillSelectors(*tv_);
    // The pop-up channel list was made before the view's widgets in the same client area; raise
    // keeps it above them.
    channelList_->raise();
}

void MainWindow::createCinemaView()
{
    cinema_ = std::make_unique<CinemaData>();
    shellState().cinemaData = cinema_.get();
    createHeaderBar(*cinema_, client_, this);
    dataWatch_->watch(kViewCinema);
    loadCinemaData(*cinema_);
    // A freshly loaded cinema view always starts grouped by film.
    cinema_->byFilm = 1;
    buildCinemaDayMenu(*cinema_);
    createCinemaList(*cinema_, client_, this);
    channelList_->raise();
}

void MainWindow::destroyCinemaView()
{
    if (!cinema_)
        return;
    destroyCinemaList(*cinema_);
    destroyHeaderBar(*cinema_);
    cinema_.reset();
    shellState().cinemaData = nullptr;
}

DataSet* MainWindow::currentData() const
{
    // TV first; with neither view, null.
    if (tv_)
        return tv_.get();
    return cinema_.get();
}

CustomListBox* MainWindow::currentList() const
{
    // Null while the view's list does not exist.
    if (tv_) {
        if (TvListView* view = tvListViewOf(*tv_))
            return view->listWindow;
    } else if (cinema_) {
        if (CinemaListView* view = cinemaListViewOf(*cinema_))
            return view->listWindow;
    }
    return nullptr;
}

HeaderBar* MainWindow::currentHeaderBar() const
{
    DataSet* data = currentData();
    return data ? headerBarOf(*data) : nullptr;
}

void MainWindow::destroyTvView()
{
    if (!tv_)
        return;
    destroyTvList(*tv_);
    destroyHeaderBar(*tv_);
    tv_.reset();
    shellState().tvData = nullptr;
}

void MainWindow::reloadCategory()
{
    // Rebuilds the current view from its file: destroy and create reload the data, relayoutView
    // fits the new widgets to the current full-screen layout, and the list starts at channel 0,
    // which draws as all channels, on day 0.
    if (shellState().currentView == kViewTv) {
        destroyTvView();
        createTvView();
        relayoutView();
        buildTvList(*tv_, 0, 0);
    } else if (shellState().currentView == kViewCinema) {
        destroyCinemaView();
        createCinemaView();
        relayoutView();
        buildCinemaList(*cinema_, 0, 0);
    }
}

void MainWindow::downloadFromFeeds()
{
    ShellState& shell = shellState();
    // autoRefresh is off for the whole dialog, so the data watch does not reload the view while
    // the import writes; each return path sets it back to 1.
    shell.autoRefresh = 0;
    leaveSearch();
    const FeedUpdateJob job = makeFeedJob(SourceSettings::load(programFolder()), true);
    // The lock is held until this function returns, across the dialog, so the background refresh's
    // tryLock on the same folder fails meanwhile.
    DownloadLock lock(job.dataFolder);
    if (!takeDownloadLock(lock)) {
        shell.autoRefresh = 1;
        return;
    }
    FeedDialog dialog(job, this);
    dialog.setObjectName(QStringLiteral("feedDialog"));
    dialog.exec();
    // Only an installed outcome reloads the view.
    if (dialog.outcome().result == FeedUpdateOutcome::Installed) {
        reloadCategory();
        clockTick();
    }
    shell.autoRefresh = 1;
}

void MainWindow::downloadData()
{
    // With feeds as the source the feed dialog runs instead; otherwise the server's download
    // dialog.
    if (SourceSettings::load(programFolder()).usesFeeds()) {
        downloadFromFeeds();
        return;
    }
    ShellState& shell = shellState();
    // Mode 0 opens the dialog for a data download; the dialog may change it, and only an accepted
    // dialog with a nonzero mode installs the data.
    shell.updateMode = 0;
    shell.autoRefresh = 0;
    leaveSearch();
    DownloadLock lock(realDataFolder());
    if (!takeDownloadLock(lock)) {
        shell.autoRefresh = 1;
        return;
    }
    UpdateDialog dialog(makeDownloadJob(shell.updateMode, shell.currentView, currentData()), desktopConnectionManager(),
                        this);
    dialog.setObjectName(QStringLiteral("updateDialog"));
    int result = dialog.exec();
    shell.updateMode = dialog.updateMode();
    if (result && shell.updateMode != 0 && installDownloadedData(shell.currentView)) {
        reloadCategory();
        clockTick();
    }
    shell.autoRefresh = 1;
}

void MainWindow::checkUpdate()
{
    ShellState& shell = shellState();
    shell.autoRefresh = 0;
    // Mode 1 opens the dialog as an update check; the mode it returns decides what happens: 2 runs
    // the installer, 3 installs the logo module, and anything else does nothing.
    shell.updateMode = 1;
    DownloadLock lock(realDataFolder());
    if (!takeDownloadLock(lock)) {
        shell.autoRefresh = 1;
        shell.updateMode = 0;
        return;
    }
    UpdateDialog dialog(makeDownloadJob(shell.updateMode, shell.currentView, currentData()), desktopConnectionManager(),
                        this);
    dialog.setObjectName(QStringLiteral("updateDialog"));
    int result = dialog.exec();
    shell.updateMode = dialog.updateMode();
    // The close is queued, so this function finishes and the lock is released before the window
    // goes.
    if (result && shell.updateMode == 2) {
        // The installer runs on its own; the program makes way for it.
        if (openInstaller())
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    } else if (result && shell.updateMode == 3) {
        // The new logos appear with the next load of the data.
        installLogoModule();
    }
    shell.autoRefresh = 1;
}

void MainWindow::layoutScreen()
{
    const int s = shellState().scale;
    const int bar = kBarUnit * s;
    // At scale 2 on 480 x 640 with the task bar shown, the bars are 52 high and the client runs
    // from y 52 with height 640 - 52 - 52 = 536; in full screen it starts at 0 with height 588.
    taskBar_->setGeometry(0, 0, width(), bar);
    taskBar_->setVisible(!shellState().fullScreen);
    menuBar_->setInputPanelShown(!shellState().fullScreen);
    menuBar_->setGeometry(0, height() - bar, width(), bar);
    int top = shellState().fullScreen ? 0 : bar;
    client_->setGeometry(0, top, width(), height() - top - shellState().menuBarHeight);
}

void MainWindow::applyFullScreen()
{
    layoutScreen();
}

void MainWindow::suspendFullScreen(bool on)
{
    // Calls come in pairs around a dialog and must not nest: an inner true would record full
    // screen as already off, and the outer false would then not restore it.
    ShellState& shell = shellState();
    if (on) {
        shell.savedFullScreen = shell.fullScreen;
        if (shell.fullScreen) {
            shell.fullScreen = 0;
            applyFullScreen();
        }
    } else if (shell.savedFullScreen) {
        shell.fullScreen = 1;
        applyFullScreen();
    }
}

void MainWindow::relayoutView()
{
    if (HeaderBar* bar = currentHeaderBar())
        relayoutHeaderBar(*bar);
    if (tv_)
        resizeTvList(*tv_);
    else if (cinema_)
        resizeCinemaList(*cinema_);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The bars and the client area follow every resize; the views only when the size changes after
    // the first one.
    layoutScreen();
    // A new screen size is a screen-mode change.
    if (event->oldSize().isValid())
        relayoutView();
}

void MainWindow::leaveSearch()
{
    DataSet* data = currentData();
    // Sending the search command while a search is shown ends it without a dialog; with none shown
    // nothing happens.
    if (data && data->searchActive)
        command(kCommandSearch);
}

void MainWindow::clockTick()
{
    ShellState& shell = shellState();
    // Nothing updates while the channel pop-up is visible; clockHour and clockMinute keep their
    // old values, so the first tick after it closes does the update.
    if (channelList_ && channelList_->isVisible())
        return;
    DateParts now;
    if (!partsFromOleDate(localNow(), now))
        return;
    // Works once a minute; every other tick of the same minute returns here.
    if (now.hour == shell.clockHour && now.minute == shell.clockMinute)
        return;
    shell.clockHour = now.hour;
    shell.clockMinute = now.minute;
    HeaderBar* bar = currentHeaderBar();
    if (bar)
        relayoutHeaderBar(*bar);
    if (tv_) {
        // Every fifth minute (14:00, 14:05, ...) the TV list for day 0 is rebuilt for the header's
        // channel, but only while day 0 is selected and no command has autoRefresh off.
        if (now.minute % 5 == 0 && shell.autoRefresh && shell.currentView == kViewTv && bar && bar->selectedDay == 0)
            buildTvList(*tv_, bar->selectedChannel, 0);
    }
}

void MainWindow::command(int id)
{
    ShellState& shell = shellState();
    switch (id) {
    // Hides the channel pop-up and ends a search before the day picker of the view shown.
    case kButtonDay:
        if (channelList_)
            channelList_->hide();
        leaveSearch();
        if (tv_ && shell.currentView == kViewTv)
            dayButtonCommand(*tv_);
        else if (cinema_)
            cinemaDayButtonCommand(*cinema_);
        break;
    case kButtonClock:
        if (channelList_ && channelList_->isVisible())
            channelList_->hide();
        // Flips clockVisible between 1 and 0; the header bar is repainted to show or hide the
        // time.
        shell.clockVisible = 1 - shell.clockVisible;
        if (HeaderBar* bar = currentHeaderBar())
            bar->barWindow->update();
        break;
    case kButtonChannel:
        leaveSearch();
        channelButtonCommand();
        break;
    case kCommandExit:
        close();
        break;
    case kCommandSettings:
        settingsCommand();
        break;
    case kCommandFullScreen:
        shell.autoRefresh = 0;
        // 1 - x flips 0 and 1; the menu mark then follows the flag, not Qt's own toggle.
        shell.fullScreen = 1 - shell.fullScreen;
        applyFullScreen();
        if (QAction* a = action(kCommandFullScreen))
            a->setChecked(shell.fullScreen == 1);
        relayoutView();
        shell.autoRefresh = 1;
        break;
    case kCommandSearch:
        // The cinema view has its own search; the TV search follows.
        if (cinema_) {
            searchCommand();
            break;
        }
        shell.autoRefresh = 0;
        suspendFullScreen(true);
        if (shell.currentView == kViewTv && tv_) {
            // A search that is shown ends without a dialog.
            std::optional<ProgrammeSearchChoice> choice;
            // With a search shown, choice stays empty, so on is false and the search ends; an
            // empty answer from the dialog ends it the same way.
            if (!tv_->searchActive)
                choice = askProgrammeSearch(*tv_);
            const bool on = choice.has_value();
            if (on) {
                if (TvListView* view = tvListViewOf(*tv_)) {
                    view->searchChannel = choice->channel;
                    view->dayFrom = choice->dayFrom;
                    view->dayTo = choice->dayTo;
                }
                // The typed text is copied into the program's UTF-16 String for setSearchText.
                const String text = String::fromQString(choice->text);
                tv_->setSearchText(text.text());
            }
            tv_->searchActive = on ? 1 : 0;
            if (QAction* a = action(kCommandSearch))
                a->setChecked(on);
            if (on)
                showChannel(*tv_, tvListViewOf(*tv_)->searchChannel);
            // Starting and ending a search both go back to day 0 and rebuild the list for the
            // header's channel and day.
            showDay(*tv_, 0);
            HeaderBar* bar = headerBarOf(*tv_);
            buildTvList(*tv_, bar ? bar->selectedChannel : 0, bar ? bar->selectedDay : 0);
        } else if (QAction* a = action(kCommandSearch)) {
            a->setChecked(false);
        }
        shell.autoRefresh = 1;
        suspendFullScreen(false);
        break;
    case kCommandDownload:
        downloadData();
        break;
    case kCommandCheckUpdate:
        checkUpdate();
        break;
    case kCommandStartTime:
        // The search ends before the full-screen mode is suspended: ending it
        // suspends and restores that mode itself.
        leaveSearch();
        shell.autoRefresh = 0;
        suspendFullScreen(true);
        if (tv_ && shell.currentView == kViewTv) {
            QAction* item = action(kCommandStartTime);
            std::optional<QTime> time;
            // A checked item means a custom start time is on: choosing it again turns it off
            // without asking.
            if (item && !item->isChecked())
                time = askStartTime();
            const bool on = time.has_value();
            if (on) {
                if (TvListView* view = tvListViewOf(*tv_)) {
                    view->customHour = time->hour();
                    view->customMinute = time->minute();
                    view->customStartOn = 1;
                }
            }
            if (item)
                item->setChecked(on);
            if (!on)
                tvListViewOf(*tv_)->customStartOn = 0;
            // Full screen is restored before the list is rebuilt and the day shown.
            suspendFullScreen(false);
            HeaderBar* bar = headerBarOf(*tv_);
            buildTvList(*tv_, bar ? bar->selectedChannel : 0, bar ? bar->selectedDay : 0);
            showDay(*tv_, bar ? bar->selectedDay : 0);
        } else {
            suspendFullScreen(false);
        }
        shell.autoRefresh = 1;
        break;
    case kCommandAbout:
        suspendFullScreen(true);
        showAboutBox();
        suspendFullScreen(false);
        break;
    case kCommandTv:
        switchCategory(kViewTv);
        break;
    case kCommandCinemas:
        switchCategory(kViewCinema);
        break;
    case kCommandByCinema:
        // 0 groups the list by cinema, 1 by film.
        groupingCommand(0);
        break;
    case kCommandByFilm:
        groupingCommand(1);
        break;
    default:
        break;
    }
}

void MainWindow::searchCommand()
{
    ShellState& shell = shellState();
    shell.autoRefresh = 0;
    suspendFullScreen(true);
    // A search that is shown ends without a dialog.
    std::optional<FilmSearchChoice> choice;
    // Only reached with cinema_ set; command checks it.
    if (!cinema_->searchActive)
        choice = askFilmSearch(*cinema_);
    const bool on = choice.has_value();
    if (on) {
        if (CinemaListView* view = cinemaListViewOf(*cinema_)) {
            view->searchFilm = choice->film;
            view->dayFrom = choice->dayFrom;
            view->dayTo = choice->dayTo;
        }
    }
    cinema_->searchActive = on ? 1 : 0;
    if (QAction* a = action(kCommandSearch))
        a->setChecked(on);
    // The list goes back to all cinemas or films; so does the selector.
    setSelectorText(*cinema_, 0);
    // The day button goes back to day 0, and the list is rebuilt with all entries on that day.
    setCinemaDayButton(*cinema_, 0);
    buildCinemaList(*cinema_, 0, 0);
    shell.autoRefresh = 1;
    suspendFullScreen(false);
}

void MainWindow::switchCategory(int view)
{
    ShellState& shell = shellState();
    if (shell.currentView == view) {
        // The category shown stays; its mark stays on.
        if (QAction* a = action(view == kViewTv ? kCommandTv : kCommandCinemas))
            a->setChecked(true);
        return;
    }
    // The search is ended while its view still exists.
    leaveSearch();
    shell.autoRefresh = 0;
    // The pop-up may list the old view's channels or cinemas.
    channelList_->hide();
    if (view == kViewCinema) {
        destroyTvView();
        // currentView changes between destroy and create, so the new view and buildViewMenu see
        // the new category.
        shell.currentView = kViewCinema;
        createCinemaView();
        buildCinemaList(*cinema_, 0, 0);
    } else {
        destroyCinemaView();
        shell.currentView = kViewTv;
        createTvView();
        HeaderBar* bar = headerBarOf(*tv_);
        buildTvList(*tv_, bar ? bar->selectedChannel : 0, bar ? bar->selectedDay : 0);
    }
    shell.autoRefresh = 1;
    // Swaps the category item and moves the TV and cinema marks.
    buildViewMenu(false);
}

void MainWindow::groupingCommand(int byFilm)
{
    // Choosing the grouping already shown does nothing.
    if (!cinema_ || cinema_->byFilm == byFilm)
        return;
    leaveSearch();
    if (auto* modeMenu = qobject_cast<QMenu*>(cinema_->modeMenu.data())) {
        // The marks are set by id: checked for the chosen grouping, cleared for the other.
        for (QAction* a : modeMenu->actions())
            a->setChecked(a->data().toInt() == (byFilm ? kCommandByFilm : kCommandByCinema));
    }
    cinema_->byFilm = byFilm;
    fillCinemaSelector(*cinema_);
    HeaderBar* bar = headerBarOf(*cinema_);
    // Rebuilt with all entries (0) on the header's day.
    buildCinemaList(*cinema_, 0, bar ? bar->selectedDay : 0);
}

void MainWindow::settingsCommand()
{
    ShellState& shell = shellState();
    shell.autoRefresh = 0;
    leaveSearch();
    // The settings sheet is shown out of full screen: the mode is left through the full-screen
    // command itself, and turned back on after a cancel.
    const bool wasFull = shell.fullScreen == 1;
    if (wasFull)
        command(kCommandFullScreen);
    // The full-screen command sets autoRefresh back to 1, so it is cleared again.
    shell.autoRefresh = 0;
    // The font samples show the first channel's logo in the TV view.
    QImage logo;
    if (shell.currentView == kViewTv && tv_ && !tv_->logoStrip.isNull())
        logo = tv_->logoStrip.image().copy(0, 0, 24, 24);
    SettingsOutcome outcome = runSettingsCommand(this, logo);
    if (!outcome.confirmed) {
        if (wasFull)
            command(kCommandFullScreen);
        shell.autoRefresh = 1;
        return;
    }
    // After confirming, the full-screen mode follows the saved FullScreen setting, whatever it was
    // before the sheet.
    if (shell.fullScreen != (appSettings().FullScreen ? 1 : 0))
        command(kCommandFullScreen);
    // New fonts, colours, patterns and span; a new data folder, new data.
    if (shell.currentView == kViewTv && tv_) {
        // A new data folder means new data: the view is rebuilt from scratch at channel 0 and day
        // 0, and the view menu's category item is renewed. Otherwise the list is laid out again
        // and rebuilt for the header's channel and day.
        if (outcome.dataFolderChanged) {
            destroyTvView();
            createTvView();
            buildTvList(*tv_, 0, 0);
            buildViewMenu(false);
        } else {
            HeaderBar* bar = headerBarOf(*tv_);
            layoutTvList(*tv_);
            if (bar) {
                showDay(*tv_, bar->selectedDay);
                buildTvList(*tv_, bar->selectedChannel, bar->selectedDay);
            }
        }
    } else if (shell.currentView == kViewCinema && cinema_) {
        if (outcome.dataFolderChanged) {
            destroyCinemaView();
            createCinemaView();
            buildCinemaList(*cinema_, 0, 0);
            buildViewMenu(false);
        } else {
            HeaderBar* bar = headerBarOf(*cinema_);
            layoutCinemaList(*cinema_);
            if (bar)
                buildCinemaList(*cinema_, bar->selectedChannel, bar->selectedDay);
        }
    }
    shell.autoRefresh = 1;
}

bool MainWindow::measureItem(MeasureItemRequest& request)
{
    // The owner-drawn list's callbacks go to whichever view exists, TV first; with neither,
    // measuring and describing give false.
    if (tv_)
        return measureTvItem(*tv_, request);
    if (cinema_)
        return measureCinemaItem(*cinema_, request);
    return false;
}

void MainWindow::drawItem(const DrawItemRequest& request)
{
    if (tv_)
        drawTvItem(*tv_, request);
    else if (cinema_)
        drawCinemaItem(*cinema_, request);
}

bool MainWindow::describeItem(DescribeItemRequest& request)
{
    if (tv_)
        return describeTvItem(*tv_, request);
    if (cinema_)
        return describeCinemaItem(*cinema_, request);
    return false;
}

void MainWindow::drawHeaderButton(QPainter& p, int id, const QRect& rect, bool pressed)
{
    ShellState& shell = shellState();
    const int s = shell.scale;
    // A barHeight of 0 means not set; the button's own height is used then.
    const int h = shell.barHeight ? shell.barHeight : rect.height();
    if (id == kButtonClock) {
        // The clock needs more than 35 units of width: five glyphs at a 7-unit pitch, the last 6
        // wide, take 34.
        if (!shell.clockVisible || rect.width() <= 35 * s || shell.clockHour < 0)
            return;
        const QImage& digits = transparentBitmap(kBitmapClockDigits);
        // Glyph 10 is the colon. Each glyph is a 6 x 10 cell of the digits bitmap, so 1 is at x 6
        // and the colon at x 60.
        const int glyphs[5] = {shell.clockHour / 10, shell.clockHour % 10, 10, shell.clockMinute / 10,
                               shell.clockMinute % 10};
        // The run starts 18 units left of the centre, so its 34 units sit about centred; it is
        // drawn 10 units tall around the bar's middle.
        int x = rect.left() + rect.width() / 2 - 18 * s;
        for (int g : glyphs) {
            p.drawImage(QRect(x, h / 2 - 5 * s, 6 * s, 10 * s), digits, QRect(6 * g, 0, 6, 10));
            x += 7 * s;
        }
        return;
    }
    if (id != kButtonDay && id != kButtonChannel)
        return;
    if (pressed) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect.adjusted(0, 0, -1, -1));
    }
    HeaderBar* header = currentHeaderBar();
    HeaderBarWidget* bar = header ? header->barWindow.data() : nullptr;
    int captionLeft = rect.left();
    if (id == kButtonChannel) {
        // The logo box is 16 pixels at scale 1 and 24 at scale 2 (8 * (s + 1)).
        const int size = 8 * (s + 1);
        QRect picture(rect.left() + 2 * s, (h - size) / 2, size, size);
        int channel = header ? header->selectedChannel : 0;
        // A chosen channel (1 .. channelCount) shows its 24-pixel cell of the logo strip scaled
        // into the box; channel 0 or the cinema view shows a picture from the pictures bitmap.
        if (shell.currentView == kViewTv && tv_ && channel >= 1 && channel <= tv_->channelCount()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(picture, tv_->logoStrip.image(), QRect(24 * (channel - 1), 0, 24, 24));
            p.setPen(QColor(50, 55, 50));
            p.setBrush(Qt::NoBrush);
            p.drawRect(picture.adjusted(0, 0, -1, -1));
        } else {
            // All channels, films or cinemas.
            const int cell = !cinema_ ? 64 : cinema_->byFilm ? 88 : 112;
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(picture, transparentBitmap(kBitmapPictures), QRect(cell, 0, 24, 24));
        }
        // With rect.left() 0 at scale 2 the caption starts at 8 + 24 + 8 = 40 pixels, past the
        // logo box, which ends at 4 + 24 = 28.
        captionLeft = 3 * rect.left() + 4 * s + size;
    }
    captionLeft += 4 * s;
    // Grey for a disabled button, black otherwise; with no header bar, black and an empty caption.
    p.setPen(bar && !bar->buttonEnabled(id) ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black));
    QRect caption(captionLeft, rect.top(), rect.right() - captionLeft - 7 * s - 2, rect.height());
    p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, bar ? bar->caption(id) : QString());
    const QImage& pictures = transparentBitmap(kBitmapPictures);
    // The drop-down arrow is a 14 x 8 cell at scale 2 and a 7 x 4 one at scale 1, drawn at the
    // button's right edge from the bar's middle down.
    QRect arrowSource = s == 2 ? QRect(64, 24, 14, 8) : QRect(77, 24, 7, 4);
    p.drawImage(QRect(rect.right() + 1 - 7 * s - 2, h / 2, 7 * s, 4 * s), pictures, arrowSource);
}

void MainWindow::chooseFromChannelList()
{
    // The row is read before the list hides; with no current row (-1) nothing is chosen. The TV
    // view takes it as a channel entry, the cinema view as a selector entry.
    int entry = channelList_->currentRow();
    channelList_->hide();
    if (entry < 0)
        return;
    if (tv_)
        channelListChosen(*tv_, entry);
    else if (cinema_)
        cinemaSelectorChosen(*cinema_, entry);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // The header bar's buttons from the keyboard, whatever UseJoystick says.
    if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_F3 || event->key() == Qt::Key_F4)) {
        // F3 acts as the channel button and F4 as the day button; with any modifier the keys go on
        // to QWidget.
        command(event->key() == Qt::Key_F3 ? kButtonChannel : kButtonDay);
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // The context key where the list has lost the focus (a dialog took it)
    // still means the selected row.
    static bool forwarding = false;  // the list may pass it back up
    CustomListBox* list = currentList();
    if (!forwarding && event->reason() == QContextMenuEvent::Keyboard && list && list->isVisible()) {
        forwarding = true;
        list->setFocus();
        // The resent event points at the list's centre, in local and in global coordinates.
        QContextMenuEvent again(QContextMenuEvent::Keyboard, list->rect().center(), list->mapToGlobal(list->rect().center()));
        QApplication::sendEvent(list, &again);
        forwarding = false;
        return;
    }
    QWidget::contextMenuEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only for the empty TV list that shows the no-listings hint: Enter or a mouse release opens
    // the settings at the source page. The command is queued so the filter returns before the
    // modal sheet runs.
    if (tv_ && tv_->channelCount() == 0 && watched == currentList()
        && currentList()->emptyText().startsWith(QStringLiteral("Телепрограммы пока нет"))) {
        const bool enter = event->type() == QEvent::KeyPress
            && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return
                || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
        if (enter || event->type() == QEvent::MouseButtonRelease) {
            openNextSettingsAt(QStringLiteral("Источник"));
            QMetaObject::invokeMethod(this, [this] { command(kCommandSettings); }, Qt::QueuedConnection);
            return true;
        }
    }
    // Fits the pop-up to its contents each time it is shown.
    if (watched == channelList_ && event->type() == QEvent::Show)
        fitChannelList();
    // Losing focus closes the pop-up, and the event still goes on to the list.
    if (watched == channelList_ && event->type() == QEvent::FocusOut) {
        channelList_->hide();
        return false;
    }
    if (watched == channelList_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            channelList_->hide();
            if (CustomListBox* list = currentList())
                list->setFocus();
            return true;
        }
        // F3 inside the pop-up goes to the channel button's command, as it does from the window.
        if (key->key() == Qt::Key_F3) {
            command(kButtonChannel);
            return true;
        }
    }
    if (watched == channelList_ && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter chooses on its release; the press has already gone to the list.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            chooseFromChannelList();
            return true;
        }
    }
    if (watched == channelList_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // Not consumed, and the choice is queued, so the list first handles the release and makes
        // the clicked row current.
        QMetaObject::invokeMethod(this, [this] { chooseFromChannelList(); }, Qt::QueuedConnection);
        return false;
    }
    return QWidget::eventFilter(watched, event);
}
