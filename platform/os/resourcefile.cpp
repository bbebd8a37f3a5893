#include "resourcefile.h"

#include "platform/rtl/exception.h"

#include <QFile>
#include <QSaveFile>

void ResourceFile::write(const QString &resource, const QString &fileName)
{
    QFile source(resource);
    if (!source.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Recurso %1 não encontrado").arg(resource));
    const QByteArray data = source.readAll();
    QSaveFile target(fileName);
    if (!target.open(QIODevice::WriteOnly) || target.write(data) != data.size() || !target.commit())
        throw Exception(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(fileName, target.errorString()));
}

bool ResourceFile::writeIfMissing(const QString &resource, const QString &fileName)
{
    if (QFile::exists(fileName))
        return false;
    write(resource, fileName);
    return true;
}
