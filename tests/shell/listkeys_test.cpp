// The list keys of the TV view, with UseJoystick off and on: Home and End
// go to the first and last row, PgUp and PgDn move the selection a page,
// Enter on a row does what a tap does; the arrows left and right go to the
// header's buttons on a joystick only.
#include "dialogs/dialogscreen.h"

#include "controls/drawing.h"
#include "controls/textwrap.h"
#include "orbpack/demodata.h"
#include "tvviews/tvrows.h"

#include <QKeyEvent>

namespace {

class ListKeys : public DialogScreen {
protected:
    int firstRowOf(TvRowKind kind)
    {
        for (int i = 0; i < list().getCount(); ++i)
            if (tvRowKind(static_cast<TvRow>(list().getItemData(i))) == kind)
                return i;
        return -1;
    }
    // The selected row lies whole inside the list, or starts at its top.
    bool selectionShown()
    {
        list().viewport()->repaint();
        const int selected = list().getCurSel();
        if (selected < list().topIndex())
            return false;
        int y = -list().topInset();
        for (int i = list().topIndex(); i < selected; ++i)
            y += list().findItem(i)->height;
        const int height = list().findItem(selected)->height;
        return y >= 0 && (y + height <= list().clientHeight() || y == 0);
    }
    void key(Qt::Key k) { QTest::keyClick(&list(), k); }
};

TEST_F(ListKeys, HomeEndPagesAndEnterWhateverTheJoystick)
{
    for (int joystick : {0, 1}) {
        SCOPED_TRACE("UseJoystick=" + std::to_string(joystick));
        // The demo week: a day of a channel is many pages long.
        QByteArray payload;
        buildTvPayload(makeDemoTv(QDate(2026, 12, 14), 7), payload, nullptr);
        writeWholeFile(home_.file(QStringLiteral("ORBBase/chanels.dat")), packContainer(payload));
        start(QSize(240, 320), "ShowPOOM=0\nUseJoystick=" + QByteArray::number(joystick) + "\n");
        showDay(tv(), 3);
        buildTvList(tv(), 0, 3);
        list().setFocus();

        // Enter on a channel row opens its programmes and closes them again,
        // as a tap does.
        const int channel = firstRowOf(TvRowKind::Channel);
        ASSERT_GE(channel, 0);
        list().setCurSel(channel);
        const int closed = list().getCount();
        key(Qt::Key_Return);
        const int opened = list().getCount();
        EXPECT_NE(opened, closed) << "Enter opened the channel";
        EXPECT_EQ(list().getCurSel(), channel);
        key(Qt::Key_Enter);
        EXPECT_EQ(list().getCount(), closed) << "and closed it";
        key(Qt::Key_Return);
        ASSERT_EQ(list().getCount(), opened);

        const int last = list().getCount() - 1;
        const struct {
            Qt::Key key;
            int from;
            int to;  // -1: further on than from, -2: back before from
        } table[] = {
            {Qt::Key_End, 0, last},      {Qt::Key_Home, last, 0},        {Qt::Key_PageDown, 0, -1},
            {Qt::Key_PageUp, last, -2},  {Qt::Key_PageDown, last, last}, {Qt::Key_PageUp, 0, 0},
        };
        for (const auto& row : table) {
            SCOPED_TRACE(std::to_string(row.key) + " from " + std::to_string(row.from));
            list().setCurSel(row.from);
            key(row.key);
            const int now = list().getCurSel();
            if (row.to >= 0)
                EXPECT_EQ(now, row.to);
            else if (row.to == -1)
                EXPECT_GT(now, row.from + 1) << "more than one row";
            else
                EXPECT_LT(now, row.from - 1) << "more than one row";
            EXPECT_TRUE(selectionShown());
            // The next arrow goes on from the selection, not from the page.
            if (now > 0) {
                key(Qt::Key_Up);
                EXPECT_EQ(list().getCurSel(), now - 1);
            }
        }
        // A page down and a page up come back to the start.
        list().setCurSel(0);
        key(Qt::Key_PageDown);
        key(Qt::Key_PageUp);
        EXPECT_EQ(list().getCurSel(), 0);

        // Left goes to the channel button on a joystick only.
        key(Qt::Key_Left);
        EXPECT_EQ(window_->channelList()->isVisible(), joystick == 1);
        window_->channelList()->hide();
        window_.reset();
    }
}

}  // namespace

