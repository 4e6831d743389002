/*
 * Checks the font and colour editors of the settings: the TV FontColourDialog with its
 * FontColourEditor, the ProgrammeTypeDialog, the cinema page of SettingsSheet and the
 * ColourChooser. The Editors fixture collects shown messages, loads settings from a scratch
 * teleorb.ini and makes a SettingsCommand. Dialogs write their edits into settingsScratch(), and
 * only command_->commit() carries them into appSettings(), which the tests then read; the order is
 * load, open, edit, OK or Cancel, commit. Colour buttons open ColourChooser modally, so
 * chooseColour and whenModal arm the answer before the click. Layout tests save screenshots to
 * artifactsFolder at scales 1 and 2.
 */
#include "controls/accessibility.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "dialogtestsupport.h"
#include "dialogs/colourchooser.h"
#include "dialogs/fontcolourpages.h"
#include "dialogs/settingssheet.h"
#include "platform/messages.h"
#include "settings/settingsfile.h"
#include "testsupport.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Colour values in the form the settings store them; the tests compare them directly and, where
// pixels are checked, through toQColor.
constexpr Colour kRed = 0x0000FF;
constexpr Colour kBlue = 0xFF0000;
constexpr Colour kGreen = 0x00A000;

class Editors : public ::testing::Test {
protected:
    // Shown messages go to messages_ instead of the previous sink, which is kept and put back in
    // the destructor.
    Editors() { previousSink_ = setMessageSink([this](const QString& t, const QString&, MessageIcon) { messages_ << t; }); }
    ~Editors() override
    {
        // Both dialogs go before the command. The old sink comes back last, so anything reported
        // during teardown still lands in messages_.
        types_.reset();
        dialog_.reset();
        command_.reset();
        setMessageSink(previousSink_);
    }
    void load(const QByteArray& ini = {})
    {
        // A null ini leaves the scratch file as it is, so load() and load(QByteArray()) both
        // reread what is already there; an empty but non-null array would still be written.
        if (!ini.isNull())
            writeWholeFile(home_.file(QStringLiteral("teleorb.ini")), ini);
        SettingsFile file;
        loadSettings(file, true);
        // Dialogs and the command from the previous round are dropped before the new
        // SettingsCommand is made, in the destructor's order.
        types_.reset();
        dialog_.reset();
        command_.reset();
        command_ = std::make_unique<SettingsCommand>();
    }
    FontColourDialog& openTv()
    {
        // Shown, not executed, so the test drives it without a nested event loop.
        dialog_ = std::make_unique<FontColourDialog>();
        dialog_->show();
        return *dialog_;
    }
    FontColourEditor& editor() { return *dialog_->editor(); }
    ProgrammeTypeDialog& openTypes()
    {
        // Works on the scratch TV fonts and colour set directly; opening it again reuses that
        // scratch, which is why edits kept by an earlier OK show.
        types_ = std::make_unique<ProgrammeTypeDialog>(settingsScratch()->tvFonts, tvColourSet(), true);
        types_->show();
        return *types_;
    }
    static void pressKey(QDialog& dialog, int id) { child<SoftKeyBar>(&dialog, "softKeyBar")->press(id); }
    // Clicks the colour button and takes the colour in the device's colour
    // chooser (or cancels it when there is none).
    static void chooseColour(ColourButton* button, std::optional<Colour> colour)
    {
        // Armed before the click, because the chooser runs modally and the click does not return
        // until it closes; the polling timer fires inside the chooser's own loop. With no colour
        // given, the chooser is rejected.
        whenModal<ColourChooser>([colour](ColourChooser* chooser) {
            if (colour) {
                chooser->setColour(toQColor(*colour));
                chooser->accept();
            } else {
                chooser->reject();
            }
        });
        QTest::mouseClick(button, Qt::LeftButton);
    }

    ScratchHome home_;
    QStringList messages_;
    MessageSink previousSink_;
    std::unique_ptr<SettingsCommand> command_;
    std::unique_ptr<FontColourDialog> dialog_;
    std::unique_ptr<ProgrammeTypeDialog> types_;
};

