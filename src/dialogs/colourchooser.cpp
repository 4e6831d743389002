/*
 * Runs a modal colour picker made of a palette of kRows × kColumns cells, a sample of the current
 * colour and three spin boxes for red, green and blue. Palette clicks, arrow keys and a screen
 * reader's activation set marked_ and call setColour, which writes the colour into the spin boxes
 * with updating_ raised. Spin box edits come back through fromFields. layOut computes
 * headingBottom_ and labelRects_, which paletteRect, sampleRect and paintEvent read, so it runs in
 * the constructor and on every resize.
 */
#include "dialogs/colourchooser.h"

#include "controls/accessibility.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>

namespace {

const char16_t* const kFieldNames[3] = {u"Красный:", u"Зелёный:", u"Синий:"};

}  // namespace

const QList<QColor>& ColourChooser::basicColours()
{
    // Built once on the first call and shared by every chooser. The order is row by row, so index
    // i sits at row i / kColumns, column i % kColumns.
    static const QList<QColor> colours = [] {
        const QRgb values[kRows * kColumns] = {
            0xFF8080, 0xFFFF80, 0x80FF80, 0x00FF80, 0x80FFFF, 0x0080FF, 0xFF80C0, 0xFF80FF,
            0xFF0000, 0xFFFF00, 0x80FF00, 0x00FF40, 0x00FFFF, 0x0080C0, 0x8080C0, 0xFF00FF,
            0x804040, 0xFF8040, 0x00FF00, 0x008080, 0x004080, 0x8080FF, 0x800040, 0xFF0080,
            0x800000, 0xFF8000, 0x008000, 0x008040, 0x0000FF, 0x0000A0, 0x800080, 0x8000FF,
            0x400000, 0x804000, 0x004000, 0x004040, 0x000080, 0x000040, 0x400040, 0x400080,
            0x000000, 0x808000, 0x808040, 0x808080, 0x408080, 0xC0C0C0, 0x404040, 0xFFFFFF,
        };
        QList<QColor> list;
        for (QRgb v : values)
            list.append(QColor::fromRgb(v));
        return list;
    }();
    return colours;
}

ColourChooser::ColourChooser(const QColor& initial, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("colourChooser"));
    setWindowTitle(QStringLiteral("Цвет"));
    initShellDialog(this, kMenuOkCancel);
    setFocusPolicy(Qt::StrongFocus);
    // Each spin box reports every change to fromFields, which rebuilds colour_ unless setColour is
    // writing the fields.
    for (int i = 0; i < 3; ++i) {
        fields_[i] = new QSpinBox(this);
        fields_[i]->setRange(0, 255);
        fields_[i]->setObjectName(QStringLiteral("rgb%1").arg(i));
        connect(fields_[i], &QSpinBox::valueChanged, this, [this] { fromFields(); });
    }
    // An invalid initial colour is looked up as black; a colour that is not in the palette leaves
    // the mark on cell 0.
    const int at = basicColours().indexOf(initial.isValid() ? initial.toRgb() : QColor(Qt::black));
    marked_ = at >= 0 ? static_cast<int>(at) : 0;
    // A screen reader reads the palette's colours by name, the fields by
    // their painted labels.
    for (int i = 0; i < 3; ++i)
        fields_[i]->setAccessibleName(QString::fromUtf16(kFieldNames[i]).chopped(1));
    // Gives accessibility the painted cells, the sample and the labels as named rectangles. The
    // second callback activates a part by index, and only indices inside the palette change the
    // colour, so activating the sample or a label does nothing.
    setPaintedParts(
        this,
        [this] {
            QList<PaintedPart> parts;
            auto part = [](QString name, QRect rect) {
                PaintedPart painted;
                painted.name = std::move(name);
                painted.rect = rect;
                return painted;
            };
            const QList<QColor>& colours = basicColours();
            for (int i = 0; i < colours.size(); ++i) {
                PaintedPart cell = part(colourWords(colours[i]), cellRect(i));
                cell.role = QAccessible::ListItem;
                cell.selected = i == marked_;
                parts.append(cell);
            }
            parts.append(part(QStringLiteral("Образец: ") + colourWords(colour_), sampleRect()));
            for (int i = 0; i < 3; ++i)
                parts.append(part(QString::fromUtf16(kFieldNames[i]), labelRects_[i]));
            return parts;
        },
        [this](int index) {
            if (index < basicColours().size()) {
                marked_ = index;
                setColour(basicColours()[index]);
            }
        });
    setColour(initial.isValid() ? initial : QColor(Qt::black));
    layOut();
    setFocus();
}

void ColourChooser::setColour(const QColor& colour)
{
    // Rebuilt from red, green and blue only, so the argument's alpha and colour spec are dropped.
    colour_ = QColor(colour.red(), colour.green(), colour.blue());
    // Without the flag, setting red would fire valueChanged and fromFields would read the old
    // green and blue. Going from (0,0,0) to (255,255,0) would briefly make colour_ (255,0,0).
    updating_ = true;
    fields_[0]->setValue(colour_.red());
    fields_[1]->setValue(colour_.green());
    fields_[2]->setValue(colour_.blue());
    updating_ = false;
    update();
}

void ColourChooser::fromFields()
{
    if (updating_)
        return;
    colour_ = QColor(fields_[0]->value(), fields_[1]->value(), fields_[2]->value());
    update();
}

QRect ColourChooser::paletteRect() const
{
    const int s = uiScale();
    const int cellW = 24 * s, cellH = 18 * s;
    const int w = kColumns * cellW, h = kRows * cellH;
    // Cells are 24 × 18 times the scale and the palette is centred horizontally just below the
    // heading. At scale 1 it is 192 wide, so in a 240-wide dialog it starts at x 24.
    return QRect((width() - w) / 2, headingBottom_, w, h);
}

