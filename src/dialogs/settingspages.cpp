/*
 * Builds the general, account and TV pages of the settings sheet from appSettings() and writes
 * their controls back in release(), which the sheet calls only when it closes confirmed. Each
 * constructor reads the settings once to fill its controls and changes nothing itself. The general
 * page checks a data folder twice: when the folder browser returns it, and again at release, where
 * a folder that fails keeps the old one. The account page never shows the stored digest; it shows
 * a placeholder and stores a new digest only for a newly typed password.
 */
#include "dialogs/settingspages.h"

#include "controls/drawing.h"
#include "dialogs/fontcolourpages.h"
#include "dialogs/folderbrowser.h"
#include "platform/messages.h"
#include "settings/settingsfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// release() cuts each text with left() to these same lengths before storing it.
constexpr int kLoginLimit = 49;
constexpr int kPasswordLimit = 49;
constexpr int kPathLimit = 259;

// Shared page layout: 6 px margins and 4 px spacing, times uiScale(), so at scale 2 the margins
// are 12 px.
QVBoxLayout* pageLayout(QWidget* page)
{
    const int s = uiScale();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6 * s, 6 * s, 6 * s, 6 * s);
    layout->setSpacing(4 * s);
    return layout;
}

// Settings keep flags as ints, so any nonzero value shows checked (2 shows checked); the release()
// methods write back only 1 or 0.
QCheckBox* checkBox(const QString& text, const char* name, int on)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::fromLatin1(name));
    box->setStyleSheet(deviceControlStyle());
    box->setChecked(on != 0);
    return box;
}

// Accepts ASCII digits only, the empty text included; parented to its field so it is deleted with
// it.
QValidator* digitsOnly(QObject* parent)
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), parent);
}

}  // namespace

// General page

