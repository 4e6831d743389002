/*
 * Drives CustomListBox through its public calls, its key, mouse and wheel events and its scroll
 * codes, and checks the rows, selection, scroll position and painted pixels that result. RowOwner
 * serves as the list's owner: it takes each row's height from the low bits of its data word and
 * paints the row in a colour picked by the tag in the upper bits, so a grab of the viewport shows
 * which row lies where. The ListBox fixture builds one list per test and refills it through
 * resetContent. LazyAgainstMeasured builds two lists of the same rows and forces every row of the
 * second to be measured. Each move must then leave both lists on identical screens, while the
 * first measures only the rows it needs.
 */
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
        // Records the row's index at the moment it is measured, so tests can check which rows were
        // measured and in what order.
        measured.push_back(request.itemId);
        // The low 16 bits hold the height: row(30, 1) packs to 0x1001E, and 0x1001E & 0xFFFF is
        // 30.
        request.itemHeight = static_cast<int>(request.itemData & 0xFFFF);
        return true;
    }
    void drawItem(const DrawItemRequest& request) override
    {
        // Records the paint order; grab() clears this first, so it holds only the rows painted for
        // one grab.
        drawn.push_back(request.itemId);
        // Selected rows are black, so a pixel tells the selection apart from any row colour, which
        // all have saturation 200.
        request.painter->fillRect(request.rect, request.selected ? QColor(Qt::black) : rowColour(request.itemData));
        // A row's last 4 pixels are its "last line", in pure red.
        if (request.rect.height() > 60)
            request.painter->fillRect(request.rect.left(), request.rect.bottom() - 3, request.rect.width(), 4, Qt::red);
    }
    // The tag above bit 16 picks the hue: tag 1 gives 37, tag 2 gives 74, tag 10 gives 370 % 360 =
    // 10.
    static QColor rowColour(quintptr data) { return QColor::fromHsv(static_cast<int>((data >> 16) * 37 % 360), 200, 200); }
    std::vector<int> measured;
    std::vector<int> drawn;
};

// A row of the given height whose colour is told by its tag.
quintptr row(int height, int tag)
{
    // For example row(20, 3) = 3 << 16 | 20 = 196628; a height of 65536 or more would spill into
    // the tag.
    return static_cast<quintptr>(tag) << 16 | static_cast<quintptr>(height);
}