TEST_F(Editors, TvDialogOpensOnTheStoredLook)
{
    // Equal BackgrdChanel colours, different BackgrdThem colours, and a time font whose values the
    // editor must show.
    load("BackgrdChanel=255,255\nBackgrdThem=16777215,6541311\nTimeFont=Tahoma,11,1,0,1,128\n");
    // The comma operator opens the dialog first, then takes its editor.
    FontColourEditor& e = (openTv(), editor());
    EXPECT_FALSE(e.lineGradient->isChecked()) << "equal colours: no gradient";
    EXPECT_FALSE(e.lineSecond->isVisible());
    EXPECT_TRUE(e.groupGradient->isChecked());
    EXPECT_TRUE(e.groupSecond->isVisible());
    EXPECT_EQ(e.lineFirst->colour(), 255);
    EXPECT_EQ(e.groupSecond->colour(), 6541311);
    EXPECT_EQ(e.selected->colour(), 6541311);
    ASSERT_EQ(e.element->count(), 3);
    EXPECT_EQ(e.element->itemText(0), QStringLiteral("Время передачи"));
    EXPECT_EQ(e.element->itemText(1), QStringLiteral("Название передачи"));
    EXPECT_EQ(e.element->itemText(2), QStringLiteral("Название канала"));
    // Sizes run from 7 to 16, so index i stands for size 7 + i: index 4 is 11, index 5 is 12 and
    // index 9 is 16.
    ASSERT_EQ(e.size->count(), 10);
    EXPECT_EQ(e.size->itemText(0), QStringLiteral("7"));
    EXPECT_EQ(e.size->itemText(9), QStringLiteral("16"));
    EXPECT_EQ(e.size->currentText(), QStringLiteral("11"));
    EXPECT_TRUE(e.smoothing->isChecked());
    EXPECT_FALSE(e.bold->isChecked());
    EXPECT_TRUE(e.italic->isChecked());
    EXPECT_EQ(e.textColour->colour(), 128);
    EXPECT_GT(e.face->count(), 0);
    EXPECT_LE(e.face->count(), 20);

    // "Доп" only while the programme titles are chosen.
    EXPECT_FALSE(e.more->isVisible());
    // Element 1 shows its own record; the ini set only TimeFont, so the 8 shown here does not come
    // from the ini.
    e.element->setCurrentIndex(1);
    EXPECT_TRUE(e.more->isVisible());
    EXPECT_EQ(e.size->currentText(), QStringLiteral("8"));
    e.element->setCurrentIndex(2);
    EXPECT_FALSE(e.more->isVisible());
}

TEST_F(Editors, FontEditsGoToTheChosenRecordAndThePreviewFollows)
{
    load();
    FontColourDialog& dialog = openTv();
    FontColourEditor& e = editor();
    QImage before = dialog.preview()->grab().toImage();
    // Element 2 selects fonts[2], and every control edited below writes into that record only.
    e.element->setCurrentIndex(2);
    e.size->setCurrentIndex(5);
    e.bold->click();
    e.italic->click();
    e.smoothing->click();
    e.face->setCurrentIndex(e.face->count() - 1);
    chooseColour(e.textColour, kRed);
    const FontSpec& describe = e.scratch().fonts[2];
    EXPECT_EQ(describe.size, 12);
    EXPECT_EQ(describe.bold, 1);
    EXPECT_EQ(describe.italic, 1);
    EXPECT_EQ(describe.smoothing, 1);
    EXPECT_EQ(describe.colour, kRed);
    EXPECT_EQ(describe.face.toQString(), e.face->itemText(e.face->count() - 1));
    // Records 0 and 1 keep their loaded values.
    EXPECT_EQ(e.scratch().fonts[0].size, 8) << "the other records stay";
    EXPECT_EQ(e.scratch().fonts[1].bold, 0);
    QApplication::processEvents();
    EXPECT_NE(dialog.preview()->grab().toImage(), before);

    // Back to the first element: its own values show.
    e.element->setCurrentIndex(0);
    // Switching back reloads the controls from fonts[0], not from the last edits.
    EXPECT_EQ(e.size->currentText(), QStringLiteral("8"));
    EXPECT_FALSE(e.bold->isChecked());
    EXPECT_EQ(e.textColour->colour(), 0);
}

