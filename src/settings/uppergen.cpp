// Writes the upper-case mapping of the UTF-16 units that Qt's Unicode tables
// give, as the pairs of units whose upper case differs, for String's table:
// the program then needs no Qt to map case.
#include <QChar>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: uppergen OUT.inc\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out)
        return 1;
    std::fprintf(out, "// Written by uppergen at build time.\n");
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        char32_t upper = QChar::toUpper(c);
        if (upper != c && upper <= 0xFFFF)
            std::fprintf(out, "{0x%04X, 0x%04X},\n", unsigned(c), unsigned(upper));
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
