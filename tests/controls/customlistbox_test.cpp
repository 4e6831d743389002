#include "controls/customlistbox.h"

#include "controls/drawing.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Rows whose data word is their height; each row is painted in a colour of
// its own so a grab shows which row is where.
class RowOwner : public ListOwner {
public:
    bool measureItem(MeasureItemRequest& request) override
    {
        measured.push_back(request.itemId);
        request.itemHeight = static_cast<int>(request.itemData & 0xFFFF);
        return true;
    }
    void drawItem(const DrawItemRequest& request) override
    {
        drawn.push_back(request.itemId);
        request.painter->fillRect(request.rect, request.selected ? QColor(Qt::black) : rowColour(request.itemData));
        // A row's last 4 pixels are its "last line", in pure red.
        if (request.rect.height() > 60)
            request.painter->fillRect(request.rect.left(), request.rect.bottom() - 3, request.rect.width(), 4, Qt::red);
    }
    static QColor rowColour(quintptr data) { return QColor::fromHsv(static_cast<int>((data >> 16) * 37 % 360), 200, 200); }
    std::vector<int> measured;
    std::vector<int> drawn;
};

// A row of the given height whose colour is told by its tag.
quintptr row(int height, int tag)
{
    return static_cast<quintptr>(tag) << 16 | static_cast<quintptr>(height);
}

class ListBox : public ::testing::Test {
protected:
    void make(int width = 200, int height = 100)
    {
        list = std::make_unique<CustomListBox>(&owner);
        list->resize(width, height);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    void fill(const std::vector<int>& heights)
    {
        list->resetContent();
        for (size_t i = 0; i < heights.size(); ++i)
            list->addString(row(heights[i], static_cast<int>(i)));
    }
    QImage grab()
    {
        owner.drawn.clear();
        return list->viewport()->grab().toImage();
    }

    RowOwner owner;
    std::unique_ptr<CustomListBox> list;
};

TEST_F(ListBox, AddInsertDeleteAndResetResults)
{
    make();
    EXPECT_EQ(list->addString(row(10, 0)), 0);
    EXPECT_EQ(list->addString(row(20, 1)), 1);
    EXPECT_EQ(list->insertString(0, row(5, 2)), 0);
    EXPECT_EQ(list->insertString(7, row(6, 3)), 3) << "past the end appends";
    EXPECT_EQ(list->insertString(1, row(7, 4)), 1);
    EXPECT_EQ(list->getCount(), 5);
    EXPECT_EQ(list->contentHeight(), 48);
    const int expectedHeights[] = {5, 7, 10, 20, 6};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const ListItem* item = list->findItem(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->index, i);
        EXPECT_EQ(item->height, expectedHeights[i]);
        EXPECT_EQ(item->rect.left, 0);
        EXPECT_EQ(item->rect.right, 200);
    }
    quintptr data = 0;
    EXPECT_EQ(list->getText(2, &data), 0);
    EXPECT_EQ(data, row(10, 0));
    EXPECT_EQ(list->getText(5, &data), -1);
    EXPECT_EQ(list->getItemData(3), row(20, 1));

    list->setCurSel(3);
    EXPECT_EQ(list->deleteString(9), -1);
    EXPECT_EQ(list->deleteString(0), 4);
    EXPECT_EQ(list->getCurSel(), -1) << "deleting clears the selection";
    EXPECT_EQ(list->contentHeight(), 43);
    EXPECT_EQ(list->findItem(0)->index, 0);
    EXPECT_EQ(list->findItem(3)->height, 6);
    EXPECT_EQ(list->resetContent(), 1);
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(list->contentHeight(), 0);
    EXPECT_EQ(list->findItem(0), nullptr);
    EXPECT_EQ(owner.measured, (std::vector<int>{0, 1, 0, 3, 1}));
}

TEST_F(ListBox, ScrollBarWidthAppearsOnceAndStaysUntilReset)
{
    make(200, 100);
    fill({40, 40});
    EXPECT_EQ(list->scrollBarWidth(), 0);
    EXPECT_EQ(list->findItem(1)->width, 200);
    list->addString(row(40, 2));
    const int bar = list->scrollBarWidth();
    ASSERT_GT(bar, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->findItem(i)->width, 200 - bar) << "every row refits";
    list->deleteString(2);
    list->deleteString(1);
    EXPECT_EQ(list->scrollBarWidth(), bar) << "rows stay narrowed after deletes";
    EXPECT_EQ(list->findItem(0)->rect.right, 200 - bar);
    list->resetContent();
    EXPECT_EQ(list->scrollBarWidth(), 0);
}

