// The device's colour chooser: a full-screen dialog with a palette of basic
// colours, the colour being made and its red, green and blue values, and the
// soft keys "OK" and "Отмена". It fits the device screen at both scales and
// keeps nothing between openings.
#pragma once

#include <QColor>
#include <QDialog>

class QSpinBox;

class ColourChooser : public QDialog {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    static constexpr int kRows = 6;

    explicit ColourChooser(const QColor& initial, QWidget* parent = nullptr);

    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);
    // The palette's colours, row by row.
    static const QList<QColor>& basicColours();
    // Where the palette's cell is drawn, in dialog coordinates.
    QRect cellRect(int index) const;
    // Where the chosen colour is shown.
    QRect sampleRect() const;
    // The palette cell that has the keyboard's mark.
    int markedCell() const { return marked_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void layOut();
    void fromFields();
    QRect paletteRect() const;

    QColor colour_;
    QSpinBox* fields_[3] = {};
    QRect labelRects_[3];
    int marked_ = 0;
    int headingBottom_ = 0;
    bool updating_ = false;
};

// Lets the user choose a colour, starting at the given one; the given colour
// again when the chooser is left with "Отмена".
QColor chooseDeviceColour(const QColor& initial, QWidget* parent);