TEST_F(Editors, UncheckedGradientStoresTheFirstColourAsBoth)
{
    load();
    openTv();
    // The line gradient starts checked here; the click turns it off and hides the second colour.
    editor().lineGradient->click();
    EXPECT_FALSE(editor().lineSecond->isVisible());
    pressKey(*dialog_, kCommandOk);
    EXPECT_TRUE(settingsScratch()->tvFonts.changed());
    command_->commit();
    // With the box off, both BackgrdChanel entries become the first colour, and shadeChanel is
    // derived from that colour by darkShade.
    EXPECT_EQ(appSettings().BackgrdChanel[0], kWhite);
    EXPECT_EQ(appSettings().BackgrdChanel[1], kWhite);
    EXPECT_EQ(appSettings().BackgrdThem[1], kDefaultSecond);
    EXPECT_EQ(appSettings().shadeChanel, darkShade(kWhite));

    // Equal colours chosen while the box is checked show unchecked next time.
    load(QByteArray());
    // The committed equal pair now loads as an unchecked line gradient. The first group colour is
    // white here, so picking white for the second makes the pair equal and the box unchecked on
    // the next load.
    openTv();
    EXPECT_FALSE(editor().lineGradient->isChecked());
    EXPECT_FALSE(editor().lineSecond->isVisible());
    EXPECT_TRUE(editor().groupGradient->isChecked());
    chooseColour(editor().groupSecond, kWhite);
    pressKey(*dialog_, kCommandOk);
    command_->commit();
    load(QByteArray());
    openTv();
    EXPECT_FALSE(editor().groupGradient->isChecked());
    EXPECT_FALSE(editor().groupSecond->isVisible());
}

TEST_F(Editors, CancelledDialogLeavesTheStoredLook)
{
    load();
    openTv();
    chooseColour(editor().lineFirst, kRed);
    editor().size->setCurrentIndex(9);
    pressKey(*dialog_, kCommandCancel);
    // Cancel leaves the scratch unchanged, so the commit stores nothing from this dialog.
    EXPECT_FALSE(settingsScratch()->tvFonts.changed());
    command_->commit();
    EXPECT_EQ(appSettings().BackgrdChanel[0], kWhite);
    EXPECT_EQ(appSettings().TimeFont.size, 8);

    // Fonts confirmed in one command survive a later cancelled dialog.
    load(QByteArray());
    openTv();
    // Index 4 is size 11, and the selected-line colour goes to SelectedLine.
    editor().size->setCurrentIndex(4);
    chooseColour(editor().selected, kBlue);
    pressKey(*dialog_, kCommandOk);
    command_->commit();
    EXPECT_EQ(appSettings().TimeFont.size, 11);
    EXPECT_EQ(appSettings().TimeFont.modified, 0);
    EXPECT_EQ(appSettings().SelectedLine, kBlue);
    // A later cancelled dialog must not undo what the previous commit stored.
    load(QByteArray());
    openTv();
    editor().size->setCurrentIndex(0);
    pressKey(*dialog_, kCommandCancel);
    command_->commit();
    EXPECT_EQ(appSettings().TimeFont.size, 11);
    EXPECT_EQ(appSettings().SelectedLine, kBlue);
}

