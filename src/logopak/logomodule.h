// LogoModule: the program's binding of logopak.dll, held only for as long as
// one load needs it. Binding loads the library from the program's folder and
// calls both exports; destruction releases it.
#pragma once

#include "logopak/logopak.h"

#include <QImage>

class LogoModule {
public:
    using Export = int (*)();

    LogoModule();
    ~LogoModule();
    LogoModule(const LogoModule&) = delete;
    LogoModule& operator=(const LogoModule&) = delete;

    // Bitmap resource id decoded to an 8-bit indexed image, or a null image
    // when the module is none or the resource is missing or malformed.
    QImage bitmap(int id) const;

    Export getVersion = nullptr;
    Export getCount = nullptr;
    void* module = nullptr;
    int version = -1;
    int logoCount = -1;

private:
    LogoPakLookupFunction lookup_ = nullptr;
};

// An uncompressed bottom-up or top-down BMP of 8 bits per pixel with its
// colour table, decoded without reading past size bytes; null when it is
// anything else.
QImage decodeIndexedBmp(const unsigned char* data, unsigned size);
