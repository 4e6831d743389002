/*
 * Reads and rewrites the reminders' calendar file, with libical loaded on first use through a
 * table of function pointers. Each calendar has a lock file beside it, taken with flock and shared
 * inside the process through a map keyed by the lock file's name, so stores opened together do not
 * wait for each other. Parsing splits the text into a head, one block per top-level component or
 * stray property line, and a tail, then requires libical's parse to match those blocks one for
 * one. Reads, creates, removals and acknowledgements work on those blocks. Saving reassembles
 * unchanged blocks from their raw bytes and changed ones from libical, and replaces the file only
 * after the result parses back to the same components.
 */
#include "reminders/calendarstore.h"

#include "platform/filewriter.h"
#include "platform/latelibrary.h"
#include "platform/oledate.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUuid>

#include <libical/ical.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// libical is opened the first time a calendar is read or a reminder made,
// not linked: with no calendar file the program starts without loading it.
#define ORB_ICAL_FUNCTIONS(X) \
    X(icalcomponent_add_component) \
    X(icalcomponent_add_property) \
    X(icalcomponent_as_ical_string_r) \
    X(icalcomponent_count_errors) \
    X(icalcomponent_free) \
    X(icalcomponent_get_dtend) \
    X(icalcomponent_get_dtstart) \
    X(icalcomponent_get_first_component) \
    X(icalcomponent_get_first_property) \
    X(icalcomponent_get_next_component) \
    X(icalcomponent_get_next_property) \
    X(icalcomponent_get_summary) \
    X(icalcomponent_get_uid) \
    X(icalcomponent_isa) \
    X(icalcomponent_new_valarm) \
    X(icalcomponent_new_vevent) \
    X(icaldurationtype_as_int) \
    X(icaldurationtype_from_int) \
    X(icalparser_parse_string) \
    X(icalproperty_get_categories) \
    X(icalproperty_get_trigger) \
    X(icalproperty_new_acknowledged) \
    X(icalproperty_new_action) \
    X(icalproperty_new_categories) \
    X(icalproperty_new_description) \
    X(icalproperty_new_dtend) \
    X(icalproperty_new_dtstamp) \
    X(icalproperty_new_dtstart) \
    X(icalproperty_new_summary) \
    X(icalproperty_new_transp) \
    X(icalproperty_new_trigger) \
    X(icalproperty_new_uid) \
    X(icalproperty_set_acknowledged) \
    X(icaltime_as_timet_with_zone) \
    X(icaltime_current_time_with_zone) \
    X(icaltime_is_null_time) \
    X(icaltime_null_time) \
    X(icaltimezone_get_utc_timezone)

// One function pointer per name in the list, each typed from libical's own declaration; ok records
// whether every lookup succeeded.
struct Ical {
#define ORB_ICAL_POINTER(name) decltype(&::name) name = nullptr;
    ORB_ICAL_FUNCTIONS(ORB_ICAL_POINTER)
#undef ORB_ICAL_POINTER
    bool ok = false;
};

const Ical& ical()
{
    return lateTable<Ical>("libical.so.3", [](const LateLibrary& lib, Ical& t) {
        bool ok = true;
// The lookup is written before "&& ok", so every name is still tried after one fails, and ok ends
// false if any name is absent.
#define ORB_ICAL_GET(name) ok = lib.get(t.name, #name) && ok;
        ORB_ICAL_FUNCTIONS(ORB_ICAL_GET)
#undef ORB_ICAL_GET
        return ok;
    });
}

}  // namespace

namespace {

// One content line: its bytes as they stand in the file (folded lines
// included, with their line ends) and its unfolded text.
struct ContentLine {
    QByteArray raw;
    QByteArray text;
};

// Splits text into content lines: a line that starts with a space or a tab
// continues the one before (RFC 5545 folding), as libical reads it.
std::vector<ContentLine> contentLinesOf(const QByteArray& text)
{
    std::vector<ContentLine> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        // end is one past the '\n', or the text's end for a last line that has no line end.
        end = end < 0 ? text.size() : end + 1;
        QByteArray physical = text.mid(start, end - start);
        QByteArray content = physical;
        // CR and LF are stripped from text only; raw keeps them. For example, "SUMMARY:a\r\n"
        // gives the text "SUMMARY:a".
        while (content.endsWith('\n') || content.endsWith('\r'))
            content.chop(1);
        // A space or tab on the very first line cannot continue anything, so that line stands on
        // its own.
        if (!lines.empty() && (physical.startsWith(' ') || physical.startsWith('\t'))) {
            lines.back().raw += physical;
            // Exactly one leading space or tab is dropped. For example, "SUMMARY:a\r\n b\r\n"
            // unfolds to "SUMMARY:ab".
            lines.back().text += content.mid(1);
        } else {
            lines.push_back({physical, content});
        }
        start = end;
    }
    return lines;
}

