// Finding the running copy: a local socket in a folder of the user's own
// ($XDG_RUNTIME_DIR, mode 0700), named after the window class, the title and
// the real path of the program's folder. Only a copy of the same user counts.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    SingleInstance();
    // True when another copy of this user answered; it has come to the front.
    bool askRunningCopy();
    // Starts answering later copies; false when no private socket could be
    // made (the program then runs without finding other copies).
    bool listen();
    // The socket's full path; empty when no private folder could be had.
    QString name() const { return name_; }

signals:
    void raiseRequested();

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

// The folder that holds the socket: $XDG_RUNTIME_DIR/orbiscope, or without
// that a folder of the user's under the temporary folder; made with mode
// 0700 and refused unless it is a real folder owned by the user with no
// rights for others. Empty when refused.
QString privateSocketFolder();
