/*
 * Settings page that picks where listings come from: the publisher's server or the user's own
 * feeds. The constructor fills the widgets from the settings saved in the program folder, and
 * showKind() enables only the fields that the chosen kind uses. chooseChannels() runs the channel
 * chooser and an immediate import under the data folder's download lock. Each installed import is
 * recorded both on the page and in a file-level flag that takeSourceDataReplaced() reads once.
 * release() checks the edited fields and saves them, but only when they differ from what is on
 * disk.
 */
#include "dialogs/sourcepage.h"

#include "controls/drawing.h"
#include "dialogs/channelchooser.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "shell/feedsource.h"
#include "shell/updateinstall.h"
#include "update/feeddialog.h"
#include "update/protocol.h"
#include "update/sourcesettings.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

// Set by an installed import from any SourcePage and cleared only by takeSourceDataReplaced(), so
// each run of imports is reported once.
bool replacedByLastCommand = false;

QLabel* label(const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text);
    l->setBuddy(buddy);
    l->setWordWrap(true);
    return l;
}

}  // namespace

// Reads and clears the flag, so a second call returns false until another import installs.
bool takeSourceDataReplaced()
{
    const bool was = replacedByLastCommand;
    replacedByLastCommand = false;
    return was;
}

SourcePage::SourcePage(QWidget* parent) : SettingsPage(parent)
{
    const SourceSettings s = SourceSettings::load(programFolder());
    const int sc = uiScale();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6 * sc, 6 * sc, 6 * sc, 6 * sc);
    layout->setSpacing(3 * sc);

    kind = new QComboBox;
    kind->setObjectName(QStringLiteral("sourceKind"));
    kind->setAccessibleName(QStringLiteral("Откуда брать данные"));
    kind->addItem(QStringLiteral("Сервер издателя"));
    kind->addItem(QStringLiteral("Свои ленты"));
    // The combo indices are fixed by the two items added just above: 0 is the server and 1 is own
    // feeds.
    kind->setCurrentIndex(s.usesFeeds() ? 1 : 0);
    layout->addWidget(label(QStringLiteral("Откуда брать данные"), kind));
    layout->addWidget(kind);

    // An empty saved address shows serverUrl() so the field is not blank. release() stores an
    // empty address again when the text equals defaultServerUrl() or is cleared.
    server = new QLineEdit(s.server.isEmpty() ? serverUrl() : s.server);
    server->setObjectName(QStringLiteral("serverAddress"));
    server->setAccessibleName(QStringLiteral("Адрес сервера"));
    server->setCursorPosition(0);
    layout->addWidget(label(QStringLiteral("Адрес сервера (http или https)"), server));
    layout->addWidget(server);

    tv = new QLineEdit(s.tv);
    tv->setObjectName(QStringLiteral("tvFeed"));
    tv->setAccessibleName(QStringLiteral("Лента телепрограммы"));
    tv->setPlaceholderText(QStringLiteral("https://… или файл"));
    layout->addWidget(label(QStringLiteral("Телепрограмма: XMLTV или JTV"), tv));
    layout->addWidget(tv);

    cinema = new QLineEdit(s.cinema);
    cinema->setObjectName(QStringLiteral("cinemaFeed"));
    cinema->setAccessibleName(QStringLiteral("Лента кинотеатров"));
    cinema->setPlaceholderText(QStringLiteral("необязательно"));
    layout->addWidget(label(QStringLiteral("Кинотеатры (JSON)"), cinema));
    layout->addWidget(cinema);

    zone = new QComboBox;
    zone->setObjectName(QStringLiteral("feedZone"));
    zone->setAccessibleName(QStringLiteral("Часовой пояс ленты"));
    zone->setEditable(true);
    // The system zone goes first, and the loop skips it so it is not listed twice. The combo is
    // editable, so any text can be typed; release() checks it with QTimeZone.
    const QString system = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    zone->addItem(system);
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds())
        if (QString::fromUtf8(id) != system)
            zone->addItem(QString::fromUtf8(id));
    zone->setCurrentText(s.zone.isEmpty() ? system : s.zone);
    layout->addWidget(label(QStringLiteral("Часовой пояс ленты"), zone));
    layout->addWidget(zone);

    refresh = new QLineEdit(QString::number(s.refreshHours));
    refresh->setObjectName(QStringLiteral("refreshHours"));
    refresh->setAccessibleName(QStringLiteral("Обновлять каждые, часов"));
    // Allows zero to three digits, so 0 to 999 hours. An empty field is allowed too, and release()
    // then keeps the saved value.
    refresh->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), refresh));
    layout->addWidget(label(QStringLiteral("Обновлять, часов (0 — вручную)"), refresh));
    layout->addWidget(refresh);

    channels = new QPushButton(QStringLiteral("Каналы…"));
    channels->setObjectName(QStringLiteral("chooseChannels"));
    channels->setAccessibleName(QStringLiteral("Выбрать каналы"));
    layout->addWidget(channels);
    layout->addStretch(1);

    connect(kind, &QComboBox::currentIndexChanged, this, [this] { showKind(); });
    connect(channels, &QPushButton::clicked, this, [this] { chooseChannels(); });
    // Called once here so the enabled state matches the loaded kind before any change signal
    // fires.
    showKind();
}

