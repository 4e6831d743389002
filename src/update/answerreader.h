// One answer of the server read as it arrives: the 13-byte header across any
// split of the bytes, then the body into its target file of the data folder
// in blocks of at most 512 bytes. The transport (libcurl in the worker, bytes
// from a test) only hands it what came.
#pragma once

#include "update/downloadworker.h"
#include "update/protocol.h"

#include <QString>

#include <cstddef>

class AnswerReader {
public:
    // kind and view are those of the request the answer belongs to: a file
    // is taken only in answer to the request that asked for it.
    AnswerReader(DownloadHost& host, QString dataFolder, int kind, int view);
    ~AnswerReader();
    AnswerReader(const AnswerReader&) = delete;
    AnswerReader& operator=(const AnswerReader&) = delete;

    // Takes the next bytes; returns how many were used. Fewer than size
    // means the answer needs no more (a message, a question) or failed.
    std::size_t take(const char* data, std::size_t size);

    // What the header asked for once read.
    enum class Act { None, Message, Question, File };

    // The status once the transfer ended. transportStatus is the
    // transport's own verdict on an answer that didn't end by itself (a
    // connection that failed or timed out), -1 when it has none.
    int endStatus(int transportStatus = -1) const;

    // Closes the target; a failed answer's file is deleted.
    void closeTarget();
    void deleteTarget();

    bool headerDone() const { return headerDone_; }
    const AnswerHeader& header() const { return parsed_; }
    Act act() const { return act_; }
    const QString& target() const { return target_; }
    qint64 received() const { return received_; }

    // The transport refuses the answer (an HTTP status other than 200).
    void refuse(int status) { fail(status); }

    // Set by the transport.
    bool cancelled = false;
    bool stalled = false;

private:
    bool fail(int status);
    bool takeHeader();
    bool openTarget(const QString& name, bool withMagic);

    DownloadHost& host_;
    QString dataFolder_;
    int kind_;
    int view_;
    unsigned char header_[kAnswerHeaderSize] = {};
    int headerBytes_ = 0;
    AnswerHeader parsed_;
    bool headerDone_ = false;
    Act act_ = Act::None;
    int failure_ = -1;  // the status of a failure found while reading
    int fd_ = -1;
    QString target_;
    qint64 received_ = 0;  // bytes of the answer, the header's 13 included
};
