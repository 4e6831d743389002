#include "tvdata/tvloader.h"

#include "logopak/logomodule.h"
#include "logopak/logostrip.h"
#include "tvdata/datafile.h"
#include "tvdata/reminderscan.h"
#include "tvdata/tvdata.h"
#include "platform/utf8.h"

#include <optional>
#include <system_error>
#include <thread>

#include <sys/stat.h>

namespace {

// A file this large takes a millisecond or more to read and inflate: the
// logo module is bound meanwhile on a thread of its own. For a smaller one
// starting the thread costs more than it saves.
constexpr off_t kBindBesideInflate = 512 * 1024;

bool largeDataFile(const char16_t* name)
{
    const String path = dataFilePath(name);
    struct stat info;
    return ::stat(utf8FromUtf16(path.text(), static_cast<std::size_t>(path.length())).c_str(), &info) == 0
        && info.st_size >= kBindBesideInflate;
}

}  // namespace

bool loadTvData(TvData& tv, const char16_t* fileName, TvLogos use)
{
    std::optional<LogoModule> logos;
    IndexedRows strip;
    // The cells are cut from the module's own rows, not a copy of them.
    auto bind = [&logos, &strip] {
        logos.emplace();
        std::uint32_t size = 0;
        const unsigned char* bmp = logos->resource(kLogoStripResource, size);
        readIndexedBitmap(bmp, size, strip);
    };
    auto missing = [&logos] {
        if (logos->module)
            return false;
        showLogoModuleMissing();
        return true;
    };
    std::thread binding;
    if (use == TvLogos::Strip && largeDataFile(fileName)) {
        try {
            binding = std::thread(bind);
        } catch (const std::system_error&) {
        }
    }
    if (use == TvLogos::Strip && !binding.joinable()) {
        bind();
        if (missing())
            return false;
    }
    DataFile file = loadDataFile(fileName);
    if (binding.joinable()) {
        binding.join();
        if (missing())
            return false;
    }
    if (file.status == DataFileStatus::Damaged) {
        showDamaged();
        return false;
    }
    if (file.status != DataFileStatus::Loaded)
        return false;

    const bool parsed = logos ? parseTvPayload(tv, std::move(file.payload), file.length, &strip, logos->logoCount)
                              : parseTvPayload(tv, std::move(file.payload), file.length, nullptr, 0);
    if (!parsed) {
        showDamaged();
        return false;
    }
    if (ReminderSource* source = reminderSource())
        source->scanReminders(tv);
    return true;
}
