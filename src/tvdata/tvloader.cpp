#include "tvdata/tvloader.h"

#include "logopak/logomodule.h"
#include "logopak/logostrip.h"
#include "tvdata/datafile.h"
#include "tvdata/reminderscan.h"
#include "tvdata/tvdata.h"

#include <optional>

bool loadTvData(TvData& tv, const char16_t* fileName, TvLogos use)
{
    std::optional<LogoModule> logos;
    if (use == TvLogos::Strip) {
        logos.emplace();
        if (!logos->module) {
            showLogoModuleMissing();
            return false;
        }
    }
    DataFile file = loadDataFile(fileName);
    if (file.status == DataFileStatus::Damaged) {
        showDamaged();
        return false;
    }
    if (file.status != DataFileStatus::Loaded)
        return false;

    bool parsed;
    if (logos) {
        // The cells are cut from the module's own rows, not a copy of them.
        IndexedRows strip;
        std::uint32_t size = 0;
        const unsigned char* bmp = logos->resource(kLogoStripResource, size);
        readIndexedBitmap(bmp, size, strip);
        parsed = parseTvPayload(tv, std::move(file.payload), file.length, &strip, logos->logoCount);
    } else {
        parsed = parseTvPayload(tv, std::move(file.payload), file.length, nullptr, 0);
    }
    if (!parsed) {
        showDamaged();
        return false;
    }
    if (ReminderSource* source = reminderSource())
        source->scanReminders(tv);
    return true;
}
