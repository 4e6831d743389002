// LogoStrip: the logos of a data set's channels side by side, 24 x 24 pixels
// each, held as 8-bit indexed pixels so that loading needs no GUI library.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class QImage;

class LogoStrip {
public:
    static constexpr int kCell = 24;

    bool isNull() const { return width == 0 || height == 0; }
    void reset()
    {
        image_.reset();
        width = height = 0;
        pixels.clear();
        colours.clear();
    }

    // The strip as an image over the pixels, made on first use without a
    // copy (orb_logoimage, Qt Gui). Null when the strip is.
    const QImage& image() const;

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;    // rows of width bytes, top down
    std::vector<std::uint32_t> colours;  // 0xAARRGGBB

private:
    mutable std::shared_ptr<const QImage> image_;
};
