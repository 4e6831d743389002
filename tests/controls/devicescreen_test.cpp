/*
 * Tests the device-screen layer: how font names resolve to installed families, how text is wrapped
 * and drawn without spilling, and how message and question boxes, menus and popup lists are kept
 * inside a small device window at scale 1 and 2. The DeviceScreen fixture shows a device window,
 * registers it and sets the UI scale from its width. Its destructor undoes that global state so
 * later tests start clean. Modal questions are answered from a timer or poll that finds the active
 * shell dialog while the blocking call runs its event loop. Screenshots of the boxes, lists and
 * menus go to the artifacts folder.
 */
#include "controls/devicescreen.h"
#include "controls/drawing.h"
#include "controls/messagebox.h"
#include "controls/shelldialog.h"
#include "controls/textwrap.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Every installed family must resolve to itself. An unknown name resolves to the device face when
// the machine has it, otherwise to the system's general font. Because the upper-cased device face
// also falls back, the lookup is case-sensitive.
TEST(DeviceFonts, EveryFamilyOfTheMachineIsFoundAndMissingOnesGetTheDeviceFace)
{
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families)
        ASSERT_EQ(resolveFontFace(family), family);
    const QString device = families.contains(deviceFace()) ? deviceFace()
                                                            : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    EXPECT_EQ(resolveFontFace(QStringLiteral("Такого шрифта нет")), device);
    EXPECT_EQ(resolveFontFace(deviceFace().toUpper()), device) << "case-sensitive";
    EXPECT_EQ(deviceFont(9).family(), device);

    // A face missing from the short list (here: an empty one) is still the
    // machine's face, never the list's first entry.
    FontList none;
    // With an empty FontList, a face that is installed still comes back as itself, and found stays
    // -1 because nothing in the list matched. The list's first entry is not used as a fallback.
    FontSpec spec;
    spec.face = String::fromQString(families.last());
    spec.size = 8;
    EXPECT_EQ(fontFromSpec(none, 96, spec).family(), families.last());
    EXPECT_EQ(none.found, -1);
    FontList list;
    // With a built list, a face that is neither listed nor installed falls back to the same device
    // face that resolveFontFace gives.
    buildFontList(list);
    spec.face = u"Нет такого";
    EXPECT_EQ(fontFromSpec(list, 96, spec).family(), device);
}

// Draws every wrapped line without a clip and returns the rightmost inked
// column relative to the line's left (-1 for none).
int inkRight(const TextWrapper& wrap, const QString& text, int width)
{
    // utf16() gives 16-bit units, and the cast hands that same buffer to wrap, which takes
    // char16_t. The line offsets it returns index into this buffer.
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    // The image is 60 px wider than the wrap width and text starts at x = 10, so ink that
    // overflows by up to about 50 px still lands on the image and is counted.
    QImage image(width + 60, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(wrap.font());
        p.setPen(Qt::black);
        int y = 0;
        for (const TextWrapper::Line& line : wrap.wrap(units, static_cast<int>(text.size()), width)) {
            // The baseline is placed at y + ascent, so each line's top sits at y, one lineHeight
            // below the previous line.
            p.drawText(QPoint(10, y + wrap.ascent()), QString::fromUtf16(units + line.start, line.length));
            y += wrap.lineHeight();
        }
    }
    // A pixel darker than gray 200 counts as ink, and 10 is subtracted for the left offset. For
    // example, ink in image column 109 gives right = 99, which passes for width 100 because the
    // test requires right < width.
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200)
                right = std::max(right, x - 10);
    return right;
}