GeneralPage::GeneralPage(QWidget* parent) : SettingsPage(parent)
{
    const Settings& s = appSettings();
    QVBoxLayout* layout = pageLayout(this);
    fullScreen = checkBox(QStringLiteral("Полноэкранный режим"), "fullScreen", s.FullScreen);
    joystick = checkBox(QStringLiteral("Задействовать джойстик"), "joystick", s.UseJoystick);
    layout->addWidget(fullScreen);
    layout->addWidget(joystick);

    layout->addSpacing(4 * uiScale());
    layout->addWidget(new QLabel(QStringLiteral("При старте отображать")));
    startCategory = new QComboBox;
    startCategory->setObjectName(QStringLiteral("startCategory"));
    startCategory->addItem(QStringLiteral("Телепередачи"));
    startCategory->addItem(QStringLiteral("Кинотеатры"));
    // StartCategory is stored from 1 and the list counts from 0, so index = value - 1 clamped to
    // 0..1: a stored 0 shows index 0, a stored 7 shows index 1; release() writes index + 1.
    startCategory->setCurrentIndex(std::clamp(s.StartCategory - 1, 0, 1));
    startCategory->setAccessibleName(QStringLiteral("При старте отображать"));
    layout->addWidget(startCategory);

    layout->addSpacing(4 * uiScale());
    layout->addWidget(new QLabel(QStringLiteral("Путь к базам")));
    auto* row = new QHBoxLayout;
    path = new QLineEdit(s.DATPath.toQString());
    path->setObjectName(QStringLiteral("dataPath"));
    // Read-only, so the path changes only through the browse button and takeBrowsedPath's check.
    path->setReadOnly(true);
    path->setMaxLength(kPathLimit);
    // Shows the start of a long path rather than its end.
    path->setCursorPosition(0);
    browse = new QPushButton(QStringLiteral("..."));
    browse->setObjectName(QStringLiteral("browse"));
    // The button is as wide as its own hint height or 28 px times the scale, whichever is larger,
    // giving a roughly square button.
    browse->setFixedWidth(std::max(browse->sizeHint().height(), 28 * uiScale()));
    path->setAccessibleName(QStringLiteral("Путь к базам"));
    browse->setAccessibleName(QStringLiteral("Выбрать папку"));
    row->addWidget(path, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    layout->addStretch(1);

    // browseFolder fills browsed and returns true only on a choice; on cancel the field stays as
    // it was.
    connect(browse, &QPushButton::clicked, this, [this] {
        QString browsed;
        if (browseFolder(window(), browsed))
            takeBrowsedPath(browsed);
    });
}

void GeneralPage::takeBrowsedPath(const QString& browsed)
{
    // "A/B/*.*" names the folder /A/B.
    QString folder = QStringLiteral("/") + browsed.chopped(std::min<qsizetype>(4, browsed.size()));
    // A refused folder shows the reason and leaves the field unchanged.
    QString problem = dataFolderProblem(folder);
    if (!problem.isEmpty()) {
        showMessage(problem, QStringLiteral("Сообщение"), MessageIcon::Warning);
        return;
    }
    path->setText(folder);
    path->setCursorPosition(0);
}

void GeneralPage::release()
{
    Settings& s = appSettings();
    s.FullScreen = fullScreen->isChecked() ? 1 : 0;
    s.UseJoystick = joystick->isChecked() ? 1 : 0;
    s.StartCategory = startCategory->currentIndex() + 1;
    // Only a folder that differs from the stored one is checked again; an unchanged folder is kept
    // without a check.
    QString folder = path->text().left(kPathLimit);
    if (folder != s.DATPath.toQString()) {
        // The folder may have gone since it was chosen; the old one stays.
        QString problem = dataFolderProblem(folder);
        if (problem.isEmpty())
            s.DATPath = String::fromQString(folder);
        else
            showMessage(problem + QStringLiteral("\nОстаётся прежняя папка."), QStringLiteral("Сообщение"),
                        MessageIcon::Warning);
    }
}

// Account page

AccountPage::AccountPage(QWidget* parent) : SettingsPage(parent)
{
    const Settings& s = appSettings();
    QVBoxLayout* layout = pageLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6 * uiScale());
    grid->setVerticalSpacing(6 * uiScale());
    login = new QLineEdit(s.Login.toQString());
    login->setObjectName(QStringLiteral("login"));
    login->setMaxLength(kLoginLimit);
    // The digit validator and hint keep the user id numeric; an empty id is still accepted.
    login->setValidator(digitsOnly(login));
    login->setInputMethodHints(Qt::ImhDigitsOnly);
    password = new QLineEdit;
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    password->setMaxLength(kPasswordLimit);
    password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    // The field starts with the placeholder, never with the stored digest itself.
    password->setText(passwordPlaceholder(s.Pass));
    login->setAccessibleName(QStringLiteral("UID"));
    password->setAccessibleName(QStringLiteral("Пароль"));
    grid->addWidget(new QLabel(QStringLiteral("UID")), 0, 0);
    grid->addWidget(login, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Пароль")), 1, 0);
    grid->addWidget(password, 1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
}

void AccountPage::release()
{
    Settings& s = appSettings();
    // The user id is stored on every release, even when it is empty.
    s.Login = String::fromQString(login->text().left(kLoginLimit));
    QString typed = password->text().left(kPasswordLimit);
    // Empty, or the placeholder as it was shown: the stored digest stays.
    if (!typed.isEmpty() && typed[0] != QChar(0x0007)) {
        // An empty digest means hashing failed; the stored digest is then kept.
        String digest = passwordDigest(typed);
        if (!digest.isEmpty())
            s.Pass = digest;
    }
    // The local copy is zeroed and the field cleared, so the typed password stays neither here nor
    // in the widget after release.
    typed.fill(QChar(0));
    password->clear();
}

// TV page

TvPage::TvPage(QWidget* parent) : SettingsPage(parent)
{
    const Settings& s = appSettings();
    const int sc = uiScale();
    QVBoxLayout* layout = pageLayout(this);
    clock5 = checkBox(QStringLiteral("Начало телепередач с 5:00"), "clock5", s.Clock5);
    layout->addWidget(clock5);

    auto* spanRow = new QHBoxLayout;
    spanRow->setSpacing(4 * sc);
    span = new QComboBox;
    span->setObjectName(QStringLiteral("span"));
    // Items read "+0", "+1", "+2", "+3", "+6"; DT stores the item's position, not the hours, so DT
    // 4 means "+6".
    for (int hours : {0, 1, 2, 3, 6}) {
        String item;
        item.format(u"+%d", hours);
        span->addItem(item.toQString());
    }
    // A stored DT outside 0..4 is shown clamped: 9 shows "+6", -1 shows "+0".
    span->setCurrentIndex(std::clamp(s.DT, 0, 4));
    span->setAccessibleName(QStringLiteral("'СЕЙЧАС' часа(ов)"));
    spanRow->addWidget(new QLabel(QStringLiteral("'СЕЙЧАС'")));
    spanRow->addWidget(span);
    spanRow->addWidget(new QLabel(QStringLiteral("часа(ов)")));
    spanRow->addStretch(1);
    layout->addLayout(spanRow);

    layout->addSpacing(4 * sc);
    showReminder = checkBox(QStringLiteral("Показывать диалог напоминаний"), "showReminder", s.ShowPOOM);
    layout->addWidget(showReminder);
    auto* minutesRow = new QHBoxLayout;
    minutesRow->setSpacing(4 * sc);
    minutes = new QLineEdit(s.DelayPOOM.toQString());
    minutes->setObjectName(QStringLiteral("minutes"));
    minutes->setValidator(digitsOnly(minutes));
    minutes->setAlignment(Qt::AlignRight);
    // release() reads the same nine characters.
    minutes->setMaxLength(9);
    minutes->setFixedWidth(40 * sc);
    minutes->setAccessibleName(QStringLiteral("Начало напоминаний за, мин"));
    minutesRow->addWidget(new QLabel(QStringLiteral("Начало напоминаний за")));
    minutesRow->addWidget(minutes);
    minutesRow->addWidget(new QLabel(QStringLiteral("мин")));
    minutesRow->addStretch(1);
    layout->addLayout(minutesRow);

    layout->addSpacing(8 * sc);
    fontColour = new QPushButton(QStringLiteral("Шрифт && Цвет"));
    fontColour->setObjectName(QStringLiteral("fontColour"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(fontColour);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    layout->addStretch(1);

    // The font and colour dialog runs modally over the sheet's window and returns when it is
    // closed; this page's release() reads nothing from it.
    connect(fontColour, &QPushButton::clicked, this, [this] {
        FontColourDialog dialog(window());
        dialog.exec();
    });
}

void TvPage::release()
{
    Settings& s = appSettings();
    s.Clock5 = clock5->isChecked() ? 1 : 0;
    // currentIndex() is -1 only for an empty list; max keeps DT at 0 or above.
    s.DT = std::max(span->currentIndex(), 0);
    s.ShowPOOM = showReminder->isChecked() ? 1 : 0;
    String entered = String::fromQString(minutes->text().left(9));
    String stored;
    // The parsed minutes are clamped to 0..180 and stored as decimal text, so a parsed 250 is
    // stored as "180".
    stored.format(u"%d", std::clamp(numberOf(entered.text()), 0, 180));
    s.DelayPOOM = stored;
}
