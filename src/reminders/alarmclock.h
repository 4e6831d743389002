// AlarmClock: raises the alarms of calendar.ics as desktop notifications.
// teleorb checks it on every tick of its clock; the watcher of
// `orbpack remind --watch` sleeps until the next alarm instead.
#pragma once

#include "reminders/alarms.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <sys/types.h>

class DesktopNotifier;

class AlarmClock : public QObject {
    Q_OBJECT
public:
    explicit AlarmClock(QString calendarPath, QObject* parent = nullptr);
    ~AlarmClock() override;

    // Delivers the alarms due now. The calendar is read again only when
    // the file changed or an alarm's time has come, so a check costs a stat.
    void check();
    // Reads the calendar again whatever its stat says, then checks.
    void reload()
    {
        read_ = false;
        check();
    }
    // The next alarm time (local OLE date) after the last check; 0 none.
    double nextAlarm() const { return next_; }
    // The calendar reads as damaged: nothing fires until it is mended.
    bool damaged() const { return damaged_; }
    // Due alarms that nothing could show at the last check: they wait for
    // the service (or teleorb) and are offered again at the next check.
    int waiting() const { return waiting_; }
    // Whether the calendar holds an alarm still to come or to deliver.
    bool anyPending() const { return damaged_ || due_ || waiting_ > 0 || next_ != 0; }
    // Whether the marks of shown alarms could not be written at the last check.
    bool notWritten() const { return notWritten_; }
    // Whether the last check delivered an alarm.
    bool delivered() const { return delivered_; }

    // Where an alarm goes when no notification service is on the bus
    // (teleorb's own message). Without one such alarms wait for a service.
    std::function<void(const AlarmTexts&)> fallback;
    // A problem to tell the user (once per kind of problem).
    std::function<void(const QString&)> problem;

    DesktopNotifier& notifier() { return *notifier_; }

signals:
    // "Открыть" was chosen on the notification of the reminder with this UID.
    void openRequested(const QString& uid);

private:
    void reread();
    void deliver();
    void report(const QString& text);

    QString path_;
    DesktopNotifier* notifier_;
    double next_ = 0;
    bool due_ = false;
    bool damaged_ = false;
    bool read_ = false;
    int waiting_ = 0;
    bool notWritten_ = false;
    bool delivered_ = false;
    // Shown, but the mark could not be written yet: marked, never shown, again.
    QSet<QString> shownUnmarked_;
    struct Signature {
        bool exists = false;
        ino_t inode = 0;
        off_t size = 0;
        long long mtimeNs = 0;
        bool operator==(const Signature&) const = default;
    } seen_;
    QString reported_;
};

// The session-bus name of a running part of the program for the program
// folder (prefix "org.orbiscope.Teleorb" or "org.orbiscope.Reminders").
QString folderBusName(const QString& prefix, const QString& folder);

// Asks the running teleorb of the program folder to show the reminder's
// programme; false when none runs on the session bus.
bool openReminderInRunningProgram(const QString& folder, const QString& uid);
