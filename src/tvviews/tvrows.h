// The rows of the programme list for a choice of channel, day, start time
// and search, built without a widget: the list control and `orbpack query`
// fill from the same code.
#pragma once

#include "tvdata/tvdata.h"

#include <type_traits>
#include <vector>

// A list entry: the address of a record, the list control's item data (the
// same type as Qt's TvRow, checked where the list takes it).
using TvRow = std::conditional_t<sizeof(void*) == 8, unsigned long long, unsigned int>;

// List entries are references to records; a date line of a search carries
// this tag on its programme's address.
inline constexpr TvRow kDateLineTag = 1;

enum class TvRowKind { None, Channel, Programme, DateLine };

TvRowKind tvRowKind(TvRow row);
// The programme of a programme line or date line.
inline Programme* tvRowProgramme(TvRow row)
{
    return reinterpret_cast<Programme*>(row & ~kDateLineTag);
}
inline Channel* tvRowChannel(TvRow row)
{
    return reinterpret_cast<Channel*>(row);
}

// Where the rows go, in the list's order.
class TvRowSink {
public:
    virtual ~TvRowSink() = default;
    virtual int count() const = 0;
    virtual TvRow at(int index) const = 0;
    virtual void append(TvRow row) = 0;
    virtual void insert(int index, TvRow row) = 0;
};

class TvRowVector : public TvRowSink {
public:
    int count() const override { return static_cast<int>(rows.size()); }
    TvRow at(int index) const override { return rows[static_cast<size_t>(index)]; }
    void append(TvRow row) override { rows.push_back(row); }
    void insert(int index, TvRow row) override { rows.insert(rows.begin() + index, row); }

    std::vector<TvRow> rows;
};

// The list's modes.
inline constexpr int kTvModeChannel = 0;  // one channel
inline constexpr int kTvModeGrouped = 1;  // all channels, each under its line
inline constexpr int kTvModeByStart = 2;  // all channels merged by start

// The mode the header bar's channel (0 all) and day (0 now) give.
inline int tvListMode(int channel, int day)
{
    return channel != 0 ? kTvModeChannel : day != 0 ? kTvModeGrouped : kTvModeByStart;
}

struct TvListChoice {
    int mode = kTvModeByStart;
    int channel = 0;                // 0 all, k the k-th channel
    int day = 0;                    // 0 now, k the k-th day of the table
    int customStartMinutes = -1;    // a custom start time on day k, -1 none
    SearchCriteria search;          // used while tv.searchActive
};

// Appends the rows of the choice (or of the active search) to rows, setting
// the query window and settling keyword categories on the way. In the
// grouped mode a channel whose expansion was requested (2) is expanded (1),
// every other one collapsed (0).
void buildTvRows(TvData& tv, const TvListChoice& choice, TvRowSink& rows);