bool startsLine(const QByteArray& line, const char* word)
{
    // The second test only matches when word is itself upper case, as every caller passes it.
    return line.startsWith(word) || line.toUpper().startsWith(word);
}

// The component a BEGIN or END line names, in upper case.
QByteArray componentName(const QByteArray& line)
{
    // With no colon, indexOf gives -1 and mid(0) returns the whole line upper-cased.
    return line.mid(line.indexOf(':') + 1).trimmed().toUpper();
}

bool isBlank(const QByteArray& line)
{
    return line.trimmed().isEmpty();
}

icaltimetype localTime(double ole)
{
    DateParts d;
    partsFromOleDate(ole, d);
    icaltimetype t = ical().icaltime_null_time();
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    t.hour = d.hour;
    t.minute = d.minute;
    t.second = d.second;
    t.is_date = 0;
    return t;  // floating: the calendar's local time
}

// A time the program's dates can hold (1899-12-30 to 9999), else 0.
double inRange(double ole)
{
    // Zero, negatives and values at or past the upper bound all become 0, the "missing" value of
    // AppointmentFields.
    return ole > 0 && ole < 2958466 ? ole : 0;
}

double oleOf(icaltimetype t)
{
    if (ical().icaltime_is_null_time(t))
        return 0;
    // A year outside 1900 to 9999 reads as 0, while read() still shows it through startText.
    if (t.year < 1900 || t.year > 9999)
        return 0;
    if (t.zone) {
        // A zoned time: the local time of that moment.
        std::time_t when = ical().icaltime_as_timet_with_zone(t, t.zone);
        std::tm local{};
        localtime_r(&when, &local);
        return inRange(oleDateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                        local.tm_min, local.tm_sec));
    }
    // A date-only value counts as midnight of that day.
    return inRange(oleDateFromParts(t.year, t.month, t.day, t.is_date ? 0 : t.hour, t.is_date ? 0 : t.minute,
                                    t.is_date ? 0 : t.second));
}

// The text written for a calendar that does not exist yet: logOn starts a missing file from this
// head and tail, with no components.
const char kEmptyCalendarHead[] = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orbiscope//Reminders//RU\r\n";
const char kEmptyCalendarTail[] = "END:VCALENDAR\r\n";

}  // namespace

namespace {

// The locks this process holds, by lock file: flock locks belong to an open
// file, so a second open in the same process would wait for the first.
struct HeldLock {
    // The descriptor that holds the flock, shared by every CalendarLock in this process for the
    // same file; users counts them.
    int fd = -1;
    int users = 0;
};
std::mutex heldLocksMutex;
std::map<QByteArray, HeldLock>& heldLocks()
{
    static std::map<QByteArray, HeldLock> locks;
    return locks;
}

}  // namespace

CalendarLock::CalendarLock(const QString& calendarPath, int timeoutMs)
{
    const QFileInfo file(calendarPath);
    // For "/dir/calendar.ics" the lock file is "/dir/.calendar.ics.lock".
    name_ = QFile::encodeName(file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".lock"));
    std::lock_guard<std::mutex> guard(heldLocksMutex);
    // operator[] inserts an empty entry, so each failure path below erases it again.
    HeldLock& held = heldLocks()[name_];
    if (held.users > 0) {
        ++held.users;
        fd_ = held.fd;
        return;
    }
    // O_NOFOLLOW makes the open fail when the lock path is a symbolic link.
    int fd = ::open(name_.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        heldLocks().erase(name_);
        return;  // a folder that can't be written: nothing will be written either
    }
    // Polls a non-blocking flock every 20 ms. With the default 5000 ms, the attempts come at 0,
    // 20, …, 5000 ms, which is 251 in all. Any error other than "would block" or an interrupt
    // stops at once. On failure fd_ stays -1, so held() is false.
    for (int waited = 0;; waited += 20) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            held.fd = fd_ = fd;
            held.users = 1;
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= timeoutMs)
            break;
        ::usleep(20 * 1000);
    }
    ::close(fd);
    heldLocks().erase(name_);
}

