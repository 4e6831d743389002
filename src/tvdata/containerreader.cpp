/*
 * Reads the listings container as one stream of inflated bytes. open sets up a raw inflate stream
 * over the file and checks the first header. read feeds inflate from the buffer that header and
 * trailer bytes are also taken from, checks each member's CRC-32 at its end and goes on into a
 * following member. close frees everything; the destructor is private, so a reader is only ever
 * released through close.
 */
#include "tvdata/containerreader.h"

#include "platform/regularfile.h"
#include "platform/utf8.h"

#include <cerrno>
#include <new>

#include <unistd.h>

namespace {

constexpr unsigned char kMagic[7] = {'O', 'R', 'B', 0x01, 'S', 'O', 'L'};

}  // namespace

ContainerReader* ContainerReader::open(const char16_t* path)
{
    auto* reader = new (std::nothrow) ContainerReader;
    if (!reader)
        return nullptr;
    reader->input_ = new (std::nothrow) unsigned char[kInputSize];
    if (!reader->input_) {
        delete reader;
        return nullptr;
    }
    // Negative window bits select raw deflate: the container's own header and trailer are read
    // byte by byte around the stream, not by zlib.
    if (inflateInit2(&reader->stream_, -MAX_WBITS) != Z_OK) {
        delete[] reader->input_;
        delete reader;
        return nullptr;
    }
    const std::u16string units(path ? path : u"");
    const std::string name = utf8FromUtf16(units.data(), units.size());
    reader->fd_ = openRegularFile(name).fd;
    if (reader->fd_ < 0) {
        inflateEnd(&reader->stream_);
        delete[] reader->input_;
        delete reader;
        return nullptr;
    }
    reader->stream_.next_in = reader->input_;
    reader->stream_.avail_in = 0;
    reader->crc_ = crc32(0L, Z_NULL, 0);
    // A bad header is kept in status_, so the first read returns -1 instead of open failing.
    reader->checkHeader();
    return reader;
}

bool ContainerReader::fillInput()
{
    ssize_t n;
    do {
        n = ::read(fd_, input_, kInputSize);
    } while (n < 0 && errno == EINTR);
    stream_.next_in = input_;
    if (n < 0) {
        status_ = kFileError;
        endOfFile_ = true;
        stream_.avail_in = 0;
        return false;
    }
    if (n == 0)
        endOfFile_ = true;
    stream_.avail_in = static_cast<uInt>(n);
    return n > 0;
}

int ContainerReader::takeByte()
{
    // Header and trailer bytes come from inflate's own input buffer, so they are read in order
    // right after what inflate consumed.
    if (stream_.avail_in == 0 && !endOfFile_)
        fillInput();
    if (stream_.avail_in == 0)
        return -1;
    --stream_.avail_in;
    return *stream_.next_in++;
}

bool ContainerReader::takeWord(std::uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        int byte = takeByte();
        if (byte < 0)
            return false;
        // Little-endian: bytes 01 02 03 04 give 0x04030201.
        value |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    return true;
}

void ContainerReader::checkHeader()
{
    for (unsigned char expected : kMagic) {
        if (takeByte() != expected) {
            status_ = kDataError;
            return;
        }
    }
    bool missing = false;
    // The format byte and the two spare bytes only have to exist; their values are not checked.
    for (int i = 0; i < 3; ++i)
        missing = takeByte() < 0 || missing;
    status_ = missing ? kDataError : kFine;
}

int ContainerReader::read(ContainerReader* r, void* buffer, int length)
{
    if (!r)
        return -2;
    if (r->status_ == kEnd)
        return 0;
    if (r->status_ == kFileError || r->status_ == kDataError)
        return -1;
    if (length < 0)
        length = 0;

    z_stream& s = r->stream_;
    auto* out = static_cast<Bytef*>(buffer);
    s.next_out = out;
    s.avail_out = static_cast<uInt>(length);
    Bytef* crcFrom = out;

    while (length > 0) {
        // A failed refill ends the call with the bytes produced so far, their CRC still counted.
        if (s.avail_in == 0 && !r->endOfFile_ && !r->fillInput() && r->status_ == kFileError) {
            r->crc_ = crc32(r->crc_, crcFrom, static_cast<uInt>(s.next_out - crcFrom));
            return static_cast<int>(s.next_out - out);
        }
        r->status_ = inflate(&s, Z_NO_FLUSH);
        // inflate asking for more input after the file ended means the stream was cut off.
        if (r->status_ == Z_BUF_ERROR && r->endOfFile_)
            r->status_ = kDataError;  // the stream ends before its end
        if (r->status_ == kEnd) {
            r->crc_ = crc32(r->crc_, crcFrom, static_cast<uInt>(s.next_out - crcFrom));
            crcFrom = s.next_out;
            std::uint32_t stored = 0, ignoredLength = 0;
            // The stored CRC must match all this member inflated, across every read call; the
            // stored length is read but never compared.
            if (!r->takeWord(stored) || stored != r->crc_) {
                r->status_ = kDataError;
                break;
            }
            if (!r->takeWord(ignoredLength)) {
                r->status_ = kDataError;
                break;
            }
            // A following member header restarts inflate and the CRC, and output continues into
            // the same buffer.
            r->checkHeader();
            if (r->status_ == kFine) {
                inflateReset(&s);
                r->crc_ = crc32(0L, Z_NULL, 0);
            }
        }
        if (r->status_ != kFine || r->endOfFile_ || s.avail_out == 0)
            break;
    }
    // The CRC of the bytes since the last member end carries over into the next call.
    r->crc_ = crc32(r->crc_, crcFrom, static_cast<uInt>(s.next_out - crcFrom));
    return length - static_cast<int>(s.avail_out);
}

int ContainerReader::close(ContainerReader* r)
{
    if (!r)
        return -2;
    int end = inflateEnd(&r->stream_);
    int closed = ::close(r->fd_);
    delete[] r->input_;
    int status = r->status_;
    delete r;
    // A negative status is returned ahead of the close and inflateEnd results.
    if (status < 0)
        return status;
    if (closed != 0)
        return -1;
    return end;
}

bool readContainerFile(const char16_t* path, void* buffer, int length)
{
    ContainerReader* reader = ContainerReader::open(path);
    if (!reader)
        return false;
    int produced = ContainerReader::read(reader, buffer, length);
    ContainerReader::close(reader);
    // Only one read that fills the whole buffer counts: a 100-byte request that inflates 60 bytes
    // gives false. close's result is not used.
    return length >= 1 && produced == length;
}