class ListBox : public ::testing::Test {
protected:
    // Replaces any earlier list; the wait makes sure the widget is exposed before events are sent
    // and grabs are taken.
    void make(int width = 200, int height = 100)
    {
        list = std::make_unique<CustomListBox>(&owner);
        list->resize(width, height);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    // Each row's tag is its place in the vector, so colours follow the order given.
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

    // Declared before list, so the owner, whose address the list gets, is destroyed after the
    // list.
    RowOwner owner;
    std::unique_ptr<CustomListBox> list;
};

TEST_F(ListBox, AddInsertDeleteAndResetResults)
{
    make();
    EXPECT_EQ(list->addString(row(10, 0)), 0);
    EXPECT_EQ(list->addString(row(20, 1)), 1);
    // Inserting at 0 moves the earlier rows down: heights become 5, 10, 20.
    EXPECT_EQ(list->insertString(0, row(5, 2)), 0);
    EXPECT_EQ(list->insertString(7, row(6, 3)), 3) << "past the end appends";
    // Heights are now 5, 7, 10, 20, 6.
    EXPECT_EQ(list->insertString(1, row(7, 4)), 1);
    EXPECT_EQ(list->getCount(), 5);
    // 5 + 7 + 10 + 20 + 6 = 48, below the 100-pixel page, so every row keeps the full width of
    // 200.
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
    // getText returns 0 and fills the data word for a valid index; index 5 is one past the end and
    // gives -1.
    EXPECT_EQ(list->getText(2, &data), 0);
    EXPECT_EQ(data, row(10, 0));
    EXPECT_EQ(list->getText(5, &data), -1);
    EXPECT_EQ(list->getItemData(3), row(20, 1));

    list->setCurSel(3);
    EXPECT_EQ(list->deleteString(9), -1);
    // deleteString returns the number of rows left, and the content loses the 5-pixel row: 48 - 5
    // = 43.
    EXPECT_EQ(list->deleteString(0), 4);
    EXPECT_EQ(list->getCurSel(), -1) << "deleting clears the selection";
    EXPECT_EQ(list->contentHeight(), 43);
    // Indexes are renumbered after the delete, and the 6-high row moves from 4 to 3.
    EXPECT_EQ(list->findItem(0)->index, 0);
    EXPECT_EQ(list->findItem(3)->height, 6);
    EXPECT_EQ(list->resetContent(), 1);
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(list->contentHeight(), 0);
    EXPECT_EQ(list->findItem(0), nullptr);
    // Each row was measured once, when added, under the index it got then: add 0, add 1, insert at
    // 0, the past-the-end insert landing at 3, insert at 1. Deletes and the reset measure nothing.
    EXPECT_EQ(owner.measured, (std::vector<int>{0, 1, 0, 3, 1}));
}

TEST_F(ListBox, ScrollBarWidthAppearsOnceAndStaysUntilReset)
{
    make(200, 100);
    fill({40, 40});
    // Two rows of 40 make 80, which fits the 100-pixel page, so no bar is reserved.
    EXPECT_EQ(list->scrollBarWidth(), 0);
    EXPECT_EQ(list->findItem(1)->width, 200);
    // A third row makes 120 > 100; the bar's width is taken from every row.
    list->addString(row(40, 2));
    const int bar = list->scrollBarWidth();
    ASSERT_GT(bar, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->findItem(i)->width, 200 - bar) << "every row refits";
    list->deleteString(2);
    list->deleteString(1);
    // One row of 40 would fit again, yet the bar's width stays reserved until resetContent.
    EXPECT_EQ(list->scrollBarWidth(), bar) << "rows stay narrowed after deletes";
    EXPECT_EQ(list->findItem(0)->rect.right, 200 - bar);
    list->resetContent();
    EXPECT_EQ(list->scrollBarWidth(), 0);
}

TEST_F(ListBox, KeysAtTheEnds)
{
    make();
    // keyDown is called directly here; keyClick below goes through the widget's events and needs
    // focus.
    list->keyDown(Qt::Key_Down);
    EXPECT_EQ(list->getCurSel(), -1) << "down on an empty list does nothing";
    list->keyDown(Qt::Key_Up);
    EXPECT_EQ(list->getCurSel(), -1) << "up on an empty list leaves no selection";
    fill({20, 20, 20});
    list->keyDown(Qt::Key_Up);
    EXPECT_EQ(list->getCurSel(), 0) << "up without a selection selects item 0";
    list->keyDown(Qt::Key_Up);
    // Up on row 0 stays on row 0.
    EXPECT_EQ(list->getCurSel(), 0);
    list->setCurSel(-1);
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(list->getCurSel(), 0) << "down without a selection selects item 0";
    QTest::keyClick(list.get(), Qt::Key_Down);
    QTest::keyClick(list.get(), Qt::Key_Down);
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(list->getCurSel(), 2) << "down on the last item keeps it";
    // Left is not a moving key for the list.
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
    // Every tap on a row emits tapped, including the second tap on row 0 and the second tap on row
    // 1.
    EXPECT_EQ(taps.count(), 6);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, 90));
    // y 90 is below the content's 70 pixels.
    EXPECT_EQ(list->getCurSel(), 2) << "a tap below the last row does nothing";
    EXPECT_EQ(taps.count(), 6);
}