CalendarLock::~CalendarLock()
{
    // A lock never obtained has no map entry to release.
    if (fd_ < 0)
        return;
    std::lock_guard<std::mutex> guard(heldLocksMutex);
    auto it = heldLocks().find(name_);
    // Only the last user in this process closes the descriptor.
    if (it != heldLocks().end() && --it->second.users == 0) {
        ::close(it->second.fd);  // releases the flock
        heldLocks().erase(it);
    }
}

bool readCalendarFile(const QString& path, QByteArray& bytes, bool& missing)
{
    // A FIFO or a folder in the calendar's place is damaged, never waited on.
    const RegularFile opened = openRegularFile(QFile::encodeName(path).toStdString());
    // missing is set before the check, so a caller can tell an absent file from one that exists
    // but can't be read.
    missing = opened.result == OpenResult::Missing;
    if (!opened.opened())
        return false;
    QFile file;
    // When QFile cannot take the descriptor it does not own it, so it is closed here; on success
    // AutoCloseHandle leaves closing to QFile.
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        return false;
    }
    if (file.size() > kMaxCalendarBytes)
        return false;
    // One byte past the limit is requested, so a file that grew after the size check is still
    // caught.
    bytes = file.read(kMaxCalendarBytes + 1);
    return bytes.size() <= kMaxCalendarBytes;
}

CalendarStore::CalendarStore(QString path) : path_(std::move(path)) {}

CalendarStore::~CalendarStore()
{
    clear();
}

void CalendarStore::clear()
{
    // Only components made by create() are freed one by one; parsed ones belong to root_ and go
    // with it.
    for (Chunk& c : chunks_) {
        if (c.owned && c.component)
            ical().icalcomponent_free(c.component);
    }
    chunks_.clear();
    events_.clear();
    indexed_ = false;
    if (root_)
        ical().icalcomponent_free(root_);
    root_ = nullptr;
    head_.clear();
    tail_.clear();
}

CalendarStore::Status CalendarStore::logOn()
{
    clear();
    status_ = Status::Damaged;
    // A lock already held survives a repeated logOn; otherwise a new one is tried. Reading goes
    // ahead even when it was not obtained, and locked() reports that.
    if (!lock_ || !lock_->held())
        lock_ = std::make_unique<CalendarLock>(path_);
    QByteArray text;
    bool missing = false;
    if (!readCalendarFile(path_, text, missing)) {
        // A missing file becomes an empty, open calendar with no root_ and no chunks; any other
        // failure leaves it Damaged.
        if (missing) {
            head_ = kEmptyCalendarHead;
            tail_ = kEmptyCalendarTail;
            status_ = Status::Open;
        }
        return status_;
    }
    status_ = parse(text);
    // No half-parsed blocks stay behind a failed parse.
    if (status_ != Status::Open)
        clear();
    return status_;
}

