#include "reminders/calendarstore.h"

#include "platform/oledate.h"

#include <QFile>
#include <QStringList>
#include <QSaveFile>
#include <QUuid>

#include <libical/ical.h>

#include <cmath>
#include <ctime>

namespace {

bool startsLine(const QByteArray& line, const char* word)
{
    return line.startsWith(word) || line.toUpper().startsWith(word);
}

// Splits text into lines keeping their line ends.
std::vector<QByteArray> linesOf(const QByteArray& text)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        lines.push_back(text.mid(start, end - start));
        start = end;
    }
    return lines;
}

QByteArray trimmedLine(const QByteArray& line)
{
    QByteArray t = line;
    while (t.endsWith('\n') || t.endsWith('\r'))
        t.chop(1);
    return t;
}

icaltimetype localTime(double ole)
{
    DateParts d;
    partsFromOleDate(ole, d);
    icaltimetype t = icaltime_null_time();
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    t.hour = d.hour;
    t.minute = d.minute;
    t.second = d.second;
    t.is_date = 0;
    return t;  // floating: the calendar's local time
}

double oleOf(icaltimetype t)
{
    if (icaltime_is_null_time(t))
        return 0;
    if (t.zone) {
        // A zoned time: the local time of that moment.
        std::time_t when = icaltime_as_timet_with_zone(t, t.zone);
        std::tm local{};
        localtime_r(&when, &local);
        return oleDateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec);
    }
    return oleDateFromParts(t.year, t.month, t.day, t.is_date ? 0 : t.hour, t.is_date ? 0 : t.minute,
                            t.is_date ? 0 : t.second);
}

const char kEmptyCalendarHead[] = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orbiscope//Reminders//RU\r\n";
const char kEmptyCalendarTail[] = "END:VCALENDAR\r\n";

}  // namespace

CalendarStore::CalendarStore(QString path) : path_(std::move(path)) {}

CalendarStore::~CalendarStore()
{
    clear();
}

void CalendarStore::clear()
{
    for (Chunk& c : chunks_) {
        if (c.owned && c.component)
            icalcomponent_free(c.component);
    }
    chunks_.clear();
    if (root_)
        icalcomponent_free(root_);
    root_ = nullptr;
    head_.clear();
    tail_.clear();
}

CalendarStore::Status CalendarStore::logOn()
{
    clear();
    status_ = Status::Damaged;
    QFile file(path_);
    if (!file.exists()) {
        head_ = kEmptyCalendarHead;
        tail_ = kEmptyCalendarTail;
        status_ = Status::Open;
        return status_;
    }
    if (!file.open(QIODevice::ReadOnly))
        return status_;
    const QByteArray text = file.readAll();
    if (text.contains('\0'))
        return status_;

    // The raw blocks first: head, components at depth one, tail.
    std::vector<QByteArray> lines = linesOf(text);
    size_t i = 0;
    while (i < lines.size() && !startsLine(trimmedLine(lines[i]), "BEGIN:VCALENDAR"))
        head_ += lines[i++];
    if (i == lines.size())
        return status_;
    head_ += lines[i++];
    bool inComponents = false;
    bool ended = false;
    while (i < lines.size()) {
        QByteArray line = trimmedLine(lines[i]);
        if (startsLine(line, "END:VCALENDAR")) {
            ended = true;
            break;
        }
        if (startsLine(line, "BEGIN:")) {
            inComponents = true;
            Chunk chunk;
            chunk.isEvent = startsLine(line, "BEGIN:VEVENT");
            int depth = 0;
            do {
                QByteArray l = trimmedLine(lines[i]);
                if (startsLine(l, "BEGIN:"))
                    ++depth;
                else if (startsLine(l, "END:"))
                    --depth;
                chunk.raw += lines[i++];
            } while (depth > 0 && i < lines.size());
            if (depth != 0)
                return status_;
            chunks_.push_back(std::move(chunk));
            continue;
        }
        if (!inComponents) {
            head_ += lines[i++];
        } else {
            Chunk stray;  // a calendar property after the components
            stray.raw = lines[i++];
            chunks_.push_back(std::move(stray));
        }
    }
    if (!ended)
        return status_;
    for (; i < lines.size(); ++i)
        tail_ += lines[i];

    // Then libical's reading of the whole, which must agree with the blocks.
    root_ = icalparser_parse_string(text.constData());
    if (!root_ || icalcomponent_isa(root_) != ICAL_VCALENDAR_COMPONENT || icalcomponent_count_errors(root_) > 0) {
        clear();
        return status_;
    }
    icalcomponent* c = icalcomponent_get_first_component(root_, ICAL_ANY_COMPONENT);
    for (Chunk& chunk : chunks_) {
        if (chunk.raw.startsWith("BEGIN") || chunk.raw.toUpper().startsWith("BEGIN")) {
            if (!c) {
                clear();
                return status_;
            }
            chunk.component = c;
            c = icalcomponent_get_next_component(root_, ICAL_ANY_COMPONENT);
        }
    }
    if (c) {
        clear();
        return status_;
    }
    status_ = Status::Open;
    return status_;
}