// Sweeps scales 1 and 2, normal and bold weight, 8 to 10 pt, and widths from 40·scale to 200·scale
// in 7 px steps. For each combination, the drawn ink of every wrapped line must stay left of the
// width the wrapper measured against.
TEST(DeviceFonts, WrappedLinesAreDrawnNoWiderThanMeasured)
{
    const QString texts[] = {
        QStringLiteral("Новости спорта"),
        QStringLiteral("Домашний мастер наводит порядок"),
        QStringLiteral("«Летний ветер». Мелодрама. В главных ролях: Анна Смирнова, Павел Орлов"),
        QStringLiteral("Мультфильмы для всей семьи: сборник"),
        QStringLiteral("ТЕЛЕСЕРИАЛ «ТАЙНЫ СЛЕДСТВИЯ»"),
    };
    for (int scale : {1, 2}) {
        // The UI scale is global state, and pointsToPixels is called after it is set. It is reset
        // to 1 at the end so the following tests see the default scale.
        setUiScale(scale);
        for (int weight : {400, 700}) {
            for (int points : {8, 9, 10}) {
                QFont font(resolveFontFace(deviceFace()));
                font.setPixelSize(pointsToPixels(points));
                font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
                TextWrapper wrap(font);
                for (const QString& text : texts) {
                    for (int width = 40 * scale; width <= 200 * scale; width += 7) {
                        const int right = inkRight(wrap, text, width);
                        ASSERT_LT(right, width) << text.toStdString() << " at " << width << " px, scale " << scale
                                                << ", " << points << " pt, weight " << weight;
                    }
                }
            }
        }
    }
    setUiScale(1);
}

class DeviceScreen : public ::testing::Test {
protected:
    // Creates the artifacts folder up front so the grab().save calls in the tests have somewhere
    // to write.
    DeviceScreen() { QDir().mkpath(artifactsFolder()); }
    // A 480-wide screen gets scale 2, and every other size gets 1. The window is registered only
    // after it has been exposed, so deviceScreenRect and the boxes measure a window that is
    // actually on screen.
    void useScreen(QSize size)
    {
        setUiScale(size.width() == 480 ? 2 : 1);
        device_ = std::make_unique<QWidget>();
        device_->resize(size);
        device_->move(30, 20);
        device_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(device_.get()));
        setDeviceWindow(device_.get());
    }
    // Clears the sinks that installDeviceMessageSinks may have set and unregisters the window.
    // Both happen in the destructor body, so they run before device_ destroys the widget. The
    // scale is also reset to 1.
    ~DeviceScreen() override
    {
        setMessageSink({});
        setQuestionSink({});
        setDeviceWindow(nullptr);
        setUiScale(1);
    }
    // Owns the device window. Tests reset it between screen sizes so the next useScreen builds a
    // fresh one.
    std::unique_ptr<QWidget> device_;
};

TEST_F(DeviceScreen, MessageBoxesFitTheScreenAndWrapTheirText)
{
    // The texts are a long sentence, a short one, and a long path with no spaces that cannot be
    // broken at word gaps.
    const QString texts[] = {
        QStringLiteral("Файл календаря calendar.ics поврежден. Напоминания недоступны, файл не изменен."),
        QStringLiteral("Обновлений нет"),
        QStringLiteral("Путь /очень/длинный/путь/к/папке/программы/без/пробелов/calendar.ics не найден."),
    };
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        useScreen(size);
        const QRect screen = deviceScreenRect();
        for (const QString& text : texts) {
            DeviceMessageBox box(text, QStringLiteral("Ошибка"), MessageIcon::Error, MessageButtons::Ok, device_.get());
            box.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            EXPECT_TRUE(screen.contains(globalGeometry(&box))) << size.width() << ": " << text.toStdString();
            // The box must be centred horizontally on the device screen within 1 px, which allows
            // for odd-width rounding.
            EXPECT_LE(std::abs(globalGeometry(&box).center().x() - screen.center().x()), 1) << "over the device window";
            EXPECT_EQ(box.font().family(), resolveFontFace(deviceFace()));
            EXPECT_EQ(box.font().pixelSize(), pointsToPixels(9));
            EXPECT_TRUE(box.rect().contains(box.textRect()));
            const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
            // Re-wraps at the text rect's width. Each line must measure within that width, and the
            // rect must be at least lines × lineHeight tall, so no line is cut off.
            const auto lines = box.wrapper().wrap(units, static_cast<int>(text.size()), box.textRect().width());
            for (const auto& line : lines)
                EXPECT_LE(box.wrapper().width(units + line.start, line.length), box.textRect().width());
            EXPECT_GE(box.textRect().height(), static_cast<int>(lines.size()) * box.wrapper().lineHeight())
                << "every line shown";
            for (QPushButton* button : box.buttons()) {
                EXPECT_TRUE(box.rect().contains(button->geometry()));
                // bottom() is top + height − 1, so a button starting at that row or lower never
                // overlaps the text area.
                EXPECT_GE(button->y(), box.textRect().bottom()) << "buttons below the text";
            }
            // Only the first text's box is saved, once per screen size.
            if (text == texts[0])
                box.grab().save((artifactsFolder() + QStringLiteral("/message-box-%1.png")).arg(size.width()));
            box.close();
        }
        // Destroys the window before the next useScreen replaces it and registers the new one.
        device_.reset();
    }
}

