#include "tvdata/tvloader.h"

#include "logopak/logomodule.h"
#include "platform/codepage1251.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "tvdata/datafile.h"
#include "tvdata/dates.h"
#include "tvdata/payloadreader.h"
#include "tvdata/reminderscan.h"
#include "tvdata/tvdata.h"

#include <QImage>

#include <cstring>
#include <new>

namespace {

constexpr int kCell = 24;
constexpr int kCellsPerRow = 99;
constexpr int kUnknownLogo = 15;

// Converts one text into the pool and returns where it starts.
const char16_t* convertText(const std::uint8_t* bytes, std::size_t length, char16_t*& pool)
{
    const char16_t* table = cp1251Table();
    char16_t* start = pool;
    for (std::size_t i = 0; i < length; ++i)
        start[i] = table[bytes[i]];
    start[length] = 0;
    pool += length + 1;
    return start;
}

// Copies the strip's cell of a logo into the channel's cell of tv's strip.
void copyLogo(const QImage& strip, int logo, int position, QImage& target)
{
    int x = kCell * (logo % kCellsPerRow);
    int y = kCell * (logo / kCellsPerRow);
    if (strip.isNull() || x + kCell > strip.width() || y + kCell > strip.height())
        return;
    for (int row = 0; row < kCell; ++row)
        std::memcpy(target.scanLine(row) + kCell * position, strip.constScanLine(y + row) + x, kCell);
}

void showDamaged()
{
    showMessage(QStringLiteral("Файл с данными поврежден. Обновите базу!"), QStringLiteral("Ошибка"),
                MessageIcon::Error);
}

}  // namespace

bool parseTvPayload(TvData& tv, const unsigned char* payload, unsigned length, const QImage& strip, int logoCount)
{
    tv.clearTables();
    PayloadReader in(payload, length);

    // Every text converts to at most as many units as the payload has bytes.
    char16_t* pool = new (std::nothrow) char16_t[length + std::size_t{1}];
    if (!pool)
        return false;
    tv.textPool.reset(pool);

    auto damaged = [&tv] {
        tv.clearTables();
        return false;
    };

    int dayCount = in.byte();
    if (in.failed() || dayCount > DataSet::kMaxDays)
        return damaged();
    for (int d = 0; d < dayCount; ++d) {
        const std::uint8_t* date = in.bytes(8);
        if (!date)
            return damaged();
        if (!listingDate(date, tv.days[d]))
            return damaged();
    }
    tv.dayCount = dayCount;

    int channelCount = in.byte();
    if (in.failed())
        return damaged();
    tv.channels.reserve(static_cast<std::size_t>(channelCount));
    if (channelCount > 0) {
        tv.logoStrip = QImage(kCell * channelCount, kCell, QImage::Format_Indexed8);
        tv.logoStrip.setColorTable(strip.isNull() ? QList<QRgb>{qRgb(255, 255, 255)} : strip.colorTable());
        tv.logoStrip.fill(0);
    }
    for (int c = 0; c < channelCount; ++c) {
        Channel channel;
        channel.index = in.byte();
        channel.logo = in.byte();
        std::size_t nameLength = 0;
        const std::uint8_t* name = in.text(nameLength);
        if (in.failed())
            return damaged();
        channel.name = convertText(name, nameLength, pool);
        channel.nameLength = static_cast<int>(nameLength);
        int logo = channel.logo < logoCount ? channel.logo : kUnknownLogo;
        copyLogo(strip, logo, c, tv.logoStrip);
        tv.channels.push_back(channel);
    }

    int programmeCount = in.word();
    if (in.failed())
        return damaged();
    tv.programmes.reserve(static_cast<std::size_t>(programmeCount));
    int currentDay = -1;
    int currentChannel = kNoChannel;
    // The file's channel ids, resolved to positions once per type-1 record.
    std::uint8_t positionOfId[256];
    std::memset(positionOfId, kNoChannel, sizeof positionOfId);
    for (int c = channelCount - 1; c >= 0; --c)
        positionOfId[tv.channels[c].index] = static_cast<std::uint8_t>(c);

    while (static_cast<int>(tv.programmes.size()) < programmeCount) {
        std::uint8_t type = in.byte();
        if (in.failed())
            return damaged();
        if (type == 1) {
            int day = in.byte();
            int id = in.byte();
            if (in.failed() || day < 1 || day > dayCount)
                return damaged();
            currentDay = day - 1;
            currentChannel = positionOfId[id];
        } else if (type == 2) {
            auto hour = static_cast<std::int8_t>(in.byte());
            auto minute = static_cast<std::int8_t>(in.byte());
            std::uint8_t category = in.byte();
            std::size_t textLength = 0;
            const std::uint8_t* text = in.text(textLength);
            if (in.failed() || currentDay < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
                return damaged();
            Programme p;
            p.channel = static_cast<std::uint8_t>(currentChannel);
            p.category = category > 5 ? 0 : category;
            p.start = tv.days[currentDay] + (hour * 60 + minute) / 1440.0;
            p.text = convertText(text, textLength, pool);
            p.textLength = static_cast<int>(textLength);
            tv.programmes.push_back(p);
        } else {
            break;  // an unknown record ends the records early
        }
    }

    for (int c = 0; c < channelCount; ++c)
        tv.channels[c].index = static_cast<std::uint8_t>(c);
    tv.indexProgrammes();
    return true;
}

bool loadTvData(TvData& tv, const char16_t* fileName)
{
    LogoModule logos;
    if (!logos.module) {
        String message;
        message.format(u"Файл %s поврежден или не найден.!", u"logopak.dll");
        showMessage(message.toQString(), QStringLiteral("Ошибка"), MessageIcon::Error);
        return false;
    }
    DataFile file = loadDataFile(fileName);
    if (file.status == DataFileStatus::Damaged) {
        showDamaged();
        return false;
    }
    if (file.status != DataFileStatus::Loaded)
        return false;

    bool parsed;
    {
        QImage strip = logos.bitmap(103);
        parsed = parseTvPayload(tv, file.payload.get(), file.length, strip, logos.logoCount);
    }
    file.payload.reset();
    if (!parsed) {
        showDamaged();
        return false;
    }
    if (ReminderSource* source = reminderSource())
        source->scanReminders(tv);
    return true;
}
