#include "tvviews/tvrows.h"

#include "tvdata/dates.h"

#include <algorithm>

namespace {

// Receives search hits in the order given.
class SearchRows : public SearchReceiver {
public:
    explicit SearchRows(TvRowSink& rows) : rows_(rows) {}
    void addDateHeader(Programme& first, double) override
    {
        rows_.append(reinterpret_cast<TvRow>(&first) | kDateLineTag);
    }
    void addResult(Programme& p) override { rows_.append(reinterpret_cast<TvRow>(&p)); }

private:
    TvRowSink& rows_;
};

void insertByStart(TvData& tv, TvRowSink& rows, Programme& p)
{
    tv.categorize(p);
    const long long start = oleSeconds(p.start);
    const int count = rows.count();
    // Rows are in start order: a binary search for the first row starting at
    // or after p gives the place a walk from the first row would, so of two
    // programmes with the same start the later channel comes first.
    int low = 0, high = count;
    while (low < high) {
        int middle = (low + high) / 2;
        if (oleSeconds(tvRowProgramme(rows.at(middle))->start) >= start)
            high = middle;
        else
            low = middle + 1;
    }
    if (low < count)
        rows.insert(low, reinterpret_cast<TvRow>(&p));
    else
        rows.append(reinterpret_cast<TvRow>(&p));
}

}  // namespace

TvRowKind tvRowKind(TvRow row)
{
    if (!row)
        return TvRowKind::None;
    if (row & kDateLineTag)
        return TvRowKind::DateLine;
    return reinterpret_cast<const Channel*>(row)->kind == 1 ? TvRowKind::Channel : TvRowKind::Programme;
}

void buildTvRows(TvData& tv, const TvListChoice& choice, TvRowSink& rows)
{
    if (tv.searchActive) {
        SearchRows fill(rows);
        tv.searchProgrammes(choice.search, fill);
        return;
    }
    tv.setQueryWindow(choice.day, choice.customStartMinutes);
    int from = 0, to = tv.channelCount();
    if (choice.mode == kTvModeChannel) {
        from = choice.channel - 1;
        to = choice.channel;
    }
    for (int c = std::max(from, 0); c < to && c < tv.channelCount(); ++c) {
        Programme* p = tv.firstProgramme(c);
        if (choice.mode == kTvModeGrouped) {
            Channel& record = tv.channels[c];
            rows.append(reinterpret_cast<TvRow>(&record));
            if (record.expansion != 2) {
                record.expansion = 0;
                continue;
            }
            record.expansion = 1;
        }
        for (; p; p = tv.nextInWindow()) {
            if (choice.mode == kTvModeByStart) {
                insertByStart(tv, rows, *p);
            } else {
                tv.categorize(*p);
                rows.append(reinterpret_cast<TvRow>(p));
            }
        }
    }
}
