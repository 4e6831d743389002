// The listing the reminder tests set their reminders in: two channels on
// 16 December, channel one with a film at 21:00 that ends at 23:30.
#pragma once

#include "orbpack/containerwriter.h"
#include "orbpack/tvwriter.h"

#include <QByteArray>
#include <QDate>

inline QByteArray listing()
{
    TvSource source;
    source.days = {QDate(2026, 12, 15), QDate(2026, 12, 16)};
    source.channels = {{1, 0, QStringLiteral("Канал Один")}, {2, 3, QStringLiteral("Культура")}};
    source.blocks = {
        {2, 1, {{19, 0, 0, QStringLiteral("Вечерние новости")},
                {21, 0, 1, QStringLiteral("«Летний ветер». Мелодрама.")},
                {23, 30, 0, QStringLiteral("Ночной эфир")}}},
        {2, 2, {{20, 0, 0, QStringLiteral("Новости")}, {22, 15, 2, QStringLiteral("«Тайны Байкала»")}}},
    };
    QByteArray payload;
    buildTvPayload(source, payload, nullptr);
    return packContainer(payload);
}
