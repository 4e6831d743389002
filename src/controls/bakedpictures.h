// The program's pictures as Qt's PNG reader unpacks them, written into the
// build by picturebake.
#pragma once

struct BakedPicture {
    const char* name;  // the file name in resources/pictures
    int width;
    int height;
    int bytesPerLine;
    int format;  // QImage::Format
    int dotsPerMeterX;
    int dotsPerMeterY;
    const unsigned char* pixels;
};

extern const BakedPicture kBakedPictures[];
extern const int kBakedPictureCount;