TEST_F(ListBox, SelectingScrollsIntoView)
{
    make(200, 100);
    fill({30, 30, 30, 30, 30, 30});
    // Row 3 spans 90 to 120; the list scrolls until it ends the page, with rows 1 to 3 at 30 to
    // 120, so the top is row 1 and the position 30.
    EXPECT_EQ(list->setCurSel(3), 3) << "rows 0-2 end at 90, row 3 is partly hidden";
    EXPECT_EQ(list->topIndex(), 1);
    EXPECT_EQ(list->scrollPosition(), 30);

    fill({25, 25, 25, 25, 25, 25});
    // Row 3 spans 75 to 100; ending at 100, the page height, it is still scrolled up, as with
    // taps, where the bottom coordinate belongs to the row.
    EXPECT_EQ(list->setCurSel(3), 3) << "row 3 ends exactly on the bottom edge";
    EXPECT_EQ(list->topIndex(), 1);
    EXPECT_EQ(list->setCurSel(0), 0) << "a row above the top becomes the top";
    EXPECT_EQ(list->topIndex(), 0);

    list->setTopIndex(2);
    list->setCurSel(5);
    int top = list->topIndex();
    list->setTopIndex(0);
    // Selecting the row already selected leaves the top where setTopIndex(0) put it.
    EXPECT_EQ(list->setCurSel(5), 5) << "the selected row again: no scrolling even out of view";
    EXPECT_EQ(list->topIndex(), 0);
    EXPECT_GT(top, 0);

    // An index past the end returns -1 and clears the selection.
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
    // From row 3 the rest is 90 < 100, from row 2 it is 120, so 2 is the largest top.
    EXPECT_EQ(list->topIndex(), 2) << "stops where the rest just fills the page";
    fill({20, 20});
    list->setTopIndex(1);
    // 40 pixels fit the page, so any top falls back to 0.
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
    // Each step gives a code, the thumb value and the expected top. PageDown moves 1 to 5 and
    // PageUp 9 to 4. ThumbPosition 150 lands on row 7, since 150 / 20 = 7.5, and 61 on row 3.
    // ThumbTrack, Top and Bottom leave the top at 3. LineDown at 15 stays, since rows 15 to 19 end
    // at 400.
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
        // Every row is 20 high, so the pixel position is the top row times 20.
        EXPECT_EQ(list->scrollPosition(), s.top * 20);
    }
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
}

TEST_F(ListBox, WheelStepIsALine)
{
    make(200, 100);
    fill(std::vector<int>(10, 30));
    // A delta of -240 is two notches of 120, each one row down: top 2; the +120 below moves back
    // to 1.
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
    // Each scroll code numbered 0 to 8, with a thumb of 10, must leave the empty list as it was.
    for (int code = 0; code <= 8; ++code)
        list->vscroll(code, 10);
    EXPECT_EQ(list->getCurSel(), -1);
    // An empty list reports -1 as its top.
    EXPECT_EQ(list->topIndex(), -1);
    EXPECT_TRUE(owner.drawn.empty());
}

