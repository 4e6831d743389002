// CalendarStore: the calendar that holds reminder appointments, the file
// calendar.ics (RFC 5545) in the program's folder, read and written with
// libical. Its operations follow the appointment store the reminders were
// designed for: log on, the items of the calendar by 1-based position,
// create, read, set, save, delete. Components other than the ones this
// program changes are written back exactly as they were read.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct icalcomponent_impl;
typedef struct icalcomponent_impl icalcomponent;

struct AppointmentFields {
    QString subject;
    QString categories;  // the CATEGORIES values joined by ","
    double start = 0;    // local time, OLE date; 0 when missing or out of the program's range
    double end = 0;
    // DTSTART as written ("YYYY-MM-DD HH:MM"), empty when there is none:
    // shows a start the program's dates can't hold (a year 1601).
    QString startText;
    int leadMinutes = 0;
    QString uid;
    bool hasAlarm = false;      // the appointment carries a VALARM
    bool acknowledged = false;  // its alarm has ACKNOWLEDGED: it was delivered
};

// The largest calendar and the longest content line read; more is damage.
// libical's line reader slows down steeply on long lines.
inline constexpr qint64 kMaxCalendarBytes = 16 * 1024 * 1024;
inline constexpr qsizetype kMaxCalendarLine = 1024 * 1024;

// Every process that reads and rewrites calendar.ics takes this lock first
// (an flock on a file beside it), so that a change is never lost between a
// read and the rename that replaces the file.
class CalendarLock {
public:
    // Waits up to timeoutMs for the lock of the calendar at path. Within one
    // process the lock is shared: a store opened while another is open
    // does not wait for it.
    explicit CalendarLock(const QString& calendarPath, int timeoutMs = 5000);
    ~CalendarLock();
    CalendarLock(const CalendarLock&) = delete;
    CalendarLock& operator=(const CalendarLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    QByteArray name_;
    int fd_ = -1;
};

class CalendarStore {
public:
    enum class Status { Closed, Open, Damaged };

    explicit CalendarStore(QString path);
    ~CalendarStore();
    CalendarStore(const CalendarStore&) = delete;
    CalendarStore& operator=(const CalendarStore&) = delete;

    // Takes the calendar's lock and reads the file (a missing one is an
    // empty calendar). A file libical can't parse cleanly, or of which it
    // would skip some text, or one too large, leaves the store Damaged:
    // nothing is read from it and it is never written. The lock is held
    // until logOff or the store's end; locked() says whether it was had.
    Status logOn();
    void logOff();
    Status status() const { return status_; }

    // Appointments (VEVENT components) in file order.
    int count() const;
    // The fields of the appointment at a 1-based position.
    bool read(int position, AppointmentFields& fields) const;
    // Adds a new appointment with its own UID, free, with a display alarm.
    bool create(const AppointmentFields& fields);
    bool remove(int position);
    // Marks the alarm of the appointment at a 1-based position as delivered
    // (ACKNOWLEDGED, the current UTC time); false when it has no alarm.
    bool acknowledge(int position);
    bool locked() const { return lock_ && lock_->held(); }
    // Writes the calendar through a temporary file and a rename, once the
    // text is known to read back as the same components. False, with the
    // reason in error(), when it was not written; the file is then as it was.
    bool save();
    const QString& error() const { return error_; }

    const QString& path() const { return path_; }

private:
    struct Chunk {
        QByteArray raw;                       // the text as read; empty once changed
        icalcomponent* component = nullptr;  // owned by the parsed root, or a new one
        bool isEvent = false;
        bool removed = false;
        bool owned = false;  // a new component not part of the root
    };
    void clear();
    Status parse(const QByteArray& text);
    bool readsBackAs(const QByteArray& text) const;
    Chunk* event(int position);
    const Chunk* event(int position) const;
    void indexEvents() const;

    QString path_;
    Status status_ = Status::Closed;
    QByteArray head_;                // up to and including BEGIN:VCALENDAR and its properties
    QByteArray tail_;                // END:VCALENDAR and what follows
    std::vector<Chunk> chunks_;      // components and stray property lines, in file order
    // Indexes into chunks_ of the appointments by position: reading every
    // item of a large calendar stays linear.
    mutable std::vector<size_t> events_;
    mutable bool indexed_ = false;
    icalcomponent* root_ = nullptr;
    QString error_;
    std::unique_ptr<CalendarLock> lock_;
};

// Reads the calendar file whole. False when it can't be read or is larger
// than kMaxCalendarBytes; missing is then true for a file that isn't there.
bool readCalendarFile(const QString& path, QByteArray& bytes, bool& missing);