TEST_F(DeviceScreen, QuestionsAnswerWithTheirButtons)
{
    useScreen(QSize(240, 320));
    // Routes askQuestion and showMessage to device boxes. The fixture destructor removes these
    // sinks again.
    installDeviceMessageSinks();
    const struct {
        MessageButtons buttons;
        // press is a button index. With -1, Escape is sent instead, which answers No for Да/Нет
        // and Ok when OK is the only button.
        int press;  // -1: Esc
        QStringList labels;
        MessageAnswer answer;
    } cases[] = {
        {MessageButtons::YesNo, 0, {QStringLiteral("Да"), QStringLiteral("Нет")}, MessageAnswer::Yes},
        {MessageButtons::YesNo, -1, {QStringLiteral("Да"), QStringLiteral("Нет")}, MessageAnswer::No},
        {MessageButtons::OkCancel, 1, {QStringLiteral("OK"), QStringLiteral("Отмена")}, MessageAnswer::Cancel},
        {MessageButtons::Ok, -1, {QStringLiteral("OK")}, MessageAnswer::Ok},
    };
    for (const auto& c : cases) {
        QStringList labels;
        // The timer fires inside askQuestion's modal loop. A failing ASSERT there returns only
        // from the lambda, so askQuestion would then keep waiting. labels is captured by reference
        // and filled before the button is pressed.
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<DeviceMessageBox*>(activeShellDialog());
            ASSERT_NE(box, nullptr);
            for (QPushButton* b : box->buttons())
                labels << b->text();
            if (c.press < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->buttons()[c.press]->click();
        });
        EXPECT_EQ(askQuestion(QStringLiteral("Установить новую версию?"), QStringLiteral("Сообщение"),
                              MessageIcon::None, c.buttons),
                  c.answer);
        EXPECT_EQ(labels, c.labels);
    }
}

// A worker thread asks the question, and a 20 ms poll on the main thread clicks button 1 ("Нет")
// once the box appears. The poll also records whether the box belongs to qApp's thread.
TEST_F(DeviceScreen, AWorkerThreadsQuestionOpensOnTheInterfaceThread)
{
    useScreen(QSize(480, 640));
    installDeviceMessageSinks();
    QTimer poll;
    bool onInterfaceThread = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<DeviceMessageBox*>(activeShellDialog())) {
            onInterfaceThread = box->thread() == qApp->thread();
            box->buttons()[1]->click();
        }
    });
    poll.start(20);
    // done is atomic because the worker writes it while the main thread reads it. answer starts as
    // Yes, so reading No after join proves the click reached the worker.
    std::atomic<bool> done = false;
    MessageAnswer answer = MessageAnswer::Yes;
    std::thread worker([&] {
        answer = askQuestion(QStringLiteral("Загрузить новую версию программы?"), QStringLiteral("Сообщение"),
                             MessageIcon::None, MessageButtons::YesNo);
        done = true;
    });
    // Keeps the main event loop running for up to 500 × 10 ms = 5 s, so the box can be created and
    // the poll can fire there.
    for (int i = 0; i < 500 && !done; ++i)
        QTest::qWait(10);
    worker.join();
    EXPECT_TRUE(onInterfaceThread);
    EXPECT_EQ(answer, MessageAnswer::No);
}

