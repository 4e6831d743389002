// HeaderBar: the command bar above each category's list with the selector
// button (104: channel, cinema or film), the clock (103) and the day button
// (102), the day menu and the selections.
#pragma once

#include "tvdata/dataset.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;
class TvData;

inline constexpr int kButtonDay = 102;
inline constexpr int kButtonClock = 103;
inline constexpr int kButtonChannel = 104;

// Who draws the buttons: the main window.
class HeaderBarPainter {
public:
    virtual ~HeaderBarPainter() = default;
    virtual void drawHeaderButton(QPainter& painter, int id, const QRect& rect, bool pressed) = 0;
};

// The bar itself (id 101): three buttons laid out left to right, drawn by
// the painter; a tap on a button or its arrow posts its command.
class HeaderBarWidget : public QWidget {
    Q_OBJECT
public:
    struct Button {
        int id = 0;
        QString caption;
        int width = 0;
        bool enabled = true;
    };

    HeaderBarWidget(HeaderBarPainter* painter, QWidget* parent);
    void setCaption(int id, const QString& caption);
    QString caption(int id) const;
    void setButtonWidth(int id, int width);
    // A disabled button takes no taps; the painter shows it greyed.
    void setButtonEnabled(int id, bool enabled);
    bool buttonEnabled(int id) const;
    int buttonWidth(int id) const;
    QRect buttonRect(int id) const;
    // The width a drop-down button takes for its caption.
    int captionWidth(int id) const;
    static int barHeightFor(int scale) { return 26 * scale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Button* find(int id);
    const Button* find(int id) const;
    int buttonAt(const QPoint& point) const;

    HeaderBarPainter* painter_;
    QList<Button> buttons_;
    int pressed_ = 0;
};

class HeaderBar : public ViewState {
public:
    ~HeaderBar() override;

    QPointer<HeaderBarWidget> barWindow;
    QFont boldFont;
    QPointer<QMenu> dayMenu;
    int selectedDay = 0;
    int selectedChannel = 0;
};

HeaderBar* headerBarOf(DataSet& data);

// Creates the bar in the main window's client area with its buttons, bold
// font and empty day menu; places channelList below it.
HeaderBar* createHeaderBar(DataSet& data, QWidget* parent, HeaderBarPainter* painter);
void destroyHeaderBar(DataSet& data);
// Fills the day menu and channelList from the data and sets both captions.
bool fillSelectors(TvData& tv);
// While on, fillSelectors leaves channelList's fit (its size and the names
// cut to it) for fitChannelList, against the sizes of the moment it was
// filled: measuring every name would hold up the first paint.
void deferChannelListFit(bool on);
// Makes a fit left for later, if any; channelList is fitted before it shows.
void fitChannelList();
void showDay(TvData& tv, int day);
// Gives the day menu's item at that position the mark (the day shown).
void markDay(HeaderBar& bar, int position);
void showChannel(TvData& tv, int channel);
// Gives the clock button the width between the other two.
void relayoutHeaderBar(HeaderBar& bar);
// Command 102: the day menu, opened at the bar's bottom right.
void dayButtonCommand(TvData& tv);
// Opens the day menu at the bar's bottom right; the chosen item or none.
QAction* execDayMenu(HeaderBar& bar);
// Command 104: opens or hides channelList.
void channelButtonCommand();
// A choice in channelList: 0 all channels, k channel k.
void channelListChosen(TvData& tv, int entry);
// The day caption: "Поиск", "Сейчас(+span)" or the day's label.
QString dayCaption(TvData& tv, int day);
// The channel caption, cut to 10 characters and "..".
QString channelCaption(TvData& tv, int channel);