TEST_F(ListBox, PaintsFromTheTopItemDownWithAWhiteBand)
{
    make(120, 100);
    fill({30, 30, 30, 30, 30});
    list->setTopIndex(2);  // from row 2 the rest (90) would not fill the page
    // From row 2 the rest is 90 < 100, so the top falls back to row 1.
    EXPECT_EQ(list->topIndex(), 1);
    QImage image = grab();
    // Row 4 spans 90 to 120 on screen and crosses the bottom, so it is drawn; row 0 is above the
    // top and is not.
    EXPECT_EQ(owner.drawn, (std::vector<int>{1, 2, 3, 4})) << "nothing above the top item is drawn";
    EXPECT_EQ(image.pixel(5, 5), RowOwner::rowColour(row(30, 1)).rgb());
    EXPECT_EQ(image.pixel(5, 35), RowOwner::rowColour(row(30, 2)).rgb());
    EXPECT_EQ(image.pixel(5, 95), RowOwner::rowColour(row(30, 4)).rgb()) << "the row that crosses the bottom edge";
    ItemRect r;
    // Item rectangles are in viewport coordinates: with row 1 at 0, row 2 spans 30 to 60.
    list->getItemRect(2, &r);
    EXPECT_EQ(r.top, 30) << "rows are placed where they were painted";
    EXPECT_EQ(r.bottom, 60);

    fill({30, 30});
    image = grab();
    // Two rows fill only 60 pixels, so y 70 is in the white band while y 59 is still row 1.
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
    // Row 1 spans 30 to 60 and is repainted without the black mark.
    EXPECT_EQ(image.pixel(5, 40), RowOwner::rowColour(row(30, 1)).rgb()) << "the old row loses the mark";
    EXPECT_EQ(image.pixel(5, 70), qRgb(0, 0, 0)) << "the new row shows it";
    // The repaint starts from the top row 0, though the list did not scroll.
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
    // Every size is multiplied by the scale, so the same steps apply at both scales.
    for (int scale : {1, 2}) {
        for (const auto& w : ways) {
            SCOPED_TRACE(std::string(w.name) + " at scale " + std::to_string(scale));
            setUiScale(scale);
            make(120 * scale, 100 * scale);
            list->setLineStep(10 * scale);
            // At scale 1 with a 100-pixel client the tall row hides 330 - 100 = 230 pixels.
            const int tall = 330 * scale;
            fill({20 * scale, tall, 20 * scale});
            list->setCurSel(0);
            list->setFocus();
            // The 200-step bound stops a way that never reaches the end; the loop also ends once
            // the position reaches its maximum.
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
                // The thumb goes to the tall row's start, 20 * scale, plus its hidden part: 20 +
                // 230 = 250 at scale 1, where the row's end meets the bottom.
                case Thumb: list->vscroll(CustomListBox::ThumbPosition, 20 * scale + tall - list->clientHeight()); break;
                case Bar: list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
                }
                if (w.way != Keys) {
                    EXPECT_GE(list->scrollPosition(), before) << "step " << i;
                }
                if (w.way == Lines || w.way == Wheel || w.way == Bar) {
                    // The line-sized ways move at most 20 * scale per step, twice the line step
                    // set above.
                    EXPECT_LE(list->scrollPosition() - before, 20 * scale) << "a line at a time, step " << i;
                }
                // Stops at the first position where the tall row is on top with its hidden part
                // scrolled away.
                if (list->topIndex() == 1 && list->topInset() == tall - list->clientHeight())
                    break;
            }
            ASSERT_EQ(list->topIndex(), 1);
            EXPECT_EQ(list->topInset(), tall - list->clientHeight()) << "the tall row's end is in view";
            // The bar's value follows the pixel position, inset within the tall row included.
            EXPECT_EQ(list->verticalScrollBar()->value(), list->scrollPosition());
            QImage image = grab();
            if (w.way == Lines) {
                QDir().mkpath(artifactsFolder());
                // Only the line-code run saves its grab, one image per scale.
                image.save((artifactsFolder() + QStringLiteral("/tall-row-%1.png")).arg(scale));
            }
            // The red stripe covers a row's last 4 pixels, so clientHeight - 2 falls inside it
            // when the row ends at the bottom.
            EXPECT_EQ(image.pixel(5, list->clientHeight() - 2), qRgb(255, 0, 0)) << "the tall row's last line at the bottom";
            // lbuttonDown returns the index of the row under the point.
            EXPECT_EQ(list->lbuttonDown(5, 5), 1) << "a tap on the shown part selects the tall row";

            // Back up: by lines the row's start shows again.
            for (int i = 0; i < 200 && list->scrollPosition() > 0; ++i)
                list->vscroll(CustomListBox::LineUp);
            EXPECT_EQ(list->topIndex(), 0);
            EXPECT_EQ(list->topInset(), 0);
        }
    }
    // Restores scale 1, which the other tests assume.
    setUiScale(1);
}

TEST_F(ListBox, KeysWalkThroughATallSelectedRow)
{
    make(120, 100);
    list->setLineStep(10);
    // The 250-high row on a 100-pixel page hides 150 pixels.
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
    // 150 / 10 = 15 presses scroll within the tall row; the 16th moves the selection to row 2.
    EXPECT_EQ(steps, 16) << "15 lines of 10 through the 150 hidden pixels, then the next row";
    EXPECT_EQ(list->getCurSel(), 2);
    list->keyDown(Qt::Key_Up);
    EXPECT_EQ(list->getCurSel(), 1);
    EXPECT_EQ(list->topIndex(), 1);
    list->setTopIndex(0);
    // Moving the top to another row resets the inset within the tall row.
    EXPECT_EQ(list->topInset(), 0);
}

}  // namespace

