/*
 * Drives the settings sheet through its tabs and soft keys and checks what reaches the application
 * settings. The fixture writes an ini file into a scratch home and loads it, opens a fresh sheet
 * with its command object, and records every message box through a replaced message sink. Tests go
 * through page<>() so that a page is built before it is touched, press OK or Cancel, and then read
 * appSettings(). Further tests cover the password digest and its protected form on disk, output to
 * standard error, checks on the data folder, the folder browser, and layout at scales 1 and 2.
 */
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "dialogtestsupport.h"
#include "dialogs/fontcolourpages.h"
#include "dialogs/folderbrowser.h"
#include "dialogs/settingspages.h"
#include "dialogs/settingssheet.h"
#include "platform/messages.h"
#include "settings/settingsfile.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

class Sheet : public ::testing::Test {
protected:
    Sheet()
    {
        // Each message box is recorded as "caption: text" rather than shown, so tests can count
        // and match messages. The previous sink is kept so the destructor can put it back.
        previousSink_ = setMessageSink([this](const QString& text, const QString& caption, MessageIcon) {
            messages_ << caption + QStringLiteral(": ") + text;
        });
    }
    ~Sheet() override
    {
        // The sheet is destroyed before its command object, the reverse of the order in open().
        // Both go before the old sink returns, because the installed lambda captures this fixture.
        sheet_.reset();
        command_.reset();
        setMessageSink(previousSink_);
    }
    // A null array, the default, keeps whatever ini file already sits in the scratch home. A
    // non-null one, even an empty one, replaces that file first. In both cases the settings are
    // then read again from the file.
    void load(const QByteArray& ini = {})
    {
        if (!ini.isNull())
            writeWholeFile(home_.file(QStringLiteral("teleorb.ini")), ini);
        SettingsFile file;
        loadSettings(file, true);
    }
    SettingsSheet& open()
    {
        // Any earlier sheet and command are dropped first, so each call gives a fresh sheet whose
        // fields come from the current settings. The loops below depend on this to reopen the
        // sheet after every OK.
        sheet_.reset();
        command_.reset();
        command_ = std::make_unique<SettingsCommand>();
        sheet_ = std::make_unique<SettingsSheet>();
        sheet_->show();
        return *sheet_;
    }
    // The tab is selected before the page is fetched, because only the first page is expected to
    // exist before its tab is shown. The cast result is dereferenced without a check, so Page must
    // match the type of that tab.
    template <class Page>
    Page& page(int tab)
    {
        sheet_->tabs()->setCurrentIndex(tab);
        return *qobject_cast<Page*>(sheet_->page(tab));
    }
    // Presses the key through the soft-key bar, as a user would, for example kCommandOk or
    // kCommandCancel.
    void press(int id) { sheet_->softKeys()->press(id); }
    // The stored form of a folder the browser gives for an absolute path.
    static QString browsed(const QString& absolute) { return absolute.mid(1) + QStringLiteral("/*.*"); }

    // The scratch home that holds teleorb.ini and the folders the tests create.
    ScratchHome home_;
    QStringList messages_;
    MessageSink previousSink_;
    std::unique_ptr<SettingsCommand> command_;
    std::unique_ptr<SettingsSheet> sheet_;
};

// The first page exists at once, and the other four must be null until their tab is chosen. The
// tabs are then visited out of order, so the heading is shown to follow the current tab and not
// the order in which pages were built.
TEST_F(Sheet, PagesInTabOrderWithTheirHeadingsMadeWhenFirstShown)
{
    load();
    SettingsSheet& sheet = open();
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral(" "));
    ASSERT_EQ(sheet.tabs()->count(), 5);
    const char16_t* titles[] = {u"Настройки", u"Аккаунт", u"ТВ", u"Кино", u"Источник"};
    const char16_t* headings[] = {u"Основные настройки программы", u"Настройка аккаунта", u"Настройка - телеканалы",
                                  u"Настройка - кинотеатры", u"Откуда берутся данные"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sheet.tabs()->tabText(i), QString::fromUtf16(titles[i]));
    EXPECT_EQ(sheet.tabs()->currentIndex(), 0) << "the sheet opens on the first page";
    EXPECT_EQ(sheet.heading(), QString::fromUtf16(headings[0]));
    EXPECT_NE(sheet.pages()[0].window, nullptr);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(sheet.pages()[i].window, nullptr) << "page " << i << " is made only when shown";
    for (int i : {2, 4, 3, 1}) {
        sheet.tabs()->setCurrentIndex(i);
        EXPECT_NE(sheet.pages()[i].window, nullptr);
        EXPECT_EQ(sheet.heading(), QString::fromUtf16(headings[i]));
    }
}