TEST_F(Editors, ColourButtonsAreDrawnAndChosenWithTheDeviceChooser)
{
    load();
    openTv();
    ColourButton* button = editor().selected;
    EXPECT_EQ(button->colour(), kDefaultSecond);
    // The button is drawn as a black outer frame with a white ring one pixel in, and its colour
    // fills it from two pixels in to the middle.
    QImage image = button->grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(2, 2), toQColor(kDefaultSecond));
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), toQColor(kDefaultSecond));

    QColor preset;
    whenModal<ColourChooser>([&](ColourChooser* chooser) {
        preset = chooser->colour();
        chooser->setColour(toQColor(kGreen));
        chooser->accept();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(preset, toQColor(kDefaultSecond)) << "the chooser starts from the button's colour";
    EXPECT_EQ(button->colour(), kGreen);
    // The choice goes straight into tvColourSet(), where this button is entry 4.
    EXPECT_EQ(tvColourSet()[4], kGreen);
    EXPECT_EQ(button->grab().toImage().pixelColor(2, 2), toQColor(kGreen));

    // A rejected chooser leaves the button's colour as it was.
    chooseColour(button, std::nullopt);
    EXPECT_EQ(button->colour(), kGreen) << "cancelled: the preset stays";
}

TEST_F(Editors, PreviewBandFollowsTheChannelFontHeight)
{
    const int oldScale = uiScale();
    for (int scale : {1, 2}) {
        setUiScale(scale);
        for (int size : {7, 16}) {
            load();
            openTv();
            FontColourEditor& e = editor();
            chooseColour(e.groupFirst, kRed);
            // Unchecking the group gradient leaves a single-colour band, so one pixel per row
            // shows where the band ends.
            e.groupGradient->click();  // a plain band
            e.element->setCurrentIndex(2);
            e.size->setCurrentIndex(size - 7);
            QApplication::processEvents();
            FontList list;
            buildFontList(list);
            // The band height follows the channel font: below 28·scale pixels of text it is
            // 18·scale, otherwise the text height. At scale 1 a 15-pixel text gives 18, and a
            // 30-pixel text gives 30.
            int text = QFontMetrics(fontFromSpec(list, deviceDpi(), e.scratch().fonts[2])).height();
            int band = text < 28 * scale ? 18 * scale : text;  // doubled on the large screen
            QImage image = dialog_->preview()->grab().toImage();
            // Read near the right edge, rows band-1, band and band+1 are the band's last row, a
            // white separator and the first programme line.
            const int x = image.width() - 2;
            EXPECT_EQ(image.pixelColor(x, band - 1), toQColor(kRed)) << scale << " " << size << " text " << text;
            EXPECT_EQ(image.pixelColor(x, band), QColor(Qt::white)) << "the separator below the band";
            EXPECT_NE(image.pixelColor(x, band + 1), QColor(Qt::white)) << "the first programme line";
            dialog_.reset();
        }
    }
    setUiScale(oldScale);
}

TEST_F(Editors, PatternLosesItsCommasAtOnce)
{
    load();
    ProgrammeTypeDialog& types = openTypes();
    // There are eight types: five named ones, then three user ones from index 5.
    EXPECT_EQ(types.type->count(), 8);
    EXPECT_EQ(types.type->itemText(0), QStringLiteral("Худ. фильм. "));
    EXPECT_EQ(types.type->itemText(4), QStringLiteral("Мультфильм. "));
    EXPECT_EQ(types.type->itemText(5), QStringLiteral("Заказной1"));
    EXPECT_EQ(types.type->itemText(7), QStringLiteral("Заказной3"));
    EXPECT_EQ(types.pattern->text(), QStringLiteral("Худ. фильм. "));
    EXPECT_EQ(types.patternLabel->text(), QStringLiteral("Альтер. назв"));

    // Type 6 takes a word|word pattern instead of an alternative name, and the label changes with
    // the type.
    types.type->setCurrentIndex(6);
    EXPECT_EQ(types.patternLabel->text(), QStringLiteral("Шаблон (слово|слово)"));
    // typeText sends each comma as Key_Comma with its text, and the field drops it at once, so
    // Фут,бол|хок leaves Футбол|хок.
    typeText(types.pattern, QStringLiteral("Фут,бол|хок"));
    EXPECT_EQ(types.pattern->text(), QStringLiteral("Футбол|хок"));
    QTest::keyClick(types.pattern, Qt::Key_Home);
    // Commas typed at the start are dropped too, and the scratch type already holds the pattern
    // while the dialog is open.
    typeText(types.pattern, QStringLiteral(",,"));
    EXPECT_EQ(types.pattern->text(), QStringLiteral("Футбол|хок"));
    EXPECT_EQ(settingsScratch()->types[6].pattern.toQString(), QStringLiteral("Футбол|хок"));
    EXPECT_EQ(withoutCommas(QStringLiteral("a,b,,c,")), QStringLiteral("abc"));
}

TEST_F(Editors, TypeEditsStayUntilTheDialogIsCancelled)
{
    load();
    ProgrammeTypeDialog& first = openTypes();
    // Type 5 is the first user type; size index 3 stands for 10.
    first.type->setCurrentIndex(5);
    typeText(first.pattern, QStringLiteral("Футбол"));
    first.size->setCurrentIndex(3);
    first.bold->click();
    chooseColour(first.colour, kGreen);
    pressKey(first, kCommandOk);
    // OK keeps the edits in the scratch types; nothing is committed yet.
    const TypeStyle& kept = settingsScratch()->types[5];
    EXPECT_EQ(kept.pattern.toQString(), QStringLiteral("Футбол"));
    EXPECT_EQ(kept.size, 10);
    EXPECT_EQ(kept.bold, 1);
    EXPECT_EQ(kept.colour, kGreen);

    // The second opening shows the kept edits; its cancel drops them all.
    ProgrammeTypeDialog& second = openTypes();
    // Opened again on the same scratch, so type 5 still shows Футбол and 10.
    second.type->setCurrentIndex(5);
    EXPECT_EQ(second.pattern->text(), QStringLiteral("Футбол"));
    EXPECT_EQ(second.size->currentText(), QStringLiteral("10"));
    second.type->setCurrentIndex(0);
    second.italic->click();
    // Cancel puts every scratch type back to the stored ChanelType values, dropping both the
    // italic change and the edits the first OK kept.
    pressKey(second, kCommandCancel);
    for (int k = 0; k < kTypeCount; ++k) {
        EXPECT_EQ(settingsScratch()->types[k].pattern.toQString(), appSettings().ChanelType[k].pattern.toQString());
        EXPECT_EQ(settingsScratch()->types[k].italic, appSettings().ChanelType[k].italic);
        EXPECT_EQ(settingsScratch()->types[k].size, appSettings().ChanelType[k].size);
    }
}

TEST_F(Editors, TypePreviewShowsFiveOrThreeLines)
{
    load();
    ProgrammeTypeDialog& types = openTypes();
    // Counts runs of non-white pixels down one column near the right edge; each run start is one
    // preview line.
    auto lines = [&] {
        QApplication::processEvents();
        QImage image = types.preview->grab().toImage();
        const int x = image.width() - 2;
        int count = 0;
        bool inLine = false;
        for (int y = 0; y < image.height(); ++y) {
            bool coloured = image.pixelColor(x, y) != QColor(Qt::white);
            count += coloured && !inLine;
            inLine = coloured;
        }
        return count;
    };
    EXPECT_EQ(lines(), 5);
    // Type 6, the pattern type, previews three lines instead of five, and going back to type 4
    // gives five again.
    types.type->setCurrentIndex(6);
    EXPECT_EQ(lines(), 3);
    types.type->setCurrentIndex(4);
    EXPECT_EQ(lines(), 5);
}

TEST_F(Editors, TheMoreButtonOpensTheTypeDialog)
{
    load();
    openTv();
    editor().element->setCurrentIndex(1);
    bool opened = false;
    // The type dialog opens modally from the More button, so its answer is armed first; its OK
    // keeps the pattern in the scratch.
    whenModal<ProgrammeTypeDialog>([&](ProgrammeTypeDialog* types) {
        opened = true;
        types->type->setCurrentIndex(7);
        typeText(types->pattern, QStringLiteral("Хоккей"));
        child<SoftKeyBar>(types, "softKeyBar")->press(kCommandOk);
    });
    QTest::mouseClick(editor().more, Qt::LeftButton);
    EXPECT_TRUE(opened);
    // The font dialog is cancelled, yet the commit still stores the type pattern.
    pressKey(*dialog_, kCommandCancel);
    command_->commit();
    EXPECT_EQ(appSettings().ChanelType[7].pattern.toQString(), QStringLiteral("Хоккей"))
        << "categories are committed with the sheet whatever the font dialog did";
}

TEST_F(Editors, CinemaPageCommitsOnlyWithItsOwnOk)
{
    // The test runs twice. With ownOk the sheet's OK is pressed on the cinema page itself;
    // otherwise it is pressed after switching to the first tab.
    for (bool ownOk : {false, true}) {
        load();
        SettingsSheet sheet;
        sheet.show();
        sheet.tabs()->setCurrentIndex(3);
        auto* cinema = qobject_cast<CinemaPage*>(sheet.page(3));
        ASSERT_NE(cinema, nullptr);
        FontColourEditor& e = *cinema->editor();
        EXPECT_EQ(e.lineGradient->text(), QStringLiteral("Фон"));
        EXPECT_EQ(e.groupGradient->text(), QStringLiteral("Фон группы"));
        EXPECT_EQ(e.element->itemText(0), QStringLiteral("Кинотеатр"));
        EXPECT_EQ(e.element->itemText(1), QStringLiteral("Фильм (дата)"));
        EXPECT_EQ(e.element->itemText(2), QStringLiteral("Время"));
        e.element->setCurrentIndex(1);
        // Cinema element 1 has no More button, unlike the TV programme titles.
        EXPECT_FALSE(e.more->isVisible()) << "no types for the cinemas";
        e.size->setCurrentIndex(5);
        e.groupGradient->click();
        // Pressing OK from another tab confirms the sheet but not the cinema page's edits.
        if (!ownOk)
            sheet.tabs()->setCurrentIndex(0);
        sheet.softKeys()->press(kCommandOk);
        EXPECT_EQ(sheet.confirmed(), 1);
        command_->commit();
        const Settings& s = appSettings();
        // Size index 5 is 12 against the loaded 8, and the group gradient click makes the second
        // group colour white only when the page's edits are kept; the TV TimeFont stays 8 either
        // way.
        EXPECT_EQ(s.CIFilmFont.size, ownOk ? 12 : 8) << ownOk;
        EXPECT_EQ(s.CIBackgrdCinema[1], ownOk ? kWhite : kDefaultSecond) << ownOk;
        EXPECT_EQ(s.TimeFont.size, 8);
    }
}

TEST_F(Editors, EditorsLookFinishedAtBothScales)
{
    load();
    // Gives type 5 a pattern so the type dialog's field shows text in the screenshots.
    settingsScratch()->types[5].pattern = String::fromQString(QStringLiteral("Футбол"));
    const int oldScale = uiScale();
    const QFont oldFont = QApplication::font();
    QDir().mkpath(artifactsFolder());
    for (int scale : {1, 2}) {
        setUiScale(scale);
        QFont base = oldFont;
        base.setFamily(QStringLiteral("Tahoma"));
        // A fixed face and pixel size keep the layout independent of the system font; the old font
        // is put back after the loop.
        base.setPixelSize(pointsToPixels(9));
        QApplication::setFont(base);
        openTv();
        editor().element->setCurrentIndex(1);
        ProgrammeTypeDialog& types = openTypes();
        types.type->setCurrentIndex(5);
        QApplication::processEvents();
        // Each shot pairs a dialog with its controls area and its preview.
        struct Shot {
            QDialog* dialog;
            QWidget* controls;
            QWidget* preview;
            const char* name;
        } shots[] = {{dialog_.get(), dialog_->editor(), dialog_->preview(), "fontcolour"},
                     {types_.get(), types_->findChild<QWidget*>(QStringLiteral("typeControls")), types_->preview,
                      "types"}};
        for (const Shot& shot : shots) {
            EXPECT_EQ(shot.dialog->width(), 240 * scale);
            // Every visible control must end inside the dialog's width and above the preview's
            // top, and the preview must keep at least 60·scale pixels of height.
            for (QWidget* w : shot.controls->findChildren<QWidget*>()) {
                if (!w->isVisible())
                    continue;
                QPoint corner = w->mapTo(shot.dialog, QPoint(w->width() - 1, w->height() - 1));
                EXPECT_LT(corner.x(), shot.dialog->width()) << shot.name << " " << scale;
                EXPECT_LT(corner.y(), shot.preview->y()) << shot.name << " " << scale << ": above the preview";
            }
            EXPECT_GE(shot.preview->height(), 60 * scale) << shot.name << ": room for the preview";
            shot.dialog->grab().save(
                (artifactsFolder() + QStringLiteral("/%1-s%2.png")).arg(QLatin1String(shot.name)).arg(scale));
        }
        // The dialogs are dropped so the next scale opens new ones.
        types_.reset();
        dialog_.reset();
    }
    setUiScale(oldScale);
    QApplication::setFont(oldFont);
}

// The device's colour chooser fits the device screen at both scales, takes
// a palette colour by tap or by arrows, any colour by its three values, and
// is worked by its soft keys from the keyboard.
TEST_F(Editors, ColourChooserFitsTheDeviceAndWorksByKeys)
{
    const int oldScale = uiScale();
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        setUiScale(scale);
        ColourChooser chooser(QColor(0x12, 0x34, 0x56));
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        // The chooser must fit a rect of the device's size, 240 by 320 doubled at scale 2, placed
        // 26·scale above dialogArea()'s top-left.
        const QRect device(dialogArea().topLeft() - QPoint(0, 26 * scale), QSize(240 * scale, 320 * scale));
        EXPECT_TRUE(device.contains(chooser.geometry())) << "inside the device screen";
        EXPECT_EQ(chooser.width(), 240 * scale);
        const QRect client = shellDialogClientRect(&chooser);
        // Every visible child except the soft key bar must lie in the client area, and so must the
        // first and last palette cells.
        for (QWidget* w : chooser.findChildren<QWidget*>())
            if (w->isVisible() && w->objectName() != QLatin1String("softKeyBar")) {
                EXPECT_TRUE(client.contains(w->geometry())) << w->objectName().toStdString();
            }
        for (int i : {0, ColourChooser::kRows * ColourChooser::kColumns - 1})
            EXPECT_TRUE(client.contains(chooser.cellRect(i)));
        EXPECT_EQ(chooser.cellRect(1).width(), 24 * scale) << "the palette doubles";
        QImage image = chooser.grab().toImage();
        image.save((artifactsFolder() + QStringLiteral("/colour-chooser-%1.png")).arg(240 * scale));
        // The sample shows the colour the chooser was built with, and cell 8 is pure red.
        EXPECT_EQ(image.pixelColor(chooser.sampleRect().center()), QColor(0x12, 0x34, 0x56));
        EXPECT_EQ(image.pixelColor(chooser.cellRect(8).center()), QColor(0xFF, 0, 0));

        QTest::mouseClick(&chooser, Qt::LeftButton, {}, chooser.cellRect(9).center());
        EXPECT_EQ(chooser.colour(), QColor(0xFF, 0xFF, 0)) << "a tap takes the palette's colour";
        // The arrows start from cell 9, the one just tapped.
        QTest::keyClick(&chooser, Qt::Key_Left);
        QTest::keyClick(&chooser, Qt::Key_Down);
        EXPECT_EQ(chooser.colour(), ColourChooser::basicColours()[16]) << "the arrows walk the palette";
        auto* blue = chooser.findChild<QSpinBox*>(QStringLiteral("rgb2"));
        ASSERT_NE(blue, nullptr);
        blue->setValue(200);
        EXPECT_EQ(chooser.colour().blue(), 200) << "any value by the fields";
        // Focus goes back to the chooser so that Return reaches it rather than the spin box.
        chooser.setFocus();
        QTest::keyClick(&chooser, Qt::Key_Return);
        EXPECT_EQ(chooser.result(), QDialog::Accepted) << "Enter is OK";

        ColourChooser cancelled(Qt::red);
        cancelled.show();
        QTest::keyClick(&cancelled, Qt::Key_F2);
        EXPECT_EQ(cancelled.result(), QDialog::Rejected) << "F2 is Отмена";
    }
    setUiScale(oldScale);
}

