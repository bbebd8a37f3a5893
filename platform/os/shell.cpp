#include "shell.h"

#include "platform/rtl/exception.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

bool isAddress(const QUrl &url)
{
    // One letter is a Windows drive ("C:/..."), not a scheme.
    return url.isValid() && url.scheme().size() > 1;
}

} // namespace

bool Shell::open(const QString &target)
{
    const QUrl url = QUrl(target, QUrl::StrictMode);
    if (isAddress(url))
        return QDesktopServices::openUrl(url);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath()));
}

void Shell::openOrThrow(const QString &target)
{
    if (open(target))
        return;
    if (isAddress(QUrl(target, QUrl::StrictMode)))
        throw Exception(QStringLiteral("Não há programa para abrir o endereço \"%1\".").arg(target));
    throw Exception(
        QStringLiteral("Não há programa para abrir o arquivo \"%1\".").arg(QDir::toNativeSeparators(target)));
}
