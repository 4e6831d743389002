/*
 * Builds and paints the About box, with "OK" as its only soft key. The constructor joins the
 * version line and each label with its contact into lines for a screen reader. paintEvent draws
 * the picture, name, version and the label and contact block, and keeps each drawn rectangle in
 * layout_. It then gives the name and version their painted rectangles for reading. Enter and
 * Escape close it the way "OK" does.
 */
#include "dialogs/aboutdialog.h"

#include "controls/accessibility.h"
#include "controls/drawing.h"
#include "controls/pictures.h"
#include "controls/shelldialog.h"
#include "settings/string.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// Qt breaks lines at line feeds; the texts keep their carriage returns.
QString drawable(QString text)
{
    // For example "Сайт:\rПоддержка:" becomes two drawn lines.
    return text.replace(u'\r', u'\n');
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Orbiscope"));
    initShellDialog(this, kMenuOk);
    // Its painted texts for a screen reader, which reads the description on opening.
    const QStringList labels = labelText().split(u'\r');
    const QStringList contacts = contactText().split(u'\r');
    QStringList lines{versionText()};
    // Labels and contacts are paired by index, and a label or contact without a partner is
    // dropped; two of each give three lines with the version.
    for (qsizetype i = 0; i < std::min(labels.size(), contacts.size()); ++i)
        lines << labels[i] + u' ' + contacts[i];
    // Registered with an empty rectangle; paintEvent later passes the painted ones, but only for
    // the heading and line0.
    setPaintedText(this, kHeadingKey, windowTitle(), {}, QAccessible::Heading);
    for (qsizetype i = 0; i < lines.size(); ++i)
        setPaintedText(this, QStringLiteral("line%1").arg(i), lines[i]);
    setAccessibleDescription(lines.join(u'\n'));
}

QString AboutDialog::versionText()
{
    String version;
    // The minor number is padded to two digits: major 1, minor 5 gives "Version 1.05".
    version.format(u"Version %d.%02d", kVersionMajor, kVersionMinor);
    return version.toQString();
}

QString AboutDialog::contactText()
{
    return QStringLiteral("http://www.orbiscope.ru\rsupport@orbiscope.ru");
}

QString AboutDialog::labelText()
{
    return QStringLiteral("Сайт:\rПоддержка:");
}

void AboutDialog::paintEvent(QPaintEvent*)
{
    const int s = uiScale();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QRect r = shellDialogClientRect(this);

    const QImage& picture = transparentBitmap(kBitmapAbout);
    const int w = picture.width(), h = picture.height();
    // Centred across r's width, with its top half a picture's height down: r 240 wide and a 64×64
    // picture give x 88, y 32.
    layout_.picture = QRect((r.right() + 1 - w - r.left()) / 2, h / 2, w, h);
    p.drawImage(layout_.picture.topLeft(), picture);

    p.setPen(Qt::black);
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    bold.setStyleStrategy(QFont::PreferDefault);
    p.setFont(bold);
    // 2h: the picture ends at 1.5h, so half a picture's height separates it from the name (h 64
    // puts the name at 128).
    r.setTop(h + h / 2 + h / 2);
    p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, windowTitle(), &layout_.name);

    QFont normal = font();
    normal.setWeight(QFont::Normal);
    p.setFont(normal);
    QFontMetrics metrics(normal);
    // The height of the text "W" is a line of the font.
    r.setTop(r.top() + metrics.size(Qt::TextSingleLine, QStringLiteral("W")).height());
    p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, versionText(), &layout_.version);

    r.adjust(5 * s, 5 * s, -5 * s, -5 * s);
    const QString contact = drawable(contactText());
    // Flags 0 let the line feeds break lines, so the size covers both lines; the block sits at the
    // bottom right of the inset r.
    QSize size = metrics.size(0, contact);
    layout_.contact = QRect(r.right() + 1 - size.width(), r.bottom() + 1 - size.height(), size.width(), size.height());
    p.drawText(layout_.contact, Qt::AlignLeft | Qt::AlignTop, contact);

    // The labels fill from x 0 to 5 px left of the contacts, with the same top and height,
    // right-aligned so each label ends beside its own contact line.
    QRect labels(0, layout_.contact.top(), layout_.contact.left() - 5 * s, layout_.contact.height());
    p.drawText(labels, Qt::AlignRight | Qt::AlignTop, drawable(labelText()), &layout_.labels);
    setPaintedText(this, kHeadingKey, windowTitle(), layout_.name, QAccessible::Heading);
    setPaintedText(this, QStringLiteral("line0"), versionText(), layout_.version);
}

void AboutDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape both close it as its one soft key does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void showAboutBox()
{
    AboutDialog dialog;
    dialog.exec();
}
