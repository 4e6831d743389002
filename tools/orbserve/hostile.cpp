/*
 * Builds answers that each break the update protocol in one way, picked by mode name; an unknown
 * mode returns false. Each mode becomes a list of byte pieces, each with a delay before it is
 * sent. The answer's body callback serves those pieces by offset. It sleeps before a piece, and it
 * stops early once serverStopping is set.
 */
#include "hostile.h"

#include "update/protocol.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include <cstring>

const char kHostileModes[] = "short-header, split-header, short-body, bad-magic, busy, unknown-code, slow-body, silent";

namespace {

std::string header(int type, int code, std::uint32_t length)
{
    QByteArray h = answerHeader(type, code, length);
    return std::string(h.constData(), size_t(h.size()));
}

// Sleeps in 10 ms steps so a stopping server is noticed within about 10 ms; the wait rounds up to
// a step, so 5 ms sleeps 10.
void sleepUnlessStopping(int ms)
{
    for (int waited = 0; waited < ms && !serverStopping; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct Piece {
    std::string bytes;
    int delayMs = 0;
};

}  // namespace

bool hostileAnswer(const std::string& mode, const std::string& root, Answer& answer)
{
    std::vector<Piece> pieces;
    std::size_t declared = 0;
    if (mode == "short-header") {
        pieces = {{header(3, 1, 100).substr(0, 12)}};
    } else if (mode == "split-header") {
        // The served TV file's bytes from offset 7 on follow a freshly built header, which itself
        // arrives in two pieces 200 ms apart; a file shorter than 18 bytes gives no hostile
        // answer.
        std::ifstream in(root + "/" + kTvFileName, std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.size() < 18)
            return false;
        std::string head = header(3, 1, std::uint32_t(file.size() - 7 - 4));
        pieces = {{head.substr(0, 5)}, {head.substr(5), 200}, {file.substr(7), 100}};
    } else if (mode == "short-body") {
        pieces = {{header(3, 2, 100) + std::string(103, 'x')}};
    } else if (mode == "bad-magic") {
        std::string head = header(3, 1, 0);
        head[6] = 'X';
        pieces = {{head + std::string(4, '\0')}};
    } else if (mode == "busy") {
        pieces = {{header(0, 0, 0) + std::string(4, '\0')}};
    } else if (mode == "unknown-code") {
        pieces = {{header(3, 7, 0) + std::string(4, '\0')}};
    } else if (mode == "slow-body") {
        // 51200 bytes go out in 100 pieces of 512, each after 40 ms, so the body takes about four
        // seconds.
        const std::uint32_t length = 50 * 1024;
        pieces = {{header(3, 1, length - 4)}};
        for (std::uint32_t at = 0; at < length; at += 512)
            pieces.push_back({std::string(std::min<std::uint32_t>(512, length - at), 's'), 40});
    } else if (mode == "silent") {
        pieces = {{header(3, 1, 50000)}};
        // Declares more than is ever sent, so the client waits on a held line.
        declared = 13 + 50004;
    } else {
        return false;
    }
    std::size_t sum = 0;
    for (const Piece& p : pieces)
        sum += p.bytes.size();
    // declaredLength is the larger of the declared size and the bytes the pieces hold, so the
    // silent mode's larger figure is kept.
    answer.declaredLength = std::max(declared, sum);
    answer.kind = "hostile";
    // The test server runs a thread per connection: a piece's delay holds
    // only its own.
    answer.body = [pieces = std::move(pieces)](std::uint64_t at, char* buffer, std::size_t max) -> long {
        std::uint64_t start = 0;
        for (const Piece& p : pieces) {
            if (at < start + p.bytes.size()) {
                // The delay is taken only at a piece's first byte, so a piece read over several
                // calls waits once.
                if (at == start)
                    sleepUnlessStopping(p.delayMs);
                if (serverStopping)
                    return -1;
                // A call returns at most max bytes and never crosses into the next piece, so each
                // delay falls between reads.
                const std::size_t n = std::size_t(std::min<std::uint64_t>(max, start + p.bytes.size() - at));
                std::memcpy(buffer, p.bytes.data() + (at - start), n);
                return long(n);
            }
            start += p.bytes.size();
        }
        // Nothing more comes: the line is held until the server stops.
        sleepUnlessStopping(120000);
        return -1;
    };
    return true;
}