void CalendarStore::logOff()
{
    clear();
    status_ = Status::Closed;
}

CalendarStore::Chunk* CalendarStore::event(int position)
{
    int n = 0;
    for (Chunk& c : chunks_) {
        if (c.isEvent && !c.removed && ++n == position)
            return &c;
    }
    return nullptr;
}

const CalendarStore::Chunk* CalendarStore::event(int position) const
{
    return const_cast<CalendarStore*>(this)->event(position);
}

int CalendarStore::count() const
{
    int n = 0;
    for (const Chunk& c : chunks_)
        n += c.isEvent && !c.removed;
    return n;
}

bool CalendarStore::read(int position, AppointmentFields& fields) const
{
    const Chunk* chunk = status_ == Status::Open ? event(position) : nullptr;
    if (!chunk || !chunk->component)
        return false;
    icalcomponent* e = chunk->component;
    const char* summary = icalcomponent_get_summary(e);
    fields.subject = QString::fromUtf8(summary ? summary : "");
    QStringList categories;
    for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_CATEGORIES_PROPERTY); p;
         p = icalcomponent_get_next_property(e, ICAL_CATEGORIES_PROPERTY)) {
        const char* value = icalproperty_get_categories(p);
        categories << QString::fromUtf8(value ? value : "");
    }
    fields.categories = categories.join(u',');
    fields.start = oleOf(icalcomponent_get_dtstart(e));
    fields.end = oleOf(icalcomponent_get_dtend(e));
    fields.leadMinutes = 0;
    if (icalcomponent* alarm = icalcomponent_get_first_component(e, ICAL_VALARM_COMPONENT)) {
        if (icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY)) {
            icaltriggertype t = icalproperty_get_trigger(trigger);
            fields.leadMinutes = -icaldurationtype_as_int(t.duration) / 60;
        }
    }
    return true;
}

bool CalendarStore::create(const AppointmentFields& f)
{
    if (status_ != Status::Open)
        return false;
    icalcomponent* e = icalcomponent_new_vevent();
    if (!e)
        return false;
    QByteArray uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@orbiscope";
    icalcomponent_add_property(e, icalproperty_new_uid(uid.constData()));
    icalcomponent_add_property(
        e, icalproperty_new_dtstamp(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
    icalcomponent_add_property(e, icalproperty_new_summary(f.subject.toUtf8().constData()));
    icalcomponent_add_property(e, icalproperty_new_categories(f.categories.toUtf8().constData()));
    icalcomponent_add_property(e, icalproperty_new_dtstart(localTime(f.start)));
    icalcomponent_add_property(e, icalproperty_new_dtend(localTime(f.end)));
    icalcomponent_add_property(e, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    icalcomponent* alarm = icalcomponent_new_valarm();
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_description(f.subject.toUtf8().constData()));
    icaltriggertype trigger;
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_from_int(-60 * std::max(f.leadMinutes, 0));
    icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
    icalcomponent_add_component(e, alarm);

    Chunk chunk;
    chunk.component = e;
    chunk.isEvent = true;
    chunk.owned = true;
    chunks_.push_back(std::move(chunk));
    return true;
}

bool CalendarStore::remove(int position)
{
    Chunk* chunk = status_ == Status::Open ? event(position) : nullptr;
    if (!chunk)
        return false;
    chunk->removed = true;
    return true;
}

bool CalendarStore::save()
{
    if (status_ != Status::Open)
        return false;
    QByteArray out = head_;
    for (const Chunk& c : chunks_) {
        if (c.removed)
            continue;
        if (!c.raw.isEmpty()) {
            out += c.raw;
            if (!c.raw.endsWith('\n'))
                out += "\r\n";
        } else if (c.component) {
            char* text = icalcomponent_as_ical_string_r(c.component);
            out += text;
            free(text);
        }
    }
    out += tail_;
    QSaveFile file(path_);
    // Unbuffered, so a short write (a full disk, a size limit) is seen here:
    // a buffered one is cut at commit and still reported as saved.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
