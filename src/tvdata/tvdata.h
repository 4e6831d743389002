// TvData: the TV listings in memory (days, channels, programmes, logos) and
// the queries of the TV views: what runs at a moment, what follows within a
// window, the next programme of a channel, keyword categories and search.
#pragma once

#include "settings/string.h"
#include "tvdata/datafile.h"
#include "tvdata/dataset.h"
#include "tvdata/tvrecords.h"

#include <memory>
#include <vector>

// What a search hands to the list that shows it.
class SearchReceiver {
public:
    virtual ~SearchReceiver() = default;
    // The header line of the date of the programme that follows.
    virtual void addDateHeader(Programme& first, double date) = 0;
    virtual void addResult(Programme& programme) = 0;
};

struct SearchCriteria {
    int channel = 0;  // 0 all, k = channel position k - 1
    int dayFrom = 0;  // positions in the day table
    int dayTo = 0;
};

// Programmes first .. end - 1 of the table, of one channel, in the order of
// the file; ascending when their starts never go down.
struct ProgrammeRun {
    int first = 0;
    int end = 0;
    std::uint8_t channel = kNoChannel;
    bool ascending = true;
};

class TvData : public DataSet {
public:
    TvData() = default;

    // The query window of day 0 (now) or day k (1 .. dayCount). A custom
    // start time in minutes after midnight applies to day k; -1 is none.
    void setQueryWindow(int day, int customStartMinutes = -1);

    // The first programme of the channel to show in the window, or none.
    Programme* firstProgramme(int channel);
    // The next programme of the cursor's channel starting by the window end.
    Programme* nextInWindow();
    // The programme that follows on its channel within 5 hours, or none.
    Programme* nextProgramme(const Programme& programme);

    // The programme's text, converted from the file's code page on first use.
    const char16_t* textOf(const Programme& programme) const;

    // Marks the programme with this reminder subject and start.
    bool markReminder(const char16_t* subject, double start);
    // "<text> #<channel name>": the subject of a programme's reminder.
    String reminderSubject(const Programme& programme) const;

    // Settles categories 6 to 8 from the keyword patterns of the settings.
    void categorize(Programme& programme) const;

    // Passes the programmes matching searchText, a header before each new
    // date, to the receiver.
    void searchProgrammes(const SearchCriteria& criteria, SearchReceiver& receiver);

    // Called by the loader when the tables are final: builds the per-channel
    // index the queries use.
    void indexProgrammes();
    // The same from the loader's runs, whose programmes already carry their
    // rank in their channel.
    void indexRuns(const std::vector<ProgrammeRun>& runs);
    // Empties every table (a damaged file shows nothing).
    void clearTables();

    std::vector<Channel> channels;
    std::vector<Programme, BlockAllocator<Programme>> programmes;
    int channelCount() const { return static_cast<int>(channels.size()); }
    int programmeCount() const { return static_cast<int>(programmes.size()); }

    // The inflated payload the texts are read from.
    std::unique_ptr<std::uint8_t[], FreeBytes> payload;
    // Room for a converted text of length units and its zero, which stays
    // put until the tables are cleared.
    char16_t* textRoom(std::size_t length) const;

    double windowStart = 0;  // T
    double windowEnd = 0;    // T2
    int startsAfter = 0;
    int cursor = -1;

private:
    // Each channel's programme positions in table order, and whether their
    // starts ascend, which lets the queries search instead of walk. The
    // channels' lists lie one after another in positions_, filled in one
    // pass after a count: one block instead of a growing vector a channel.
    struct ChannelIndex {
        int* begin = nullptr;
        int* end = nullptr;
        bool ascending = true;
    };
    std::vector<ChannelIndex> index_;
    std::unique_ptr<int[]> positions_;
    // Makes the block of total positions and points each channel's empty
    // list at its place, for the sizes counted per channel.
    void layOutIndex(const std::vector<int>& sizes, int total);

    // Converted texts, packed in the order they are asked for, so that the
    // few a view shows share a few pages.
    mutable std::vector<std::unique_ptr<char16_t[]>> textBlocks_;
    mutable std::size_t textBlockFree_ = 0;
    mutable char16_t* textBlockNext_ = nullptr;
};