// Only tab 0 is ever shown, so the other pages are never built. Settings that only those pages
// edit, such as Login, DT and DelayPOOM, must come through OK unchanged.
TEST_F(Sheet, ConfirmingAfterOnlyTheFirstPageChangesOnlyItsSettings)
{
    load("Login=4711\nDT=2\nShowPOOM=1\nDelayPOOM=15\nStartCategory=1\n");
    open();
    auto& general = page<GeneralPage>(0);
    EXPECT_FALSE(general.fullScreen->isChecked());
    EXPECT_EQ(general.startCategory->currentText(), QStringLiteral("Телепередачи"));
    // The default data path comes from the scratch home, and the field is read-only, so it can
    // only change through the browser.
    EXPECT_EQ(general.path->text(), home_.file(QStringLiteral("ORBBase")));
    EXPECT_TRUE(general.path->isReadOnly());
    general.fullScreen->click();
    general.joystick->click();
    // Combo index 1 is stored as StartCategory 2, one more than the index. The next test checks
    // the same mapping in the other direction: 2 shows index 1, and index 0 stores 1.
    general.startCategory->setCurrentIndex(1);
    press(kCommandOk);

    EXPECT_EQ(sheet_->confirmed(), 1);
    const Settings& s = appSettings();
    EXPECT_EQ(s.FullScreen, 1);
    EXPECT_EQ(s.UseJoystick, 1);
    EXPECT_EQ(s.StartCategory, 2);
    EXPECT_EQ(s.Login.toQString(), QStringLiteral("4711"));
    EXPECT_EQ(s.DT, 2);
    EXPECT_EQ(s.DelayPOOM.toQString(), QStringLiteral("15"));
}

TEST_F(Sheet, StartCategoryTwoShowsCinemasAndChoosingTvStoresOne)
{
    load("StartCategory=2\n");
    open();
    auto& general = page<GeneralPage>(0);
    EXPECT_EQ(general.startCategory->currentText(), QStringLiteral("Кинотеатры"));
    general.startCategory->setCurrentIndex(0);
    press(kCommandOk);
    EXPECT_EQ(appSettings().StartCategory, 1);
}

// Each round reopens the sheet, edits four pages and cancels from a different tab. Every time, the
// settings must still equal what was loaded. Pass was never loaded, so it must stay empty even
// though a password was typed.
TEST_F(Sheet, CancelOnAnyPageDiscardsWhatWasTypedOnEveryPage)
{
    load("Login=4711\nDT=1\nDelayPOOM=15\n");
    for (int cancelOn : {0, 1, 2, 3}) {
        open();
        page<GeneralPage>(0).fullScreen->click();
        typeText(page<AccountPage>(1).login, "99");
        typeText(page<AccountPage>(1).password, "secret");
        auto& tv = page<TvPage>(2);
        tv.span->setCurrentIndex(4);
        tv.minutes->setText(QStringLiteral("30"));
        // The cinema page is only visited here, so that it is built before cancelling.
        page<CinemaPage>(3);
        sheet_->tabs()->setCurrentIndex(cancelOn);
        press(kCommandCancel);
        EXPECT_EQ(sheet_->confirmed(), 0);
        const Settings& s = appSettings();
        EXPECT_EQ(s.FullScreen, 0) << cancelOn;
        EXPECT_EQ(s.Login.toQString(), QStringLiteral("4711")) << cancelOn;
        EXPECT_TRUE(s.Pass.isEmpty()) << cancelOn;
        EXPECT_EQ(s.DT, 1) << cancelOn;
        EXPECT_EQ(s.DelayPOOM.toQString(), QStringLiteral("15")) << cancelOn;
    }
}