TEST_F(DeviceScreen, StartUpMessagesWaitForTheDeviceWindowAndOpenOverIt)
{
    // The device window is sized, moved and registered but not yet shown, so the message asked for
    // next has no window to open over.
    setUiScale(2);
    device_ = std::make_unique<QWidget>();
    device_->resize(480, 640);
    device_->move(40, 10);
    setDeviceWindow(device_.get());
    installDeviceMessageSinks();
    showMessage(QStringLiteral("Файл с данными поврежден. Обновите базу!"), QStringLiteral("Ошибка"),
                MessageIcon::Error);
    EXPECT_EQ(activeShellDialog(), nullptr) << "nothing opens before the window";

    QRect shown, screen;
    // The timer is armed before show(), and fires at 100 ms, during the exposure wait or the
    // following qWait. By then the queued message must be open. shown stays null if it is not.
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<DeviceMessageBox*>(activeShellDialog());
        ASSERT_NE(box, nullptr);
        shown = globalGeometry(box);
        screen = deviceScreenRect();
        box->buttons().first()->click();
    });
    device_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(device_.get()));
    QTest::qWait(300);
    ASSERT_FALSE(shown.isNull()) << "the message opened once the window showed";
    EXPECT_TRUE(screen.contains(shown));
}

TEST_F(DeviceScreen, PopupsAndSubmenusStayInside)
{
    useScreen(QSize(480, 640));
    applyDeviceLook();
    // Callers that multiply the style's extent by scale get the bar's width.
    EXPECT_EQ(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) * 2, deviceScrollBarWidth());
    QScrollBar bar(Qt::Vertical);
    EXPECT_EQ(bar.sizeHint().width(), deviceScrollBarWidth());
    const QRect screen = deviceScreenRect();
    // A 100-wide rect starting 10 px left of the right edge is shifted back so its right edge
    // meets the screen's. A 900-wide rect is narrowed to the screen width.
    EXPECT_EQ(keepInside(QRect(screen.right() - 10, screen.top() + 5, 100, 50), screen).right(), screen.right());
    EXPECT_EQ(keepInside(QRect(0, 0, 900, 50), screen).width(), screen.width());

    QMenu menu(device_.get());
    menu.addAction(QStringLiteral("Настройки"));
    QMenu* internet = menu.addMenu(QStringLiteral("Интернет"));
    internet->addAction(QStringLiteral("Проверить обновление ORB"));
    internet->addAction(QStringLiteral("Загрузить данные"));
    // The menu is placed its own width in from the right edge, so any submenu opening to the right
    // would cross the edge unless it is kept inside.
    menu.popup(screen.topRight() + QPoint(-menu.sizeHint().width(), 300));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(screen.contains(menu.geometry()));
    // Marks the submenu's action and presses Right to open it. The 50 ms wait gives the submenu
    // time to show.
    menu.setActiveAction(internet->menuAction());
    QTest::keyClick(&menu, Qt::Key_Right);
    QTest::qWait(50);
    ASSERT_TRUE(internet->isVisible());
    EXPECT_TRUE(screen.contains(internet->geometry())) << "the submenu opens inside the device screen";
    internet->close();
    menu.close();

    // A pop-up asked for beyond the edge is brought in.
    QMenu far(device_.get());
    far.addAction(QStringLiteral("Сейчас"));
    // Requested 50 px past the bottom-right corner, this pop-up must be moved back inside the
    // screen.
    far.popup(screen.bottomRight() + QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&far));
    EXPECT_TRUE(screen.contains(far.geometry()));
    far.close();
}

