// A small HTTP server on 127.0.0.1 for the answers a real publisher never
// gives: each request gets the next reply of a script (the last one again
// once the script ran out), with any status line, split and pace.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

struct ScriptedReply {
    QByteArray status = "200 OK";  // the status line after "HTTP/1.0 "
    QByteArray body;
    int pieceSize = 0;  // bytes sent at a time; 0 sends the body at once
    int pauseMs = 0;    // the pause before each piece
};

class ScriptedServer {
public:
    explicit ScriptedServer(QList<ScriptedReply> replies);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    // Empty when the server did not come up.
    QString url() const { return url_; }
    // The request targets received so far, in order.
    QStringList targets() const;

private:
    void run();
    void serve(int client);

    QList<ScriptedReply> replies_;
    int listener_ = -1;
    QString url_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QStringList targets_;
    int served_ = 0;
    std::thread thread_;
};