// Minutes typed on the TV page are stored within 0 to 180. For example, 181 and 99999 become 180,
// an empty field becomes 0, and 45 stays 45.
TEST_F(Sheet, TvPageValuesAreStoredClamped)
{
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {{"181", "180"}, {"", "0"}, {"45", "45"}, {"0", "0"}, {"99999", "180"}};
    load("DT=4\n5Clock=0\nShowPOOM=1\n");
    for (const Case& c : cases) {
        open();
        auto& tv = page<TvPage>(2);
        EXPECT_EQ(tv.span->count(), 5);
        QStringList items;
        for (int i = 0; i < tv.span->count(); ++i)
            items << tv.span->itemText(i);
        // Index 3 shows "+3" and is stored as DT 3, while index 4 shows "+6".
        EXPECT_EQ(items.join(u' '), QStringLiteral("+0 +1 +2 +3 +6"));
        tv.minutes->clear();
        typeText(tv.minutes, c.typed);
        tv.span->setCurrentIndex(3);
        tv.clock5->click();
        tv.showReminder->click();
        press(kCommandOk);
        EXPECT_EQ(appSettings().DelayPOOM.toQString(), QString::fromLatin1(c.stored)) << c.typed;
        EXPECT_EQ(appSettings().DT, 3);
        // Back for the next case.
        appSettings().DT = 4;
        appSettings().Clock5 = 0;
        appSettings().ShowPOOM = 1;
    }
    // The last sheet from the loop is still open. The letters and the minus sign are dropped, so
    // the field ends in the two typed digits.
    typeText(page<TvPage>(2).minutes, "1a-2");
    EXPECT_EQ(page<TvPage>(2).minutes->text().right(2), QStringLiteral("12")) << "digits only";
}

TEST_F(Sheet, ClockAndReminderBoxesFollowTheSettings)
{
    load("5Clock=1\nShowPOOM=0\n");
    open();
    auto& tv = page<TvPage>(2);
    EXPECT_TRUE(tv.clock5->isChecked());
    EXPECT_FALSE(tv.showReminder->isChecked());
    tv.clock5->click();
    tv.showReminder->click();
    press(kCommandOk);
    EXPECT_EQ(appSettings().Clock5, 0);
    EXPECT_EQ(appSettings().ShowPOOM, 1);
}

// The third password holds a character outside the code page. As its comment says, that character
// is expected to become a question mark before hashing.
TEST(PasswordDigest, IsTheMd5OfTheCodePageBytesInUppercaseHex)
{
    struct Case {
        QString password;
        const char* digest;
    } cases[] = {
        {QStringLiteral("secret"), "5EF50BDFAEBA5BE9DABDC9804099A663"},
        {QStringLiteral("пароль"), "749789E4982B0C563F6729AAC100A614"},
        {QStringLiteral("a中b"), "0166D849F21A9D699D896EA2A79A375F"},  // outside the code page: "?"
    };
    for (const Case& c : cases)
        EXPECT_EQ(passwordDigest(c.password).toQString(), QString::fromLatin1(c.digest)) << c.password.toStdString();
}

// After OK, the stored Pass is the digest and never the text. On reopening, keeping the
// placeholder, appending to it, or clearing it without typing all keep the old digest. Typing a
// new password into the emptied field stores the digest of that password.
TEST_F(Sheet, PasswordBecomesItsDigestAndShowsAsThePlaceholder)
{
    load("Login=4711\n");
    open();
    auto& account = page<AccountPage>(1);
    EXPECT_EQ(account.login->text(), QStringLiteral("4711"));
    EXPECT_TRUE(account.password->text().isEmpty()) << "no password stored: an empty field";
    EXPECT_EQ(account.password->echoMode(), QLineEdit::Password);
    typeText(account.login, "x5");
    EXPECT_EQ(account.login->text(), QStringLiteral("47115")) << "digits only";
    typeText(account.password, "secret");
    press(kCommandOk);
    EXPECT_EQ(appSettings().Pass.toQString(), QStringLiteral("5EF50BDFAEBA5BE9DABDC9804099A663"));
    EXPECT_EQ(appSettings().Login.toQString(), QStringLiteral("47115"));

    // Reopened: ten masked characters, the first the bell character.
    struct Case {
        const char* typed;  // typed after the placeholder (or into an emptied field)
        bool clearFirst;
        const char* pass;
    } cases[] = {
        {"", false, "5EF50BDFAEBA5BE9DABDC9804099A663"},
        {"more", false, "5EF50BDFAEBA5BE9DABDC9804099A663"},
        {"", true, "5EF50BDFAEBA5BE9DABDC9804099A663"},
        {"пароль", true, "749789E4982B0C563F6729AAC100A614"},
    };
    for (const Case& c : cases) {
        open();
        auto& again = page<AccountPage>(1);
        // The field holds the bell character followed by the digest from its second character on,
        // ten characters in all. The password echo must hide all of them.
        EXPECT_EQ(again.password->text(), QStringLiteral("\aEBE2294EC").left(10));
        EXPECT_EQ(again.password->displayText().size(), 10);
        EXPECT_FALSE(again.password->displayText().contains(u'E'));
        if (c.clearFirst)
            again.password->clear();
        // Moves the cursor to the end without selecting, so typing appends to the text rather than
        // replacing it.
        again.password->end(false);
        typeText(again.password, QString::fromUtf8(c.typed));
        press(kCommandOk);
        EXPECT_EQ(appSettings().Pass.toQString(), QString::fromLatin1(c.pass)) << c.typed << c.clearFirst;
    }
}

