// A watch on files that must never be opened: every open or read of a file
// in the watched folders (inotify) is recorded with its name.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <sys/inotify.h>
#include <unistd.h>

class FileOpenWatch {
public:
    FileOpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FileOpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileOpenWatch(const FileOpenWatch&) = delete;
    FileOpenWatch& operator=(const FileOpenWatch&) = delete;

    // Watches a folder (the files in it) or a single file.
    bool add(const QString& path)
    {
        const int wd = ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
        if (wd < 0)
            return false;
        paths_.resize(std::max<qsizetype>(paths_.size(), wd + 1));
        paths_[wd] = path;
        return true;
    }

    // The files opened or read since the last call, as "path/name".
    QStringList opened()
    {
        QStringList names;
        alignas(inotify_event) char buffer[4096 + NAME_MAX + 1];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                QString name = event->wd < paths_.size() ? paths_[event->wd] : QString();
                if (event->len > 0)
                    name += u'/' + QFile::decodeName(event->name);
                if (!names.contains(name))
                    names << name;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
    QStringList paths_;
};
