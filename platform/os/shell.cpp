#include "shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool Shell::open(const QString &target)
{
    const QUrl url = QUrl(target, QUrl::StrictMode);
    const bool hasScheme = url.isValid() && url.scheme().size() > 1;
    if (hasScheme)
        return QDesktopServices::openUrl(url);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath()));
}