// Runs the whole command with standard error redirected to a file and the message sink emptied.
// The typed password must appear in none of these: the ini file, the captured output or the
// recorded messages. The ini file must hold the digest only in a protected form that starts with
// orbenc1:.
TEST_F(Sheet, TypedPasswordNeverReachesTheFileOrStandardError)
{
    load();
    QString errors = home_.file(QStringLiteral("stderr.txt"));
    // Flushed before the redirection and again before restoring it, so that buffered output lands
    // in the right file.
    fflush(stderr);
    // Keeps a duplicate of descriptor 2 so the real standard error can be put back afterwards.
    int saved = ::dup(2);
    int capture = ::open(QFile::encodeName(errors).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    ::dup2(capture, 2);
    // Messages go to standard error as they would without a shell.
    MessageSink sink = setMessageSink({});

    // The callback is set to act on the sheet once it goes modal. It fills in the account page and
    // confirms, so that runSettingsCommand can return.
    whenModal<SettingsSheet>([](SettingsSheet* sheet) {
        sheet->tabs()->setCurrentIndex(1);
        auto* account = qobject_cast<AccountPage*>(sheet->page(1));
        typeText(account->login, "123");
        typeText(account->password, "Kartoshka77");
        sheet->softKeys()->press(kCommandOk);
    });
    SettingsOutcome outcome = runSettingsCommand(nullptr);

    fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(capture);
    // Standard error and the sink are restored before the first ASSERT, so an early return cannot
    // leave them redirected.
    setMessageSink(sink);
    ASSERT_TRUE(outcome.confirmed);

    const QString digest = passwordDigest(QStringLiteral("Kartoshka77")).toQString();
    QByteArray file = readWholeFile(home_.file(QStringLiteral("teleorb.ini")));
    EXPECT_FALSE(file.contains("Kartoshka77"));
    EXPECT_FALSE(file.contains(digest.toLatin1())) << "the digest is stored protected";
    EXPECT_TRUE(file.contains("\nPass=orbenc1:"));
    EXPECT_TRUE(file.contains("\nLogin=123\n"));
    EXPECT_FALSE(readWholeFile(errors).contains("Kartoshka77"));
    EXPECT_FALSE(messages_.join(u' ').contains(QStringLiteral("Kartoshka77")));

    // Read back, the protected form is the digest again.
    load(QByteArray());
    EXPECT_EQ(appSettings().Pass.toQString(), digest);
}

TEST_F(Sheet, BrowsedFolderLosesItsEndingAndGainsTheLeadingSlash)
{
    load();
    QString folder = home_.file(QStringLiteral("Базы/tv"));
    QDir().mkpath(folder);
    open();
    auto& general = page<GeneralPage>(0);
    general.takeBrowsedPath(browsed(folder));
    EXPECT_EQ(general.path->text(), folder);
    EXPECT_TRUE(messages_.isEmpty());
    press(kCommandOk);
    EXPECT_EQ(appSettings().DATPath.toQString(), folder);
}

// A missing folder is refused at once with one message, and the field keeps the old path. A folder
// that exists when chosen but is removed before OK is refused at OK: the stored path stays the old
// one and a second message follows.
TEST_F(Sheet, DataFolderThatIsMissingOrUnreadableIsRefused)
{
    load();
    const QString old = appSettings().DATPath.toQString();
    open();
    auto& general = page<GeneralPage>(0);
    general.takeBrowsedPath(browsed(home_.file(QStringLiteral("nowhere"))));
    EXPECT_EQ(general.path->text(), old);
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("Сообщение: Папка с данными не найдена"))) << messages_[0].toStdString();

    // Chosen, then gone before "OK": the old folder stays.
    QString gone = home_.file(QStringLiteral("gone"));
    QDir().mkpath(gone);
    general.takeBrowsedPath(browsed(gone));
    EXPECT_EQ(general.path->text(), gone);
    QDir().rmdir(gone);
    press(kCommandOk);
    EXPECT_EQ(appSettings().DATPath.toQString(), old);
    ASSERT_EQ(messages_.size(), 2);
    EXPECT_TRUE(messages_[1].contains(QStringLiteral("Остаётся прежняя папка")));

    // dataFolderProblem gives empty text for a usable folder. A plain file and a path with a
    // 300-character name must both give a problem.
    EXPECT_TRUE(dataFolderProblem(home_.file(QStringLiteral("teleorb.ini"))).contains(QStringLiteral("не найдена")))
        << "a file is no folder";
    EXPECT_FALSE(dataFolderProblem(QStringLiteral("/") + QString(300, u'a')).isEmpty());
}

