/*
 * Lets the user pick and order up to kMaxChosenChannels channels of a feed and writes their ids to
 * channelsFile_. On the first show a worker thread reads the feed and hands it back to the
 * interface thread by a queued call. setChannels then lists the saved choice first, in its saved
 * order, with the rest unchecked below. Checked items are kept in rows 0 to chosen-1: toggle and
 * move keep that order. The list's key filter toggles items, reorders the chosen ones and turns
 * typing into a search. The OK soft key saves and accepts.
 */
#include "dialogs/channelchooser.h"

#include "controls/drawing.h"
#include "controls/messagebox.h"
#include "controls/shelldialog.h"
#include "orbpack/channelchoice.h"
#include "platform/filewriter.h"
#include "update/feedmodule.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>

namespace {

// Item data: the id is what is saved; the names, with the id, are what find searches.
constexpr int kIdRole = Qt::UserRole;
constexpr int kNamesRole = Qt::UserRole + 1;

QString shownName(const FeedChannel& c)
{
    return c.names.isEmpty() ? c.id : c.names.constFirst();
}

}  // namespace

ChannelChooser::ChannelChooser(const QString& dataFolder, const QString& zone, const QString& channelsFile,
                               QWidget* parent)
    : QDialog(parent), dataFolder_(dataFolder), zone_(zone), channelsFile_(channelsFile)
{
    setWindowTitle(QStringLiteral("Orbiscope"));
    setObjectName(QStringLiteral("channelChooser"));
    setAccessibleName(QStringLiteral("Выбор каналов"));
    keys_ = initShellDialog(this, kMenuOkCancel);
    // Drops the bar's connections to this dialog made by initShellDialog, so that OK goes through
    // command and can check and save before accepting.
    disconnect(keys_, &SoftKeyBar::command, this, nullptr);
    connect(keys_, &SoftKeyBar::command, this, &ChannelChooser::command);

    findLine_ = new QLabel(this);
    findLine_->setObjectName(QStringLiteral("findLine"));
    findLine_->setAccessibleName(QStringLiteral("Поиск канала"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("chosenCount"));
    count_->setAccessibleName(QStringLiteral("Выбрано каналов"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("channelChoice"));
    list_->setAccessibleName(QStringLiteral("Каналы ленты"));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->installEventFilter(this);
    list_->setFont(makeWindowFont(this, 8, 400, true, false));
    findLine_->setFont(list_->font());
    count_->setFont(list_->font());
    // Fires on a check change the list makes itself; the changes made here block signals and call
    // updateCount directly.
    connect(list_, &QListWidget::itemChanged, this, [this] { updateCount(); });
    findLine_->setText(QStringLiteral("Читаем ленту…"));
    layoutChooser();
}

ChannelChooser::~ChannelChooser()
{
    // Waits for the reader, which reads dataFolder_ and zone_, before the members are destroyed.
    if (reader_.joinable())
        reader_.join();
}

void ChannelChooser::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    list_->setFocus();
    // One read per dialog: started_ stays true after a failed read, so showing it again does not
    // retry.
    if (started_ || loaded_)
        return;
    started_ = true;
    // Reading a feed of thousands of channels takes a while: never on the
    // user-interface thread.
    reader_ = std::thread([this] {
        QList<FeedChannel> channels;
        QString error;
        const bool ok = readFeedChannelsInModule(dataFolder_, zone_, channels, &error);
        // Queued, so the lambda runs on this object's thread; channels and error are captured by
        // value.
        QMetaObject::invokeMethod(
            this,
            [this, ok, channels, error] {
                if (ok) {
                    setChannels(channels);
                } else {
                    // loaded_ stays false, so OK then just rejects.
                    problem_ = error;
                    findLine_->setText(error);
                }
            },
            Qt::QueuedConnection);
    });
}

void ChannelChooser::setChannels(const QList<FeedChannel>& channels)
{
    ChannelChoice choice;
    // Without the file the choice stays empty and every channel starts unchecked.
    if (QFile::exists(channelsFile_))
        choice.load(channelsFile_, nullptr);
    // The chosen ones first, in the list's order.
    QList<std::pair<int, const FeedChannel*>> chosen;
    QList<const FeedChannel*> rest;
    for (const FeedChannel& c : channels) {
        const int rank = choice.isEmpty() ? -1 : choice.take(c.id, c.names);
        // A rank of 0 or more marks a saved channel; saved ones beyond the limit go unchecked
        // among the rest, in feed order.
        if (rank >= 0 && chosen.size() < kMaxChosenChannels)
            chosen.append({rank, &c});
        else
            rest.append(&c);
    }
    // Orders by saved rank; a stable sort keeps feed order where ranks are equal, e.g. ranks 2, 0,
    // 1 list as 0, 1, 2.
    std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Keeps itemChanged from recounting thousands of items one by one.
    list_->blockSignals(true);
    list_->clear();
    auto add = [this](const FeedChannel& c, bool on) {
        auto* item = new QListWidgetItem(shownName(c), list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        item->setData(kIdRole, c.id);
        item->setData(kNamesRole, c.names);
    };
    for (const auto& [rank, c] : chosen)
        add(*c, true);
    for (const FeedChannel* c : rest)
        add(*c, false);
    list_->blockSignals(false);
    if (list_->count() > 0)
        list_->setCurrentRow(0);
    loaded_ = true;
    find_.clear();
    findLine_->setText(QStringLiteral("Найти: наберите название"));
    updateCount();
}

int ChannelChooser::chosenCount() const
{
    int n = 0;
    for (int i = 0; i < list_->count(); ++i)
        n += list_->item(i)->checkState() == Qt::Checked;
    return n;
}

QString ChannelChooser::countText() const
{
    // For example "выбрано 3 из 1200 (не больше 20)" when the limit is 20.
    return QStringLiteral("выбрано %1 из %2 (не больше %3)").arg(chosenCount()).arg(list_->count()).arg(kMaxChosenChannels);
}

void ChannelChooser::updateCount()
{
    count_->setText(countText());
}

QStringList ChannelChooser::chosenIds() const
{
    QStringList ids;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            ids << list_->item(i)->data(kIdRole).toString();
    return ids;
}

void ChannelChooser::toggle(QListWidgetItem* item)
{
    if (!item)
        return;
    const bool on = item->checkState() != Qt::Checked;
    // The limit applies only to checking; unchecking always goes through.
    if (on && chosenCount() >= kMaxChosenChannels) {
        QApplication::beep();
        return;
    }
    // Chosen ones stay together at the top: a new one joins their end, one
    // let go heads the rest.
    const int row = list_->row(item);
    int chosen = chosenCount();
    list_->blockSignals(true);
    QListWidgetItem* taken = list_->takeItem(row);
    taken->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    // chosen still counts this item when it is unchecked. With 3 chosen, checking row 10 puts it
    // at row 3; unchecking row 1 puts it at row 2, at the head of the rest.
    const int to = on ? chosen : chosen - 1;
    list_->insertItem(std::min(to, list_->count()), taken);
    list_->blockSignals(false);
    // The cursor follows the moved item.
    list_->setCurrentItem(taken);
    updateCount();
}

void ChannelChooser::move(int step)
{
    const int row = list_->currentRow();
    const int chosen = chosenCount();
    QListWidgetItem* item = list_->currentItem();
    if (!item || item->checkState() != Qt::Checked)
        return;
    const int to = row + step;
    // Only within the chosen block: the first can't go up and the last can't drop into the
    // unchecked rest.
    if (to < 0 || to >= chosen)
        return;
    list_->blockSignals(true);
    list_->insertItem(to, list_->takeItem(row));
    list_->blockSignals(false);
    list_->setCurrentRow(to);
}

void ChannelChooser::find(const QString& text)
{
    find_ = text;
    findLine_->setText(text.isEmpty() ? QStringLiteral("Найти: наберите название") : QStringLiteral("Найти: ") + text);
    if (text.isEmpty())
        return;
    // The typed text and each name are compared only after ChannelChoice::normalized has put both
    // into the same form.
    const QString wanted = ChannelChoice::normalized(text);
    // The first whose name starts so, else the first that holds it.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < list_->count(); ++i) {
            QStringList names = list_->item(i)->data(kNamesRole).toStringList();
            names << list_->item(i)->data(kIdRole).toString();
            for (const QString& name : names) {
                const QString n = ChannelChoice::normalized(name);
                if (pass == 0 ? n.startsWith(wanted) : n.contains(wanted)) {
                    list_->setCurrentRow(i);
                    list_->scrollToItem(list_->item(i));
                    return;
                }
            }
        }
    }
    // No match: the typed text is kept and shown, only the beep tells the user.
    QApplication::beep();
}

