/*
 * Runs the settings command. SettingsCommand makes its scratch copy of the channel types the
 * current scratch for as long as it lives; the sheet shows tabbed pages that are built only when
 * first shown; a confirmed sheet has each built page release its controls into the settings, and
 * commit() then copies the scratch fonts, the colour sets and the types into the settings and
 * saves them. The sheet counts as confirmed from the start until a cancel or any close other than
 * accept clears confirmed_. The password digest and placeholder and the data folder check used by
 * the pages live here too.
 */
#include "dialogs/settingssheet.h"

#include "controls/accessibility.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "dialogs/fontcolourpages.h"
#include "dialogs/settingspages.h"
#include "dialogs/sourcepage.h"
#include "platform/codepage1251.h"
#include "platform/messages.h"
#include "settings/settingsfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>


#include <unistd.h>

#include <cstdint>

namespace {

// currentScratch is null outside a command and is restored to the outer command's scratch when an
// inner one ends; nextStartPage is consumed by the next sheet made.
SettingsScratch* currentScratch = nullptr;
QString nextStartPage;

// These sets live for the whole run and are not reset per command; commit() copies a set only when
// its font scratch is marked changed.
ColourSet tvColours = {kWhite, kDefaultSecond, kWhite, kDefaultSecond, kDefaultSecond};
ColourSet cinemaColours = {kWhite, kDefaultSecond, kWhite, kDefaultSecond, kDefaultSecond};

// PageNumber picks the class page() builds and differs from tab order: the account page is 0 but
// the second tab.
enum PageNumber { kAccountPage = 0, kGeneralPage = 1, kTvPage = 2, kCinemaPage = 3, kSourcePage = 4 };

// dataFolderProblem refuses any path longer than this, the same length the general page's path
// field allows.
constexpr int kPathLimit = 259;

void copyTypes(const Settings& from, TypeStyle (&to)[kTypeCount])
{
    for (int k = 0; k < kTypeCount; ++k)
        to[k] = from.ChanelType[k];  // String copies its text
}

// Clears the modified field, which a FontScratch uses as its changed mark, so a stored font
// carries no such mark.
FontSpec committed(FontSpec spec)
{
    spec.modified = 0;
    return spec;
}

}  // namespace

SettingsScratch* settingsScratch()
{
    return currentScratch;
}

ColourSet& tvColourSet()
{
    return tvColours;
}

ColourSet& cinemaColourSet()
{
    return cinemaColours;
}

// The sheet