TEST_F(ListBox, KeysAtTheEnds)
{
    make();
    list->keyDown(Qt::Key_Down);
    EXPECT_EQ(list->getCurSel(), -1) << "down on an empty list does nothing";
    list->keyDown(Qt::Key_Up);
    EXPECT_EQ(list->getCurSel(), -1) << "up on an empty list leaves no selection";
    fill({20, 20, 20});
    list->keyDown(Qt::Key_Up);
    EXPECT_EQ(list->getCurSel(), 0) << "up without a selection selects item 0";
    list->keyDown(Qt::Key_Up);
    EXPECT_EQ(list->getCurSel(), 0);
    list->setCurSel(-1);
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(list->getCurSel(), 0) << "down without a selection selects item 0";
    QTest::keyClick(list.get(), Qt::Key_Down);
    QTest::keyClick(list.get(), Qt::Key_Down);
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(list->getCurSel(), 2) << "down on the last item keeps it";
    QTest::keyClick(list.get(), Qt::Key_Left);
    EXPECT_EQ(list->getCurSel(), 2);
}

TEST_F(ListBox, TapsSelectTheRowUnderneath)
{
    make(200, 100);
    fill({20, 30, 20});
    QSignalSpy taps(list.get(), &CustomListBox::tapped);
    const struct {
        int y;
        int selected;
    } cases[] = {{5, 0}, {20, 0}, {21, 1}, {50, 1}, {51, 2}, {70, 2}};
    for (const auto& c : cases) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, c.y));
        EXPECT_EQ(list->getCurSel(), c.selected) << "y " << c.y;
    }
    EXPECT_EQ(taps.count(), 6);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, 90));
    EXPECT_EQ(list->getCurSel(), 2) << "a tap below the last row does nothing";
    EXPECT_EQ(taps.count(), 6);
}

TEST_F(ListBox, SelectingScrollsIntoView)
{
    make(200, 100);
    fill({30, 30, 30, 30, 30, 30});
    EXPECT_EQ(list->setCurSel(3), 3) << "rows 0-2 end at 90, row 3 is partly hidden";
    EXPECT_EQ(list->topIndex(), 1);
    EXPECT_EQ(list->scrollPosition(), 30);

    fill({25, 25, 25, 25, 25, 25});
    EXPECT_EQ(list->setCurSel(3), 3) << "row 3 ends exactly on the bottom edge";
    EXPECT_EQ(list->topIndex(), 1);
    EXPECT_EQ(list->setCurSel(0), 0) << "a row above the top becomes the top";
    EXPECT_EQ(list->topIndex(), 0);

    list->setTopIndex(2);
    list->setCurSel(5);
    int top = list->topIndex();
    list->setTopIndex(0);
    EXPECT_EQ(list->setCurSel(5), 5) << "the selected row again: no scrolling even out of view";
    EXPECT_EQ(list->topIndex(), 0);
    EXPECT_GT(top, 0);

    EXPECT_EQ(list->setCurSel(6), -1);
    EXPECT_EQ(list->getCurSel(), -1);
    EXPECT_EQ(list->setCurSel(-1), -1);
    EXPECT_EQ(list->getSel(0), 0);
}

TEST_F(ListBox, SetTopIndexKeepsTheLastPageFull)
{
    make(200, 100);
    fill({30, 30, 30, 30, 30, 30});  // 180 high; from row 3 on the rest is 90 < 100
    list->setTopIndex(0);
    EXPECT_EQ(list->topIndex(), 0);
    list->setTopIndex(2);
    EXPECT_EQ(list->topIndex(), 2);
    list->setTopIndex(5);
    EXPECT_EQ(list->topIndex(), 2) << "stops where the rest just fills the page";
    fill({20, 20});
    list->setTopIndex(1);
    EXPECT_EQ(list->topIndex(), 0) << "content that fits shows from the start";
}

