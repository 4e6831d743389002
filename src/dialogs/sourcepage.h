// "Источник": where the listings come from. The publisher's server (its
// address shown and editable), or the user's own feeds: a TV address, an
// optional cinema address, the feed's time zone, how often to refresh, and
// the choice of channels. Kept in source.ini of the program folder.
#pragma once

#include "dialogs/settingssheet.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class SourcePage : public SettingsPage {
    Q_OBJECT
public:
    explicit SourcePage(QWidget* parent = nullptr);
    void release() override;

    QComboBox* kind = nullptr;       // 0 the server, 1 own feeds
    QLineEdit* server = nullptr;
    QLineEdit* tv = nullptr;
    QLineEdit* cinema = nullptr;
    QComboBox* zone = nullptr;
    QLineEdit* refresh = nullptr;
    QPushButton* channels = nullptr;

    // Opens the channel chooser; a confirmed choice is imported at once from
    // the kept feed. True when the listings were replaced.
    bool chooseChannels();
    // Whether a listing was imported while the sheet was open.
    bool dataReplaced() const { return dataReplaced_; }

private:
    void showKind();
    bool dataReplaced_ = false;
};

// What the last settings command's source page did, for the main window.
bool takeSourceDataReplaced();
