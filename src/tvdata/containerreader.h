// ContainerReader: streaming reader of the listings container: a 10-byte
// header "ORB\x01SOL" + format byte + 2 spare bytes, a raw deflate stream,
// and a gzip-style trailer (CRC-32, inflated length). Members may follow one
// another and read as one stream.
#pragma once

#include <zlib.h>

#include <cstdint>

class ContainerReader {
public:
    static constexpr int kInputSize = 0x4000;

    // Statuses in zlib's codes.
    static constexpr int kFine = Z_OK;
    static constexpr int kEnd = Z_STREAM_END;
    static constexpr int kFileError = Z_ERRNO;
    static constexpr int kDataError = Z_DATA_ERROR;

    // A reader of the file, or none when the file can't be opened or inflate
    // can't be set up. A bad header leaves the reader in data-error status.
    static ContainerReader* open(const char16_t* path);

    // Inflates up to length bytes into buffer and returns how many were
    // produced; 0 at end of stream; -1 after a file or data error; -2 with
    // no reader.
    static int read(ContainerReader* reader, void* buffer, int length);

    // Releases the reader; the status when negative, else the file close or
    // inflateEnd result.
    static int close(ContainerReader* reader);

    int status() const { return status_; }

private:
    ContainerReader() = default;
    ~ContainerReader() = default;

    // One byte of input, or -1 at the end of the file or on a read error.
    int takeByte();
    bool takeWord(std::uint32_t& value);
    void checkHeader();
    bool fillInput();

    int fd_ = -1;
    unsigned char* input_ = nullptr;
    z_stream stream_{};
    std::uint32_t crc_ = 0;
    int status_ = kFine;
    bool endOfFile_ = false;
};

// open, one read of length bytes, close: true when exactly length (>= 1)
// bytes were produced.
bool readContainerFile(const char16_t* path, void* buffer, int length);