TEST_F(DeviceScreen, PopupListsShowWholeRowsAndCutLongNames)
{
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        useScreen(size);
        applyDeviceLook();
        QListWidget list(device_.get());
        list.setFont(makeWindowFont(&list, 8, 700, true, false));
        list.addItem(QStringLiteral("Все каналы"));
        // One "Все каналы" row, 19 channels and the long name inserted at row 3 make 21 rows in
        // all, more than the 12 the list may show.
        for (int i = 1; i < 20; ++i)
            list.addItem(QStringLiteral("Канал %1").arg(i));
        const QString longName = QStringLiteral("Очень длинное название телеканала, которое не помещается никуда");
        list.insertItem(3, longName);
        // Three quarters of the screen width: 180 px at 240 and 360 px at 480.
        const int maxWidth = size.width() * 3 / 4;
        fitPopupList(&list, 12, maxWidth, 26 * uiScale());
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(device_.get()));
        EXPECT_LE(list.width(), maxWidth);
        EXPECT_TRUE(device_->rect().contains(list.geometry()));
        // Each of the first 12 rows must lie wholly inside the viewport, not half-cut at the
        // bottom.
        for (int row = 0; row < 12; ++row)
            EXPECT_TRUE(list.viewport()->rect().contains(list.visualItemRect(list.item(row))))
                << "row " << row + 1 << " whole at " << size.width();
        QListWidgetItem* cut = list.item(3);
        // A name that does not fit is cut and ends in "..". The tooltip keeps the full name, and
        // the cut text's advance fits the viewport width.
        EXPECT_TRUE(cut->text().endsWith(QStringLiteral(".."))) << cut->text().toStdString();
        EXPECT_EQ(cut->toolTip(), longName);
        EXPECT_LE(QFontMetrics(list.font()).horizontalAdvance(cut->text()), list.viewport()->width());
        EXPECT_EQ(list.item(0)->text(), QStringLiteral("Все каналы"));
        list.grab().save((artifactsFolder() + QStringLiteral("/popup-list-%1.png")).arg(size.width()));
        list.hide();
    }
}

// The channel list: text rows, min(channels, 10) + 2 of them; as wide as the
// widest name with "W" plus twice the scroll bar.
// The focus frame marks every control, but not a list's marked row: its
// highlight marks it, and the frame would cover the top of its text (rows
// are as high as the text).
TEST_F(DeviceScreen, TheFocusFrameLeavesAMarkedListRowToItsHighlight)
{
    // The frames below are drawn with qApp->style(), so the device look has to be applied first.
    applyDeviceLook();
    QImage image(120, 24, QImage::Format_ARGB32);
    // A white image of the same size and format. Any difference from it means the style drew
    // something.
    const QImage blank = [&] {
        QImage b(image.size(), image.format());
        b.fill(Qt::white);
        return b;
    }();
    // Plain focus and a focused item are framed, but a focused item that is also selected is not.
    const struct {
        QStyle::State state;
        bool framed;
    } cases[] = {
        {QStyle::State_HasFocus, true},
        {QStyle::State_HasFocus | QStyle::State_Item, true},
        {QStyle::State_HasFocus | QStyle::State_Item | QStyle::State_Selected, false},
    };
    for (const auto& c : cases) {
        image.fill(Qt::white);
        QPainter p(&image);
        QStyleOptionFocusRect option;
        option.rect = image.rect();
        option.state = c.state;
        qApp->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, nullptr);
        p.end();
        EXPECT_EQ(image != blank, c.framed) << int(c.state);
    }
}

