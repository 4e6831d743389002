// The device screen: the top-level window that stands for the handheld's
// screen, and the look every window of the program takes from it. Message
// boxes, menus and pop-ups keep inside it; scroll bars have the device's
// width; menus mark only their checked items.
#pragma once

#include <QRect>
#include <QString>

class QAction;
class QFont;
class QMenu;
class QPoint;
class QListWidget;
class QListWidgetItem;
class QStyle;
class QWidget;

// The window that is the device screen (none: nullptr).
void setDeviceWindow(QWidget* window);
QWidget* deviceWindow();

// The device screen in global coordinates: the device window's rectangle, or
// 240 x 320 x scale at the top left of the primary screen while there is none.
QRect deviceScreenRect();

// The rectangle moved, and narrowed or lowered where it must be, so that it
// lies inside the area.
QRect keepInside(const QRect& wanted, const QRect& area);

// The width of every scroll bar of the program: the style's extent at
// scale 1, times scale.
int deviceScrollBarWidth();

// The style of the device look. Widgets that must have it wherever they
// live (the list control's scroll bar) are given it directly.
QStyle* deviceStyle();

// Gives the whole program the device look: the device face at 9 points,
// the device style, and every menu and pop-up window kept inside the device
// screen when it opens (a submenu that has no room right of its menu opens
// left of it). Safe to call again.
void applyDeviceLook();

// Runs a pop-up menu at the point (its top left corner, or its top right
// one when alignedRight), kept inside the device screen. A menu
// too tall for the screen (a day menu of 40 days) shows as a scrolling list
// of its items instead, chosen by tap, wheel, scroll bar or keys. Returns
// the chosen (and triggered) action, or none.
QAction* execDeviceMenu(QMenu* menu, const QPoint& at, bool alignedRight = false);
// Highlights the menu's first item once it shows (its checked one, for a
// menu of choices such as the days), so that Enter chooses at once. For
// menus opened by a key.
void highlightFirstItem(QMenu* menu, bool checkedFirst = false);

// The list such a long menu shows as while it is open, or none.
QWidget* openDeviceMenuList();

// Loads Qt's own Russian translations (once); false when the machine has
// none (the package qt6-translations-l10n).
bool installQtTranslations();

// Sizes a pop-up list child of a view: rows as high as the text, as many as
// min(entries - 1, maxRows - 2) + 2 (then a scroll bar), every row whole;
// as wide as the widest entry with "W" appended plus twice the scroll bar's
// width, no wider than maxWidth; entries too wide for it cut with "..", and
// the whole list inside its parent below the given top.
void fitPopupList(QListWidget* list, int maxRows, int maxWidth, int top);
// The same against the size its parent had (a fit left for later).
void fitPopupList(QListWidget* list, int maxRows, int maxWidth, int top, QSize parentSize);

// The whole text of an entry of such a list, even where it is shown cut.
QString popupEntryText(const QListWidgetItem* item);

// The text cut to fit the width with "..", as the program cuts captions.
QString elideWithDots(const QString& text, const QFont& font, int width);
