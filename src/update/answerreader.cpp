/*
 * Reads one server answer as its bytes arrive. take() gathers the fixed-size header across any
 * split of the input, and takeHeader() checks it against the request's kind and view to choose the
 * act. openTarget() opens the file that a file answer's body is written into, and later bytes go
 * straight to that descriptor in blocks. A failure is only recorded in failure_. endStatus()
 * combines it with the cancel and stall flags and the byte count into one status.
 */
#include "update/answerreader.h"

#include "platform/filewriter.h"
#include "update/updatestatus.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBlockSize = 512;

}  // namespace

AnswerReader::AnswerReader(DownloadHost& host, QString dataFolder, int kind, int view)
    : host_(host), dataFolder_(std::move(dataFolder)), kind_(kind), view_(view)
{
}

AnswerReader::~AnswerReader()
{
    // This only closes the descriptor; a written file stays on disk unless deleteTarget() ran
    // first.
    closeTarget();
}

void AnswerReader::closeTarget()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Resetting to -1 makes a second call harmless.
    fd_ = -1;
}

void AnswerReader::deleteTarget()
{
    closeTarget();
    if (!target_.isEmpty())
        QFile::remove(target_);
    target_.clear();
}

// Always returns false, so a caller can record the status and stop in one return statement.
bool AnswerReader::fail(int status)
{
    failure_ = status;
    return false;
}

bool AnswerReader::takeHeader()
{
    parsed_ = parseAnswerHeader(header_);
    headerDone_ = true;
    if (!parsed_.magicOk || parsed_.type > 3)
        return fail(kStatusLoadError);
    switch (parsed_.type) {
    case 0:
        // Code 0 reports the site as down. Codes 1 to 3 are messages the worker shows itself.
        if (parsed_.code == 0)
            return fail(kStatusSiteDown);
        if (parsed_.code > 3)
            return fail(kStatusLoadError);
        act_ = Act::Message;
        // This is false with no failure recorded: take() returns 0 to end the transfer, and
        // endStatus() still reports Loaded.
        return false;
    case 1:
        // An offer belongs to an update check only.
        if (parsed_.code > 1 || kind_ != kRequestCheck)
            return fail(kStatusLoadError);
        act_ = Act::Question;
        return false;
    case 2:
        // Code comes only when it was asked for: the installer to a request
        // for the installer, the logo module to one for the module; and no
        // larger than code of ours is.
        if (parsed_.code > 1 || kind_ != (parsed_.code == 0 ? kRequestInstaller : kRequestLogos) ||
            parsed_.bodySize() > kMaxCodeAnswer)
            return fail(kStatusLoadError);
        return openTarget(parsed_.code == 0 ? QString::fromLatin1(kInstallerName) : QString::fromLatin1(kNewLogosName),
                          false);
    default:
        // Data of the category asked for, and no more than listings need.
        if ((parsed_.code != 1 && parsed_.code != 2) || kind_ != kRequestData || parsed_.code != view_ ||
            parsed_.bodySize() > kMaxDataAnswer)
            return fail(kStatusLoadError);
        // For example, code 1 writes to "_" plus category 1's file name, and the body follows the
        // answer magic.
        return openTarget(QStringLiteral("_") + QString::fromLatin1(categoryFileName(parsed_.code)), true);
    }
}

bool AnswerReader::openTarget(const QString& name, bool withMagic)
{
    act_ = Act::File;
    target_ = dataFolderFile(dataFolder_, name);
    QByteArray path = QFile::encodeName(target_);
    // Replaces a file left by an earlier run; never follows a link planted
    // under the name.
    ::unlink(path.constData());
    // O_EXCL after the unlink makes the open fail, rather than reuse the file, if one appears
    // under the name in between.
    fd_ = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) {
        target_.clear();
        return fail(kStatusWriteError);
    }
    if (withMagic && !writeAllBytes(fd_, kAnswerMagic, sizeof kAnswerMagic))
        return fail(kStatusWriteError);
    host_.progressRange(qint64(parsed_.bodySize()));
    return true;
}

std::size_t AnswerReader::take(const char* data, std::size_t size)
{
    // Once a message or question header is read, every later byte is refused. Returning 0 makes
    // the transport stop.
    if (failure_ >= 0 || cancelled || (headerDone_ && act_ != Act::File))
        return 0;
    std::size_t used = 0;
    while (!headerDone_ && used < size) {
        // For example, with a 13-byte header and a first chunk of 5 bytes, 5 are copied. From a
        // next chunk of 100 bytes, 8 complete the header and the other 92 go to the body loop.
        std::size_t n = std::min(size - used, std::size_t(kAnswerHeaderSize - headerBytes_));
        std::memcpy(header_ + headerBytes_, data + used, n);
        headerBytes_ += int(n);
        used += n;
        received_ += qint64(n);
        if (headerBytes_ == kAnswerHeaderSize && !takeHeader())
            return 0;
    }
    while (used < size) {
        if (host_.cancelRequested()) {
            cancelled = true;
            return 0;
        }
        std::size_t n = std::min(size - used, kBlockSize);
        // received_ minus the header size counts the body bytes so far. A block that would pass
        // the header's body size fails the load.
        if (quint64(received_ - kAnswerHeaderSize) + n > parsed_.bodySize())
            return fail(kStatusLoadError), 0;
        if (!writeAllBytes(fd_, data + used, qint64(n)))
            return fail(kStatusWriteError), 0;
        used += n;
        received_ += qint64(n);
        host_.progress(received_);
    }
    return size;
}

int AnswerReader::endStatus(int transportStatus) const
{
    if (cancelled)
        return kStatusCancelled;
    if (failure_ >= 0)
        return failure_;
    if (act_ == Act::Message || act_ == Act::Question)
        return kStatusLoaded;
    if (stalled)
        return kStatusLoadError;
    if (transportStatus >= 0)
        return transportStatus;
    // Even an end without errors fails when the body is shorter than the header announced.
    if (!headerDone_ || act_ != Act::File || quint64(received_ - kAnswerHeaderSize) != parsed_.bodySize())
        return kStatusLoadError;
    return kStatusLoaded;
}