// A tall scroll bar is drawn in bands (so that Qt starts no fill threads
// for it): pixel for pixel the bar its base style draws, whatever its
// length, position and state.
TEST_F(DeviceScreen, ATallScrollBarLooksAsItsBaseStyleDrawsIt)
{
    applyDeviceLook();
    // The device style must be a QProxyStyle with a base style, because the same bar is grabbed
    // with both styles and the two images must be identical.
    QStyle* device = deviceStyle();
    auto* proxy = qobject_cast<QProxyStyle*>(device);
    ASSERT_TRUE(proxy && proxy->baseStyle());
    const int width = deviceScrollBarWidth();
    const struct {
        int length;
        int value;
        bool enabled;
        Qt::Orientation orientation;
    } cases[] = {
        {640, 0, true, Qt::Vertical},    {640, 50, true, Qt::Vertical},  {640, 100, true, Qt::Vertical},
        {451, 30, true, Qt::Vertical},   {300, 70, true, Qt::Vertical},  {200, 0, false, Qt::Vertical},
        {129, 10, true, Qt::Vertical},   {65, 100, true, Qt::Vertical},  {64, 0, true, Qt::Vertical},
        {400, 40, true, Qt::Horizontal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " long at " + std::to_string(c.value));
        // Each grab builds a fresh bar with range 0–100, page step 20, and the case's value and
        // enabled state, so the two styles draw exactly the same bar.
        auto grab = [&](QStyle* style) {
            QScrollBar bar(c.orientation);
            bar.setStyle(style);
            bar.setRange(0, 100);
            bar.setPageStep(20);
            bar.setValue(c.value);
            bar.setEnabled(c.enabled);
            // The bar's thickness is the device scroll-bar width, and its length runs along its
            // orientation.
            bar.resize(c.orientation == Qt::Vertical ? QSize(width, c.length) : QSize(c.length, width));
            return bar.grab().toImage();
        };
        const QImage drawn = grab(device);
        EXPECT_TRUE(drawn == grab(proxy->baseStyle()));
        // Guards against a pass in which both grabs are empty and therefore compare equal.
        EXPECT_FALSE(drawn.isNull());
    }
}

TEST_F(DeviceScreen, PopupListSizeFollowsTheChannelCount)
{
    const struct {
        int channels;
        int rows;
    } cases[] = {{3, 5}, {4, 6}, {10, 12}, {40, 12}};
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        useScreen(size);
        applyDeviceLook();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(size.width()));
            QListWidget list(device_.get());
            list.setFont(makeWindowFont(&list, 8, 700, true, false));
            list.addItem(QStringLiteral("Все каналы"));
            for (int i = 1; i <= c.channels; ++i)
                list.addItem(QStringLiteral("Канал %1").arg(i));
            // The width limit is the whole screen width here, so the computed width is never
            // clamped.
            fitPopupList(&list, 12, size.width(), 26 * uiScale());
            const QFontMetrics metrics(list.font());
            // The height is whole text rows plus the frame on both sides, so no row is cut.
            EXPECT_EQ(list.height(), c.rows * metrics.height() + 2 * list.frameWidth());
            // "Все каналы" is taken as the widest item. The width is its advance with a trailing
            // "W", plus two scroll-bar widths and the frame on both sides.
            const int widest = metrics.horizontalAdvance(QStringLiteral("Все каналыW"));
            EXPECT_EQ(list.width(), widest + 2 * deviceScrollBarWidth() + 2 * list.frameWidth());
            EXPECT_TRUE(device_->rect().contains(list.geometry()));
        }
    }
}

// The update questions go through the device's question box: caption
// "Сообщение", "Да"/"Нет", inside the device screen at both sizes.
TEST_F(DeviceScreen, UpdateQuestionsAreDeviceBoxes)
{
    const QString questions[] = {QStringLiteral("Вышла новая версия ORB. Обновить?"),
                                 QStringLiteral("Обновить файл иконок?")};
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        useScreen(size);
        for (const QString& text : questions) {
            QStringList labels;
            bool inside = false;
            QTimer::singleShot(50, [&] {
                auto* box = qobject_cast<DeviceMessageBox*>(activeShellDialog());
                ASSERT_NE(box, nullptr);
                inside = deviceScreenRect().contains(globalGeometry(box));
                EXPECT_EQ(box->windowTitle(), QStringLiteral("Сообщение"));
                for (QPushButton* b : box->buttons())
                    labels << b->text();
                if (text == questions[0])
                    box->grab().save((artifactsFolder() + QStringLiteral("/update-question-%1.png")).arg(size.width()));
                // Escape on a Да/Нет box answers No, which runMessageBox must return below.
                QTest::keyClick(box, Qt::Key_Escape);
            });
            EXPECT_EQ(runMessageBox(text, QStringLiteral("Сообщение"), MessageIcon::Information, MessageButtons::YesNo),
                      MessageAnswer::No);
            EXPECT_TRUE(inside) << text.toStdString() << " at " << size.width();
            EXPECT_EQ(labels, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
        }
        device_.reset();
    }
}