QRect ColourChooser::cellRect(int index) const
{
    const QRect area = paletteRect();
    const int cellW = area.width() / kColumns, cellH = area.height() / kRows;
    // Index 10 gives column 2, row 1; at scale 1 that is 48 right and 18 down from the palette's
    // corner.
    return QRect(area.left() + index % kColumns * cellW, area.top() + index / kColumns * cellH, cellW, cellH);
}

QRect ColourChooser::sampleRect() const
{
    const int s = uiScale();
    const QRect area = paletteRect();
    // Runs from 8 units below the palette down to the third label's bottom, so it depends on the
    // labelRects_ that layOut sets.
    return QRect(area.left(), area.bottom() + 1 + 8 * s, 40 * s, labelRects_[2].bottom() - area.bottom() - 8 * s);
}

void ColourChooser::layOut()
{
    const int s = uiScale();
    // The heading as drawDialogHeading lays it out: text, line, gap.
    const int textHeight = QFontMetrics(makeWindowFont(this, 9, 700, false, false)).height();
    // Top margin, heading text and margin, then 10 units for the line and gap; paletteRect starts
    // here.
    headingBottom_ = 4 * s + textHeight + 4 * s + 10 * s;
    const QRect area = paletteRect();
    const int fieldH = QFontMetrics(font()).height() + 8 * s;
    const int left = area.left() + 48 * s;
    const int labelW = 56 * s;
    // The three rows start 8 units below the palette, 2 units apart. Each field runs from past its
    // 56-unit label to the palette's right edge.
    int y = area.bottom() + 1 + 8 * s;
    for (int i = 0; i < 3; ++i) {
        labelRects_[i] = QRect(left, y, labelW, fieldH);
        fields_[i]->setGeometry(left + labelW, y, area.right() - left - labelW + 1, fieldH);
        y += fieldH + 2 * s;
    }
}

void ColourChooser::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layOut();
}

void ColourChooser::paintEvent(QPaintEvent*)
{
    const int s = uiScale();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QRect area;
    drawDialogHeading(this, p, area, windowTitle());
    const QList<QColor>& colours = basicColours();
    for (int i = 0; i < colours.size(); ++i) {
        // Each cell is inset 2 units and drawn as a one-unit black frame around its colour.
        const QRect cell = cellRect(i).adjusted(2 * s, 2 * s, -2 * s, -2 * s);
        p.fillRect(cell, Qt::black);
        p.fillRect(cell.adjusted(s, s, -s, -s), colours[i]);
    }
    // The dotted mark shows only while the dialog itself, not a spin box, has the focus, which is
    // why focus changes repaint.
    if (hasFocus()) {
        p.setPen(QPen(Qt::black, s, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cellRect(marked_).adjusted(0, 0, -s, -s));
    }
    const QRect sample = sampleRect();
    p.fillRect(sample, Qt::black);
    p.fillRect(sample.adjusted(s, s, -s, -s), colour_);
    p.setPen(Qt::black);
    p.setFont(font());
    for (int i = 0; i < 3; ++i)
        p.drawText(labelRects_[i], Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf16(kFieldNames[i]));
}

void ColourChooser::mousePressEvent(QMouseEvent* event)
{
    for (int i = 0; i < basicColours().size(); ++i) {
        // A click on a cell marks it, takes the focus back from the spin boxes and takes the
        // colour; clicks elsewhere go to QDialog.
        if (cellRect(i).contains(event->position().toPoint())) {
            marked_ = i;
            setFocus();
            setColour(basicColours()[i]);
            return;
        }
    }
    QDialog::mousePressEvent(event);
}

void ColourChooser::keyPressEvent(QKeyEvent* event)
{
    // Arrows walk the palette while it has the focus; Space takes its colour.
    if (hasFocus()) {
        int moved = marked_;
        switch (event->key()) {
        // Moves stop at the palette's edges rather than wrapping: Left on cell 8 (row 1, column 0)
        // stays put, and Down from cell 40 stays because cell 48 is past the end.
        case Qt::Key_Left: moved = marked_ % kColumns > 0 ? marked_ - 1 : marked_; break;
        case Qt::Key_Right: moved = marked_ % kColumns < kColumns - 1 ? marked_ + 1 : marked_; break;
        case Qt::Key_Up: moved = marked_ >= kColumns ? marked_ - kColumns : marked_; break;
        case Qt::Key_Down: moved = marked_ + kColumns < kRows * kColumns ? marked_ + kColumns : marked_; break;
        case Qt::Key_Space:
        case Qt::Key_Select:
            setColour(basicColours()[marked_]);
            return;
        default: QDialog::keyPressEvent(event); return;
        }
        if (moved != marked_) {
            marked_ = moved;
            setColour(basicColours()[marked_]);
            // The colour follows the mark at once, and the screen reader is told which painted
            // part now has the focus.
            announcePaintedFocus(this, marked_);
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void ColourChooser::focusInEvent(QFocusEvent* event)
{
    QDialog::focusInEvent(event);
    update();
}

void ColourChooser::focusOutEvent(QFocusEvent* event)
{
    QDialog::focusOutEvent(event);
    update();
}

QColor chooseDeviceColour(const QColor& initial, QWidget* parent)
{
    ColourChooser chooser(initial, parent);
    // A cancelled chooser returns the initial colour exactly as given, even an invalid one.
    return chooser.exec() == QDialog::Accepted ? chooser.colour() : initial;
}
