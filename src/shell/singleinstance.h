// Finding the running copy: a Unix-domain socket in a folder of the user's
// own ($XDG_RUNTIME_DIR, mode 0700), named after the window class, the title
// and the real path of the program's folder. Only a copy of the same user
// counts. A plain socket watched by the event loop: the start needs nothing
// of Qt Network's for it.
#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    SingleInstance();
    ~SingleInstance() override;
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
    void answerWaiting();

    QString name_;
    int listener_ = -1;
    // The socket file this copy made, so that it removes only its own.
    unsigned long long inode_ = 0;
    unsigned long long device_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

// The folder that holds the socket: $XDG_RUNTIME_DIR/orbiscope, or without
// that a folder of the user's under the temporary folder; made with mode
// 0700 and refused unless it is a real folder owned by the user with no
// rights for others. Empty when refused.
QString privateSocketFolder();
