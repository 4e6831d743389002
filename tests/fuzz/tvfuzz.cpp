#include "tvfuzz.h"

#include "fuzzsupport.h"

#include "logopak/logomodule.h"
#include "platform/codepage1251.h"
#include "settings/settings.h"
#include "tvdata/datafile.h"
#include "tvdata/dates.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The logo module's strip and count, read once: opening the module on every
// run (as loadTvData does) would spend the run on dlopen, and the module is
// not outside input.
struct Logos {
    IndexedBitmap strip;
    int count = 0;
};

const Logos& logos()
{
    static const Logos once = [] {
        fuzzHome();
        LogoModule module;
        if (!module.module)
            finding("logopak.dll could not be opened");
        Logos read;
        std::uint32_t size = 0;
        const unsigned char* bmp = module.resource(103, size);
        decodeIndexedBitmap(bmp, size, read.strip);
        read.count = module.logoCount;
        return read;
    }();
    return once;
}

// The kept strip's rows, taken once it has its place.
const IndexedRows& logoRows()
{
    static const IndexedRows rows = logos().strip.rows();
    return rows;
}

class Hits : public SearchReceiver {
public:
    void addDateHeader(Programme&, double) override {}
    void addResult(Programme& programme) override { found.push_back(&programme); }
    std::vector<const Programme*> found;
};

// A search of all days finds exactly the programmes whose title (the
// category's text and the programme's, cut where the formatter cuts) holds
// the wanted text, found by a plain scan of the converted titles.
void checkSearch(TvData& tv, const char16_t* wanted)
{
    if (tv.dayCount == 0)
        return;
    tv.setSearchText(wanted);
    Hits hits;
    tv.searchProgrammes({0, 0, tv.dayCount - 1}, hits);
    const int wantedLength = static_cast<int>(std::u16string(wanted).size());
    const long long from = oleSeconds(tv.days[0]);
    const long long to = oleSeconds(tv.days[tv.dayCount - 1] + 1.0);
    std::vector<const Programme*> expected;
    for (const Programme& p : tv.programmes) {
        const long long start = oleSeconds(p.start);
        if (start < from)
            continue;
        if (start >= to)
            break;
        std::u16string title(tv.textOf(p), static_cast<size_t>(p.textLength));
        if (p.category >= 1 && p.category <= 5) {
            const String& pattern = appSettings().ChanelType[p.category - 1].pattern;
            title = std::u16string(pattern.text(), static_cast<size_t>(pattern.length())) + u" " + title;
            title.resize(std::min<size_t>(title.size(), String::kFormatLimit));
        }
        if (String::findIn(title.data(), static_cast<int>(title.size()), wanted, wantedLength, false) >= 0)
            expected.push_back(&p);
    }
    FUZZ_CHECK(hits.found == expected);
    tv.clearSearchText();
}

}  // namespace

bool loadTv(TvData& tv)
{
    // loadTvData's steps, with the module's strip kept from the first run.
    DataFile file = loadDataFile(kTvDataFileName);
    if (file.status != DataFileStatus::Loaded)
        return false;
    if (!parseTvPayload(tv, std::move(file.payload), file.length, &logoRows(), logos().count)) {
        FUZZ_CHECK(tv.channels.empty() && tv.programmes.empty());
        return false;
    }
    return true;
}

void queryTv(TvData& tv)
{
    FUZZ_CHECK(tv.dayCount >= 0 && tv.dayCount <= 40);
    for (const Programme& p : tv.programmes)
        FUZZ_CHECK(p.category <= 5);
    int seen = 0;
    for (int day = 0; day <= tv.dayCount; ++day) {
        tv.setQueryWindow(day, day == 1 ? 300 : -1);
        for (int c = 0; c < tv.channelCount(); ++c) {
            for (Programme* p = tv.firstProgramme(c); p && seen < 100000; p = tv.nextInWindow(), ++seen) {
                FUZZ_CHECK(p >= tv.programmes.data() && p < tv.programmes.data() + tv.programmes.size());
                tv.categorize(*p);
                if (Programme* next = tv.nextProgramme(*p))
                    FUZZ_CHECK(next->channel == p->channel);
            }
        }
    }
    // Texts convert on first use into one pool, in any order: none may spill
    // into another's place.
    for (auto p = tv.programmes.rbegin(); p != tv.programmes.rend(); ++p)
        tv.textOf(*p);
    for (const Programme& p : tv.programmes) {
        const char16_t* text = tv.textOf(p);
        for (int i = 0; i < p.textLength; ++i)
            FUZZ_CHECK(text[i] == cp1251ToUnicode(tv.payload[p.textAt + std::size_t(i)]));
        FUZZ_CHECK(text[p.textLength] == 0);
    }
    for (const char16_t* wanted : {u"ая", u"м.  Н", u"фильм", u"e "})
        checkSearch(tv, wanted);
    if (!tv.programmes.empty()) {
        const Programme& first = tv.programmes.front();
        String subject = tv.reminderSubject(first);
        tv.markReminder(subject.text(), first.start);
    }
}

void loadAndQueryTv()
{
    TvData tv;
    if (loadTv(tv))
        queryTv(tv);
}