TEST_F(ListBox, ScrollCodes)
{
    make(200, 100);
    std::vector<int> heights(20, 20);
    fill(heights);  // 400 high, page 100
    struct Step {
        int code;
        int thumb;
        int top;
    };
    const Step steps[] = {
        {CustomListBox::LineUp, 0, 0},       {CustomListBox::LineDown, 0, 1},
        {CustomListBox::PageDown, 0, 5},     {CustomListBox::PageDown, 0, 9},
        {CustomListBox::PageUp, 0, 4},       {CustomListBox::PageUp, 0, 0},
        {CustomListBox::ThumbPosition, 150, 7}, {CustomListBox::ThumbPosition, 61, 3},
        {CustomListBox::ThumbTrack, 300, 3}, {CustomListBox::Top, 0, 3},
        {CustomListBox::Bottom, 0, 3},       {CustomListBox::PageDown, 0, 7},
        {CustomListBox::PageDown, 0, 11},    {CustomListBox::PageDown, 0, 15},
        {CustomListBox::LineDown, 0, 15},    {CustomListBox::PageDown, 0, 18},
    };
    for (const Step& s : steps) {
        list->vscroll(s.code, s.thumb);
        EXPECT_EQ(list->topIndex(), s.top) << "code " << s.code << " thumb " << s.thumb;
        EXPECT_EQ(list->scrollPosition(), s.top * 20);
    }
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
}

TEST_F(ListBox, WheelStepIsALine)
{
    make(200, 100);
    fill(std::vector<int>(10, 30));
    QWheelEvent down(QPointF(10, 10), list->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &down);
    EXPECT_EQ(list->topIndex(), 2);
    QWheelEvent up(QPointF(10, 10), list->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &up);
    EXPECT_EQ(list->topIndex(), 1);
}

TEST_F(ListBox, EmptyControlPaintsWhiteAndIgnoresTapsAndScrolls)
{
    make(120, 80);
    QImage image = grab();
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    for (int code = 0; code <= 8; ++code)
        list->vscroll(code, 10);
    EXPECT_EQ(list->getCurSel(), -1);
    EXPECT_EQ(list->topIndex(), -1);
    EXPECT_TRUE(owner.drawn.empty());
}

TEST_F(ListBox, PaintsFromTheTopItemDownWithAWhiteBand)
{
    make(120, 100);
    fill({30, 30, 30, 30, 30});
    list->setTopIndex(2);  // from row 2 the rest (90) would not fill the page
    EXPECT_EQ(list->topIndex(), 1);
    QImage image = grab();
    EXPECT_EQ(owner.drawn, (std::vector<int>{1, 2, 3, 4})) << "nothing above the top item is drawn";
    EXPECT_EQ(image.pixel(5, 5), RowOwner::rowColour(row(30, 1)).rgb());
    EXPECT_EQ(image.pixel(5, 35), RowOwner::rowColour(row(30, 2)).rgb());
    EXPECT_EQ(image.pixel(5, 95), RowOwner::rowColour(row(30, 4)).rgb()) << "the row that crosses the bottom edge";
    ItemRect r;
    list->getItemRect(2, &r);
    EXPECT_EQ(r.top, 30) << "rows are placed where they were painted";
    EXPECT_EQ(r.bottom, 60);

    fill({30, 30});
    image = grab();
    EXPECT_EQ(image.pixel(5, 70), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(5, 59), RowOwner::rowColour(row(30, 1)).rgb());
}

TEST_F(ListBox, SelectingAVisibleRowRepaintsWithoutScrolling)
{
    make(120, 100);
    fill({30, 30, 30, 30, 30});
    list->setCurSel(1);
    grab();
    list->setCurSel(2);
    EXPECT_EQ(list->topIndex(), 0);
    QImage image = grab();
    EXPECT_EQ(image.pixel(5, 40), RowOwner::rowColour(row(30, 1)).rgb()) << "the old row loses the mark";
    EXPECT_EQ(image.pixel(5, 70), qRgb(0, 0, 0)) << "the new row shows it";
    EXPECT_EQ(owner.drawn.front(), 0);
}