bool ChannelChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != list_ || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (ctrl) {
            move(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
        // Plain arrows end the search and still move the list's cursor.
        find_.clear();
        findLine_->setText(QStringLiteral("Найти: наберите название"));
        return false;
    case Qt::Key_Insert:
        toggle(list_->currentItem());
        return true;
    case Qt::Key_Space:
        // Space toggles only when no search is typed; during a search it becomes part of the text.
        if (find_.isEmpty()) {
            toggle(list_->currentItem());
            return true;
        }
        find(find_ + u' ');
        return true;
    case Qt::Key_Backspace:
        if (!find_.isEmpty()) {
            find(find_.chopped(1));
            return true;
        }
        return false;
    case Qt::Key_Escape:
        // The first Escape clears the search; once it is empty, Escape goes on to the list and the
        // dialog.
        if (!find_.isEmpty()) {
            find(QString());
            return true;
        }
        return false;
    default:
        break;
    }
    const QString text = key->text();
    // Any printable text without Ctrl extends the search.
    if (!ctrl && !text.isEmpty() && text.at(0).isPrint()) {
        find(find_ + text);
        return true;
    }
    return false;
}

bool ChannelChooser::save()
{
    QStringList lines;
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem* item = list_->item(i);
        if (item->checkState() == Qt::Checked)
            lines << item->data(kIdRole).toString() + QStringLiteral("  # ") + item->text();
    }
    QString error;
    if (replaceFile(channelsFile_, channelFileText(lines), &error))
        return true;
    // On failure the dialog stays open with the choice intact.
    showMessage(QStringLiteral("Список каналов не сохранён: %1").arg(error), QStringLiteral("Сообщение"),
                MessageIcon::Error);
    return false;
}

