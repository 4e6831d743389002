// Opening a downloaded installer with the desktop's open. Apart from the rest
// of the installation so that the command-line tools never load Qt Gui.
#include "shell/updateinstall.h"

#include "platform/messages.h"
#include "settings/settings.h"
#include "update/protocol.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

DocumentOpener& opener()
{
    static DocumentOpener current;
    return current;
}

}  // namespace

bool openInstaller()
{
    const QString installer = dataFolderFile(appSettings().DATPath.toQString(), QString::fromLatin1(kInstallerName));
    QUrl url = QUrl::fromLocalFile(installer);
    bool opened = QFileInfo(installer).isFile() && (opener() ? opener()(url) : QDesktopServices::openUrl(url));
    if (!opened)
        showMessage(QStringLiteral("Не могу выполнить установочный файл %1").arg(QString::fromLatin1(kInstallerName)),
                    QStringLiteral("Ошибка"), MessageIcon::Error);
    return opened;
}

DocumentOpener setDocumentOpener(DocumentOpener replacement)
{
    DocumentOpener previous = std::move(opener());
    opener() = std::move(replacement);
    return previous;
}
