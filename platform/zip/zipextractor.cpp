#include "zipextractor.h"

#include "folderswap.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/filefailure.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <unzip.h>

#include <sys/stat.h>

namespace {

struct UnzCloser
{
    void operator()(void *z) const { unzClose(static_cast<unzFile>(z)); }
};

// One entry as the archive's directory describes it, checked.
struct Header
{
    QString name; // as written in the archive
    QString path; // relative, '/' separated
    bool directory = false;
    int mode = -1; // Unix permission bits when the archive has them
    quint64 size = 0; // declared uncompressed size
    QDateTime modified; // invalid when the archive's date is no date
};

constexpr uLong madeOnUnix = 3;
constexpr qint64 megabyte = 1024 * 1024;

[[noreturn]] void fail(const QString &what)
{
    throw Exception(what);
}

// When the entry was last changed: the extended timestamp (0x5455, UTC to the second) where the
// archive has one, else the DOS date and time every entry carries (local, to two seconds). The
// program's build text is its file's time, so the installed files keep the archive's.
QDateTime modificationTime(const unz_file_info64 &info, const QByteArray &extra)
{
    const auto le16 = [&extra](qsizetype at) {
        return uint(quint8(extra[at])) | uint(quint8(extra[at + 1])) << 8;
    };
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const uint id = le16(at);
        const qsizetype size = le16(at + 2);
        const qsizetype data = at + 4;
        if (data + size > extra.size())
            break;
        // In the central directory the field holds its flags and, when bit 0 is set, the mtime.
        if (id == 0x5455 && size >= 5 && (quint8(extra[data]) & 1)) {
            const quint32 seconds = quint32(le16(data + 1)) | quint32(le16(data + 3)) << 16;
            return QDateTime::fromSecsSinceEpoch(qint64(seconds));
        }
        at = data + size;
    }
    const tm_unz &t = info.tmu_date;
    const QDate date(int(t.tm_year), int(t.tm_mon) + 1, int(t.tm_mday));
    const QTime time(int(t.tm_hour), int(t.tm_min), int(t.tm_sec));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

Header currentHeader(unzFile z)
{
    unz_file_info64 info {};
    char rawName[4096];
    QByteArray extra(0xffff, '\0');
    if (unzGetCurrentFileInfo64(z, &info, rawName, sizeof rawName, extra.data(), uLong(extra.size()), nullptr,
                                0)
        != UNZ_OK)
        fail(QStringLiteral("Entrada ilegível no arquivo ZIP"));
    // Bit 11: the name is UTF-8; otherwise the old DOS code page, of which ASCII is what we accept.
    const QByteArray raw(rawName, qsizetype(qstrnlen(rawName, sizeof rawName)));
    Header h;
    h.name = (info.flag & (1u << 11)) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
    h.path = ZipExtractor::safeRelativePath(h.name);
    if (h.path.isEmpty())
        fail(QStringLiteral("Entrada fora da pasta no arquivo ZIP: ") + h.name);
    h.directory = h.name.endsWith(QLatin1Char('/')) || h.name.endsWith(QLatin1Char('\\'));
    if ((info.version >> 8) == madeOnUnix) {
        const uLong mode = info.external_fa >> 16;
        if ((mode & S_IFMT) == S_IFLNK)
            fail(QStringLiteral("Link simbólico no arquivo ZIP: ") + h.name);
        if (mode & 0777)
            h.mode = int(mode & 0777);
    }
    if (info.flag & 1u)
        fail(QStringLiteral("Entrada cifrada (protegida por senha) no arquivo ZIP: ") + h.name);
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        fail(QStringLiteral("Compressão não suportada no arquivo ZIP: ") + h.name);
    h.size = info.uncompressed_size;
    extra.truncate(qsizetype(qMin<uLong>(info.size_file_extra, uLong(extra.size()))));
    h.modified = modificationTime(info, extra);
    return h;
}

// Rounded up for what is needed, down for what there is, so the two never read alike.
QString megabytes(quint64 bytes, bool up = true)
{
    return QString::number((bytes + (up ? megabyte - 1 : 0)) / megabyte) + QStringLiteral(" MB");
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

ZipExtractor::ZipExtractor(QString folder, ZipLimits limits)
    : m_folder(std::move(folder))
    , m_limits(limits)
{ }

ZipExtractor::~ZipExtractor() = default;

void ZipExtractor::stage(const QString &archive)
{
    std::unique_ptr<void, UnzCloser> zip(unzOpen64(QFile::encodeName(archive).constData()));
    if (!zip)
        fail(QStringLiteral("Arquivo ZIP inválido: ") + archive);
    unzFile z = static_cast<unzFile>(zip.get());

    // The whole directory first: names, kinds and sizes decide before a byte is unpacked.
    QList<Header> headers;
    quint64 total = 0;
    int rc = unzGoToFirstFile(z);
    while (rc == UNZ_OK) {
        const Header h = currentHeader(z);
        total += qMin<quint64>(h.size, quint64(m_limits.maxTotalBytes) + 1);
        if (total > quint64(m_limits.maxTotalBytes))
            fail(QStringLiteral("O arquivo ZIP se expande a mais de ")
                 + megabytes(quint64(m_limits.maxTotalBytes)) + QStringLiteral(": ") + h.name);
        headers << h;
        rc = unzGoToNextFile(z);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        fail(QStringLiteral("Arquivo ZIP danificado: ") + archive);

    const QDir target(m_folder);
    if (!target.exists() && !QDir().mkpath(m_folder))
        fail(QStringLiteral("Não foi possível criar a pasta ") + m_folder);
    const qint64 available
        = m_limits.availableBytes >= 0 ? m_limits.availableBytes : QStorageInfo(m_folder).bytesAvailable();
    if (available >= 0 && total > quint64(available))
        fail(QStringLiteral("Espaço insuficiente em ") + m_folder
             + QStringLiteral(" (disco cheio): são necessários ") + megabytes(total)
             + QStringLiteral(" e há ") + megabytes(quint64(available), false) + QStringLiteral(" livres"));

    auto staging = std::make_unique<QTemporaryDir>(target.filePath(QStringLiteral(".extraindo-XXXXXX")));
    if (!staging->isValid())
        fail(QStringLiteral("Não foi possível criar uma pasta temporária em ") + m_folder);
    const QDir stage(staging->path());

    rc = unzGoToFirstFile(z);
    for (const Header &h : std::as_const(headers)) {
        if (rc != UNZ_OK)
            fail(QStringLiteral("Arquivo ZIP danificado: ") + archive);
        if (h.directory) {
            if (!stage.mkpath(h.path))
                fail(QStringLiteral("Não foi possível criar a pasta ") + h.path);
        } else {
            const QString out = stage.filePath(h.path);
            if (!QDir().mkpath(QFileInfo(out).path()))
                fail(QStringLiteral("Não foi possível criar a pasta de ") + h.path);
            QFile file(out);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                fail(QStringLiteral("Não foi possível gravar ") + h.path + QStringLiteral(": ")
                     + file.errorString());
            if (unzOpenCurrentFile(z) != UNZ_OK)
                fail(QStringLiteral("Entrada ilegível no arquivo ZIP: ") + h.name);
            char buffer[65536];
            quint64 read = 0;
            int n = 0;
            // Never more than one byte past the declared size is asked for: that byte tells a lie.
            for (;;) {
                n = unzReadCurrentFile(z, buffer, unsigned(qMin<quint64>(sizeof buffer, h.size - read + 1)));
                if (n <= 0)
                    break;
                read += quint64(n);
                if (read > h.size) {
                    unzCloseCurrentFile(z);
                    fail(QStringLiteral("Entrada maior do que o declarado no arquivo ZIP: ") + h.name);
                }
                if (file.write(buffer, n) != n) {
                    unzCloseCurrentFile(z);
                    fail(QStringLiteral("Não foi possível gravar ") + h.path + QStringLiteral(": ")
                         + FileFailure::reason(file));
                }
            }
            // Closing checks the entry's CRC once it has been read to its end.
            const int closed = unzCloseCurrentFile(z);
            if (n < 0 || closed != UNZ_OK || read != h.size)
                fail(QStringLiteral("Arquivo ZIP danificado em ") + h.name);
            if (!file.flush())
                fail(QStringLiteral("Não foi possível gravar ") + h.path + QStringLiteral(": ")
                     + FileFailure::reason(file));
            // Moving into place keeps it.
            if (h.modified.isValid() && !file.setFileTime(h.modified, QFileDevice::FileModificationTime))
                fail(QStringLiteral("Não foi possível gravar a data de ") + h.path + QStringLiteral(": ")
                     + file.errorString());
            file.close();
            if (h.mode >= 0)
                ::chmod(QFile::encodeName(out).constData(), mode_t(h.mode | 0600));
        }
        m_entries << Entry { h.path, h.directory };
        rc = unzGoToNextFile(z);
    }
    m_staging = std::move(staging);
}

QString ZipExtractor::stagedPath(const QString &relative) const
{
    return m_staging ? QDir(m_staging->path()).filePath(relative) : QString();
}

void ZipExtractor::install(FolderSwap &swap, const std::function<bool(const QString &)> &leaveOut) const
{
    for (const Entry &e : m_entries) {
        if (leaveOut && leaveOut(e.path))
            continue;
        if (e.directory) {
            swap.makeFolder(e.path);
            continue;
        }
        const QString from = stagedPath(e.path);
        if (!QFileInfo::exists(from))
            continue; // a later entry of the same name was moved already
        swap.moveIn(from, e.path);
    }
}

void ZipExtractor::extractAll(const QString &archive, const QString &folder, const ZipLimits &limits)
{
    ZipExtractor zip(folder, limits);
    zip.stage(archive);
    FolderSwap::allOrNothing(folder, [&zip](FolderSwap &swap) { zip.install(swap); });
}
