/*
 * Drives the settings sheet end to end, from its pages to the saved settings file, the loaded data
 * and the painted list. The fixture creates two data folders that differ only in one evening
 * title. It pins the clock, writes a settings file with DT=0, loads it, and opens the main window.
 * Tests register whenModal handlers before sending the command that opens a modal dialog, because
 * that command blocks until the dialog closes; nested dialogs are handled the same way from inside
 * an outer handler. Results are then read from the settings file, appSettings(), the list rows and
 * the pixels of the list viewport.
 */
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "dialogtestsupport.h"
#include "dialogs/colourchooser.h"
#include "dialogs/fontcolourpages.h"
#include "dialogs/folderbrowser.h"
#include "dialogs/settingspages.h"
#include "dialogs/settingssheet.h"
#include "orbpack/containerwriter.h"
#include "orbpack/tvwriter.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "shell/shellstate.h"
#include "testsupport.h"
#include "tvdata/tvdata.h"
#include "tvviews/headerbar.h"
#include "tvviews/tvlistview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// toQColor turns these values into the colours that pixelsNear compares against.
constexpr Colour kRed = 0x0000FF;
constexpr Colour kGreen = 0x00B000;

// The clock lambda captures nothing, so the pinned time lives at namespace scope, where
// setClockForTesting can read it.
double pinned = 0;

// Builds a packed one-day listing with two channels. Only the title of channel one's 20:30
// programme varies, so the rows show which folder was loaded.
QByteArray listing(const QString& evening)
{
    TvSource source;
    source.days = {QDate(2026, 12, 16)};
    source.channels = {{1, 0, QStringLiteral("Канал Один")}, {2, 3, QStringLiteral("Культура")}};
    source.blocks = {
        {1, 1, {{19, 0, 0, QStringLiteral("Вечерние новости")}, {20, 30, 0, evening}}},
        {1, 2, {{20, 0, 0, QStringLiteral("Новости культуры")}, {22, 15, 0, QStringLiteral("Ночной концерт")}}},
    };
    QByteArray payload;
    buildTvPayload(source, payload, nullptr);
    return packContainer(payload);
}

