/*
 * Generates a demo TV listing: the days from a start date and one channel per profile. For each
 * day and channel it builds a block of programmes laid end to end from midnight until the day is
 * filled. Each programme's kind is drawn at random, weighted by the channel's profile for the part
 * of the day; its title and length come from fixed lists for that kind. The generator is seeded
 * from the date and the channel id, so a given date and channel get the same schedule on every
 * run. Channels flagged for news aim news at three-hour slots from 06:00.
 */
#include "orbpack/demodata.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>

namespace {

// The order of the kinds is the column order of Profile::weights, and KindCount sizes those rows.
enum Kind { News, Film, Doc, AnimSeries, Series, Cartoon, Sport, Show, Music, Cooking, KindCount };

// One demo channel. Its id also seeds its schedule, so changing the id changes every programme of
// that channel.
struct Profile {
    const char16_t* name;
    int logo;
    int id;
    // Weights of each kind by day part: night, morning, day, evening.
    int weights[4][KindCount];
    // When set, news is aimed at 06:00, 09:00 and every three hours after, as far as programme
    // lengths allow; see makeDemoTv.
    bool newsOnTheHour;
};

// News, Film, Doc, AnimSeries, Series, Cartoon, Sport, Show, Music, Cooking
const Profile kProfiles[] = {
    {u"Канал Один", 0, 1, {{2, 3, 1, 0, 3, 0, 0, 1, 1, 0}, {4, 0, 1, 0, 1, 0, 0, 4, 0, 1}, {3, 0, 2, 0, 4, 0, 0, 3, 0, 1}, {2, 3, 1, 0, 4, 0, 0, 3, 0, 0}}, true},
    {u"Радуга", 1, 2, {{1, 3, 1, 0, 3, 0, 0, 1, 1, 0}, {4, 0, 1, 0, 2, 0, 0, 4, 0, 1}, {2, 0, 1, 0, 5, 0, 0, 3, 0, 1}, {2, 3, 0, 0, 5, 0, 0, 2, 0, 0}}, true},
    {u"Наше ТВ", 2, 4, {{2, 2, 1, 0, 4, 0, 0, 1, 0, 0}, {3, 0, 1, 0, 2, 0, 0, 3, 0, 1}, {2, 0, 1, 0, 6, 0, 0, 2, 0, 0}, {2, 2, 1, 0, 6, 0, 0, 2, 0, 0}}, true},
    {u"Культура", 3, 5, {{0, 3, 3, 0, 0, 0, 0, 1, 3, 0}, {1, 1, 4, 0, 0, 1, 0, 1, 2, 0}, {1, 2, 5, 0, 1, 0, 0, 2, 2, 0}, {1, 3, 3, 0, 1, 0, 0, 2, 3, 0}}, false},
    {u"Пятый канал", 4, 7, {{1, 4, 2, 0, 3, 0, 0, 0, 0, 0}, {3, 1, 1, 0, 3, 1, 0, 1, 0, 0}, {2, 2, 1, 0, 6, 0, 0, 0, 0, 0}, {2, 3, 1, 0, 5, 0, 0, 0, 0, 0}}, true},
    {u"Семейная ТелеСеть", 5, 9, {{0, 3, 0, 1, 4, 0, 0, 2, 1, 0}, {0, 1, 0, 4, 2, 3, 0, 1, 0, 1}, {0, 3, 0, 1, 5, 0, 0, 3, 0, 1}, {0, 5, 0, 0, 4, 0, 0, 3, 0, 0}}, false},
    {u"ТНТ-Талант", 6, 11, {{0, 3, 0, 0, 4, 0, 0, 4, 1, 0}, {0, 0, 0, 2, 5, 1, 0, 2, 0, 0}, {0, 1, 0, 0, 7, 0, 0, 4, 0, 0}, {0, 3, 0, 0, 5, 0, 0, 5, 0, 0}}, false},
    {u"Орбита-24", 25, 13, {{6, 0, 3, 0, 0, 0, 1, 1, 0, 0}, {9, 0, 1, 0, 0, 0, 1, 1, 0, 0}, {9, 0, 2, 0, 0, 0, 1, 1, 0, 0}, {9, 0, 2, 0, 0, 0, 1, 1, 0, 0}}, false},
    {u"Детский мир", 26, 15, {{0, 0, 0, 4, 0, 4, 0, 0, 1, 0}, {0, 1, 0, 6, 0, 6, 0, 1, 0, 0}, {0, 2, 1, 6, 0, 5, 0, 1, 0, 0}, {0, 2, 0, 6, 0, 5, 0, 1, 0, 0}}, false},
    {u"Киноман", 22, 17, {{0, 6, 1, 0, 2, 0, 0, 1, 0, 0}, {0, 5, 1, 0, 3, 0, 0, 1, 0, 0}, {0, 6, 1, 0, 2, 0, 0, 1, 0, 0}, {0, 7, 0, 0, 2, 0, 0, 1, 0, 0}}, false},
    {u"Документальный", 23, 19, {{0, 0, 9, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 9, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 9, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 8, 0, 0, 0, 0, 1, 0, 0}}, false},
    {u"Спорт-Арена", 24, 21, {{1, 0, 1, 0, 0, 0, 8, 0, 0, 0}, {2, 0, 1, 0, 0, 0, 7, 1, 0, 0}, {2, 0, 1, 0, 0, 0, 8, 1, 0, 0}, {2, 0, 1, 0, 0, 0, 8, 1, 0, 0}}, true},
    {u"Музыка ТВ", 20, 23, {{0, 0, 1, 0, 0, 0, 0, 1, 8, 0}, {1, 0, 0, 0, 0, 0, 0, 2, 8, 0}, {0, 0, 1, 0, 0, 0, 0, 2, 8, 0}, {0, 0, 1, 0, 0, 0, 0, 3, 7, 0}}, false},
    {u"Мир вокруг", 16, 25, {{2, 2, 3, 0, 2, 0, 0, 1, 0, 0}, {3, 0, 2, 0, 2, 0, 0, 3, 0, 1}, {3, 1, 3, 0, 3, 0, 0, 2, 0, 1}, {2, 3, 2, 0, 3, 0, 0, 2, 0, 0}}, true},
    {u"Звезда Севера", 14, 27, {{1, 4, 2, 0, 3, 0, 0, 0, 0, 0}, {3, 1, 3, 0, 2, 0, 0, 1, 0, 0}, {2, 2, 2, 0, 5, 0, 0, 0, 0, 0}, {2, 4, 2, 0, 4, 0, 0, 0, 0, 0}}, true},
    {u"Домашний очаг", 37, 29, {{0, 3, 0, 0, 5, 0, 0, 1, 0, 1}, {0, 0, 1, 0, 3, 0, 0, 3, 0, 4}, {0, 2, 1, 0, 6, 0, 0, 2, 0, 2}, {0, 4, 0, 0, 5, 0, 0, 1, 0, 0}}, false},
    {u"Здоровье", 38, 31, {{0, 0, 6, 0, 0, 0, 1, 3, 0, 2}, {0, 0, 3, 0, 0, 0, 3, 4, 0, 3}, {0, 0, 5, 0, 0, 0, 1, 4, 0, 3}, {0, 0, 6, 0, 0, 0, 1, 4, 0, 2}}, false},
    {u"Наука 2.0", 39, 33, {{0, 1, 8, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 7, 1, 0, 0, 0, 2, 0, 0}, {1, 1, 7, 0, 0, 0, 0, 2, 0, 0}, {0, 2, 7, 0, 0, 0, 0, 1, 0, 0}}, false},
    {u"Кухня ТВ", 36, 35, {{0, 0, 2, 0, 0, 0, 0, 2, 0, 6}, {0, 0, 1, 0, 0, 0, 0, 2, 0, 8}, {0, 0, 1, 0, 0, 0, 0, 3, 0, 7}, {0, 1, 1, 0, 0, 0, 0, 2, 0, 7}}, false},
    {u"Охота и рыбалка", 33, 37, {{0, 0, 8, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 8, 0, 0, 0, 1, 2, 0, 1}, {0, 0, 8, 0, 0, 0, 1, 1, 0, 1}, {0, 1, 8, 0, 0, 0, 1, 1, 0, 0}}, false},
    {u"Мультландия", 10, 39, {{0, 0, 0, 5, 0, 5, 0, 0, 0, 0}, {0, 1, 0, 5, 0, 5, 0, 0, 0, 0}, {0, 1, 0, 5, 0, 5, 0, 0, 0, 0}, {0, 1, 0, 5, 0, 5, 0, 0, 0, 0}}, false},
};

// makeItem indexes kNews with bounded(8) and kNewsNotes with bounded(5), so those bounds must
// match the list sizes.
const char16_t* const kNews[] = {u"Новости", u"Вести дня", u"Главное за день", u"Сегодня. Итоги",
                                  u"Время новостей", u"Новости регионов", u"Мир за неделю", u"Экономика. Курс дня"};
const char16_t* const kNewsNotes[] = {u"Информационная программа.", u"Главные события в стране и мире.",
                                       u"Репортажи наших корреспондентов.", u"Прогноз погоды.",
                                       u"Новости спорта и культуры."};

// A programme title and its note; an empty note makes joined return the title alone.
struct Titled {
    const char16_t* title;
    const char16_t* note;
};

// Film entries. The note text is only joined into item.text and is never split into fields here.
const Titled kFilms[] = {
    {u"«Летний ветер»", u"Мелодрама. Россия, 2019. Реж. А. Смирнов. В ролях: М. Петрова, И. Орлов."},
    {u"«Дорога домой»", u"Драма. Россия, 2016. История семьи, которая ищет своё место."},
    {u"«Последний рейс»", u"Боевик. Россия, 2021. Лётчик гражданской авиации спасает пассажиров."},
    {u"«Тихая гавань»", u"Детектив. СССР, 1979. Следователь Громов раскрывает запутанное дело."},
    {u"«Снежная королева севера»", u"Фэнтези. Россия, 2018. Сказка для всей семьи."},
    {u"«Операция „Туман“»", u"Военный фильм. Россия, 2015. Разведчики в тылу врага."},
    {u"«Весна на Заречной»", u"Комедия. СССР, 1968. Весёлая история о любви в маленьком городе."},
    {u"«Крылья»", u"Драма. Россия, 2020. Бывшая гимнастка возвращается в спорт."},
    {u"«Берег надежды»", u"Мелодрама. Россия, 2017. Две судьбы на берегу Волги."},
    {u"«Код доступа»", u"Триллер. Россия, 2022. Программист оказывается втянут в опасную игру."},
    {u"«Старый Новый год»", u"Комедия. СССР, 1980. Соседи по лестничной клетке встречают праздник."},
    {u"«Северное сияние»", u"Приключения. Россия, 2014. Экспедиция за полярный круг."},
    {u"«Наследство»", u"Детектив. Россия, 2012. Завещание миллионера переворачивает жизнь семьи."},
    {u"«Гроза над городом»", u"Драма. СССР, 1975. По мотивам повести В. Белова."},
};
const Titled kDocs[] = {
    {u"«Тайны Байкала»", u"Глубочайшее озеро планеты и его обитатели."},
    {u"«Великие реки России»", u"Фильм 3-й. Енисей."},
    {u"«Космос: путь к звёздам»", u"История первых полётов."},
    {u"«Как устроен город»", u"Водопровод, метро и мосты мегаполиса."},
    {u"«Портреты эпохи»", u"Жизнь и творчество художника И. Левитана."},
    {u"«Дикая природа Камчатки»", u"Медведи, вулканы и гейзеры."},
    {u"«Кремль: девять веков»", u"История крепости."},
    {u"«Хлеб наш»", u"Путь зерна от поля до стола."},
    {u"«Океан. Последний рубеж»", u"Исследования глубоководных впадин."},
    {u"«Секреты долголетия»", u"Учёные о здоровье и питании."},
};
const Titled kAnimSeries[] = {
    {u"«Приключения Кеши»", u"Серия 12-я."}, {u"«Весёлая карусель»", u"Новые серии."},
    {u"«Лесная школа»", u"Серия 5-я."},      {u"«Команда спасателей»", u"Серия 21-я."},
    {u"«Город роботов»", u"Серия 8-я."},     {u"«Мишутка и друзья»", u"Серия 14-я."},
};
const Titled kSeries[] = {
    {u"«Участок у реки»", u"Участковый Сомов наводит порядок в посёлке."},
    {u"«Скорая помощь»", u"Врачи городской больницы спасают жизни."},
    {u"«Тайны следствия»", u"Следователь Лебедева берётся за новое дело."},
    {u"«Кухня»", u"Комедия о поварах модного ресторана."},
    {u"«Морской патруль»", u"Будни пограничников на Балтике."},
    {u"«Дочки-матери»", u"Семейная сага."},
    {u"«Улицы большого города»", u"Оперативники уголовного розыска."},
    {u"«Сваты»", u"Две семьи, одна внучка и много забот."},
};
// Empty notes here give cartoons with the title alone.
const Titled kCartoons[] = {
    {u"«Ну, погоди!»", u"Выпуск 3-й."}, {u"«Ёжик в тумане»", u""},     {u"«Каникулы Бонифация»", u""},
    {u"«Винни-Пух»", u""},              {u"«Бременские музыканты»", u""}, {u"«Умка»", u""},
    {u"«Трое из Простоквашино»", u""},  {u"«Котёнок по имени Гав»", u""},
};
const Titled kSport[] = {
    {u"Футбол. Кубок страны. «Метеор» — «Волна»", u"Прямая трансляция."},
    {u"Хоккей. Чемпионат. «Сокол» — «Буран»", u"Прямая трансляция."},
    {u"Биатлон. Кубок мира. Спринт. Женщины", u"Трансляция из Антхольца."},
    {u"Все на матч!", u"Новости спорта, обзоры, интервью."},
    {u"Волейбол. Суперлига. «Заря» — «Енисей»", u""},
    {u"Фигурное катание. Гран-при", u"Произвольная программа."},
    {u"Бокс. Вечер профессионального бокса", u""},
    {u"Баскетбол. Единая лига", u"Обзор тура."},
};
const Titled kShows[] = {
    {u"Доброе утро", u"Утренняя программа."},   {u"Давай поговорим", u"Ток-шоу."},
    {u"Кто хочет стать знатоком?", u"Телеигра."}, {u"Вечерний разговор", u"Ток-шоу."},
    {u"Жить здорово!", u"Медицинская программа."}, {u"Модный приговор", u""},
    {u"Поле удачи", u"Капитал-шоу."},            {u"Своя игра", u"Телеигра."},
    {u"Сам себе режиссёр", u""},                 {u"Пока все дома", u"Семейная программа."},
};
const Titled kMusic[] = {
    {u"Песня года", u"Лучшие песни уходящего года."}, {u"Хит-парад недели", u""},
    {u"Концерт симфонического оркестра", u"Чайковский. Симфония № 5."},
    {u"Романтика романса", u""}, {u"Музыкальное утро", u""}, {u"Клипы без остановки", u""},
};
const Titled kCooking[] = {
    {u"Кулинарный поединок", u""}, {u"Едим дома", u"Рецепты на каждый день."},
    {u"Пироги бабушки Нины", u""}, {u"Вкусные истории", u"Кухни народов мира."},
    {u"Смак", u"Гость программы готовит своё фирменное блюдо."},
};

// Draws a uniform entry. N comes from the array type, so the lists can grow without changing
// callers.
template <size_t N>
const Titled& pick(const Titled (&list)[N], QRandomGenerator& random)
{
    return list[random.bounded(static_cast<quint32>(N))];
}

QString joined(const Titled& t)
{
    QString note = QString::fromUtf16(t.note);
    // Title and note joined by ". ", or the title alone when the note is empty.
    return note.isEmpty() ? QString::fromUtf16(t.title) : QString::fromUtf16(t.title) + QStringLiteral(". ") + note;
}

// Day parts by hour: 0-5 night, 6-9 morning, 10-17 day, 18-23 evening. Minute 600 (10:00) gives 2.
int dayPart(int minute)
{
    int hour = minute / 60;
    return hour < 6 ? 0 : hour < 10 ? 1 : hour < 18 ? 2 : 3;
}

// Weighted draw: roll falls in [0, total) and is walked through the weights. With weights {2, 3,
// 1, ...}, a roll of 4 passes News (4 >= 2, leaving 2) and stops at Film (2 < 3). A kind with
// weight zero is never chosen.
Kind chooseKind(const Profile& profile, int minute, QRandomGenerator& random)
{
    const int* weights = profile.weights[dayPart(minute)];
    int total = 0;
    for (int k = 0; k < KindCount; ++k)
        total += weights[k];
    // max(total, 1) keeps bounded from getting 0 when a row is all zeros; the loop then matches
    // nothing.
    int roll = static_cast<int>(random.bounded(static_cast<quint32>(std::max(total, 1))));
    for (int k = 0; k < KindCount; ++k) {
        if (roll < weights[k])
            return static_cast<Kind>(k);
        roll -= weights[k];
    }
    // Reached only when every weight of the day part is zero.
    return Show;
}

// The programme of a kind: its category, text and length in minutes.
TvSourceItem makeItem(Kind kind, QRandomGenerator& random, int& length)
{
    // Lengths come in steps of 5: between(15, 30) draws 3 to 6 and gives 15, 20, 25 or 30. Every
    // length being a multiple of 5 keeps every start time on a 5-minute mark.
    auto between = [&](int low, int high) { return 5 * static_cast<int>(random.bounded(low / 5, high / 5 + 1)); };
    TvSourceItem item;
    switch (kind) {
    // News, Sport, Show, Music and Cooking leave category unset here.
    case News:
        item.text = QString::fromUtf16(kNews[random.bounded(8)]) + QStringLiteral(". ")
            + QString::fromUtf16(kNewsNotes[random.bounded(5)]);
        // News lengths are 15, 20, 25 or 30 minutes.
        length = between(15, 30);
        break;
    case Film:
        item.category = 1;
        item.text = joined(pick(kFilms, random));
        // Films run 85 to 125 minutes, so a film often runs past a news slot, and that slot then
        // gets no news.
        length = between(85, 125);
        break;
    case Doc:
        item.category = 2;
        item.text = joined(pick(kDocs, random));
        length = between(25, 55);
        break;
    case AnimSeries:
        item.category = 3;
        item.text = joined(pick(kAnimSeries, random));
        length = between(25, 35);
        break;
    case Series:
        item.category = 4;
        item.text = joined(pick(kSeries, random));
        length = between(40, 55);
        break;
    case Cartoon:
        item.category = 5;
        item.text = joined(pick(kCartoons, random));
        length = between(20, 35);
        break;
    case Sport:
        item.text = joined(pick(kSport, random));
        // Sport has the widest range, 30 to 115 minutes.
        length = between(30, 115);
        break;
    case Show:
        item.text = joined(pick(kShows, random));
        length = between(30, 60);
        break;
    case Music:
        item.text = joined(pick(kMusic, random));
        length = between(25, 60);
        break;
    case Cooking:
    // KindCount shares the Cooking branch, so every enum value is handled and length is always
    // set.
    case KindCount:
        item.text = joined(pick(kCooking, random));
        length = between(20, 40);
        break;
    }
    return item;
}

}  // namespace

