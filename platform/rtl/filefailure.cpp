#include "filefailure.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>

namespace {

// A write that stopped short with less than this left on its disk ran out of room.
constexpr qint64 nearlyFull = 64 * 1024;

bool diskFull(const QString &folder)
{
    QStorageInfo storage(folder);
    storage.refresh();
    return storage.isValid() && storage.isReady() && storage.bytesAvailable() < nearlyFull;
}

} // namespace

QString FileFailure::reason(const QFileDevice &file)
{
    const QFileInfo target(file.fileName());
    const QString folder = target.absolutePath();
    const QString shownFolder = QDir::toNativeSeparators(folder);
    // Qt keeps the system's own text of the failed write: it names a full disk or quota exactly.
    const QString systemText = file.errorString();
    if (systemText == qt_error_string(ENOSPC) || systemText == qt_error_string(EDQUOT))
        return QStringLiteral("disco cheio");
    if (file.isOpen() && (file.error() == QFileDevice::ResourceError || diskFull(folder)))
        return QStringLiteral("disco cheio");
    const QFileInfo folderInfo(folder);
    if (!folderInfo.exists())
        return QStringLiteral("a pasta \"%1\" não existe").arg(shownFolder);
    if (!folderInfo.isDir())
        return QStringLiteral("\"%1\" não é uma pasta").arg(shownFolder);
    if (target.isDir())
        return QStringLiteral("já existe uma pasta com esse nome");
    if (!folderInfo.isWritable())
        return QStringLiteral("sem permissão para gravar na pasta \"%1\"").arg(shownFolder);
    if (target.exists() && !target.isWritable())
        return QStringLiteral("sem permissão para alterar o arquivo");
    if (diskFull(folder))
        return QStringLiteral("disco cheio");
    if (file.error() == QFileDevice::NoError)
        return QStringLiteral("erro de gravação");
    return systemText;
}