class SettingsCommandTest : public ::testing::Test {
protected:
    SettingsCommandTest() : home_(true)
    {
        QDir().mkpath(home_.file(QStringLiteral("ORBBase")));
        QDir().mkpath(home_.file(QStringLiteral("Новая база")));
        // The first folder gets "Старый фильм" and the second "Футбол. Финал кубка".
        writeWholeFile(home_.file(QStringLiteral("ORBBase/chanels.dat")), listing(QStringLiteral("Старый фильм")));
        writeWholeFile(home_.file(QStringLiteral("Новая база/chanels.dat")),
                       listing(QStringLiteral("Футбол. Финал кубка")));
        // Messages are collected so tests can assert none were shown. The old sink is kept and
        // restored by the destructor.
        previousSink_ = setMessageSink([this](const QString& text, const QString&, MessageIcon) { messages_ << text; });
        // At 20:05 the now list shows channel one's 19:00 programme and channel two's 20:00
        // programme, as the first test checks first.
        pinned = oleDateFromParts(2026, 12, 16, 20, 5);
        setClockForTesting([] { return pinned; });
        // The settings file must exist before loadSettings reads it, and settings must be loaded
        // before the window is built from them.
        writeWholeFile(home_.file(QStringLiteral("teleorb.ini")), "DT=0\n");
        SettingsFile file;
        loadSettings(file, true);
        window_ = std::make_unique<MainWindow>(QSize(480, 640));
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // The window is destroyed first, while the test clock and sink are still in place. Only then
    // are they reset.
    ~SettingsCommandTest() override
    {
        window_.reset();
        setClockForTesting({});
        setMessageSink(previousSink_);
    }
    TvData& tv() { return *window_->tvData(); }
    CustomListBox& list() { return *tvListViewOf(tv())->listWindow; }
    // Masks kDateLineTag off each entry and keeps only programmes whose kind is 2. It returns
    // their texts in list order.
    QStringList rows()
    {
        QStringList texts;
        for (int i = 0; i < list().getCount(); ++i) {
            auto* p = reinterpret_cast<Programme*>(list().getItemData(i) & ~kDateLineTag);
            if (p && p->kind == 2)
                texts << QString::fromUtf16(p->text, p->textLength);
        }
        return texts;
    }
    // Uses the same filter as rows() and returns the first exact title match, or null if none.
    Programme* row(const QString& text)
    {
        for (int i = 0; i < list().getCount(); ++i) {
            auto* p = reinterpret_cast<Programme*>(list().getItemData(i) & ~kDateLineTag);
            if (p && p->kind == 2 && QString::fromUtf16(p->text, p->textLength) == text)
                return p;
        }
        return nullptr;
    }
    // Repaints and grabs the viewport, then counts pixels whose red, green and blue each lie
    // within 40 of the wanted colour. For example, a pixel at (0, 180, 20) counts as near kGreen.
    int pixelsNear(Colour colour)
    {
        list().viewport()->repaint();
        QImage image = list().viewport()->grab().toImage();
        QColor want = toQColor(colour);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40
                    && std::abs(c.blue() - want.blue()) < 40;
            }
        return count;
    }
    static void chooseColour(ColourButton* button, Colour colour)
    {
        // The chooser is modal, so its handler must be registered before the click that opens it.
        whenModal<ColourChooser>([colour](ColourChooser* chooser) {
            chooser->setColour(toQColor(colour));
            chooser->accept();
        });
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The edits of the whole sheet: time font and colour, a keyword
    // pattern with its colour, the span and the data folder.
    void editEverything(SettingsSheet* sheet, int finalKey)
    {
        sheet->tabs()->setCurrentIndex(0);
        auto* general = qobject_cast<GeneralPage*>(sheet->page(0));
        // Uses the canonical path because the tree walk splits it into folder names. The path
        // field is then expected to show exactly this string.
        const QString target = QFileInfo(home_.file(QStringLiteral("Новая база"))).canonicalFilePath();
        whenModal<FolderBrowser>([target](FolderBrowser* browser) {
            QTreeWidget* tree = browser->tree();
            QTreeWidgetItem* at = nullptr;
            // Walks the path one folder name at a time, from a top-level item down, expanding each
            // found item so its children can be searched. It stops at the first name that is not
            // found and selects the deepest item reached.
            for (const QString& name : target.split(u'/', Qt::SkipEmptyParts)) {
                if (at)
                    tree->expandItem(at);
                QTreeWidgetItem* next = nullptr;
                int count = at ? at->childCount() : tree->topLevelItemCount();
                for (int i = 0; i < count && !next; ++i) {
                    QTreeWidgetItem* item = at ? at->child(i) : tree->topLevelItem(i);
                    if (item->text(0) == name)
                        next = item;
                }
                if (!next)
                    break;
                at = next;
            }
            tree->setCurrentItem(at);
            browser->findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"))->press(kCommandOk);
        });
        QTest::mouseClick(general->browse, Qt::LeftButton);
        EXPECT_EQ(general->path->text(), target);

        sheet->tabs()->setCurrentIndex(2);
        auto* tvPage = qobject_cast<TvPage*>(sheet->page(2));
        // Span index 4 is saved as DT=4, and the day caption then reads "Сейчас(+6)".
        tvPage->span->setCurrentIndex(4);
        whenModal<FontColourDialog>([](FontColourDialog* dialog) {
            FontColourEditor* e = dialog->editor();
            e->element->setCurrentIndex(0);
            // Index 12 - 7 = 5, which the saved TimeFont line shows as size 12.
            e->size->setCurrentIndex(12 - 7);
            e->bold->click();
            chooseColour(e->textColour, kRed);
            e->element->setCurrentIndex(1);
            whenModal<ProgrammeTypeDialog>([](ProgrammeTypeDialog* types) {
                // Type index 5 is saved as ChanelType6 and gives matching programmes category 6.
                types->type->setCurrentIndex(5);
                typeText(types->pattern, QStringLiteral("Футбол"));
                chooseColour(types->colour, kGreen);
                types->bold->click();
                types->findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"))->press(kCommandOk);
            });
            QTest::mouseClick(e->more, Qt::LeftButton);
            dialog->findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"))->press(kCommandOk);
        });
        QTest::mouseClick(tvPage->fontColour, Qt::LeftButton);
        // finalKey decides whether every edit above is kept (OK) or discarded (Cancel).
        sheet->softKeys()->press(finalKey);
    }

    ScratchHome home_;
    QStringList messages_;
    MessageSink previousSink_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(SettingsCommandTest, ConfirmedSheetReachesTheFileAndTheNextList)
{
    EXPECT_EQ(rows().join(u'|'), QStringLiteral("Вечерние новости|Новости культуры"));
    whenModal<SettingsSheet>([this](SettingsSheet* sheet) { editEverything(sheet, kCommandOk); });
    window_->command(kCommandSettings);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();

    const QString folder = QFileInfo(home_.file(QStringLiteral("Новая база"))).canonicalFilePath();
    QString file = QString::fromUtf8(readWholeFile(home_.file(QStringLiteral("teleorb.ini"))));
    // Each expected line is matched with its surrounding newlines, so partial matches cannot pass.
    EXPECT_TRUE(file.contains(QStringLiteral("\nDT=4\n")));
    EXPECT_TRUE(file.contains(QStringLiteral("\nDATPath=") + folder + u'\n'));
    EXPECT_TRUE(file.contains(QStringLiteral("\nTimeFont=Tahoma,12,0,1,0,255\n"))) << file.toStdString();
    // The colour is written as the decimal value of kGreen.
    EXPECT_TRUE(file.contains(QStringLiteral("\nChanelType6=Футбол,8,1,0,%1\n").arg(kGreen))) << file.toStdString();

    // The new folder's data, the six-hour span, the new look.
    EXPECT_EQ(appSettings().DATPath.toQString(), folder);
    EXPECT_EQ(headerBarOf(tv())->barWindow->caption(kButtonDay), QStringLiteral("Сейчас(+6)"));
    QStringList shown = rows();
    EXPECT_TRUE(shown.contains(QStringLiteral("Футбол. Финал кубка"))) << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Старый фильм")));
    Programme* football = row(QStringLiteral("Футбол. Финал кубка"));
    ASSERT_TRUE(football);
    EXPECT_EQ(football->category, 6) << "the new pattern gives the keyword category";
    // The point size 12 is converted to pixels at the device DPI over 72.
    EXPECT_EQ(tvListViewOf(tv())->timeFont.pixelSize(), scaleRound(12, deviceDpi(), 72));
    EXPECT_TRUE(tvListViewOf(tv())->timeFont.bold());
    EXPECT_GT(pixelsNear(kGreen), 20) << "the football title in its category's colour";
    EXPECT_GT(pixelsNear(kRed), 20) << "the times in the new colour";
}

TEST_F(SettingsCommandTest, CancelledSheetChangesNothingOnDiskOrOnScreen)
{
    const QByteArray before = readWholeFile(home_.file(QStringLiteral("teleorb.ini")));
    list().viewport()->repaint();
    // Repaints before the grab, so the later comparison is between two freshly painted frames.
    const QImage screen = window_->grab().toImage();
    const QStringList shown = rows();
    whenModal<SettingsSheet>([this](SettingsSheet* sheet) { editEverything(sheet, kCommandCancel); });
    window_->command(kCommandSettings);

    // Cancelling must leave the settings file byte for byte unchanged, and every in-memory setting
    // at its loaded value.
    EXPECT_EQ(readWholeFile(home_.file(QStringLiteral("teleorb.ini"))), before);
    EXPECT_EQ(appSettings().DT, 0);
    EXPECT_EQ(appSettings().TimeFont.size, 8);
    EXPECT_TRUE(appSettings().ChanelType[5].pattern.isEmpty());
    EXPECT_EQ(appSettings().DATPath.toQString(), home_.file(QStringLiteral("ORBBase")));
    EXPECT_EQ(rows(), shown);
    list().viewport()->repaint();
    EXPECT_EQ(window_->grab().toImage(), screen);
    // Auto refresh is suspended while the sheet is open and must be back on once it closes.
    EXPECT_EQ(shellState().autoRefresh, 1);
}

TEST_F(SettingsCommandTest, FullScreenIsSuspendedAndFollowsTheSetting)
{
    window_->command(kCommandFullScreen);
    ASSERT_EQ(shellState().fullScreen, 1);
    int duringSheet = -1;
    whenModal<SettingsSheet>([&](SettingsSheet* sheet) {
        duringSheet = shellState().fullScreen;
        sheet->softKeys()->press(kCommandCancel);
    });
    window_->command(kCommandSettings);
    // Full screen is suspended while the sheet is open.
    EXPECT_EQ(duringSheet, 0);
    EXPECT_EQ(shellState().fullScreen, 1) << "cancelled: restored";

    // Confirmed with "Полноэкранный режим" unchecked: the mode follows it.
    whenModal<SettingsSheet>([](SettingsSheet* sheet) { sheet->softKeys()->press(kCommandOk); });
    window_->command(kCommandSettings);
    EXPECT_EQ(shellState().fullScreen, 0);
    whenModal<SettingsSheet>([](SettingsSheet* sheet) {
        qobject_cast<GeneralPage*>(sheet->page(0))->fullScreen->click();
        sheet->softKeys()->press(kCommandOk);
    });
    window_->command(kCommandSettings);
    EXPECT_EQ(shellState().fullScreen, 1);
    EXPECT_EQ(appSettings().FullScreen, 1);
}

TEST_F(SettingsCommandTest, PreviewShowsTheFirstLogoOfTheData)
{
    QImage logo;
    whenModal<SettingsSheet>([&](SettingsSheet* sheet) {
        sheet->tabs()->setCurrentIndex(2);
        whenModal<FontColourDialog>([&](FontColourDialog* dialog) {
            // Lets pending events run so the preview has painted before it is grabbed.
            QApplication::processEvents();
            // Copies a 16x16 square 2 pixels down and 4*uiScale() pixels in, where the preview
            // draws the first channel's logo.
            logo = dialog->preview()->grab().toImage().copy(4 * uiScale(), 2, 16, 16);
            dialog->reject();
        });
        QTest::mouseClick(qobject_cast<TvPage*>(sheet->page(2))->fontColour, Qt::LeftButton);
        sheet->softKeys()->press(kCommandCancel);
    });
    window_->command(kCommandSettings);
    ASSERT_FALSE(logo.isNull());
    int coloured = 0;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x) {
            QColor c = logo.pixelColor(x, y);
            // Counts pixels with saturation above 60. More than 20 means a coloured logo was
            // drawn, not blank or gray.
            coloured += c.saturation() > 60;
        }
    EXPECT_GT(coloured, 20) << "a logo in the channel band";
}

}  // namespace
