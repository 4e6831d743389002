// The program's bitmaps and icon, compiled in from resources/pictures.
#pragma once

#include <QIcon>
#include <QImage>

inline constexpr int kBitmapClockDigits = 142;
inline constexpr int kBitmapExpandArrows = 161;
inline constexpr int kBitmapAbout = 164;
inline constexpr int kBitmapPictures = 165;
inline constexpr int kIconProgram = 101;

// Bitmap resource id as loaded (white where the picture is see-through), or
// a null image for an unknown id.
QImage bitmapResource(int id);

// The same picture with its white made transparent, as colour-keyed copies
// draw it. Made once per id.
const QImage& transparentBitmap(int id);

// The program's icon in every size it has.
QIcon programIcon();

// White made transparent in any picture.
QImage whiteToTransparent(const QImage& image);
