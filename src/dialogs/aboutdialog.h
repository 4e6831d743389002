// The About box: the program's picture, name and version, and the
// publisher's web site and support address at the bottom right. Everything
// in it is painted; its one soft key is "OK".
#pragma once

#include "orbiscope_version.h"

#include <QDialog>
#include <QRect>

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // The texts and where they were last painted, for checking the layout.
    struct Layout {
        QRect picture, name, version, contact, labels;
    };
    Layout layout() const { return layout_; }
    static QString versionText();
    // Lines separated by a carriage return.
    static QString contactText();
    static QString labelText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Layout layout_;
};

// Shows the About box until "OK".
void showAboutBox();
