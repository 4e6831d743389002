/*
 * Builds the font-and-colour editors for the TV schedule and the cinema page, the TV dialog with
 * its preview, and the programme-type dialog with its preview. FontColourEditor copies three
 * stored FontSpecs into a FontScratch and five stored colours into a ColourSet when created,
 * writes each control change into them and emits edited; TvPreview repaints from those copies.
 * ProgrammeTypeDialog edits settingsScratch()->types directly and TypePreview draws them with the
 * TV editor's fonts and colours. On OK, confirm turns unchecked gradients into plain colours and
 * marks the scratch changed.
 */
#include "dialogs/fontcolourpages.h"

#include "controls/accessibility.h"
#include "controls/shelldialog.h"
#include "dialogs/colourchooser.h"
#include "tvdata/tvdata.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMinSize = 7;
constexpr int kMaxSize = 16;
constexpr int kPatternLimit = 99;

Colour fromQColor(const QColor& c)
{
    // Packs red into the low byte, green into the next and blue into the third, so QColor(255,
    // 128, 0) gives 0x0080FF.
    return static_cast<Colour>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

void fillSizes(QComboBox* box)
{
    // Item i holds the size kMinSize + i, which sizeItem and the size handlers rely on.
    for (int size = kMinSize; size <= kMaxSize; ++size) {
        String item;
        item.format(u"%d", size);
        box->addItem(item.toQString());
    }
}

int sizeItem(int size)
{
    // Maps a stored size to its item, clamped to the list: 12 gives item 5, 3 gives 0 and 20 gives
    // 9.
    return std::clamp(size - kMinSize, 0, kMaxSize - kMinSize);
}

QCheckBox* checkBox(const QString& text, const char* name)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::fromLatin1(name));
    box->setStyleSheet(deviceControlStyle());
    return box;
}

ColourButton* colourButton(const char* name)
{
    auto* button = new ColourButton;
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QComboBox* comboBox(const char* name)
{
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// The height a text takes in a font, wrapped into the width.
int textHeight(const QFont& font, int width, const QString& text)
{
    // The very tall rectangle lets the text wrap freely. The width is kept at least 1, so a zero
    // or negative width still measures.
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text).height();
}

// The heading of a full-screen editor; returns its bottom.
int paintHeading(QWidget* dialog, QPainter& p, const QString& text)
{
    QRect area;
    drawDialogHeading(dialog, p, area, text);
    // The point 6 units above the area that drawDialogHeading reports.
    return area.top() - 6 * uiScale();
}

int headingBottomOf(QWidget* dialog)
{
    const int s = uiScale();
    QFontMetrics metrics(makeWindowFont(dialog, 9, 700, false, false));
    // Margin, heading text, margin, a one-pixel line and a 4-unit gap. The dialogs place their
    // controls from here without having to paint first.
    return 4 * s + metrics.height() + 4 * s + 1 + 4 * s;
}

}  // namespace

QString withoutCommas(QString text)
{
    text.remove(u',');
    return text;
}

QString programmeTypeName(int type)
{
    // Types 0 to 4 take their default pattern text, asked for with numbers from 1. Later types are
    // numbered past 4, so type 5 gives "Заказной1".
    if (type >= 0 && type < 5)
        return QString::fromUtf16(defaultTypePattern(type + 1));
    String name;
    name.format(u"Заказной%d", type - 4);
    return name.toQString();
}

// Colour button

ColourButton::ColourButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &ColourButton::choose);
}

QSize ColourButton::sizeHint() const
{
    const int s = uiScale();
    return QSize(24 * s, 16 * s);
}

void ColourButton::setColour(Colour colour)
{
    // Only the low 24 bits are kept, so higher bits never reach painting or the description.
    colour_ = colour & 0xFFFFFF;
    setAccessibleDescription(colourWords(toQColor(colour_)));
    update();
}

void ColourButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    // A one-pixel black frame, then a one-pixel white ring, then the colour.
    p.fillRect(r, Qt::black);
    r.adjust(1, 1, -1, -1);
    p.fillRect(r, Qt::white);
    r.adjust(1, 1, -1, -1);
    p.fillRect(r, toQColor(colour_));
    if (hasFocus())
        drawFocusFrame(p, rect());
}

void ColourButton::keyPressEvent(QKeyEvent* event)
{
    // Enter presses this button, as Space does, and never the sheet's "OK".
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ColourButton::choose()
{
    // The device's own chooser: it fits the screen and stores nothing.
    setColour(fromQColor(chooseDeviceColour(toQColor(colour_), window())));
    emit colourChanged(colour_);
}

// The shared editor

FontColourEditor::FontColourEditor(Kind kind, FontScratch& scratch, ColourSet& colours, QWidget* parent)
    : QWidget(parent), kind_(kind), scratch_(scratch), colours_(colours)
{
    // Every opening starts from the stored settings.
    const Settings& s = appSettings();
    const bool tv = kind == Kind::Tv;
    // Index i of the element box edits scratch_.fonts[i], which is loaded from these stored fonts
    // in this order for each kind.
    const FontSpec* stored[3] = {tv ? &s.TimeFont : &s.CIFont, tv ? &s.ChanelFont : &s.CIFilmFont,
                                 tv ? &s.DescribeFont : &s.CITimeFont};
    for (int i = 0; i < 3; ++i) {
        scratch_.fonts[i] = *stored[i];
        scratch_.fonts[i].modified = 0;
    }
    const Colour* line = tv ? s.BackgrdChanel : s.CIBackgrdFilm;
    const Colour* group = tv ? s.BackgrdThem : s.CIBackgrdCinema;
    // Slots 0 and 1 hold the line background's two colours, 2 and 3 the group background's, and 4
    // the selected line. The colour buttons and confirm use the same order.
    colours_[0] = line[0];
    colours_[1] = line[1];
    colours_[2] = group[0];
    colours_[3] = group[1];
    colours_[4] = tv ? s.SelectedLine : s.CISelectedLine;

    const int sc = uiScale();
    // The editors' controls are many: the device's small dialog font.
    setFont(makeWindowFont(this, 8, 400, true, false));
    lineGradient = checkBox(tv ? QStringLiteral("Фон ТП") : QStringLiteral("Фон"), "lineGradient");
    lineFirst = colourButton("lineFirst");
    lineSecond = colourButton("lineSecond");
    groupGradient = checkBox(tv ? QStringLiteral("Фон канала") : QStringLiteral("Фон группы"), "groupGradient");
    groupFirst = colourButton("groupFirst");
    groupSecond = colourButton("groupSecond");
    selected = colourButton("selected");
    element = comboBox("element");
    face = comboBox("face");
    size = comboBox("size");
    textColour = colourButton("textColour");
    smoothing = checkBox(QStringLiteral("Сглаживание"), "smoothing");
    bold = checkBox(QStringLiteral("Жирный"), "bold");
    italic = checkBox(QStringLiteral("Наклон"), "italic");
    more = new QPushButton(QStringLiteral("Доп"));
    more->setObjectName(QStringLiteral("more"));
    more->setFixedWidth(more->fontMetrics().horizontalAdvance(more->text()) + 16 * sc);

    lineFirst->setColour(colours_[0]);
    lineSecond->setColour(colours_[1]);
    groupFirst->setColour(colours_[2]);
    groupSecond->setColour(colours_[3]);
    selected->setColour(colours_[4]);
    // A gradient box starts checked only when its two colours differ; equal colours mean a plain
    // fill.
    lineGradient->setChecked(colours_[0] != colours_[1]);
    groupGradient->setChecked(colours_[2] != colours_[3]);
    // Long face names must not widen the page.
    for (QComboBox* box : {face, element}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
    }
    buildFontList(fonts_);
    if (tv) {
        element->addItems({QStringLiteral("Время передачи"), QStringLiteral("Название передачи"),
                           QStringLiteral("Название канала")});
    } else {
        element->addItems({QStringLiteral("Кинотеатр"), QStringLiteral("Фильм (дата)"), QStringLiteral("Время")});
    }
    fillSizes(size);
    for (const FontEntry& entry : fonts_.entries)
        face->addItem(entry.face);
    // Element 0 shows first; showRecord below fills the font controls from its record.
    element->setCurrentIndex(0);
    // "Доп" stays hidden until showRecord shows it for the TV editor's second element.
    more->hide();
    // Names for a screen reader, after the labels and boxes they sit by.
    lineFirst->setAccessibleName(lineGradient->text() + QStringLiteral(", цвет 1"));
    lineSecond->setAccessibleName(lineGradient->text() + QStringLiteral(", цвет 2"));
    groupFirst->setAccessibleName(groupGradient->text() + QStringLiteral(", цвет 1"));
    groupSecond->setAccessibleName(groupGradient->text() + QStringLiteral(", цвет 2"));
    selected->setAccessibleName(QStringLiteral("Выбранный"));
    element->setAccessibleName(QStringLiteral("Тип элемента"));
    face->setAccessibleName(QStringLiteral("Шрифт"));
    size->setAccessibleName(QStringLiteral("Размер"));
    textColour->setAccessibleName(QStringLiteral("Цвет"));
    more->setAccessibleName(QStringLiteral("Дополнительно"));
    showRecord();

    // Layout: the two background rows and the selected line, then the font
    // of the chosen element.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4 * sc, 2 * sc, 4 * sc, 2 * sc);
    grid->setHorizontalSpacing(4 * sc);
    grid->setVerticalSpacing(3 * sc);
    auto pair = [sc](ColourButton* a, ColourButton* b) {
        auto* row = new QHBoxLayout;
        row->setSpacing(3 * sc);
        row->addWidget(a);
        if (b)
            row->addWidget(b);
        row->addStretch(1);
        return row;
    };
    grid->addWidget(lineGradient, 0, 0);
    grid->addLayout(pair(lineFirst, lineSecond), 0, 1);
    grid->addWidget(groupGradient, 1, 0);
    grid->addLayout(pair(groupFirst, groupSecond), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Выбранный")), 2, 0);
    grid->addLayout(pair(selected, nullptr), 2, 1);
    // The element's name has the whole width of the page; "Доп" sits
    // beside the label, so it never cuts the name.
    auto* elementLabel = new QHBoxLayout;
    elementLabel->setSpacing(4 * sc);
    elementLabel->addWidget(new QLabel(QStringLiteral("Тип элемента")));
    elementLabel->addWidget(more);
    elementLabel->addStretch(1);
    grid->addLayout(elementLabel, 3, 0, 1, 2);
    grid->addWidget(element, 4, 0, 1, 2);

    auto* fontRow = new QGridLayout;
    fontRow->setHorizontalSpacing(4 * sc);
    fontRow->setVerticalSpacing(1 * sc);
    fontRow->addWidget(new QLabel(QStringLiteral("Шрифт")), 0, 0);
    fontRow->addWidget(new QLabel(QStringLiteral("Размер")), 0, 1);
    fontRow->addWidget(new QLabel(QStringLiteral("Цвет")), 0, 2);
    fontRow->addWidget(face, 1, 0);
    fontRow->addWidget(size, 1, 1);
    fontRow->addWidget(textColour, 1, 2);
    fontRow->setColumnStretch(0, 1);
    grid->addLayout(fontRow, 5, 0, 1, 2);

    auto* checks = new QHBoxLayout;
    checks->setSpacing(4 * sc);
    checks->addWidget(smoothing);
    checks->addWidget(bold);
    checks->addWidget(italic);
    checks->addStretch(1);
    grid->addLayout(checks, 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // Shown or hidden once they have their parent: a button shown before
    // would open as a window of its own for a moment.
    lineSecond->setVisible(lineGradient->isChecked());
    groupSecond->setVisible(groupGradient->isChecked());

    // Changing the element only redisplays; no record is written.
    connect(element, &QComboBox::currentIndexChanged, this, [this] {
        showRecord();
        emit edited();
    });
    connect(face, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A negative index, as when the box has no current item, leaves the face as it is; the
        // name is cut to kFaceLimit characters.
        if (index >= 0)
            record().face = String::fromQString(face->itemText(index).left(kFaceLimit));
        emit edited();
    });
    connect(size, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Turns the item index back into a size: item 5 gives 12, and a negative index gives
        // kMinSize.
        record().size = std::max(index, 0) + kMinSize;
        emit edited();
    });
    // clicked fires only on user action, so showRecord's setChecked calls never write back into
    // the record.
    connect(smoothing, &QCheckBox::clicked, this, [this](bool on) {
        record().smoothing = on ? 1 : 0;
        emit edited();
    });
    connect(bold, &QCheckBox::clicked, this, [this](bool on) {
        record().bold = on ? 1 : 0;
        emit edited();
    });
    connect(italic, &QCheckBox::clicked, this, [this](bool on) {
        record().italic = on ? 1 : 0;
        emit edited();
    });
    connect(lineGradient, &QCheckBox::clicked, this, [this](bool on) {
        lineSecond->setVisible(on);
        emit edited();
    });
    connect(groupGradient, &QCheckBox::clicked, this, [this](bool on) {
        groupSecond->setVisible(on);
        emit edited();
    });
    // The button order matches the ColourSet slots, so button i writes colours_[i].
    ColourButton* setButtons[5] = {lineFirst, lineSecond, groupFirst, groupSecond, selected};
    for (int i = 0; i < 5; ++i) {
        connect(setButtons[i], &ColourButton::colourChanged, this, [this, i](Colour c) {
            colours_[i] = c;
            emit edited();
        });
    }
    connect(textColour, &ColourButton::colourChanged, this, [this](Colour c) {
        record().colour = c;
        emit edited();
    });
}

FontSpec& FontColourEditor::record()
{
    // The element index is clamped, so a box with no current item (-1) still edits record 0.
    return scratch_.fonts[std::clamp(element->currentIndex(), 0, 2)];
}

void FontColourEditor::showRecord()
{
    FontSpec& spec = record();
    // Face and size are blocked so that filling them neither writes into the record nor emits
    // edited. The check boxes and the colour button need no block: their handlers listen to
    // clicked and colourChanged, which these setters do not fire.
    const QSignalBlocker blockFace(face), blockSize(size);
    int index = findFont(fonts_, spec.face.toQString());
    face->setCurrentIndex(index);
    // A face this machine lacks: its name still shows, with the face that
    // stands in for it.
    const QString stored = spec.face.toQString();
    // A known face or an empty name shows as it is stored. An unknown face shows its stored name
    // followed by the face resolveFontFace picks for it.
    face->setPlaceholderText(index >= 0 || stored.isEmpty()
                                 ? stored
                                 : QStringLiteral("%1 (замена: %2)").arg(stored, resolveFontFace(stored)));
    // Sizes outside 7 to 16 show as the nearest end of the list.
    size->setCurrentIndex(sizeItem(spec.size));
    smoothing->setChecked(spec.smoothing != 0);
    bold->setChecked(spec.bold != 0);
    italic->setChecked(spec.italic != 0);
    textColour->setColour(spec.colour);
    if (kind_ == Kind::Tv)
        more->setVisible(element->currentIndex() == 1);
}

void FontColourEditor::confirm()
{
    // An unchecked gradient is stored as two equal colours, which is how the constructor
    // recognises it at the next opening.
    if (!lineGradient->isChecked())
        colours_[1] = colours_[0];
    if (!groupGradient->isChecked())
        colours_[3] = colours_[2];
    scratch_.markChanged();
}

// TV preview

TvPreview::TvPreview(FontColourEditor& editor, QWidget* parent) : QWidget(parent), editor_(editor)
{
    setObjectName(QStringLiteral("tvPreview"));
    // Every edit repaints the preview, which reads the editor's scratch and colours instead of
    // keeping a copy.
    connect(&editor_, &FontColourEditor::edited, this, qOverload<>(&QWidget::update));
}

void TvPreview::paintEvent(QPaintEvent*)
{
    const int s = uiScale();
    const int dpi = deviceDpi();
    const int w = width();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const FontSpec* records = editor_.scratch().fonts;
    const ColourSet& c = editor_.colours();
    FontList& list = editor_.fontList();
    QFont fonts[3];
    for (int i = 0; i < 3; ++i)
        fonts[i] = fontFromSpec(list, dpi, records[i]);

    // The channel band.
    const QString channel = QStringLiteral("КАНАЛ ");
    int measured = QFontMetrics(fonts[2]).height();
    // The band's sizes double on the large screen, as the list's do.
    int band = measured < 28 * s ? 18 * s : measured;
    gradientFill(p, QRect(0, 0, w, band), c[2], editor_.groupGradient->isChecked() ? c[3] : c[2]);
    // The logo is 16 at scale 1 in an 18-high band and 24 otherwise. It is drawn only when the
    // settings scratch has a sample logo, centred vertically but at least 2 from the top.
    const int logo = s == 1 ? (band > 18 ? 24 : 16) : 24;
    if (const SettingsScratch* scratch = settingsScratch(); scratch && !scratch->sampleLogo.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(4 * s, std::max((band - logo) / 2, 2), logo, logo), scratch->sampleLogo);
    }
    p.setFont(fonts[2]);
    p.setPen(toQColor(records[2].colour));
    p.drawText(QRect(logo + 8 * s, 0, std::max(w - logo - 8 * s, 1), band), Qt::AlignLeft | Qt::AlignTop, channel);

    // Two programme lines: an ordinary one and the selected one.
    const QString time = QStringLiteral("12:25 ");
    const QString title = QStringLiteral("В мире животных");
    const int timeWidth = QFontMetrics(fonts[0]).horizontalAdvance(time);
    int previous = band;
    for (int line = 0; line < 2; ++line) {
        // A one-pixel white line separates each programme line from what is above it.
        p.fillRect(QRect(0, previous, w, 1), Qt::white);
        int top = previous + 1;
        int left = 4 * s;
        // Each line is as tall as the taller of the wrapped time and title, plus 6 units of
        // padding.
        int height = std::max(textHeight(fonts[0], w - left, time), textHeight(fonts[1], w - left - timeWidth, title));
        int bottom = previous + height + 6 * s;
        QRect r(0, top, w, std::max(bottom - top, 0));
        // The first line uses the line background, a gradient only while its box is checked. The
        // second line shows the selected-line colour flat.
        if (line == 0)
            gradientFill(p, r, c[0], editor_.lineGradient->isChecked() ? c[1] : c[0]);
        else
            p.fillRect(r, toQColor(c[4]));
        p.setFont(fonts[0]);
        p.setPen(toQColor(records[0].colour));
        p.drawText(QRect(left, top, std::max(w - left, 1), r.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   time);
        p.setFont(fonts[1]);
        p.setPen(toQColor(records[1].colour));
        p.drawText(QRect(left + timeWidth, top, std::max(w - left - timeWidth, 1), r.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title);
        previous = bottom;
    }
}

// The TV dialog

FontColourDialog::FontColourDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Шрифт & Цвет"));
    initShellDialog(this, kMenuOkCancel, 0x63);
    SettingsScratch* scratch = settingsScratch();
    // Static, so it outlives the editor that keeps a reference to it.
    static FontScratch spare;  // outside a settings command edits go nowhere
    editor_ = new FontColourEditor(FontColourEditor::Kind::Tv, scratch ? scratch->tvFonts : spare, tvColourSet(), this);
    preview_ = new TvPreview(*editor_, this);
    headingBottom_ = headingBottomOf(this);
    // Only the TV editor ever shows "Доп", and it opens the programme-type dialog.
    connect(editor_->more, &QPushButton::clicked, this, &FontColourDialog::openTypes);
    layoutPreview();
}

void FontColourDialog::layoutPreview()
{
    QRect area = shellDialogClientRect(this);
    // The editor gets its preferred height under the heading.
    int editorHeight = editor_->sizeHint().height();
    editor_->setGeometry(0, headingBottom_, area.width(), editorHeight);
    // The preview takes the full width down to the bottom.
    int top = headingBottom_ + editorHeight + 2 * uiScale();
    preview_->setGeometry(0, top, area.width(), std::max(area.bottom() + 1 - top, 0));
}

void FontColourDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutPreview();
}

void FontColourDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    paintHeading(this, p, QStringLiteral("Шрифт & Цвет"));
}

void FontColourDialog::openTypes()
{
    SettingsScratch* scratch = settingsScratch();
    // The type dialog reads settingsScratch() without checking it, so it is opened only when a
    // scratch exists.
    if (!scratch)
        return;
    ProgrammeTypeDialog types(editor_->scratch(), editor_->colours(), editor_->lineGradient->isChecked(), this);
    types.exec();
    // Repainted after the type dialog closes, whether it was accepted or cancelled.
    preview_->update();
}

void FontColourDialog::accept()
{
    // confirm runs before acceptance, so unchecked gradients are already folded when exec returns.
    editor_->confirm();
    QDialog::accept();
}

// The programme-type dialog

ProgrammeTypeDialog::ProgrammeTypeDialog(FontScratch& tvFonts, const ColourSet& colours, bool lineGradient,
                                         QWidget* parent)
    : QDialog(parent), tvFonts_(tvFonts), colours_(colours), lineGradient_(lineGradient)
{
    setWindowTitle(QStringLiteral("Шрифт & Цвет"));
    initShellDialog(this, kMenuOkCancel, 0x63);
    const int sc = uiScale();
    type = comboBox("type");
    // One entry per type; the first five have default names and the rest numbered custom names.
    for (int k = 0; k < kTypeCount; ++k)
        type->addItem(programmeTypeName(k));
    patternLabel = new QLabel;
    patternLabel->setObjectName(QStringLiteral("patternLabel"));
    pattern = new QLineEdit;
    pattern->setObjectName(QStringLiteral("pattern"));
    // Matches the cut in patternEdited.
    pattern->setMaxLength(kPatternLimit);
    size = comboBox("size");
    fillSizes(size);
    colour = colourButton("colour");
    bold = checkBox(QStringLiteral("Жирный"), "bold");
    italic = checkBox(QStringLiteral("Наклон"), "italic");
    preview = new TypePreview(*this, this);
    type->setAccessibleName(QStringLiteral("Тип передачи"));
    patternLabel->setBuddy(pattern);  // the pattern is named by its label's text
    size->setAccessibleName(QStringLiteral("Размер"));
    colour->setAccessibleName(QStringLiteral("Цвет"));

    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("typeControls"));
    holder->setFont(makeWindowFont(this, 8, 400, true, false));
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(4 * sc, 2 * sc, 4 * sc, 2 * sc);
    grid->setHorizontalSpacing(4 * sc);
    grid->setVerticalSpacing(3 * sc);
    grid->addWidget(new QLabel(QStringLiteral("Тип передачи")), 0, 0);
    grid->addWidget(type, 0, 1, 1, 2);
    grid->addWidget(patternLabel, 1, 0, 1, 3);
    grid->addWidget(pattern, 2, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Размер")), 3, 0);
    grid->addWidget(new QLabel(QStringLiteral("Цвет")), 3, 1);
    grid->addWidget(size, 4, 0);
    grid->addWidget(colour, 4, 1);
    auto* checks = new QHBoxLayout;
    checks->setSpacing(6 * sc);
    checks->addWidget(bold);
    checks->addWidget(italic);
    checks->addStretch(1);
    grid->addLayout(checks, 5, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    // The controls live in holder, which layoutPreview finds again by its object name.
    headingBottom_ = headingBottomOf(this);

    type->setCurrentIndex(0);
    // Filled before the signals are connected, so the first display writes nothing back.
    showType();
    connect(type, &QComboBox::currentIndexChanged, this, [this] {
        showType();
        preview->update();
    });
    connect(pattern, &QLineEdit::textEdited, this, &ProgrammeTypeDialog::patternEdited);
    connect(size, &QComboBox::currentIndexChanged, this, [this](int index) {
        current().size = std::max(index, 0) + kMinSize;
        preview->update();
    });
    connect(colour, &ColourButton::colourChanged, this, [this](Colour c) {
        current().colour = c;
        preview->update();
    });
    connect(bold, &QCheckBox::clicked, this, [this](bool on) {
        current().bold = on ? 1 : 0;
        preview->update();
    });
    connect(italic, &QCheckBox::clicked, this, [this](bool on) {
        current().italic = on ? 1 : 0;
        preview->update();
    });
    layoutPreview();
}

int ProgrammeTypeDialog::currentType() const
{
    return std::clamp(type->currentIndex(), 0, kTypeCount - 1);
}

TypeStyle& ProgrammeTypeDialog::current()
{
    // Needs settingsScratch() to be non-null. Edits go straight into the scratch's types, so the
    // preview shows them before the dialog closes.
    return settingsScratch()->types[currentType()];
}

void ProgrammeTypeDialog::showType()
{
    TypeStyle& style = current();
    // Only size needs blocking: setText does not emit textEdited, and the other controls' handlers
    // listen to clicked and colourChanged, which these setters do not fire.
    const QSignalBlocker blockSize(size);
    pattern->setText(style.pattern.toQString());
    size->setCurrentIndex(sizeItem(style.size));
    bold->setChecked(style.bold != 0);
    italic->setChecked(style.italic != 0);
    colour->setColour(style.colour);
    // The first five types take an alternative name; the rest take words separated by "|", as the
    // label says.
    patternLabel->setText(currentType() < 5 ? QStringLiteral("Альтер. назв") : QStringLiteral("Шаблон (слово|слово)"));
}

void ProgrammeTypeDialog::patternEdited(const QString& text)
{
    // Commas separate the fields of the settings file: never in a pattern.
    QString cleaned = withoutCommas(text.left(kPatternLimit));
    if (cleaned != text) {
        // The cursor moves back by the commas removed before it: "a,b" with the cursor at 3
        // becomes "ab" with the cursor at 2.
        int cursor = pattern->cursorPosition() - static_cast<int>(text.left(pattern->cursorPosition()).count(u','));
        pattern->setText(cleaned);
        pattern->setCursorPosition(std::max(cursor, 0));
    }
    current().pattern = String::fromQString(cleaned);
    preview->update();
}

void ProgrammeTypeDialog::reject()
{
    // Drops every category edit of this settings command.
    const Settings& s = appSettings();
    // Every type is reset, not only the shown one, through the same non-null scratch that
    // current() relies on.
    for (int k = 0; k < kTypeCount; ++k)
        settingsScratch()->types[k] = s.ChanelType[k];
    QDialog::reject();
}

void ProgrammeTypeDialog::layoutPreview()
{
    QRect area = shellDialogClientRect(this);
    QWidget* holder = findChild<QWidget*>(QStringLiteral("typeControls"));
    // The controls take holder's preferred height, and the preview runs to the bottom after a
    // 2-unit gap, never at a negative height.
    int height = holder->sizeHint().height();
    holder->setGeometry(0, headingBottom_, area.width(), height);
    int top = headingBottom_ + height + 2 * uiScale();
    preview->setGeometry(0, top, area.width(), std::max(area.bottom() + 1 - top, 0));
}

void ProgrammeTypeDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutPreview();
}

void ProgrammeTypeDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    paintHeading(this, p, QStringLiteral("Шрифт & Цвет"));
}

TypePreview::TypePreview(ProgrammeTypeDialog& dialog, QWidget* parent) : QWidget(parent), dialog_(dialog)
{
    setObjectName(QStringLiteral("typePreview"));
}

void TypePreview::paintEvent(QPaintEvent*)
{
    const int s = uiScale();
    const int dpi = deviceDpi();
    const int w = width();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    SettingsScratch* scratch = settingsScratch();
    if (!scratch)
        return;
    // A fresh font list is built on every paint; the fonts come from the TV editor's time and
    // title records.
    FontList list;
    buildFontList(list);
    const FontSpec& timeSpec = dialog_.tvFonts().fonts[0];
    const FontSpec& titleSpec = dialog_.tvFonts().fonts[1];
    QFont timeFont = fontFromSpec(list, dpi, timeSpec);
    const ColourSet& c = dialog_.colours();
    const Colour right = dialog_.lineGradient() ? c[1] : c[0];
    const QString time = QStringLiteral("12:00  ");
    const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(time);
    // The first five types show rows 0 to 4 and the others rows 5 to 7, so the preview shows the
    // group the current type belongs to.
    const int first = dialog_.currentType() < 5 ? 0 : 5;
    const int last = dialog_.currentType() < 5 ? 4 : 7;
    int top = 0;
    for (int k = first; k <= last; ++k) {
        const TypeStyle& style = scratch->types[k];
        // Each row keeps the title font's face and other fields but takes the type's size, bold
        // and italic.
        FontSpec spec = titleSpec;
        spec.size = style.size;
        spec.bold = style.bold;
        spec.italic = style.italic;
        QFont font = fontFromSpec(list, dpi, spec);
        // The first five types are shown by their pattern text, the others by their numbered name.
        QString name = k < 5 ? style.pattern.toQString() : programmeTypeName(k);
        const int left = 4 * s;
        int height = std::max(textHeight(timeFont, w - left, time), textHeight(font, w - left - timeWidth, name));
        int bottom = top + height + 6 * s;
        QRect r(0, top, w, bottom - top);
        // Rows use the editor's line background, a gradient only when the editor's box was
        // checked.
        gradientFill(p, r, c[0], right);
        p.setFont(timeFont);
        p.setPen(toQColor(timeSpec.colour));
        p.drawText(QRect(left, top, std::max(w - left, 1), r.height()), Qt::AlignLeft | Qt::AlignTop, time);
        p.setFont(font);
        p.setPen(toQColor(style.colour));
        p.drawText(QRect(left + timeWidth, top, std::max(w - left - timeWidth, 1), r.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, name);
        p.fillRect(QRect(0, bottom, w, 1), Qt::white);
        // The next row starts 2 pixels lower, leaving the white line and one pixel of the white
        // background between rows.
        top = bottom + 2;
    }
}

// The cinema page

CinemaPage::CinemaPage(QWidget* parent) : SettingsPage(parent)
{
    SettingsScratch* scratch = settingsScratch();
    static FontScratch spare;
    // Same arrangement as the TV dialog, with a static spare of its own.
    editor_ = new FontColourEditor(FontColourEditor::Kind::Cinema, scratch ? scratch->cinemaFonts : spare,
                                   cinemaColourSet(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2 * uiScale(), 0, 0);
    layout->addWidget(editor_);
    // The stretch keeps the editor at the top at its preferred height.
    layout->addStretch(1);
}

void CinemaPage::confirm()
{
    // Folds unchecked gradients into plain colours and marks the cinema scratch changed.
    editor_->confirm();
}
