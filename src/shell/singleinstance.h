// Finding the running copy: a local socket named after the window class, the
// title, the user and the program's folder.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    SingleInstance();
    // True when another copy answered; it has been asked to come to the front.
    bool askRunningCopy();
    // Starts answering later copies.
    bool listen();
    QString name() const { return name_; }

signals:
    void raiseRequested();

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};
