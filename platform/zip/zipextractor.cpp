#include "zipextractor.h"

#include "platform/rtl/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unzip.h>

#include <memory>
#include <sys/stat.h>

namespace {

struct UnzCloser
{
    void operator()(void *z) const { unzClose(static_cast<unzFile>(z)); }
};

struct Entry
{
    QString path; // relative, '/' separated
    bool directory = false;
    int mode = -1; // Unix permission bits when the archive has them
};

constexpr uLong madeOnUnix = 3;

[[noreturn]] void fail(const QString &what)
{
    throw Exception(what);
}

} // namespace

QString ZipExtractor::safeRelativePath(const QString &entryName)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return {};
    // A drive ("C:") or any other colon has no place in a relative name of ours.
    if (name.contains(QLatin1Char(':')) || name.contains(QChar(0)))
        return {};
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return {};
        parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

void ZipExtractor::extractAll(const QString &archive, const QString &folder)
{
    std::unique_ptr<void, UnzCloser> zip(unzOpen64(QFile::encodeName(archive).constData()));
    if (!zip)
        fail(QStringLiteral("Arquivo ZIP inválido: ") + archive);
    unzFile z = static_cast<unzFile>(zip.get());

    const QDir target(folder);
    if (!target.exists() && !QDir().mkpath(folder))
        fail(QStringLiteral("Não foi possível criar a pasta ") + folder);
    QTemporaryDir staging(target.filePath(QStringLiteral(".extraindo-XXXXXX")));
    if (!staging.isValid())
        fail(QStringLiteral("Não foi possível criar uma pasta temporária em ") + folder);
    const QDir stage(staging.path());

    QList<Entry> entries;
    int rc = unzGoToFirstFile(z);
    while (rc == UNZ_OK) {
        unz_file_info64 info {};
        char rawName[4096];
        if (unzGetCurrentFileInfo64(z, &info, rawName, sizeof rawName, nullptr, 0, nullptr, 0) != UNZ_OK)
            fail(QStringLiteral("Entrada ilegível no arquivo ZIP"));
        // Bit 11: the name is UTF-8; otherwise the old DOS code page, of which ASCII is what we accept.
        const QByteArray raw(rawName, qsizetype(qstrnlen(rawName, sizeof rawName)));
        const QString name = (info.flag & (1u << 11)) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
        Entry e;
        e.path = safeRelativePath(name);
        if (e.path.isEmpty())
            fail(QStringLiteral("Entrada fora da pasta no arquivo ZIP: ") + name);
        e.directory = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        if ((info.version >> 8) == madeOnUnix) {
            const uLong mode = info.external_fa >> 16;
            if ((mode & S_IFMT) == S_IFLNK)
                fail(QStringLiteral("Link simbólico no arquivo ZIP: ") + name);
            if (mode & 0777)
                e.mode = int(mode & 0777);
        }
        if (info.flag & 1u)
            fail(QStringLiteral("Entrada cifrada no arquivo ZIP: ") + name);
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
            fail(QStringLiteral("Compressão não suportada no arquivo ZIP: ") + name);

        if (e.directory) {
            if (!stage.mkpath(e.path))
                fail(QStringLiteral("Não foi possível criar a pasta ") + e.path);
        } else {
            const QString out = stage.filePath(e.path);
            if (!QDir().mkpath(QFileInfo(out).path()))
                fail(QStringLiteral("Não foi possível criar a pasta de ") + e.path);
            QFile file(out);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                fail(QStringLiteral("Não foi possível gravar ") + e.path + QStringLiteral(": ")
                     + file.errorString());
            if (unzOpenCurrentFile(z) != UNZ_OK)
                fail(QStringLiteral("Entrada ilegível no arquivo ZIP: ") + name);
            char buffer[65536];
            qint64 total = 0;
            int n = 0;
            while ((n = unzReadCurrentFile(z, buffer, sizeof buffer)) > 0) {
                total += n;
                if (file.write(buffer, n) != n) {
                    unzCloseCurrentFile(z);
                    fail(QStringLiteral("Não foi possível gravar ") + e.path + QStringLiteral(": ")
                         + file.errorString());
                }
            }
            // Closing checks the entry's CRC once it has been read to its end.
            const int closed = unzCloseCurrentFile(z);
            if (n < 0 || closed != UNZ_OK || quint64(total) != info.uncompressed_size)
                fail(QStringLiteral("Arquivo ZIP danificado em ") + name);
            if (!file.flush())
                fail(QStringLiteral("Não foi possível gravar ") + e.path);
            file.close();
            if (e.mode >= 0)
                ::chmod(QFile::encodeName(out).constData(), mode_t(e.mode | 0600));
        }
        entries << e;
        rc = unzGoToNextFile(z);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        fail(QStringLiteral("Arquivo ZIP danificado: ") + archive);

    // Every entry has been read and checked: now the folder changes.
    for (const Entry &e : std::as_const(entries)) {
        if (e.directory) {
            if (!target.mkpath(e.path))
                fail(QStringLiteral("Não foi possível criar a pasta ") + e.path);
            continue;
        }
        const QString dest = target.filePath(e.path);
        const QString from = stage.filePath(e.path);
        if (!QFile::exists(from))
            continue; // a later entry of the same name already moved it
        if (!QDir().mkpath(QFileInfo(dest).path()))
            fail(QStringLiteral("Não foi possível criar a pasta de ") + e.path);
        if (QFileInfo(dest).isDir() && !QFileInfo(dest).isSymLink())
            fail(QStringLiteral("Já existe uma pasta com o nome ") + e.path);
        if ((QFileInfo::exists(dest) || QFileInfo(dest).isSymLink()) && !QFile::remove(dest))
            fail(QStringLiteral("Não foi possível substituir ") + e.path);
        if (!QFile::rename(from, dest))
            fail(QStringLiteral("Não foi possível mover ") + e.path);
    }
}
