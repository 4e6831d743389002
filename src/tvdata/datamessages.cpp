// The messages of a failed load, the same for both data files.
#include "platform/messages.h"
#include "tvdata/datafile.h"

void showDamaged()
{
    showMessage(QString::fromUtf16(kDamagedText), QStringLiteral("Ошибка"),
                MessageIcon::Error);
}

void showLogoModuleMissing()
{
    showMessage(QStringLiteral("Файл logopak.dll поврежден или не найден.!"), QStringLiteral("Ошибка"),
                MessageIcon::Error);
}
