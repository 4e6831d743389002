// The progress dialog of an import of the user's feeds: the fetch and the
// import run on a worker thread of their own, which reaches the dialog
// through queued calls only; "Отмена" stops it at any moment and the old
// listings stay as they were.
#pragma once

#include "update/feedjob.h"

#include <QDialog>

#include <atomic>
#include <thread>

class QProgressBar;
class SoftKeyBar;

class FeedDialog : public QDialog {
    Q_OBJECT
public:
    FeedDialog(const FeedUpdateJob& job, QWidget* parent = nullptr);
    ~FeedDialog() override;

    // The status line and the message under it.
    QString statusText() const { return status_; }
    QString messageText() const { return message_; }
    bool workerRunning() const { return workerRunning_; }
    bool finished() const { return finished_; }
    // The last run's outcome (valid once finished()).
    const FeedUpdateOutcome& outcome() const { return outcome_; }
    QProgressBar* progressBar() const { return progressBar_; }

    // 1 "Повтор" (or closing once done), 32779 "Отмена".
    void command(int id);
    void accept() override;
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Session;

    void startWorker();
    void reportEnd(const FeedUpdateOutcome& outcome);
    void setStage(int stage);
    void joinWorker();

    FeedUpdateJob job_;
    FeedUpdateOutcome outcome_;
    QString status_;
    QString message_;
    bool started_ = false;
    bool workerRunning_ = false;
    bool finished_ = false;
    int stage_ = -1;
    std::atomic<int> cancelRequested_{0};
    QProgressBar* progressBar_ = nullptr;
    SoftKeyBar* softKeys_ = nullptr;
    std::thread worker_;
};