TEST_F(Sheet, UnreadableDataFolderIsRefused)
{
    load();
    // Root is not bound by mode bits, so a folder with mode 0 would still be readable and the
    // check would not hold.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions don't bind root";
    QString locked = home_.file(QStringLiteral("locked"));
    QDir().mkpath(locked);
    ::chmod(QFile::encodeName(locked).constData(), 0);
    // The mode is set back to 0700 afterwards so the scratch home can still be removed.
    EXPECT_TRUE(dataFolderProblem(locked).contains(QStringLiteral("недоступна")));
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

// The browser is rejected as soon as it opens, and the path field must still match the stored data
// path.
TEST_F(Sheet, TheBrowseButtonOpensTheFolderBrowser)
{
    load();
    QString folder = home_.file(QStringLiteral("picked"));
    QDir().mkpath(folder);
    open();
    auto& general = page<GeneralPage>(0);
    bool opened = false;
    whenModal<FolderBrowser>([&](FolderBrowser* browser) {
        opened = true;
        browser->reject();
    });
    QTest::mouseClick(general.browse, Qt::LeftButton);
    EXPECT_TRUE(opened);
    EXPECT_EQ(general.path->text(), appSettings().DATPath.toQString()) << "cancelled: unchanged";
}

// Every page at both scales: nothing cut off at the right, headings drawn.
TEST_F(Sheet, EveryPageLooksFinishedAtBothScales)
{
    load("Login=4711\nPass=5EF50BDFAEBA5BE9DABDC9804099A663\nDelayPOOM=10\n");
    // The scale and the font apply to the whole application, so both are restored at the end for
    // later tests.
    const int oldScale = uiScale();
    const QFont oldFont = QApplication::font();
    QDir().mkpath(artifactsFolder());
    const char* names[] = {"general", "account", "tv", "cinema"};
    // At each scale, with a 9-point Tahoma font, the sheet must be 240 by 294 times the scale, the
    // fourth tab must end within the sheet, and no visible child of the first four pages may pass
    // the width of its holder's viewport.
    for (int scale : {1, 2}) {
        setUiScale(scale);
        QFont base = QApplication::font();
        base.setFamily(QStringLiteral("Tahoma"));
        base.setPixelSize(pointsToPixels(9));
        QApplication::setFont(base);
        SettingsSheet& sheet = open();
        EXPECT_EQ(sheet.size(), QSize(240 * scale, 294 * scale));
        QTabBar* tabBar = sheet.tabs()->tabBar();
        EXPECT_LE(tabBar->tabRect(3).right(), sheet.width()) << "all four tabs show at scale " << scale;
        for (int i = 0; i < 4; ++i) {
            sheet.tabs()->setCurrentIndex(i);
            // Lets the newly built page lay out before any widths are measured.
            QApplication::processEvents();
            SettingsPage* shown = sheet.page(i);
            const int room = sheet.pages()[i].holder->viewport()->width();
            for (QWidget* w : shown->findChildren<QWidget*>()) {
                if (!w->isVisible())
                    continue;
                // The right-most pixel of each widget, mapped into page coordinates, must not go
                // past the viewport width.
                EXPECT_LE(w->mapTo(shown, QPoint(w->width() - 1, 0)).x(), room) << names[i] << " at scale " << scale << ": "
                                           << w->metaObject()->className() << " "
                                           << w->objectName().toStdString();
            }
            QImage image = sheet.grab().toImage();
            image.save((artifactsFolder() + QStringLiteral("/settings-%1-s%2.png")).arg(QLatin1String(names[i])).arg(scale));
            // Counts bluish pixels, with blue above 150 and red below 120, in the top 20 times
            // scale rows. More than 20 are taken as a sign that the heading was drawn.
            int blue = 0;
            for (int y = 0; y < 20 * scale; ++y)
                for (int x = 0; x < image.width(); ++x) {
                    QColor c = image.pixelColor(x, y);
                    blue += c.blue() > 150 && c.red() < 120;
                }
            EXPECT_GT(blue, 20) << "the heading of " << names[i];
        }
        // The sheet is dropped before the scale changes, so the next round lays out a new sheet
        // with the new font.
        sheet_.reset();
    }
    setUiScale(oldScale);
    QApplication::setFont(oldFont);
}

}  // namespace