namespace {

// Rows of mixed heights, a few taller than a 100-pixel page, the same on
// every run.
std::vector<int> mixedHeights(int count)
{
    std::vector<int> heights;
    // A fixed seed gives the same heights on every run.
    unsigned seed = 12345;
    for (int i = 0; i < count; ++i) {
        // A linear congruential step; the bits from 16 up are used for the pick.
        seed = seed * 1103515245u + 12345u;
        const int pick = static_cast<int>((seed >> 16) % 100);
        // Picks 0 to 2, about 3 in 100, give 130, 170 or 210, all taller than the page; the rest
        // give 12 + pick * 58 / 100, from 13 (pick 3) to 69 (pick 99).
        heights.push_back(pick < 3 ? 130 + pick * 40 : 12 + pick * 58 / 100);
    }
    return heights;
}

// Two lists of the same rows side by side: one measured as it goes, one
// whose every row was measured up front, as the list once did on adding.
class LazyAgainstMeasured : public ::testing::Test {
protected:
    // Rows appended, or each inserted at a place of its own (as the list of
    // all channels inserts its rows by start).
    void make(const std::vector<int>& heights, bool inserting = false)
    {
        for (int k = 0; k < 2; ++k) {
            lists[k] = std::make_unique<CustomListBox>(&owners[k]);
            lists[k]->resize(200, 100);
            lists[k]->setLineStep(10);
            lists[k]->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(lists[k].get()));
            lists[k]->beginBatch();
            for (size_t i = 0; i < heights.size(); ++i) {
                if (inserting)
                    lists[k]->insertString(static_cast<int>(i * 7919 % (i + 1)), row(heights[i], static_cast<int>(i)));
                else
                    lists[k]->addString(row(heights[i], static_cast<int>(i)));
            }
            lists[k]->endBatch();
        }
        // findItem measures a row not yet measured; asking for every index, then updateScroll,
        // sets the second list's bar from exact heights.
        for (int i = 0; i < measured().getCount(); ++i)
            measured().findItem(i);
        measured().updateScroll();
        ASSERT_EQ(measured().measuredCount(), measured().getCount());
    }
    CustomListBox& lazy() { return *lists[0]; }
    CustomListBox& measured() { return *lists[1]; }
    // Both lists show the same rows at the same places, the same one selected.
    void expectSameScreen(const std::string& step)
    {
        SCOPED_TRACE(step);
        EXPECT_EQ(lazy().topIndex(), measured().topIndex());
        EXPECT_EQ(lazy().topInset(), measured().topInset());
        EXPECT_EQ(lazy().getCurSel(), measured().getCurSel());
        const QImage a = lazy().viewport()->grab().toImage();
        const QImage b = measured().viewport()->grab().toImage();
        // On any pixel difference both grabs are saved to help find where they part.
        if (a != b) {
            ADD_FAILURE() << "the screens differ";
            QDir().mkpath(artifactsFolder());
            a.save(artifactsFolder() + QStringLiteral("/lazy-list.png"));
            b.save(artifactsFolder() + QStringLiteral("/measured-list.png"));
        }
        // The scroll bar: at the start at 0, showing the end at its bottom,
        // and wherever it is, within its range.
        const QScrollBar& bar = *lazy().verticalScrollBar();
        EXPECT_GE(bar.value(), 0);
        EXPECT_LE(bar.value(), bar.maximum());
        // The bar's range is the content beyond one page, never below 0.
        EXPECT_EQ(bar.maximum(), std::max(0, lazy().contentHeight() - lazy().clientHeight()));
        if (lazy().topIndex() == 0 && lazy().topInset() == 0) {
            EXPECT_EQ(bar.value(), 0);
        }
        const QScrollBar& exact = *measured().verticalScrollBar();
        // Only being at the end is compared, since the lazy list's range rests on estimated
        // heights and its values may differ.
        EXPECT_EQ(bar.value() == bar.maximum(), exact.value() == exact.maximum()) << "at the end in both or neither";
    }

    // Declared before lists, so each owner outlives its list.
    RowOwner owners[2];
    std::unique_ptr<CustomListBox> lists[2];
};