// Qt's own texts read in Russian: the standard context menu of a text field
// and of a spin box.
TEST_F(DeviceScreen, StandardContextMenusAreRussian)
{
    useScreen(QSize(240, 320));
    applyDeviceLook();
    // The standard menus only read in Russian once Qt's own translations are loaded.
    ASSERT_TRUE(installQtTranslations()) << "qt6-translations-l10n is missing";
    QLineEdit field(device_.get());
    field.setText(QStringLiteral("текст"));
    // createStandardContextMenu hands the menu to the caller, so the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().remove(u'&').section(u'\t', 0, 0);
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& english : {QStringLiteral("Undo"), QStringLiteral("Copy"), QStringLiteral("Paste"),
                                   QStringLiteral("Select All")})
        EXPECT_FALSE(texts.contains(english)) << english.toStdString();
    // Every remaining item must contain at least one Cyrillic letter, so no English text is left
    // untranslated.
    const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    for (const QString& text : texts)
        EXPECT_TRUE(text.contains(cyrillic)) << text.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Копировать"))) << texts.join(u',').toStdString();
    menu->popup(device_->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    menu->grab().save((artifactsFolder() + QStringLiteral("/context-menu-ru.png")));
    // Fitted to the device screen, not cut: as wide as its items need
    // without the shortcut texts, and inside the screen.
    EXPECT_TRUE(deviceScreenRect().contains(menu->geometry()));
    // The menu must be at least as wide as its size hint, so no item text is cut.
    EXPECT_GE(menu->width(), menu->sizeHint().width()) << "no item cut";
    menu->close();
}

// Only a bracketed part that ends the name is a foundry; the spaces before
// it go with it, other brackets stay.
TEST(DeviceFonts, FamilyNameCutsOnlyTheClosingFoundry)
{
    // The cases show the rule. The foundry starts at the first '[' after the last ']' that is not
    // the final one, and runs to the ']' that ends the name. Spaces or tabs before it are cut too.
    // For example, "A [x] [y]" keeps "A [x]", and "A [x] y]" stays whole because no '[' follows
    // its inner ']'.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"C059  [UKWN]", u"C059"}, {u"Name\t[f]", u"Name"},  {u"A [b [c]", u"A"},   {u"A [x] y]", u"A [x] y]"},
        {u"A [x] [y]", u"A [x]"},   {u"[urw]", u""},           {u"A]", u"A]"},        {u"A []", u"A"},
        {u"]", u"]"},               {u"", u""},                {u"A [x", u"A [x"},    {u"Sans [a] b", u"Sans [a] b"},
    };
    for (const auto& [given, expected] : cases) {
        const QString name = QString::fromUtf16(given);
        EXPECT_EQ(familyName(name), QString::fromUtf16(expected)) << name.toStdString();
    }
}

