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
    double start = 0;    // local time, OLE date
    double end = 0;
    int leadMinutes = 0;
};

class CalendarStore {
public:
    enum class Status { Closed, Open, Damaged };

    explicit CalendarStore(QString path);
    ~CalendarStore();
    CalendarStore(const CalendarStore&) = delete;
    CalendarStore& operator=(const CalendarStore&) = delete;

    // Reads the file (a missing one is an empty calendar). A file libical
    // can't parse cleanly, or of which it would skip some text, leaves the
    // store Damaged: nothing is read from it and it is never written.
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

    QString path_;
    Status status_ = Status::Closed;
    QByteArray head_;                // up to and including BEGIN:VCALENDAR and its properties
    QByteArray tail_;                // END:VCALENDAR and what follows
    std::vector<Chunk> chunks_;      // components and stray property lines, in file order
    icalcomponent* root_ = nullptr;
    QString error_;
};
