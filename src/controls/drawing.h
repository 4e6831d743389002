// Drawing and font helpers shared by the listing views and the dialogs.
#pragma once

#include "settings/settings.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QColor;
class QDialog;
class QPainter;


// The display scale: 2 on a screen 480 pixels wide, else 1. Every pixel size
// of the drawing code is multiplied by it.
int uiScale();
void setUiScale(int scale);

// Makes the handheld's own faces (Tahoma, from Debian's fonts-wine) known to
// the font database when the machine has them.
void registerDeviceFonts();

// The handheld's own face, the default of every font setting.
QString deviceFace();
// The family to draw a face with: the machine's family of exactly that name
// (case-sensitive), whatever the number of families; for a face the machine
// lacks, the device face, or Qt's general font when that is missing too.
QString resolveFontFace(const QString& face);
// A family as its name alone, without the foundry Qt adds where several
// foundries make it ("C059 [UKWN]" is "C059").
QString familyName(const QString& family);
// The machine's families by name, each once, in the platform's order.
QStringList fontFamilies();
// The device face at a size in points at the device resolution: the font of
// menus, lists, message boxes and dialogs.
QFont deviceFont(int points = 9, int weight = 400);

// The device's vertical resolution: 96 x scale pixels per inch.
inline int deviceDpi() { return 96 * uiScale(); }

// a x b / c, rounded half up (the remainder compared with c / 2).
int scaleRound(int a, int b, int c);

// A colour 0x00BBGGRR as Qt's colour.
QColor toQColor(Colour colour);

// The pixel height of a font of so many points at the device resolution.
int pointsToPixels(int points, int dpi = deviceDpi());

// A new font from the widget's own: the given size in points at the device
// resolution, the weight, smoothing; with apply the widget takes it.
QFont makeWindowFont(QWidget* window, int points, int weight, bool smoothing, bool apply);

struct FontEntry {
    QString face;  // at most 31 characters
    int height = -9;
    int weight = 400;
    bool italic = false;
    int quality = 0;  // 5 clear type, 0 default
    int charset = 204;
};

// The device's font families, at most 20, in the order the platform lists them.
struct FontList {
    static constexpr int kMaxEntries = 20;
    QList<FontEntry> entries;
    int found = -1;
    int count() const { return static_cast<int>(entries.size()); }
};

void buildFontList(FontList& list);
// The first entry whose face equals the name exactly, or -1; also kept in found.
int findFont(FontList& list, const QString& face);
// The font of a FontSpec at the given resolution. A face that is not listed
// is looked up among all the machine's families (resolveFontFace).
QFont fontFromSpec(FontList& list, int dpi, const FontSpec& spec);

// A horizontal gradient from left to right colour (a plain fill when equal).
void gradientFill(QPainter& painter, const QRect& rect, Colour left, Colour right);

// The device's focus mark: a frame two pixels wide times scale, in the
// focus colour, just inside the rectangle.
QColor focusColour();
void drawFocusFrame(QPainter& painter, const QRect& rect);

// Draws a dialog's blue heading and returns in area what is left below it.
void drawDialogHeading(QWidget* dialog, QPainter& painter, QRect& area, const QString& text);

// A holder of one window.
class WindowHolder {
public:
    void hold(QWidget* window) { window_ = window; }
    QWidget* get() const { return window_; }
    void clearHolder() { window_ = nullptr; }
    // Asks the held window to close; it goes away by itself.
    void closeHeld();

private:
    QPointer<QWidget> window_;
};
