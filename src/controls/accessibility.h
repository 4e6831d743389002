// What a screen reader sees of the program, through Qt's accessibility
// framework (AT-SPI on Linux): the rows of the owner-drawn list as list
// items, the keys and buttons that bars paint themselves, the texts dialogs
// paint (headings, labels, details), and dialogs named by their headings.
#pragma once

#include <QAccessible>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QColor;
class QWidget;

// Installs the factory of the program's own accessible objects; safe to
// call again. The device look calls it, so every window has them.
void installAccessibility();

// A part a widget paints itself: a key, a button, a text.
struct PaintedPart {
    QString name;
    QRect rect;  // in the widget's coordinates
    QAccessible::Role role = QAccessible::StaticText;
    QString description;
    bool enabled = true;
    bool selected = false;  // the marked one of a set (the palette's colour)
};

// The parts a widget paints, asked for whenever a screen reader looks, so
// they follow captions as they change; press acts on the part at an index
// as a tap would (none: the parts can't be pressed). The widget itself
// takes the role.
void setPaintedParts(QWidget* widget, std::function<QList<PaintedPart>()> parts,
                     std::function<void(int)> press = {}, QAccessible::Role role = QAccessible::Client);

// One painted text of a widget under a key of its own, kept until the same
// key is set again; an empty text takes it away. A text under the key
// "heading" names the dialog it is painted on.
void setPaintedText(QWidget* widget, const QString& key, const QString& text, const QRect& rect = {},
                    QAccessible::Role role = QAccessible::StaticText);
inline const QString kHeadingKey = QStringLiteral("heading");

// The painted texts of a widget, in the order their keys were first set.
QList<PaintedPart> paintedTexts(const QWidget* widget);

// The name a screen reader gives a window: its own accessible name, else
// its painted heading, else its title; blank titles count as none.
QString accessibleWindowName(const QWidget* window);

// Tells a screen reader that the keyboard's mark moved to a painted part.
void announcePaintedFocus(QWidget* widget, int part);

// A colour in words: the name of a colour of the chooser's palette, else
// its red, green and blue.
QString colourWords(const QColor& colour);

// The item data role of a plain list's entry that is checked without a
// check box (a long menu's marked day): true reads as checked.
inline constexpr int kCheckedEntryRole = Qt::UserRole + 0xA11;

// Where the events of moves go besides Qt's accessibility (a test's
// recorder, which also counts as a listener); returns the one before.
using AccessibleEventSink = void (*)(QAccessibleEvent* event);
AccessibleEventSink setAccessibleEventSink(AccessibleEventSink sink);

// Tells a screen reader that the list's selection moved to the row, and its
// focus with it while the list has the keyboard.
void announceListSelection(QWidget* list, int index);