namespace {

// Measuring and drawing take one measure: every title of the demo week
// wraps into as many lines when measured (lineCount) as when drawn (wrap),
// at every width a row may have, at both scales.
TEST_F(ListKeys, TitlesMeasureAsTheyDraw)
{
    QByteArray payload;
    buildTvPayload(makeDemoTv(QDate(2026, 12, 14), 7), payload, nullptr);
    writeWholeFile(home_.file(QStringLiteral("ORBBase/chanels.dat")), packContainer(payload));
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        start(size);
        const TextWrapper& wrap = *view().titleWrap;
        int checked = 0;
        for (const Programme& p : tv().programmes) {
            const std::u16string title = programmeTitle(view(), p).toStdU16String();
            const int length = static_cast<int>(title.size());
            for (int width = 40 * uiScale(); width <= size.width(); ++width) {
                const int measured = wrap.lineCount(title.data(), length, width);
                const int drawn = static_cast<int>(wrap.wrap(title.data(), length, width).size());
                if (measured != drawn) {
                    ADD_FAILURE() << QString::fromStdU16String(title).toStdString() << " at " << width << ": "
                                  << measured << " measured, " << drawn << " drawn";
                    break;
                }
                ++checked;
            }
            if (HasFailure())
                break;
        }
        EXPECT_GT(checked, 0);

        // A channel's day: a row is as high as its title's lines (and the
        // time's), no logo standing in it; "Своя игра. Телеигра." is one.
        showChannel(tv(), 1);
        showDay(tv(), 3);
        buildTvList(tv(), 1, 3);
        ASSERT_NE(view().mode, 2);
        int oneLine = 0;
        for (int i = 0; i < list().getCount(); ++i) {
            const TvRow row = static_cast<TvRow>(list().getItemData(i));
            if (tvRowKind(row) != TvRowKind::Programme)
                continue;
            const std::u16string title = programmeTitle(view(), *tvRowProgramme(row)).toStdU16String();
            const int lines = wrap.lineCount(title.data(), static_cast<int>(title.size()), view().itemWidth - view().gap -
                                                                                               view().marginLeft -
                                                                                               view().timeWidth);
            const int text = std::max(lines * wrap.lineHeight(), view().timeHeight);
            EXPECT_EQ(list().findItem(i)->height, text + 2 * view().padY) << QString::fromStdU16String(title).toStdString();
            oneLine += lines == 1;
        }
        EXPECT_GT(oneLine, 0);
        window_.reset();
    }
}

}  // namespace

namespace {

// A search of the whole week measures only the rows it shows; keys through
// it show, row for row and pixel for pixel, what they show on the same list
// with every row measured first, at both screen sizes.
TEST_F(ListKeys, SearchListShowsWhatAFullyMeasuredOneShows)
{
    QByteArray payload;
    buildTvPayload(makeDemoTv(QDate(2026, 12, 14), 7), payload, nullptr);
    writeWholeFile(home_.file(QStringLiteral("ORBBase/chanels.dat")), packContainer(payload));
    const Qt::Key keys[] = {Qt::Key_End,      Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_Up,   Qt::Key_Home,
                            Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
                            Qt::Key_PageDown, Qt::Key_End,    Qt::Key_Up,     Qt::Key_Home};
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        SCOPED_TRACE(std::to_string(size.width()));
        start(size);
        tv().setSearchText(u"но");
        tv().searchActive = 1;
        view().searchChannel = 0;
        view().dayFrom = 0;
        view().dayTo = 6;
        list().setFocus();

        struct Screen {
            int selected, top, inset;
            QImage image;
        };
        std::vector<Screen> screens[2];
        for (int pass = 0; pass < 2; ++pass) {
            buildTvList(tv(), 0, 0);
            ASSERT_GT(list().getCount(), 200);
            if (pass == 0) {
                EXPECT_LT(list().measuredCount(), 40) << "a screen of rows, of " << list().getCount();
            } else {
                for (int i = 0; i < list().getCount(); ++i)
                    list().findItem(i);
                list().updateScroll();
            }
            auto shot = [&] {
                list().viewport()->repaint();
                screens[pass].push_back({list().getCurSel(), list().topIndex(), list().topInset(),
                                         list().viewport()->grab().toImage()});
            };
            shot();
            for (Qt::Key k : keys) {
                key(k);
                EXPECT_TRUE(selectionShown());
                shot();
            }
            if (pass == 0) {
                EXPECT_LT(list().measuredCount(), list().getCount() / 2) << "the rows between were never needed";
            }
        }
        ASSERT_EQ(screens[0].size(), screens[1].size());
        QDir().mkpath(artifactsFolder());
        screens[0][1].image.save(artifactsFolder() + QStringLiteral("/search-list-end-%1.png").arg(size.width()));
        for (size_t i = 0; i < screens[0].size(); ++i) {
            SCOPED_TRACE("after key " + std::to_string(i));
            EXPECT_EQ(screens[0][i].selected, screens[1][i].selected);
            EXPECT_EQ(screens[0][i].top, screens[1][i].top);
            EXPECT_EQ(screens[0][i].inset, screens[1][i].inset);
            if (screens[0][i].image != screens[1][i].image) {
                ADD_FAILURE() << "the screens differ";
                saveArtefact(&list(), QStringLiteral("search-list-%1.png").arg(size.width()));
            }
        }
        // Every row measured on the way is as high as its measure says.
        for (int i = 0; i < list().getCount(); i += 97) {
            MeasureItemRequest request{i, list().getItemData(i), 0};
            ASSERT_TRUE(measureTvItem(tv(), request));
            EXPECT_EQ(list().findItem(i)->height, request.itemHeight) << i;
        }
        window_.reset();
    }
}

}  // namespace