// A row taller than the page scrolls within itself, by the line, until its
// last line shows; whole rows scroll as before around it. Each way of
// scrolling is tried at both scales of the device.
TEST_F(ListBox, RowTallerThanThePageScrollsToItsLastLine)
{
    enum Way { Lines, Keys, Wheel, Pages, Thumb, Bar };
    const struct {
        Way way;
        const char* name;
    } ways[] = {{Lines, "line codes"}, {Keys, "down key"}, {Wheel, "wheel"},
                {Pages, "page codes"}, {Thumb, "thumb"},   {Bar, "scroll-bar arrow"}};
    for (int scale : {1, 2}) {
        for (const auto& w : ways) {
            SCOPED_TRACE(std::string(w.name) + " at scale " + std::to_string(scale));
            setUiScale(scale);
            make(120 * scale, 100 * scale);
            list->setLineStep(10 * scale);
            const int tall = 330 * scale;
            fill({20 * scale, tall, 20 * scale});
            list->setCurSel(0);
            list->setFocus();
            for (int i = 0; i < 200 && list->scrollPosition() < list->contentHeight() - list->clientHeight(); ++i) {
                const int before = list->scrollPosition();
                switch (w.way) {
                case Lines: list->vscroll(CustomListBox::LineDown); break;
                case Keys: QTest::keyClick(list.get(), Qt::Key_Down); break;
                case Wheel: {
                    QWheelEvent down(QPointF(10, 10), list->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(list->viewport(), &down);
                    break;
                }
                case Pages: list->vscroll(CustomListBox::PageDown); break;
                case Thumb: list->vscroll(CustomListBox::ThumbPosition, 20 * scale + tall - list->clientHeight()); break;
                case Bar: list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
                }
                if (w.way != Keys) {
                    EXPECT_GE(list->scrollPosition(), before) << "step " << i;
                }
                if (w.way == Lines || w.way == Wheel || w.way == Bar) {
                    EXPECT_LE(list->scrollPosition() - before, 20 * scale) << "a line at a time, step " << i;
                }
                if (list->topIndex() == 1 && list->topInset() == tall - list->clientHeight())
                    break;
            }
            ASSERT_EQ(list->topIndex(), 1);
            EXPECT_EQ(list->topInset(), tall - list->clientHeight()) << "the tall row's end is in view";
            EXPECT_EQ(list->verticalScrollBar()->value(), list->scrollPosition());
            QImage image = grab();
            if (w.way == Lines) {
                QDir().mkpath(artifactsFolder());
                image.save((artifactsFolder() + QStringLiteral("/tall-row-%1.png")).arg(scale));
            }
            EXPECT_EQ(image.pixel(5, list->clientHeight() - 2), qRgb(255, 0, 0)) << "the tall row's last line at the bottom";
            EXPECT_EQ(list->lbuttonDown(5, 5), 1) << "a tap on the shown part selects the tall row";

            // Back up: by lines the row's start shows again.
            for (int i = 0; i < 200 && list->scrollPosition() > 0; ++i)
                list->vscroll(CustomListBox::LineUp);
            EXPECT_EQ(list->topIndex(), 0);
            EXPECT_EQ(list->topInset(), 0);
        }
    }
    setUiScale(1);
}

TEST_F(ListBox, KeysWalkThroughATallSelectedRow)
{
    make(120, 100);
    list->setLineStep(10);
    fill({20, 250, 20, 20});
    list->setCurSel(0);
    list->keyDown(Qt::Key_Down);
    EXPECT_EQ(list->getCurSel(), 1);
    EXPECT_EQ(list->topIndex(), 1) << "the tall row comes up to the top";
    int steps = 0;
    while (list->getCurSel() == 1 && steps < 100) {
        list->keyDown(Qt::Key_Down);
        ++steps;
    }
    EXPECT_EQ(steps, 16) << "15 lines of 10 through the 150 hidden pixels, then the next row";
    EXPECT_EQ(list->getCurSel(), 2);
    list->keyDown(Qt::Key_Up);
    EXPECT_EQ(list->getCurSel(), 1);
    EXPECT_EQ(list->topIndex(), 1);
    list->setTopIndex(0);
    EXPECT_EQ(list->topInset(), 0);
}

}  // namespace