SettingsSheet::SettingsSheet(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral(" "));
    keys_ = initShellDialog(this, kMenuOkCancel, 0x63);
    // Every page answers the soft keys itself.
    disconnect(keys_, &SoftKeyBar::command, this, nullptr);
    // The disconnect before this drops every connection from the bar's command signal to this
    // dialog, so command() is the one handler for the soft keys.
    connect(keys_, &SoftKeyBar::command, this, &SettingsSheet::command);

    // Tab order and each tab's dialog number, page number and heading; the dialog number names the
    // page, e.g. "page131" for the account page.
    pages_ = {
        {QStringLiteral("Настройки"), 140, kGeneralPage, QStringLiteral("Основные настройки программы")},
        {QStringLiteral("Аккаунт"), 131, kAccountPage, QStringLiteral("Настройка аккаунта")},
        {QStringLiteral("ТВ"), 143, kTvPage, QStringLiteral("Настройка - телеканалы")},
        {QStringLiteral("Кино"), 169, kCinemaPage, QStringLiteral("Настройка - кинотеатры")},
        {QStringLiteral("Источник"), 200, kSourcePage, QStringLiteral("Откуда берутся данные")},
    };
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("sheetTabs"));
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setExpanding(false);
    tabs_->tabBar()->setUsesScrollButtons(false);
    tabs_->tabBar()->setElideMode(Qt::ElideNone);
    // Plain tabs under the page, narrow enough for five on the small screen.
    const int sc = uiScale();
    tabs_->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: %1px %2px; margin-right: -1px; border: 1px solid #8A8A8A;"
                       " border-top-color: #8A8A8A; background: #E4E4E4; color: black; }"
                       "QTabBar::tab:selected { background: white; border-top-color: white; }"
                       "QTabBar::tab:selected:focus { background: #CFE0FF; border-color: %3; border-top-color: %3; }")
            .arg(3 * sc)
            .arg(3 * sc)
            .arg(focusColour().name()));
    // Each page sits in a scroll area so a tall page scrolls vertically on the small screen;
    // horizontal scrolling is off.
    for (PageRecord& record : pages_) {
        record.holder = new QScrollArea;
        record.holder->setWidgetResizable(true);
        record.holder->setFrameShape(QFrame::NoFrame);
        record.holder->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        record.holder->setAccessibleName(record.heading);
        // Tab goes from the tab bar to the page's fields, never to the holder.
        record.holder->setFocusPolicy(Qt::NoFocus);
        tabs_->addTab(record.holder, record.title);
    }
    connect(tabs_, &QTabWidget::currentChanged, this, &SettingsSheet::activate);
    layoutSheet();
    // When several titles match, the last one wins; an unknown or empty title leaves the first
    // tab.
    int start = 0;
    for (int i = 0; i < pages_.size(); ++i)
        if (pages_[i].title == nextStartPage)
            start = i;
    // Cleared here so the start page applies to this one sheet only.
    nextStartPage.clear();
    // setCurrentIndex emits currentChanged only when the index changes; the tab widget already
    // shows tab 0, so for 0 activate is called directly.
    if (start > 0)
        tabs_->setCurrentIndex(start);  // activates it
    else
        activate(0);
    // The sheet opens on the first field of its page.
    if (SettingsPage* first = pages_[start].window) {
        // Walks the focus chain from the page until it wraps back to it; the first descendant that
        // takes Tab focus and is enabled and not hidden gets the focus.
        for (QWidget* w = first->nextInFocusChain(); w && w != first; w = w->nextInFocusChain()) {
            if (first->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

void openNextSettingsAt(const QString& title)
{
    nextStartPage = title;
}

int SettingsSheet::headingHeight() const
{
    const int s = uiScale();
    QFontMetrics metrics(makeWindowFont(const_cast<SettingsSheet*>(this), 9, 700, false, false));
    // Margin, font height, margin, a one-pixel rule and margin: at scale 1 with a 13 px font this
    // is 4 + 13 + 4 + 1 + 4 = 26.
    return 4 * s + metrics.height() + 4 * s + 1 + 4 * s;
}

void SettingsSheet::layoutSheet()
{
    QRect area = shellDialogClientRect(this);
    // The tabs fill the client area below the heading strip.
    area.setTop(headingHeight());
    tabs_->setGeometry(area);
}

void SettingsSheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutSheet();
}

SettingsPage* SettingsSheet::page(int index)
{
    // An index out of range gives null; a page already built is returned as it is.
    if (index < 0 || index >= pages_.size())
        return nullptr;
    PageRecord& record = pages_[index];
    if (record.window)
        return record.window;
    SettingsPage* made = nullptr;
    switch (record.number) {
    case kGeneralPage:
        made = new GeneralPage;
        break;
    case kAccountPage:
        made = new AccountPage;
        break;
    case kTvPage:
        made = new TvPage;
        break;
    case kSourcePage:
        made = new SourcePage;
        break;
    default:
        // kCinemaPage and any page number not listed above both build a CinemaPage.
        made = new CinemaPage;
        break;
    }
    made->setObjectName(QStringLiteral("page%1").arg(record.dialog));
    // The scroll area now holds the page and resizes it with itself.
    record.holder->setWidget(made);
    record.window = made;
    return made;
}

void SettingsSheet::activate(int index)
{
    if (index < 0 || index >= pages_.size())
        return;
    // Building the page here is what makes a page exist only once its tab is first shown.
    page(index);
    heading_ = pages_[index].heading;
    setPaintedText(this, kHeadingKey, heading_, {}, QAccessible::Heading);
    // Only the heading strip is repainted; the tabs draw themselves.
    update(0, 0, width(), headingHeight());
}

void SettingsSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QRect area;
    drawDialogHeading(this, p, area, heading_);
}

void SettingsSheet::command(int id)
{
    if (id == kCommandOk) {
        // value() of an index out of range gives an empty record with no window, so confirm() is
        // then skipped.
        if (SettingsPage* shown = pages_.value(tabs_->currentIndex()).window)
            shown->confirm();
        accept();
    } else if (id == kCommandCancel) {
        confirmed_ = 0;
        reject();
    }
}

void SettingsSheet::done(int result)
{
    // Closing by any other way than "OK" is a cancel.
    if (result != QDialog::Accepted)
        confirmed_ = 0;
    // released_ makes the pages release at most once, however often done() runs; only built pages
    // release, and only while the sheet is confirmed.
    if (!released_) {
        released_ = true;
        for (PageRecord& record : pages_) {
            if (record.window && confirmed_)
                record.window->release();
        }
    }
    QDialog::done(result);
}

int showSettingsSheet(QWidget* parent)
{
    SettingsSheet sheet(parent);
    sheet.exec();
    return sheet.confirmed() ? 1 : 0;
}

// The command

SettingsCommand::SettingsCommand(const QImage& sampleLogo) : previous_(currentScratch)
{
    // previous_ already holds the outer scratch; the channel types are copied from the settings
    // before this scratch becomes the current one.
    scratch_.sampleLogo = sampleLogo;
    copyTypes(appSettings(), scratch_.types);
    currentScratch = &scratch_;
}

SettingsCommand::~SettingsCommand()
{
    // From here settingsScratch() gives the outer command's scratch again, or null.
    currentScratch = previous_;
}

void SettingsCommand::commit()
{
    Settings& s = appSettings();
    if (scratch_.tvFonts.changed()) {
        s.TimeFont = committed(scratch_.tvFonts.fonts[0]);
        s.ChanelFont = committed(scratch_.tvFonts.fonts[1]);
        s.DescribeFont = committed(scratch_.tvFonts.fonts[2]);
        s.BackgrdChanel[0] = tvColours[0];
        s.BackgrdChanel[1] = tvColours[1];
        s.BackgrdThem[0] = tvColours[2];
        s.BackgrdThem[1] = tvColours[3];
        s.SelectedLine = tvColours[4];
    }
    // The shades are recomputed on every commit from the first background colours, whether or not
    // the fonts changed.
    s.shadeChanel = darkShade(s.BackgrdChanel[0]);
    s.shadeThem = darkShade(s.BackgrdThem[0]);
    if (scratch_.cinemaFonts.changed()) {
        s.CIFont = committed(scratch_.cinemaFonts.fonts[0]);
        s.CIFilmFont = committed(scratch_.cinemaFonts.fonts[1]);
        s.CITimeFont = committed(scratch_.cinemaFonts.fonts[2]);
        s.CIBackgrdFilm[0] = cinemaColours[0];
        s.CIBackgrdFilm[1] = cinemaColours[1];
        s.CIBackgrdCinema[0] = cinemaColours[2];
        s.CIBackgrdCinema[1] = cinemaColours[3];
        s.CISelectedLine = cinemaColours[4];
    }
    // The channel types are copied back on every commit, changed or not.
    for (int k = 0; k < kTypeCount; ++k)
        s.ChanelType[k] = scratch_.types[k];
    saveSettings(SettingsFile());  // a failure is told to the user, with its reason
}

SettingsOutcome runSettingsCommand(QWidget* parent, const QImage& sampleLogo)
{
    SettingsOutcome outcome;
    // The command is made before the sheet opens, so the pages already find its scratch, and the
    // folder is recorded before any page can change it.
    SettingsCommand command(sampleLogo);
    String folder = appSettings().DATPath;
    // Not confirmed: nothing is committed and both fields of the outcome stay false.
    if (showSettingsSheet(parent) != 1)
        return outcome;
    command.commit();
    outcome.confirmed = true;
    outcome.dataFolderChanged = appSettings().DATPath.toQString() != folder.toQString();
    return outcome;
}

// Password and data folder

String passwordDigest(const QString& password)
{
    QByteArray bytes;
    bytes.reserve(password.size());
    // Each character becomes one byte: the byte starts as '?' and unicodeToCp1251 writes the code
    // page 1251 byte into it.
    for (QChar c : password) {
        std::uint8_t byte = '?';
        unicodeToCp1251(c.unicode(), byte);
        bytes.append(static_cast<char>(byte));
    }
    // Qt's own MD5: libcrypto isn't loaded for it.
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    // The plain bytes of the password are zeroed once hashed.
    bytes.fill('\0');
    // Any hash that is not 16 bytes gives an empty digest, which AccountPage::release takes as no
    // digest.
    if (hash.size() != 16)
        return String();
    const auto* digest = reinterpret_cast<const unsigned char*>(hash.constData());
    static const char16_t hex[] = u"0123456789ABCDEF";
    char16_t text[33];
    // Each byte becomes two uppercase hexadecimal digits, high half first: 0x3A gives "3A"; 16
    // bytes give 32 digits and a terminator.
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 0xF];
    }
    text[32] = 0;
    String result;
    result.append(text);
    return result;
}