TvSource makeDemoTv(const QDate& from, int days)
{
    TvSource source;
    for (int d = 0; d < days; ++d)
        source.days.append(from.addDays(d));
    // Channels follow the order of kProfiles.
    for (const Profile& p : kProfiles)
        source.channels.append({p.id, p.logo, QString::fromUtf16(p.name)});

    for (int d = 0; d < days; ++d) {
        for (const Profile& profile : kProfiles) {
            // The same day of the same channel always gets the same schedule.
            QRandomGenerator random(static_cast<quint32>(from.addDays(d).toJulianDay() * 131 + profile.id));
            TvSourceBlock block;
            // Block days are 1-based and follow the order of source.days.
            block.day = d + 1;
            block.channelId = profile.id;
            int minute = 0;
            // The last programme starts before midnight and may run past it; nothing is cut.
            while (minute < 24 * 60) {
                int length = 0;
                // Slots are the multiples of 180 from 360: 06:00, 09:00, 12:00, 15:00, 18:00 and
                // 21:00. News is forced only when a programme ends exactly on one.
                bool newsHour = profile.newsOnTheHour && minute % 180 == 0 && minute >= 360;
                // On a forced news slot no kind is drawn, so the random sequence of the rest of
                // the block shifts.
                Kind kind = newsHour ? News : chooseKind(profile, minute, random);
                TvSourceItem item = makeItem(kind, random, length);
                item.hour = minute / 60;
                item.minute = minute % 60;
                block.items.append(item);
                minute += length;
                // Channels with news on the hour keep their slots.
                if (profile.newsOnTheHour && minute >= 360) {
                    int nextNews = (minute / 180 + 1) * 180;
                    if (nextNews - minute < 20)
                        minute = nextNews;
                }
            }
            // Blocks go day by day, with all channels of a day before the next day.
            source.blocks.append(block);
        }
    }
    return source;
}