void ChannelChooser::command(int id)
{
    if (id == kCommandOk) {
        // Nothing has loaded yet, so OK closes as Cancel would.
        if (!loaded_) {
            reject();
            return;
        }
        if (chosenCount() == 0) {
            showMessage(QStringLiteral("Отметьте хотя бы один канал."), QStringLiteral("Сообщение"),
                        MessageIcon::Information);
            return;
        }
        if (save())
            accept();
    } else if (id == kCommandCancel) {
        reject();
    }
}

void ChannelChooser::layoutChooser()
{
    const int s = uiScale();
    QRect area = shellDialogClientRect(this);
    // The heading's height is three 4 px gaps, one line of the bold 9-point font and one pixel;
    // the search line sits below it.
    const int heading = 4 * s + QFontMetrics(makeWindowFont(this, 9, 700, false, false)).height() + 4 * s + 1 + 4 * s;
    const int line = QFontMetrics(list_->font()).height() + 4 * s;
    area.setTop(heading);
    findLine_->setGeometry(area.left() + 4 * s, area.top(), area.width() - 8 * s, line);
    count_->setGeometry(area.left() + 4 * s, area.bottom() - line + 1, area.width() - 8 * s, line);
    // With s 1 and a list font 13 px high, a line is 17 px: search line on top, count at the
    // bottom, the list between them, 34 px shorter than the area.
    list_->setGeometry(area.left() + 2 * s, area.top() + line, area.width() - 4 * s, area.height() - 2 * line);
}

void ChannelChooser::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutChooser();
}

void ChannelChooser::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QRect area;
    drawDialogHeading(this, p, area, QStringLiteral("Выбор каналов"));
}
