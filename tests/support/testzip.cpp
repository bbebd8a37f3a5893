#include "testzip.h"

#include "platform/rtl/exception.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryFile>

void writeTestZip(const QString &archive, const QJsonArray &entries)
{
    QTemporaryFile listing;
    if (!listing.open())
        throw Exception(QStringLiteral("no temporary file for the archive listing"));
    listing.write(QJsonDocument(entries).toJson());
    listing.flush();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(CORV_SOURCE_DIR "/tests/support/makezip.py"), archive, listing.fileName() });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw Exception(QStringLiteral("makezip: ") + QString::fromUtf8(p.readAll()));
}

void damageFirstEntry(const QString &archive)
{
    QFile f(archive);
    if (!f.open(QIODevice::ReadWrite))
        throw Exception(QStringLiteral("cannot open ") + archive);
    QByteArray bytes = f.readAll();
    // Local header: 30 fixed bytes, then the name and the extra field, then the data.
    const int nameLength = quint8(bytes[26]) | (quint8(bytes[27]) << 8);
    const int extraLength = quint8(bytes[28]) | (quint8(bytes[29]) << 8);
    const int data = 30 + nameLength + extraLength;
    if (data >= bytes.size())
        throw Exception(QStringLiteral("entry without data in ") + archive);
    bytes[data] = char(bytes[data] ^ 0x5a);
    f.seek(0);
    f.write(bytes);
}

QMap<QString, QByteArray> folderSnapshot(const QString &folder, const QStringList &except)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (except.contains(relative))
            continue;
        const QFileInfo info = it.fileInfo();
        QByteArray state = QByteArray::number(int(info.permissions()), 16) + ' ';
        QFile f(path);
        if (info.isSymLink())
            state += "-> " + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            state += "<dir>";
        else
            state += f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        out.insert(relative, state);
    }
    return out;
}