TEST_F(LazyAgainstMeasured, AListOfManyRowsMeasuresOnlyWhatItShows)
{
    make(mixedHeights(20000));
    // Only about a page of rows is measured when building, plus what deciding on the bar needs.
    EXPECT_LT(lazy().measuredCount(), 20) << "a page of rows, and the scroll bar's decision";
    EXPECT_GT(lazy().scrollBarWidth(), 0);
    EXPECT_EQ(lazy().scrollBarWidth(), measured().scrollBarWidth());
    lazy().viewport()->grab();
    EXPECT_LT(lazy().measuredCount(), 20) << "the first screen was measured already";

    lazy().setFocus();
    QTest::keyClick(&lazy(), Qt::Key_End);
    QTest::keyClick(&lazy(), Qt::Key_PageUp);
    lazy().viewport()->grab();
    // End and PageUp reach the last rows without measuring the 20000 before them.
    EXPECT_LT(lazy().measuredCount(), 50) << "the end is reached without measuring the rows between";
    EXPECT_LT(lazy().getCurSel(), 19999);
    EXPECT_GT(lazy().getCurSel(), 19999 - 20);

    // Every row asked for is measured then, with its own height.
    for (int i : {0, 777, 12345, 19999})
        EXPECT_EQ(lazy().findItem(i)->height, measured().findItem(i)->height) << i;
    // Measured through, the range is the exact one.
    for (int i = 0; i < lazy().getCount(); ++i)
        lazy().findItem(i);
    // Only with every row measured does the content height match the exact one.
    EXPECT_EQ(lazy().contentHeight(), measured().contentHeight());
}

// Each way of moving through the list, from a fresh list of the same rows,
// keeps the lazily measured list on the same screen as the measured one.
TEST_F(LazyAgainstMeasured, KeysScrollsTapsAndTheThumbShowWhatAMeasuredListShows)
{
    enum Kind { Key, Select, Top, Scroll, Tap, ThumbEnd, ThumbStart, Wheel, Resize, Delete };
    struct Step {
        Kind kind;
        int value;
        int times;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        // Only the last walk inserts; the others append.
        bool inserting = false;
    } walks[] = {
        {"end and home", {{Key, Qt::Key_End, 1}, {Key, Qt::Key_Up, 3}, {Key, Qt::Key_Home, 1}, {Key, Qt::Key_End, 1}}},
        {"pages down and up", {{Key, Qt::Key_PageDown, 40}, {Key, Qt::Key_PageUp, 25}, {Key, Qt::Key_Down, 30}}},
        {"the end by pages", {{Key, Qt::Key_End, 1}, {Key, Qt::Key_PageUp, 6}, {Key, Qt::Key_PageDown, 8}}},
        {"arrows through tall rows", {{Key, Qt::Key_Down, 150}, {Key, Qt::Key_Up, 60}}},
        {"a far row selected", {{Select, 1500, 1}, {Select, 1490, 1}, {Select, 1530, 1}, {Select, 3, 1}, {Select, 2999, 1}}},
        {"a far top", {{Top, 1200, 1}, {Top, 2999, 1}, {Top, 2990, 1}, {Top, 5, 1}, {Key, Qt::Key_Down, 2}}},
        {"scroll codes", {{Scroll, CustomListBox::PageDown, 30}, {Scroll, CustomListBox::LineDown, 25},
                          {Scroll, CustomListBox::PageUp, 12}, {Scroll, CustomListBox::LineUp, 40}}},
        {"scrolled to the end by lines", {{Top, 2980, 1}, {Scroll, CustomListBox::LineDown, 200},
                                          {Scroll, CustomListBox::PageDown, 3}, {Scroll, CustomListBox::PageUp, 2}}},
        {"taps after scrolling", {{Scroll, CustomListBox::PageDown, 7}, {Tap, 5, 1}, {Tap, 95, 1}, {Key, Qt::Key_PageDown, 2}}},
        {"the thumb at either end", {{ThumbEnd, 0, 1}, {Key, Qt::Key_Down, 1}, {ThumbStart, 0, 1}, {ThumbEnd, 0, 1}}},
        {"the wheel", {{Wheel, -120, 30}, {Wheel, 120, 12}}},
        {"resized taller and back", {{Key, Qt::Key_End, 1}, {Resize, 300, 1}, {Key, Qt::Key_PageUp, 3},
                                     {Resize, 100, 1}, {Key, Qt::Key_End, 1}, {Scroll, CustomListBox::LineUp, 4}}},
        {"rows deleted", {{Key, Qt::Key_PageDown, 5}, {Delete, 10, 3}, {Key, Qt::Key_End, 1}, {Delete, 2990, 2},
                          {Key, Qt::Key_PageUp, 2}, {Top, 2999, 1}}},
        {"rows inserted", {{Key, Qt::Key_End, 1}, {Key, Qt::Key_PageUp, 4}, {Select, 1000, 1}, {Key, Qt::Key_Home, 1},
                           {Key, Qt::Key_PageDown, 9}}, true},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.name);
        // Each walk rebuilds both lists, so no walk starts from another's scroll or selection.
        make(mixedHeights(3000), walk.inserting);
        lazy().setFocus();
        measured().setFocus();
        expectSameScreen("built");
        int n = 0;
        for (const Step& step : walk.steps) {
            for (int t = 0; t < step.times; ++t) {
                // The same action goes to both lists before the screens are compared.
                for (CustomListBox* list : {&lazy(), &measured()}) {
                    switch (step.kind) {
                    case Key: QTest::keyClick(list, static_cast<Qt::Key>(step.value)); break;
                    case Select: list->setCurSel(step.value); break;
                    case Top: list->setTopIndex(step.value); break;
                    // Each scroll code is closed with EndScroll, as after a drag or click on the
                    // bar.
                    case Scroll: list->vscroll(step.value); list->vscroll(CustomListBox::EndScroll); break;
                    case Tap: QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, step.value)); break;
                    case ThumbEnd:
                        list->vscroll(CustomListBox::ThumbPosition, list->verticalScrollBar()->maximum());
                        break;
                    case ThumbStart: list->vscroll(CustomListBox::ThumbPosition, 0); break;
                    case Resize:
                        // As the views do after a resize, the bar is set again.
                        list->resize(200, step.value);
                        list->updateScroll();
                        break;
                    case Delete: list->deleteString(step.value); break;
                    case Wheel: {
                        QWheelEvent wheel(QPointF(10, 10), list->mapToGlobal(QPointF(10, 10)), QPoint(),
                                          QPoint(0, step.value), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                        QApplication::sendEvent(list->viewport(), &wheel);
                        break;
                    }
                    }
                }
                expectSameScreen("step " + std::to_string(n) + "." + std::to_string(t));
                // Stops at the first mismatch, since later steps would begin from different
                // screens and only repeat the failure.
                if (HasFailure())
                    return;
            }
            ++n;
        }
        // However far a walk goes, at least one of the 3000 rows is never measured.
        EXPECT_LT(lazy().measuredCount(), lazy().getCount()) << "some rows were never needed";
    }
}

