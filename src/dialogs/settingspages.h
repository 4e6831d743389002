// The general, account and TV pages of the settings sheet.
#pragma once

#include "dialogs/settingssheet.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// "Основные настройки программы": full screen, joystick, start category and
// the data folder, chosen with the folder browser.
class GeneralPage : public SettingsPage {
    Q_OBJECT
public:
    explicit GeneralPage(QWidget* parent = nullptr);
    void release() override;

    QCheckBox* fullScreen = nullptr;   // 1007
    QCheckBox* joystick = nullptr;     // 1017
    QComboBox* startCategory = nullptr;  // 1043
    QLineEdit* path = nullptr;         // 1014
    QPushButton* browse = nullptr;     // 1016

    // Puts a path the folder browser returned into the path field; a folder
    // that can't be the data folder is refused with a message.
    void takeBrowsedPath(const QString& browsed);
};

// "Настройка аккаунта": the user id and the password, kept as its digest.
class AccountPage : public SettingsPage {
    Q_OBJECT
public:
    explicit AccountPage(QWidget* parent = nullptr);
    void release() override;

    QLineEdit* login = nullptr;     // 1004
    QLineEdit* password = nullptr;  // 1005
};

// "Настройка - телеканалы": the 5:00 day start, the "now" span, reminders
// and the font and colour dialog.
class TvPage : public SettingsPage {
    Q_OBJECT
public:
    explicit TvPage(QWidget* parent = nullptr);
    void release() override;

    QCheckBox* clock5 = nullptr;        // 1017
    QComboBox* span = nullptr;          // 1006
    QCheckBox* showReminder = nullptr;  // 1009
    QLineEdit* minutes = nullptr;       // 1010
    QPushButton* fontColour = nullptr;  // 1016
};