// Reads a calendar text. Everything of it must be understood alike by the
// block split and by libical: text libical would skip with no more than a
// warning (lines outside the calendar, an END that closes nothing or another
// component than it names) makes the file damaged, since writing it back
// would keep text the program does not see.
CalendarStore::Status CalendarStore::parse(const QByteArray& text)
{
    clear();
    // libical is given the text as a C string, which would end at a NUL, so text after one would
    // go unseen.
    if (text.size() > kMaxCalendarBytes || text.contains('\0'))
        return Status::Damaged;

    // The raw blocks first: head, components at depth one, tail.
    std::vector<ContentLine> lines = contentLinesOf(text);
    for (const ContentLine& line : lines) {
        if (line.text.size() > kMaxCalendarLine)
            return Status::Damaged;
    }
    size_t i = 0;
    // Only blank lines may come before BEGIN:VCALENDAR; they are kept in head_ so they are written
    // back.
    while (i < lines.size() && !startsLine(lines[i].text, "BEGIN:VCALENDAR")) {
        if (!isBlank(lines[i].text))
            return Status::Damaged;
        head_ += lines[i++].raw;
    }
    // The exact name is required, so a line like "BEGIN:VCALENDARX" is damage.
    if (i == lines.size() || componentName(lines[i].text) != "VCALENDAR")
        return Status::Damaged;
    head_ += lines[i++].raw;
    // Calendar properties before the first component join head_; after it, they become stray
    // chunks so their place in the order is kept.
    bool inComponents = false;
    bool ended = false;
    while (i < lines.size()) {
        const QByteArray& line = lines[i].text;
        // At depth one any END must close VCALENDAR; an END:VEVENT here would close nothing.
        if (startsLine(line, "END:")) {
            if (componentName(line) != "VCALENDAR")
                return Status::Damaged;
            ended = true;
            break;
        }
        if (startsLine(line, "BEGIN:")) {
            inComponents = true;
            Chunk chunk;
            chunk.isEvent = componentName(line) == "VEVENT";
            std::vector<QByteArray> open;
            // A stack of open names collects the component with its nested ones. For example,
            // BEGIN:VEVENT, BEGIN:VALARM, END:VALARM, END:VEVENT leaves the stack at 1, 2, 1 and
            // then 0.
            do {
                const QByteArray& l = lines[i].text;
                if (startsLine(l, "BEGIN:")) {
                    open.push_back(componentName(l));
                } else if (startsLine(l, "END:")) {
                    // The stack is never empty here: the first line pushed, and the loop stops as
                    // soon as it empties.
                    if (open.back() != componentName(l))
                        return Status::Damaged;
                    open.pop_back();
                }
                chunk.raw += lines[i++].raw;
            } while (!open.empty() && i < lines.size());
            // The text ended inside a component.
            if (!open.empty())
                return Status::Damaged;
            chunks_.push_back(std::move(chunk));
            continue;
        }
        if (!inComponents) {
            head_ += lines[i++].raw;
        } else {
            Chunk stray;  // a calendar property after the components
            stray.raw = lines[i++].raw;
            chunks_.push_back(std::move(stray));
        }
    }
    if (!ended)
        return Status::Damaged;
    // i is at the END:VCALENDAR line the loop stopped on; only blank lines may follow it.
    tail_ = lines[i++].raw;
    for (; i < lines.size(); ++i) {
        if (!isBlank(lines[i].text))
            return Status::Damaged;
        tail_ += lines[i].raw;
    }

    // Then libical's reading of the whole, which must agree with the blocks;
    // without libical nothing is read, nor ever written.
    if (!ical().ok)
        return Status::Damaged;
    root_ = ical().icalparser_parse_string(text.constData());
    // Any error libical recorded while parsing makes the whole file damaged.
    if (!root_ || ical().icalcomponent_isa(root_) != ICAL_VCALENDAR_COMPONENT || ical().icalcomponent_count_errors(root_) > 0) {
        clear();
        return Status::Damaged;
    }
    // Each BEGIN block is paired in order with libical's next top-level component, and each pair
    // must agree on whether it is a VEVENT. Stray property chunks take no component.
    icalcomponent* c = ical().icalcomponent_get_first_component(root_, ICAL_ANY_COMPONENT);
    for (Chunk& chunk : chunks_) {
        if (startsLine(chunk.raw, "BEGIN")) {
            if (!c || (ical().icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT) != chunk.isEvent) {
                clear();
                return Status::Damaged;
            }
            chunk.component = c;
            c = ical().icalcomponent_get_next_component(root_, ICAL_ANY_COMPONENT);
        }
    }
    // libical found more components than there are blocks.
    if (c) {
        clear();
        return Status::Damaged;
    }
    return Status::Open;
}

void CalendarStore::logOff()
{
    clear();
    status_ = Status::Closed;
    lock_.reset();
}

void CalendarStore::indexEvents() const
{
    // The index is rebuilt lazily after create or remove reset indexed_; removed chunks are left
    // out.
    if (indexed_)
        return;
    events_.clear();
    for (size_t i = 0; i < chunks_.size(); ++i) {
        if (chunks_[i].isEvent && !chunks_[i].removed)
            events_.push_back(i);
    }
    indexed_ = true;
}

CalendarStore::Chunk* CalendarStore::event(int position)
{
    indexEvents();
    // Positions are 1-based: 0, a negative number or one past count() gives null.
    if (position < 1 || position > static_cast<int>(events_.size()))
        return nullptr;
    return &chunks_[events_[static_cast<size_t>(position - 1)]];
}