QString passwordPlaceholder(const String& stored)
{
    if (stored.isEmpty())
        return QString();
    // A 32-character digest gives a 10-character text; AccountPage::release recognises the U+0007
    // at its start as this placeholder and keeps the stored digest.
    QString shown = stored.toQString().left(10);
    shown[0] = QChar(0x0007);
    return shown;
}

QString deviceControlStyle()
{
    const int s = uiScale();
    // The indicator side is 13 px times the scale, so 26 px at scale 2.
    return QStringLiteral("QCheckBox::indicator { width: %1px; height: %1px; }").arg(13 * s);
}

QString dataFolderProblem(const QString& path)
{
    // Checked in order, the first failure giving its message: empty, longer than kPathLimit,
    // missing or not a directory, then no read and search permission as access() reports it; an
    // empty text means the folder can be used.
    if (path.isEmpty())
        return QStringLiteral("Путь к данным не задан.");
    if (path.size() > kPathLimit)
        return QStringLiteral("Путь к данным длиннее %1 знаков:\n%2").arg(kPathLimit).arg(path);
    QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return QStringLiteral("Папка с данными не найдена:\n%1").arg(path);
    if (::access(QFile::encodeName(path).constData(), R_OK | X_OK) != 0)
        return QStringLiteral("Папка с данными недоступна для чтения:\n%1").arg(path);
    return QString();
}
