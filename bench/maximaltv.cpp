/*
 * Builds a fixed-seed TV listing of 255 channels over 14 days, spreads 65,535 programmes as evenly
 * as possible over the channel-days, and packs the result with buildTvPayload. Each block gets
 * evenly spaced start times with some jitter and text of random words, so the payload is the same
 * on every run.
 */
#include "maximaltv.h"

#include "orbpack/tvwriter.h"

#include <QRandomGenerator>
#include <QStringList>

QByteArray maximalTvPayload(QDate first)
{
    const QStringList words = {
        QStringLiteral("Новости"), QStringLiteral("фильм"), QStringLiteral("сериал"), QStringLiteral("история"),
        QStringLiteral("город"), QStringLiteral("жизнь"), QStringLiteral("любовь"), QStringLiteral("дорога"),
        QStringLiteral("спорт"), QStringLiteral("концерт"), QStringLiteral("Россия"), QStringLiteral("семья"),
        QStringLiteral("тайна"), QStringLiteral("море"), QStringLiteral("зима"), QStringLiteral("школа"),
    };
    QRandomGenerator random(2026);
    TvSource source;
    for (int d = 0; d < kMaximalDays; ++d)
        source.days.append(first.addDays(d));
    for (int c = 0; c < kMaximalChannels; ++c)
        source.channels.append({c + 1, c % 120, QStringLiteral("Канал %1").arg(c + 1)});

    // 65,535 programmes over 255 x 14 channel-days: 18 or 19 each.
    const int blocks = kMaximalChannels * kMaximalDays;
    int left = kMaximalProgrammes;
    for (int d = 0; d < kMaximalDays; ++d) {
        for (int c = 0; c < kMaximalChannels; ++c) {
            int blocksLeft = blocks - (d * kMaximalChannels + c);
            // Rounds up the remaining programmes over the remaining blocks. The first block gets
            // ceil(65,535 / 3,570) = 19. Rounding up continues until the remainder is used up, so
            // the first 1,275 blocks get 19 and the other 2,295 get 18: 24,225 + 41,310 = 65,535.
            int count = left / blocksLeft + (left % blocksLeft ? 1 : 0);
            left -= count;
            TvSourceBlock block{d + 1, c + 1, {}};
            // A step of 75 minutes for 19 programmes or 80 for 18. Adding less than half a step
            // keeps starts rising and below 1,440: the last of 19 starts at most at 18 × 75 + 36 =
            // 1,386.
            int step = 1440 / count;
            for (int i = 0; i < count; ++i) {
                int minute = i * step + static_cast<int>(random.bounded(step / 2));
                QString text;
                int wordCount = 6 + static_cast<int>(random.bounded(14));
                for (int w = 0; w < wordCount; ++w)
                    text += words[random.bounded(static_cast<int>(words.size()))] + QLatin1Char(w == 1 ? '.' : ' ');
                block.items.append({minute / 60, minute % 60, static_cast<int>(random.bounded(6)), text});
            }
            source.blocks.append(block);
        }
    }
    QByteArray payload;
    buildTvPayload(source, payload, nullptr);
    return payload;
}
