// The search dialogs over dialog template 141: "Поиск телепередач" asks for a
// channel, a range of days and a text; "Поиск кинофильмов" for a film and a
// range of days. Both fill the screen with the "OK" / "Отмена" soft keys.
#pragma once

#include <QDialog>
#include <QRect>

#include <optional>
#include <QString>
#include <QStringList>

class CinemaData;
class QComboBox;
class QLineEdit;
class TvData;

// The controls of dialog template 141.
inline constexpr int kControlList = 1040;
inline constexpr int kControlDayFrom = 1041;
inline constexpr int kControlDayTo = 1042;
inline constexpr int kControlText = 1015;
inline constexpr int kControlTime = 1039;

// Longest search text the programme search takes.
inline constexpr int kSearchTextLimit = 19;

// A control's place in dialog template 141, in pixels at the current scale;
// an empty rectangle for a control the template lacks.
QRect template141Rect(int control);

// A day of the day table as the search dialogs list it: "05.03.07".
QString searchDayCaption(double day);

// What both search dialogs share: the list (1040), the two day lists (1041,
// 1042), optionally the text field (1015), the heading and the labels.
class SearchDialog : public QDialog {
    Q_OBJECT
public:
    QComboBox* listBox() const { return list_; }
    QComboBox* dayFromBox() const { return dayFrom_; }
    QComboBox* dayToBox() const { return dayTo_; }
    // The text field, or none in the film search.
    QLineEdit* textField() const { return text_; }
    QString heading() const { return heading_; }
    // The painted labels and where they stand, for checking the layout.
    struct Label {
        QString text;
        QRect rect;
    };
    QList<Label> labels() const;

protected:
    // listLabel names the first row; with withText the text field is shown.
    SearchDialog(const QString& heading, const QString& listLabel, const QStringList& entries, const double* days,
                 int dayCount, bool withText, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString heading_;
    QString listLabel_;
    QComboBox* list_ = nullptr;
    QComboBox* dayFrom_ = nullptr;
    QComboBox* dayTo_ = nullptr;
    QLineEdit* text_ = nullptr;
};

// "Поиск телепередач": "Все каналы" and every channel, the days, the text.
class ProgrammeSearchDialog : public SearchDialog {
    Q_OBJECT
public:
    explicit ProgrammeSearchDialog(TvData& tv, QWidget* parent = nullptr);
    // The choices: 0 all channels or k = channel k; day positions; the text
    // cut to its limit.
    int channel() const;
    int dayFrom() const;
    int dayTo() const;
    QString text() const;
};

// What the programme search hands back on "OK".
struct ProgrammeSearchChoice {
    int channel = 0;  // 0 all channels, k = channel k
    int dayFrom = 0;
    int dayTo = 0;
    QString text;  // cut to kSearchTextLimit
};

// Shows the programme search over the channels and days of tv; the user's
// choices on "OK", nothing on "Отмена". The caller applies them.
std::optional<ProgrammeSearchChoice> askProgrammeSearch(TvData& tv);

// "Поиск кинофильмов": every film, the days.
class FilmSearchDialog : public SearchDialog {
    Q_OBJECT
public:
    explicit FilmSearchDialog(CinemaData& data, QWidget* parent = nullptr);
    // The choices: the film's position in the film table; day positions.
    int film() const;
    int dayFrom() const;
    int dayTo() const;
};

// What the film search hands back on "OK".
struct FilmSearchChoice {
    int film = 0;  // position in the film table
    int dayFrom = 0;
    int dayTo = 0;
};

// Shows the film search over the films and days of data; the user's choices
// on "OK", nothing on "Отмена". The caller applies them.
std::optional<FilmSearchChoice> askFilmSearch(CinemaData& data);