// What a screen reader gets of the chooser: each palette cell a list item
// named by its colour, the marked one selected, the sample and the three
// field labels as texts where they are painted.
TEST_F(Editors, ColourChooserIsReadPartByPart)
{
    // Accessibility is installed before the first interface is requested.
    installAccessibility();
    ColourChooser chooser(ColourChooser::basicColours()[9]);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&chooser);
    ASSERT_NE(window, nullptr);
    int cells = 0, selected = 0;
    QStringList texts;
    std::vector<QAccessibleInterface*> all;
    // A depth-first walk collects every descendant interface and skips null children.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
        for (int i = 0; i < at->childCount(); ++i)
            if (QAccessibleInterface* child = at->child(i)) {
                all.push_back(child);
                walk(child);
            }
    };
    walk(window);
    for (QAccessibleInterface* child : all) {
        if (child->role() == QAccessible::ListItem) {
            ++cells;
            EXPECT_FALSE(child->text(QAccessible::Name).isEmpty());
            if (child->state().selected) {
                ++selected;
                // The one selected cell belongs to the starting colour, cell 9, and sits at that
                // cell's position on screen.
                EXPECT_EQ(child->rect().center(), chooser.mapToGlobal(chooser.cellRect(9).center()));
            }
        } else if (child->role() == QAccessible::StaticText) {
            texts << child->text(QAccessible::Name);
        }
    }
    EXPECT_EQ(cells, ColourChooser::kRows * ColourChooser::kColumns);
    EXPECT_EQ(selected, 1);
    ASSERT_GE(texts.size(), 4) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Красный:"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Зелёный:")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Синий:")));
    // There must be exactly one sample text, and its name begins with Образец:.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const QString& t) { return t.startsWith(QStringLiteral("Образец: ")); }),
              1);
}

}  // namespace
