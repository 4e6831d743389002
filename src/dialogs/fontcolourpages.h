// The font and colour editors: the TV dialog "Шрифт && Цвет" with its live
// preview, the programme-type dialog reached by "Доп", and the cinema page
// "Кино" of the settings sheet. They change only the working copies of the
// settings command; the command commits them.
#pragma once

#include "controls/drawing.h"
#include "dialogs/settingssheet.h"

#include <QAbstractButton>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A button that shows a colour: black, a white ring, the colour. A tap opens
// Qt's colour dialog on it; the colour taken replaces the button's.
class ColourButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColourButton(QWidget* parent = nullptr);
    Colour colour() const { return colour_; }
    void setColour(Colour colour);
    QSize sizeHint() const override;

signals:
    void colourChanged(Colour colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose();
    Colour colour_ = 0;
};

// The controls shared by the TV dialog and the cinema page: two background
// rows with their gradient boxes, the selected line, and the font of the
// element chosen in "Тип элемента".
class FontColourEditor : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Tv, Cinema };
    FontColourEditor(Kind kind, FontScratch& scratch, ColourSet& colours, QWidget* parent = nullptr);

    // The two gradient rules: an unchecked box makes both colours its first.
    void confirm();
    // The record of the element chosen in "Тип элемента".
    FontSpec& record();
    FontScratch& scratch() { return scratch_; }
    ColourSet& colours() { return colours_; }
    FontList& fontList() { return fonts_; }

    QCheckBox* lineGradient = nullptr;   // 1002
    ColourButton* lineFirst = nullptr;   // 1035
    ColourButton* lineSecond = nullptr;  // 1034
    QCheckBox* groupGradient = nullptr;  // 1037
    ColourButton* groupFirst = nullptr;  // 1036
    ColourButton* groupSecond = nullptr; // 1039
    ColourButton* selected = nullptr;    // 1040
    QComboBox* element = nullptr;        // 1024
    QComboBox* face = nullptr;           // 1018
    QComboBox* size = nullptr;           // 1019
    ColourButton* textColour = nullptr;  // 1032
    QCheckBox* smoothing = nullptr;      // 1025
    QCheckBox* bold = nullptr;           // 1026
    QCheckBox* italic = nullptr;         // 1027
    QPushButton* more = nullptr;         // 1016, "Доп"

signals:
    // After every command, so that a preview follows.
    void edited();

private:
    void showRecord();

    Kind kind_;
    FontScratch& scratch_;
    ColourSet& colours_;
    FontList fonts_;
};

// The live preview of the TV list: a channel line and two programme lines.
class TvPreview : public QWidget {
    Q_OBJECT
public:
    explicit TvPreview(FontColourEditor& editor, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FontColourEditor& editor_;
};

// The TV dialog "Шрифт && Цвет".
class FontColourDialog : public QDialog {
    Q_OBJECT
public:
    explicit FontColourDialog(QWidget* parent = nullptr);
    FontColourEditor* editor() const { return editor_; }
    TvPreview* preview() const { return preview_; }
    void accept() override;
    // "Доп": the programme-type dialog, modally.
    void openTypes();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPreview();
    FontColourEditor* editor_ = nullptr;
    TvPreview* preview_ = nullptr;
    int headingBottom_ = 0;
};

// The names of the programme types in "Тип передачи".
QString programmeTypeName(int type);

class TypePreview;

// The programme-type dialog: the look and the pattern of each of the eight
// programme types.
class ProgrammeTypeDialog : public QDialog {
    Q_OBJECT
public:
    // lineGradient tells whether the line background is drawn as a gradient.
    ProgrammeTypeDialog(FontScratch& tvFonts, const ColourSet& colours, bool lineGradient, QWidget* parent = nullptr);
    void reject() override;

    TypeStyle& current();
    int currentType() const;
    const FontScratch& tvFonts() const { return tvFonts_; }
    const ColourSet& colours() const { return colours_; }
    bool lineGradient() const { return lineGradient_; }

    QComboBox* type = nullptr;        // 1044
    QLabel* patternLabel = nullptr;   // 1046
    QLineEdit* pattern = nullptr;     // 1014
    QComboBox* size = nullptr;        // 1019
    ColourButton* colour = nullptr;   // 1032
    QCheckBox* bold = nullptr;        // 1026
    QCheckBox* italic = nullptr;      // 1027
    TypePreview* preview = nullptr;   // 1045

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showType();
    void patternEdited(const QString& text);
    void layoutPreview();

    FontScratch& tvFonts_;
    const ColourSet& colours_;
    bool lineGradient_;
    int headingBottom_ = 0;
};

// The preview of five or three programme types, one line each.
class TypePreview : public QWidget {
    Q_OBJECT
public:
    explicit TypePreview(ProgrammeTypeDialog& dialog, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProgrammeTypeDialog& dialog_;
};

// "Настройка - кинотеатры": the cinema fonts and colours. Its OK commits
// them with the sheet; OK on another page leaves them as they were.
class CinemaPage : public SettingsPage {
    Q_OBJECT
public:
    explicit CinemaPage(QWidget* parent = nullptr);
    void confirm() override;
    FontColourEditor* editor() const { return editor_; }

private:
    FontColourEditor* editor_ = nullptr;
};

// A pattern with every comma taken out, the texts on both sides joined.
QString withoutCommas(QString text);
