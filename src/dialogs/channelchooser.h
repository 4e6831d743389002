// "Выбор каналов": the channels of the kept feed with a check box each, the
// chosen ones first in their order. Typing finds a channel by name, Space or
// Insert checks it, Ctrl+Up and Ctrl+Down move it; "OK" saves the choice as
// the channel list the import reads.
#pragma once

#include "update/feedjob.h"

#include <QDialog>
#include <QStringList>

#include <thread>

class QLabel;
class QListWidget;
class QListWidgetItem;
class SoftKeyBar;

inline constexpr int kMaxChosenChannels = 255;

class ChannelChooser : public QDialog {
    Q_OBJECT
public:
    // The feed is read from the data folder on a thread of its own; the
    // choice is `channelsFile` (its lines, when it exists).
    ChannelChooser(const QString& dataFolder, const QString& zone, const QString& channelsFile,
                   QWidget* parent = nullptr);
    ~ChannelChooser() override;

    // For tests and for a caller that has the channels already.
    void setChannels(const QList<FeedChannel>& channels);
    bool loaded() const { return loaded_; }
    QString problem() const { return problem_; }

    // The chosen channels' ids in order.
    QStringList chosenIds() const;
    QString findText() const { return find_; }
    QString countText() const;
    QListWidget* list() const { return list_; }

    // Writes the channel list; false with the reason told to the user.
    bool save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void command(int id);
    void toggle(QListWidgetItem* item);
    void move(int step);
    void find(const QString& text);
    void updateCount();
    void layoutChooser();
    int chosenCount() const;

    QString dataFolder_;
    QString zone_;
    QString channelsFile_;
    QListWidget* list_ = nullptr;
    QLabel* findLine_ = nullptr;
    QLabel* count_ = nullptr;
    SoftKeyBar* keys_ = nullptr;
    QString find_;
    QString problem_;
    bool loaded_ = false;
    bool started_ = false;
    std::thread reader_;
};