// The font lists name families as the user knows them, without the
// foundry Qt adds where several make one ("C059 [UKWN]").
TEST(DeviceFonts, FamiliesByNameEachOnce)
{
    EXPECT_EQ(familyName(QStringLiteral("C059 [UKWN]")), QStringLiteral("C059"));
    EXPECT_EQ(familyName(QStringLiteral("Nimbus Sans [urw]")), QStringLiteral("Nimbus Sans"));
    EXPECT_EQ(familyName(QStringLiteral("DejaVu Sans")), QStringLiteral("DejaVu Sans"));
    const QStringList families = fontFamilies();
    // Cutting foundries could turn two families into one name, so the size of a QSet built from
    // the list must equal the list's size.
    EXPECT_EQ(families.size(), QSet<QString>(families.begin(), families.end()).size()) << "each once";
    for (const QString& family : families) {
        EXPECT_FALSE(family.endsWith(u']')) << family.toStdString();
        // Each listed name must also resolve to itself, so picking it from the list selects that
        // family.
        EXPECT_EQ(resolveFontFace(family), family);
    }
    FontList list;
    buildFontList(list);
    // The faces of the built font list must be free of foundries as well.
    for (const FontEntry& entry : list.entries)
        EXPECT_FALSE(entry.face.endsWith(u']')) << entry.face.toStdString();
}

// A dialog with a soft-key bar is worked from the keyboard: F1 and Enter are
// "OK", F2 and Escape "Отмена"; with "OK" alone Escape and Backspace are
// "OK" too. Keys that a control takes stay the control's.
TEST_F(DeviceScreen, SoftKeysAnswerTheKeyboard)
{
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        useScreen(size);
        const struct {
            int menu;
            Qt::Key key;
            int result;
        } cases[] = {
            {kMenuOkCancel, Qt::Key_F1, QDialog::Accepted},     {kMenuOkCancel, Qt::Key_F2, QDialog::Rejected},
            {kMenuOkCancel, Qt::Key_Return, QDialog::Accepted}, {kMenuOkCancel, Qt::Key_Enter, QDialog::Accepted},
            {kMenuOkCancel, Qt::Key_Escape, QDialog::Rejected}, {kMenuOkCancel, Qt::Key_F10, QDialog::Accepted},
            {kMenuOk, Qt::Key_Escape, QDialog::Accepted},       {kMenuOk, Qt::Key_F1, QDialog::Accepted},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.key) + " at " + std::to_string(size.width()));
            QDialog dialog(device_.get());
            initShellDialog(&dialog, c.menu);
            auto* field = new QLineEdit(&dialog);
            field->setGeometry(10, 40, 100, 24);
            QList<int> pressed;
            // The bar is found as a child that initShellDialog added. Each key must emit exactly
            // one command from it, proving the soft key itself was pressed.
            QObject::connect(dialog.findChild<SoftKeyBar*>(), &SoftKeyBar::command, [&](int id) { pressed << id; });
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            field->setFocus();
            // The key goes to the focused field, so the dialog closes only if the field leaves
            // that key alone.
            QTest::keyClick(field, c.key);
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), c.result);
            EXPECT_EQ(pressed.size(), 1) << "the soft key itself was pressed";
        }
        // Backspace in a field edits it; the lone Alt presses the left key.
        // (Pages of the device window: gone before it goes.)
        {
            // This dialog has no parent, unlike the per-case dialogs above.
            QDialog dialog;
            initShellDialog(&dialog, kMenuOk);
            auto* field = new QLineEdit(QStringLiteral("ab"), &dialog);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            field->setFocus();
            // Moves the cursor to the end without selecting, so Backspace deletes only "b".
            field->end(false);
            QTest::keyClick(field, Qt::Key_Backspace);
            EXPECT_EQ(field->text(), QStringLiteral("a"));
            EXPECT_TRUE(dialog.isVisible());
            // Alt pressed and released alone presses the left key, which is OK here, so the dialog
            // is accepted.
            QTest::keyClick(field, Qt::Key_Alt);
            EXPECT_FALSE(dialog.isVisible()) << "a lone Alt";
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            QDialog page;
            initShellDialog(&page, kMenuOk);
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
            // The page has no field to take Backspace, so with "OK" alone Backspace closes it.
            page.setFocus();
            QTest::keyClick(&page, Qt::Key_Backspace);
            EXPECT_FALSE(page.isVisible()) << "Backspace outside a field closes a page with \"OK\" alone";
        }
        // The window is destroyed before the next screen size or the fixture destructor.
        device_.reset();
    }
}

}  // namespace
