#include "tvviews/viewhost.h"

#include <QString>

namespace {

// A view made without a window around it: the lone TV view is the one shown.
class StandIn : public ViewHost {
public:
    int barHeight() const override { return barHeight_; }
    void setBarHeight(int height) override { barHeight_ = height; }
    QListWidget* channelList() const override { return nullptr; }
    bool tvShown() const override { return true; }
    const TvData* shownTvData() const override { return nullptr; }
    QString clockText() const override { return QString(); }
    void sendCommand(int) override {}
    void postCommand(int) override {}
    void suspendFullScreen(bool) override {}

private:
    int barHeight_ = 0;
};

ViewHost* host = nullptr;

}  // namespace

ViewHost& viewHost()
{
    static StandIn standIn;
    return host ? *host : standIn;
}

void setViewHost(ViewHost* newHost)
{
    host = newHost;
}