// The thumb in the middle of the range lands on a full page near the place
// asked for, however wrong the estimate of the rows not yet measured.
TEST_F(LazyAgainstMeasured, TheThumbLandsOnAFullPage)
{
    // Short rows at first set the estimate; the rest are taller.
    std::vector<int> heights(2000, 50);
    // The first 30 rows are 12 high and the rest 50, so heights estimated from the first rows are
    // too small.
    std::fill(heights.begin(), heights.begin() + 30, 12);
    make(heights);
    QScrollBar& bar = *lazy().verticalScrollBar();
    int previous = -1;
    for (int step = 1; step <= 10; ++step) {
        SCOPED_TRACE(step);
        // The thumb goes to each tenth of the bar's range in turn, from 0.1 to the whole.
        lazy().vscroll(CustomListBox::ThumbPosition, bar.maximum() * step / 10);
        lazy().vscroll(CustomListBox::EndScroll);
        EXPECT_GT(lazy().topIndex(), previous) << "further down at each step";
        previous = lazy().topIndex();
        // Starts below zero by the inset, as that part of the top row is scrolled out of view.
        int shown = -lazy().topInset();
        for (int i = lazy().topIndex(); i < lazy().getCount() && shown < lazy().clientHeight(); ++i)
            shown += lazy().findItem(i)->height;
        EXPECT_GE(shown, lazy().clientHeight()) << "no white band below the last row";
        // The bar shows the pixel position, held to its maximum where the estimate put the maximum
        // lower.
        EXPECT_EQ(bar.value(), std::min(lazy().scrollPosition(), bar.maximum()));
    }
    // The last two rows of 50 fill the 100-pixel page exactly, so row 1998 is the last full-page
    // top.
    EXPECT_EQ(lazy().topIndex(), 2000 - 2) << "the thumb at the bottom shows the end";
    EXPECT_EQ(bar.value(), bar.maximum());
}

}  // namespace