const CalendarStore::Chunk* CalendarStore::event(int position) const
{
    // The non-const overload changes only the mutable index, so the cast alters no visible state.
    return const_cast<CalendarStore*>(this)->event(position);
}

int CalendarStore::count() const
{
    indexEvents();
    return static_cast<int>(events_.size());
}

bool CalendarStore::read(int position, AppointmentFields& fields) const
{
    // A Closed or Damaged store reads nothing.
    const Chunk* chunk = status_ == Status::Open ? event(position) : nullptr;
    if (!chunk || !chunk->component)
        return false;
    icalcomponent* e = chunk->component;
    const char* summary = ical().icalcomponent_get_summary(e);
    fields.subject = QString::fromUtf8(summary ? summary : "");
    QStringList categories;
    for (icalproperty* p = ical().icalcomponent_get_first_property(e, ICAL_CATEGORIES_PROPERTY); p;
         p = ical().icalcomponent_get_next_property(e, ICAL_CATEGORIES_PROPERTY)) {
        const char* value = ical().icalproperty_get_categories(p);
        categories << QString::fromUtf8(value ? value : "");
    }
    // Several CATEGORIES properties are joined: "ORB" and "TV" give "ORB,TV".
    fields.categories = categories.join(u',');
    const icaltimetype start = ical().icalcomponent_get_dtstart(e);
    fields.start = oleOf(start);
    // Built from DTSTART's own fields: for a zoned time this shows the zone's wall clock, while
    // start holds the local equivalent.
    fields.startText = ical().icaltime_is_null_time(start)
        ? QString()
        : QString::asprintf("%04d-%02d-%02d %02d:%02d", start.year, start.month, start.day, start.is_date ? 0 : start.hour,
                            start.is_date ? 0 : start.minute);
    fields.end = oleOf(ical().icalcomponent_get_dtend(e));
    fields.leadMinutes = 0;
    const char* uid = ical().icalcomponent_get_uid(e);
    fields.uid = QString::fromUtf8(uid ? uid : "");
    fields.hasAlarm = false;
    fields.acknowledged = false;
    if (icalcomponent* alarm = ical().icalcomponent_get_first_component(e, ICAL_VALARM_COMPONENT)) {
        fields.hasAlarm = true;
        // Only the first VALARM is looked at.
        fields.acknowledged = ical().icalcomponent_get_first_property(alarm, ICAL_ACKNOWLEDGED_PROPERTY) != nullptr;
        if (icalproperty* trigger = ical().icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY)) {
            icaltriggertype t = ical().icalproperty_get_trigger(trigger);
            // A relative trigger 15 minutes before the start is -900 seconds, and -(-900)/60 gives
            // a lead of 15.
            fields.leadMinutes = -ical().icaldurationtype_as_int(t.duration) / 60;
        }
    }
    return true;
}

