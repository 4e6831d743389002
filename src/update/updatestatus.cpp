/*
 * Maps a status number to its Russian text by its index in a table that follows the order of
 * UpdateStatus. The colour comes from three bands: below Loaded, Loaded itself, and above it.
 */
#include "update/updatestatus.h"

QString statusText(int status)
{
    static const char16_t* const texts[] = {
        u"Устанавливаем соединение",
        u"Ждем соединения",
        u"Соединились",
        u"Разъединились",
        u"Освободили соединение",
        u"Загружаем данные",
        u"Данные успешно загружены",
        u"Ошибка соединения",
        u"Ошибка загрузки данных",
        u"Ошибка записи файла",
        u"Загрузка прервана",
        u"Не хватает памяти",
        u"Сайт временно недоступен",
        u"Не выбраны ТВ каналы",
    };
    // A negative number, or 14 and above, gives an empty text.
    if (status < 0 || status >= int(std::size(texts)))
        return {};
    return QString::fromUtf16(texts[status]);
}

int statusColour(int status)
{
    // For example, 5 (loading) falls in the first band, 6 is the success colour, and 7 and above
    // share the error colour.
    if (status < kStatusLoaded)
        return 0x0A8A88;
    if (status == kStatusLoaded)
        return 0x0C8C13;
    return 0x301494;
}