void SourcePage::showKind()
{
    const bool feeds = kind->currentIndex() == 1;
    // The server field is editable only in server mode and when ORBISCOPE_SERVER is unset.
    // release() likewise ignores the field when that variable is set.
    server->setEnabled(!feeds && qEnvironmentVariableIsEmpty("ORBISCOPE_SERVER"));
    for (QWidget* w : std::initializer_list<QWidget*>{tv, cinema, zone, refresh, channels})
        w->setEnabled(feeds);
}

bool SourcePage::chooseChannels()
{
    // Works from the settings on disk, not the unsaved fields; only the zone is taken from the
    // combo as it stands.
    SourceSettings s = SourceSettings::load(programFolder());
    s.zone = zone->currentText().trimmed();
    const FeedUpdateJob job = makeFeedJob(s, false);
    ChannelChooser chooser(job.dataFolder, s.zone, job.channelsFile, window());
    // A cancelled chooser returns false, even when an earlier import on this page installed.
    if (chooser.exec() != QDialog::Accepted)
        return false;
    // One import at a time into a data folder, the background refresh's included.
    DownloadLock lock(job.dataFolder);
    // Another import holds the folder, so the user is told and nothing is imported.
    if (!lock.tryLock()) {
        showMessage(QString::fromUtf16(kDownloadBusyText), QStringLiteral("Сообщение"), MessageIcon::Information);
        return false;
    }
    FeedDialog import(job, window());
    import.setObjectName(QStringLiteral("feedDialog"));
    import.exec();
    // Only an Installed outcome counts; other outcomes leave both flags as they were.
    if (import.outcome().result == FeedUpdateOutcome::Installed) {
        dataReplaced_ = true;
        replacedByLastCommand = true;
    }
    // True when this import or any earlier one on this page installed.
    return dataReplaced_;
}

void SourcePage::release()
{
    SourceSettings s = SourceSettings::load(programFolder());
    const bool feeds = kind->currentIndex() == 1;
    const QString typed = server->text().trimmed();
    // With ORBISCOPE_SERVER set, the saved address is left as loaded whatever the field shows.
    if (qEnvironmentVariableIsEmpty("ORBISCOPE_SERVER")) {
        // The default address is stored as empty. An address that isNotServerAddress() rejects
        // keeps the loaded value, after a warning.
        if (typed.isEmpty() || typed == defaultServerUrl())
            s.server.clear();
        else if (isServerAddress(typed))
            s.server = typed;
        else
            showMessage(QStringLiteral("Адрес сервера должен начинаться с http:// или https://:\n%1\nОстаётся прежний.")
                            .arg(typed),
                        QStringLiteral("Сообщение"), MessageIcon::Warning);
    }
    // Only a warning: the empty TV address is still stored, and the listings keep coming from the
    // server.
    if (feeds && tv->text().trimmed().isEmpty())
        showMessage(QStringLiteral("Не задан адрес телепрограммы: данные по-прежнему берутся с сервера."),
                    QStringLiteral("Сообщение"), MessageIcon::Warning);
    // In server mode both feed addresses are cleared, so a later switch back to feeds starts
    // empty.
    s.tv = feeds ? tv->text().trimmed() : QString();
    s.cinema = feeds ? cinema->text().trimmed() : QString();
    const QString system = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const QString chosenZone = zone->currentText().trimmed();
    // The system zone is stored as empty, so the feed follows the system zone. An unknown zone
    // keeps the saved one, after a warning.
    if (chosenZone.isEmpty() || chosenZone == system)
        s.zone.clear();
    else if (QTimeZone(chosenZone.toUtf8()).isValid())
        s.zone = chosenZone;
    else
        showMessage(QStringLiteral("Неизвестный часовой пояс: %1. Остаётся прежний.").arg(chosenZone),
                    QStringLiteral("Сообщение"), MessageIcon::Warning);
    bool ok = false;
    // An empty field fails toInt, so refreshHours keeps its saved value.
    const int hours = refresh->text().toInt(&ok);
    if (ok)
        s.refreshHours = hours;
    // A folder that never had the file keeps having none while nothing differs.
    const SourceSettings before = SourceSettings::load(programFolder());
    const bool same = s.server == before.server && s.tv == before.tv && s.cinema == before.cinema
        && s.zone == before.zone && s.refreshHours == before.refreshHours;
    if (same)
        return;
    QString error;
    // A failed save is reported with the reason text that save() filled in.
    if (!s.save(programFolder(), &error))
        showMessage(QStringLiteral("Не удалось сохранить source.ini: %1").arg(error), QStringLiteral("Ошибка"),
                    MessageIcon::Error);
}