bool CalendarStore::create(const AppointmentFields& f)
{
    if (status_ != Status::Open || !ical().ok)
        return false;
    icalcomponent* e = ical().icalcomponent_new_vevent();
    if (!e)
        return false;
    QByteArray uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@orbiscope";
    ical().icalcomponent_add_property(e, ical().icalproperty_new_uid(uid.constData()));
    ical().icalcomponent_add_property(
        e, ical().icalproperty_new_dtstamp(ical().icaltime_current_time_with_zone(ical().icaltimezone_get_utc_timezone())));
    ical().icalcomponent_add_property(e, ical().icalproperty_new_summary(f.subject.toUtf8().constData()));
    ical().icalcomponent_add_property(e, ical().icalproperty_new_categories(f.categories.toUtf8().constData()));
    ical().icalcomponent_add_property(e, ical().icalproperty_new_dtstart(localTime(f.start)));
    ical().icalcomponent_add_property(e, ical().icalproperty_new_dtend(localTime(f.end)));
    ical().icalcomponent_add_property(e, ical().icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    icalcomponent* alarm = ical().icalcomponent_new_valarm();
    ical().icalcomponent_add_property(alarm, ical().icalproperty_new_action(ICAL_ACTION_DISPLAY));
    ical().icalcomponent_add_property(alarm, ical().icalproperty_new_description(f.subject.toUtf8().constData()));
    icaltriggertype trigger;
    trigger.time = ical().icaltime_null_time();
    // A negative lead is clamped to 0. For example, 15 minutes becomes a trigger of -900 seconds.
    trigger.duration = ical().icaldurationtype_from_int(-60 * std::max(f.leadMinutes, 0));
    ical().icalcomponent_add_property(alarm, ical().icalproperty_new_trigger(trigger));
    ical().icalcomponent_add_component(e, alarm);

    // An empty raw makes save() write this chunk through libical; owned makes clear() free it.
    Chunk chunk;
    chunk.component = e;
    chunk.isEvent = true;
    chunk.owned = true;
    chunks_.push_back(std::move(chunk));
    indexed_ = false;
    return true;
}

bool CalendarStore::remove(int position)
{
    Chunk* chunk = status_ == Status::Open ? event(position) : nullptr;
    if (!chunk)
        return false;
    // The chunk stays in chunks_, so other indexes hold; save() skips it, and its component is
    // still freed with root_.
    chunk->removed = true;
    indexed_ = false;
    return true;
}

bool CalendarStore::acknowledge(int position)
{
    Chunk* chunk = status_ == Status::Open ? event(position) : nullptr;
    icalcomponent* alarm =
        chunk && chunk->component ? ical().icalcomponent_get_first_component(chunk->component, ICAL_VALARM_COMPONENT) : nullptr;
    if (!alarm)
        return false;
    // Any existing ACKNOWLEDGED is overwritten with the current UTC time rather than a second one
    // being added.
    icaltimetype now = ical().icaltime_current_time_with_zone(ical().icaltimezone_get_utc_timezone());
    if (icalproperty* old = ical().icalcomponent_get_first_property(alarm, ICAL_ACKNOWLEDGED_PROPERTY))
        ical().icalproperty_set_acknowledged(old, now);
    else
        ical().icalcomponent_add_property(alarm, ical().icalproperty_new_acknowledged(now));
    // With raw empty, save() and readsBackAs() treat this component as changed.
    chunk->raw.clear();  // written by libical from now on
    return true;
}

// Whether text reads back, by this program, as exactly the components the
// store holds now.
bool CalendarStore::readsBackAs(const QByteArray& text) const
{
    // A second store parses the text without logOn, so it takes no lock.
    CalendarStore again(path_);
    if (again.parse(text) != Status::Open)
        return false;
    std::vector<const Chunk*> mine, read;
    for (const Chunk& c : chunks_) {
        // Stray property chunks have no component, so both lists hold components only and pair up
        // in order.
        if (!c.removed && c.component)
            mine.push_back(&c);
    }
    for (const Chunk& c : again.chunks_) {
        if (c.component)
            read.push_back(&c);
    }
    if (mine.size() != read.size())
        return false;
    for (size_t i = 0; i < mine.size(); ++i) {
        // A component written as it was read reads back from the same text;
        // only the changed ones are compared through libical, which is slow.
        const QByteArray& raw = mine[i]->raw;
        if (!raw.isEmpty()) {
            // The second form allows for the "\r\n" that save() appends to a raw block lacking a
            // line end.
            if (read[i]->raw != raw && read[i]->raw != raw + "\r\n")
                return false;
            continue;
        }
        char* a = ical().icalcomponent_as_ical_string_r(mine[i]->component);
        char* b = ical().icalcomponent_as_ical_string_r(read[i]->component);
        bool same = a && b && std::strcmp(a, b) == 0;
        free(a);
        free(b);
        if (!same)
            return false;
    }
    return true;
}

bool CalendarStore::save()
{
    error_.clear();
    if (status_ != Status::Open)
        return false;
    QByteArray out = head_;
    for (const Chunk& c : chunks_) {
        if (c.removed)
            continue;
        if (!c.raw.isEmpty()) {
            out += c.raw;
            // A raw block without a line end gets one, so the next block starts on its own line.
            if (!c.raw.endsWith('\n'))
                out += "\r\n";
        } else if (c.component) {
            char* text = ical().icalcomponent_as_ical_string_r(c.component);
            out += text;
            free(text);
        }
    }
    out += tail_;
    // Never a file this program could not open again.
    if (!readsBackAs(out)) {
        // error_ then holds a message saying the program could not read the file back.
        error_ = QStringLiteral("программа не смогла бы прочесть его снова");
        return false;
    }
    return replaceFile(path_, out, &error_);
}
