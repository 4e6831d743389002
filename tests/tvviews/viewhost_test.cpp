// The header bar works through the host it is given: it tells the host its
// height, places and toggles the host's channel list and sends its buttons'
// commands there; without a host the stand-in keeps only the height.
#include "tvdata/tvdata.h"
#include "tvviews/headerbar.h"
#include "tvviews/viewhost.h"

#include <QListWidget>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingHost : public ViewHost {
public:
    explicit RecordingHost(QWidget* parent) : list(new QListWidget(parent)) { list->hide(); }

    int barHeight() const override { return height; }
    void setBarHeight(int h) override { height = h; }
    QListWidget* channelList() const override { return list; }
    bool tvShown() const override { return false; }
    const TvData* shownTvData() const override { return nullptr; }
    QString clockText() const override { return QStringLiteral("09:05"); }
    void sendCommand(int command) override { sent.push_back(command); }
    void postCommand(int command) override { posted.push_back(command); }
    void suspendFullScreen(bool) override {}

    int height = -1;
    QListWidget* list;
    std::vector<int> sent;
    std::vector<int> posted;
};

class ViewHostTest : public ::testing::Test {
protected:
    ViewHostTest() : host_(&window_)
    {
        window_.resize(480, 588);
        setViewHost(&host_);
    }
    ~ViewHostTest() override
    {
        destroyHeaderBar(tv_);
        setViewHost(nullptr);
    }

    QWidget window_;
    RecordingHost host_;
    TvData tv_;
};

TEST_F(ViewHostTest, BarTellsItsHeightAndPlacesTheChannelList)
{
    HeaderBar* bar = createHeaderBar(tv_, &window_, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(host_.height, 0);
    EXPECT_EQ(host_.height, bar->barWindow->height());
    EXPECT_EQ(host_.list->geometry().top(), host_.height);
    destroyHeaderBar(tv_);
    EXPECT_EQ(host_.height, 0);
}

TEST_F(ViewHostTest, ButtonsAndSelectorsGoThroughTheHost)
{
    HeaderBar* bar = createHeaderBar(tv_, &window_, nullptr);
    ASSERT_NE(bar, nullptr);
    window_.show();
    bar->barWindow->setButtonWidth(kButtonChannel, 100);
    const QPoint at = bar->barWindow->buttonRect(kButtonChannel).center();
    QTest::mouseClick(bar->barWindow, Qt::LeftButton, {}, at);
    EXPECT_EQ(host_.posted, std::vector<int>{kButtonChannel});

    channelButtonCommand();
    EXPECT_TRUE(host_.list->isVisible());
    // The day menu opens only while the TV category is shown: here it is not,
    // so the command just closes the channel list.
    dayButtonCommand(tv_);
    EXPECT_FALSE(host_.list->isVisible());
}

TEST(ViewHostStandIn, KeepsTheBarHeightAndNothingElse)
{
    setViewHost(nullptr);
    QWidget window;
    window.resize(480, 588);
    TvData tv;
    HeaderBar* bar = createHeaderBar(tv, &window, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(viewHost().barHeight(), bar->barWindow->height());
    EXPECT_EQ(viewHost().channelList(), nullptr);
    EXPECT_TRUE(viewHost().clockText().isEmpty());
    viewHost().postCommand(kButtonDay);  // goes nowhere
    destroyHeaderBar(tv);
    EXPECT_EQ(viewHost().barHeight(), 0);
}

}  // namespace
