/*
 * Finds and opens orbpack-extra.so on first use, beside the executable first and then under
 * ../lib/orbiscope, and keeps the two entry points it exports in one table for the whole process.
 * Both wrappers give the same Russian message when the table is empty.
 */
#include "update/feedmodule.h"

#include "platform/latelibrary.h"
#include "platform/programfolder.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace {

using UpdateEntry = void (*)(const FeedUpdateJob*, FeedUpdateHost*, FeedUpdateOutcome*);
using ChannelsEntry = bool (*)(const QString*, const QString*, QList<FeedChannel>*, QString*);

struct Module {
    UpdateEntry update = nullptr;
    ChannelsEntry channels = nullptr;
};

const Module& module()
{
    static Module m;
    static std::once_flag once;
    // call_once runs the search once even when threads race; a failed search is not tried again
    // while the program runs.
    std::call_once(once, [] {
        const QString folder = executableFolder();
        for (const QString& candidate : {folder + QStringLiteral("orbpack-extra.so"),
                                         folder + QStringLiteral("../lib/orbiscope/orbpack-extra.so")}) {
            if (!QFileInfo::exists(candidate))
                continue;
            const LateLibrary lib(QFile::encodeName(candidate).constData());
            if (lib.loaded() && lib.get(m.update, "orbpackFeedUpdate") && lib.get(m.channels, "orbpackFeedChannels"))
                return;
            // A library lacking either entry leaves no half-filled table behind, and the next
            // candidate is tried.
            m = {};
        }
    });
    return m;
}

const char16_t kMissing[] = u"Не найден модуль импорта orbpack-extra.so: переустановите программу.";

}  // namespace

bool runFeedUpdateInModule(const FeedUpdateJob& job, FeedUpdateHost& host, FeedUpdateOutcome& outcome)
{
    const Module& m = module();
    if (!m.update) {
        outcome = {};
        outcome.message = QString::fromUtf16(kMissing);
        return false;
    }
    m.update(&job, &host, &outcome);
    return true;
}

bool readFeedChannelsInModule(const QString& dataFolder, const QString& zone, QList<FeedChannel>& channels,
                              QString* error)
{
    const Module& m = module();
    if (!m.channels) {
        if (error)
            *error = QString::fromUtf16(kMissing);
        return false;
    }
    return m.channels(&dataFolder, &zone, &channels, error);
}
