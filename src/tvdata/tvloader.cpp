#include "tvdata/tvloader.h"

#include "logopak/logomodule.h"
#include "logopak/logostrip.h"
#include "tvdata/datafile.h"
#include "tvdata/reminderscan.h"
#include "tvdata/tvdata.h"

#include <QByteArray>

#include <optional>
#include <system_error>
#include <thread>

namespace {

// The logo module bound and its strip found, or the module none.
struct BoundLogos {
    std::optional<LogoModule> module;
    IndexedRows strip;

    void bind(const char* path)
    {
        module.emplace(path);
        std::uint32_t size = 0;
        const unsigned char* bmp = module->resource(kLogoStripResource, size);
        readIndexedBitmap(bmp, size, strip);
    }
};

}  // namespace

bool loadTvData(TvData& tv, const char16_t* fileName, TvLogos use)
{
    // The module is bound on a thread of its own while the file inflates;
    // neither waits on the other.
    BoundLogos logos;
    std::thread binding;
    if (use == TvLogos::Strip) {
        const QByteArray path = LogoModule::defaultPath();
        try {
            binding = std::thread([&logos, path] { logos.bind(path.constData()); });
        } catch (const std::system_error&) {
            logos.bind(path.constData());
        }
    }
    DataFile file = loadDataFile(fileName, false, CrcCheck::CallerWhenLarge);
    if (binding.joinable())
        binding.join();
    if (use == TvLogos::Strip && !logos.module->module) {
        showLogoModuleMissing();
        return false;
    }
    if (file.status == DataFileStatus::Damaged) {
        showDamaged();
        return false;
    }
    if (file.status != DataFileStatus::Loaded)
        return false;

    auto parse = [&](DataFile& loaded) {
        const std::uint32_t* crc = loaded.crcLeft ? &loaded.crc : nullptr;
        return use == TvLogos::Strip
            ? parseTvPayload(tv, std::move(loaded.payload), loaded.length, &logos.strip, logos.module->logoCount, crc)
            : parseTvPayload(tv, std::move(loaded.payload), loaded.length, nullptr, 0, crc);
    };
    bool parsed = parse(file);
    // A stored CRC that doesn't match sends the file the streaming reader's
    // way, whose answer is the rule; so does any failure the CRC was left for.
    if (!parsed && file.crcLeft) {
        file = loadDataFile(fileName);
        if (file.status != DataFileStatus::Loaded && file.status != DataFileStatus::Damaged)
            return false;
        parsed = file.status == DataFileStatus::Loaded && parse(file);
    }
    if (!parsed) {
        showDamaged();
        return false;
    }
    if (ReminderSource* source = reminderSource())
        source->scanReminders(tv);
    return true;
}
