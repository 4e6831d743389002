// The settings command: the tabbed sheet "Настройки", "Аккаунт", "ТВ", "Кино",
// the working copies its font and colour editors change, and what a
// confirmed sheet commits to the settings and to teleorb.ini.
#pragma once

#include "settings/settings.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>

class QScrollArea;
class QTabWidget;
class QWidget;
class SoftKeyBar;

// Working copies of one settings command. A font scratch's changed mark is
// the modified field of its first record.
struct FontScratch {
    FontSpec fonts[3];
    bool changed() const { return fonts[0].modified != 0; }
    void markChanged() { fonts[0].modified = 1; }
};

struct SettingsScratch {
    FontScratch tvFonts;          // TimeFont, ChanelFont, DescribeFont
    FontScratch cinemaFonts;      // CIFont, CIFilmFont, CITimeFont
    TypeStyle types[kTypeCount];  // ChanelType1..8
    QImage sampleLogo;            // the first channel's logo for the samples, or none
};

// The scratch of the command that runs, or none outside a settings command.
SettingsScratch* settingsScratch();

// The colour working sets, kept for the whole run: first and second colour
// of the line background, first and second of the group background, the
// selected line.
using ColourSet = Colour[5];
ColourSet& tvColourSet();
ColourSet& cinemaColourSet();

// One page of the sheet. Pages are made when first shown; one never shown
// has no window and keeps its settings.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Reads the page's controls into the settings (a confirmed sheet only).
    virtual void release() {}
    // "OK" pressed while this page is shown.
    virtual void confirm() {}
};

class SettingsSheet : public QDialog {
    Q_OBJECT
public:
    struct PageRecord {
        QString title;
        int dialog = 0;
        int number = 0;
        QString heading;
        QScrollArea* holder = nullptr;
        SettingsPage* window = nullptr;  // none until the page is first shown
    };

    explicit SettingsSheet(QWidget* parent = nullptr);

    int confirmed() const { return confirmed_; }
    QTabWidget* tabs() const { return tabs_; }
    SoftKeyBar* softKeys() const { return keys_; }
    const QList<PageRecord>& pages() const { return pages_; }
    // The page in tab order, made now when it was not yet.
    SettingsPage* page(int index);
    QString heading() const { return heading_; }

    // "OK" or "Отмена" of the page shown.
    void command(int id);
    void done(int result) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void activate(int index);
    void layoutSheet();
    int headingHeight() const;

    QList<PageRecord> pages_;
    QTabWidget* tabs_ = nullptr;
    SoftKeyBar* keys_ = nullptr;
    QString heading_;
    int confirmed_ = 1;
    bool released_ = false;
};

// The next sheet opens at the page of this title instead of the first.
void openNextSettingsAt(const QString& title);

// Shows the sheet modally; 1 when it was closed confirmed, else 0.
int showSettingsSheet(QWidget* parent);

// The working copies of one settings command, from its start to its end.
class SettingsCommand {
public:
    // sampleLogo: the logo the font samples show, none outside the TV view.
    explicit SettingsCommand(const QImage& sampleLogo = {});
    ~SettingsCommand();
    SettingsCommand(const SettingsCommand&) = delete;
    SettingsCommand& operator=(const SettingsCommand&) = delete;

    // Commits the working copies of a confirmed sheet and writes teleorb.ini.
    void commit();

private:
    SettingsScratch scratch_;
    SettingsScratch* previous_ = nullptr;
};

struct SettingsOutcome {
    bool confirmed = false;
    bool dataFolderChanged = false;
};

// The whole settings command: the sheet, and on confirmation the commit and
// the settings file. Rebuilding the views is the caller's.
SettingsOutcome runSettingsCommand(QWidget* parent, const QImage& sampleLogo = {});

// The MD5 digest of a password's code page 1251 bytes as 32 uppercase
// hexadecimal digits; empty when no digest could be made.
String passwordDigest(const QString& password);

// What the password field shows for a stored digest: nothing for none, else
// its first ten characters with the first replaced by U+0007.
QString passwordPlaceholder(const String& stored);

// The style of a check box at the device scale.
QString deviceControlStyle();

// Why the folder can't be the data folder, or an empty text when it can.
QString dataFolderProblem(const QString& path);
