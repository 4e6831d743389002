// The progress dialog of an exchange with the publisher's server: brings up
// the connection, runs the download worker on a thread of its own, shows the
// status text and the progress bar, offers "Повтор" and "Отмена". Every
// change of the dialog is made on the user-interface thread: the connection
// and the worker reach it through queued calls only.
#pragma once

#include "update/connection.h"
#include "update/downloadworker.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QProgressBar;
class SoftKeyBar;

inline constexpr int kProgressBarId = 1001;

// A question with Yes and No over the dialog; true for Yes. A message box by
// default; tests answer themselves.
using QuestionAsker = std::function<bool(QWidget* owner, const QString& text)>;
QuestionAsker setQuestionAsker(QuestionAsker asker);

class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    // job.kind is the mode: 0 data download, 1 update check.
    UpdateDialog(const DownloadJob& job, ConnectionManager& manager, QWidget* parent = nullptr);
    ~UpdateDialog() override;

    int status() const { return status_; }
    // The heading: the update of the listings or the program's update check.
    QString heading() const;
    QString statusText() const;
    int dialogMode() const { return dialogMode_; }
    // What was downloaded once the dialog ended with success; else 0.
    int updateMode() const { return updateMode_; }
    bool workerRunning() const { return workerRunning_; }
    QProgressBar* progressBar() const { return progressBar_; }
    SoftKeyBar* softKeys() const { return softKeys_; }

    // The soft keys: 1 "Повтор" (also the dialog's done command), 32779 "Отмена".
    void command(int id);
    void accept() override;
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Session;
    friend class UpdateConnection;

    void beginUpdate();
    void setStatus(int status);
    void startWorker();
    void reportEnd(const DownloadOutcome& outcome);
    void closeDialog();
    void joinWorker();

    DownloadJob job_;
    int dialogMode_ = 0;
    int status_ = 0;
    int updateMode_ = 0;
    bool started_ = false;
    bool connecting_ = false;
    bool workerRunning_ = false;
    bool closed_ = false;
    std::atomic<int> cancelRequested_{0};
    QProgressBar* progressBar_ = nullptr;
    SoftKeyBar* softKeys_ = nullptr;
    std::unique_ptr<Connection> connection_;
    std::thread worker_;
};
