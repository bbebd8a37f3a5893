#include "compoundfile.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr int sectorSize = 512;
constexpr int idsPerSector = sectorSize / 4;
constexpr int headerDifatEntries = 109;
constexpr quint32 freeSector = 0xFFFFFFFF;
constexpr quint32 endOfChain = 0xFFFFFFFE;
constexpr quint32 fatSector = 0xFFFFFFFD;
constexpr quint32 difatSector = 0xFFFFFFFC;
constexpr quint32 noStream = 0xFFFFFFFF;
constexpr qint64 miniStreamCutoff = 4096;

void putU16(QByteArray &b, int at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}

void putU32(QByteArray &b, int at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// One 128-byte directory entry.
QByteArray directoryEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray e(128, '\0');
    const QString n = name.left(31);
    for (int i = 0; i < n.size(); ++i)
        putU16(e, i * 2, n.at(i).unicode());
    putU16(e, 64, quint16(n.isEmpty() ? 0 : (n.size() + 1) * 2));
    e[66] = char(type);
    e[67] = 1; // black
    putU32(e, 68, noStream);
    putU32(e, 72, noStream);
    putU32(e, 76, child);
    putU32(e, 116, start);
    putU32(e, 120, size);
    return e;
}

} // namespace

bool CompoundFile::write(QIODevice &out, const QString &streamName, const QByteArrayList &parts)
{
    qint64 dataSize = 0;
    for (const QByteArray &p : parts)
        dataSize += p.size();
    const qint64 streamSize = std::max(dataSize, miniStreamCutoff);
    const quint32 streamSectors = quint32((streamSize + sectorSize - 1) / sectorSize);

    // Sectors: the stream, one directory sector, the FAT, then the DIFAT sectors beyond the header's.
    quint32 fatCount = 0;
    quint32 difatCount = 0;
    for (;;) {
        const quint32 total = streamSectors + 1 + fatCount + difatCount;
        const quint32 needFat = (total + idsPerSector - 1) / idsPerSector;
        const quint32 needDifat = needFat > headerDifatEntries
            ? (needFat - headerDifatEntries + idsPerSector - 2) / (idsPerSector - 1)
            : 0;
        if (needFat == fatCount && needDifat == difatCount)
            break;
        fatCount = needFat;
        difatCount = needDifat;
    }
    const quint32 dirSector = streamSectors;
    const quint32 firstFat = dirSector + 1;
    const quint32 firstDifat = firstFat + fatCount;

    QByteArray header(sectorSize, '\0');
    static const unsigned char signature[] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    std::copy(std::begin(signature), std::end(signature), header.begin());
    putU16(header, 24, 0x003E); // minor version
    putU16(header, 26, 0x0003); // major version: 512-byte sectors
    putU16(header, 28, 0xFFFE); // little-endian
    putU16(header, 30, 9); // sector shift
    putU16(header, 32, 6); // mini sector shift
    putU32(header, 44, fatCount);
    putU32(header, 48, dirSector);
    putU32(header, 56, quint32(miniStreamCutoff));
    putU32(header, 60, endOfChain); // no mini FAT
    putU32(header, 68, difatCount ? firstDifat : endOfChain);
    putU32(header, 72, difatCount);
    for (int i = 0; i < headerDifatEntries; ++i)
        putU32(header, 76 + i * 4, quint32(i) < fatCount ? firstFat + quint32(i) : freeSector);

    auto put = [&out](const QByteArray &bytes) {
        return out.write(bytes) == bytes.size();
    };
    if (!put(header))
        return false;
    for (const QByteArray &p : parts) {
        if (!put(p))
            return false;
    }
    const qint64 padding = qint64(streamSectors) * sectorSize - dataSize;
    if (padding > 0 && !put(QByteArray(padding, '\0')))
        return false;

    QByteArray dir = directoryEntry(QStringLiteral("Root Entry"), 5, 1, endOfChain, 0)
        + directoryEntry(streamName, 2, noStream, 0, quint32(streamSize))
        + directoryEntry({}, 0, noStream, 0, 0) + directoryEntry({}, 0, noStream, 0, 0);
    if (!put(dir))
        return false;

    const quint32 totalIds = fatCount * idsPerSector;
    QByteArray fat(qsizetype(totalIds) * 4, '\xFF');
    for (quint32 s = 0; s < streamSectors; ++s)
        putU32(fat, int(s * 4), s + 1 < streamSectors ? s + 1 : endOfChain);
    putU32(fat, int(dirSector * 4), endOfChain);
    for (quint32 i = 0; i < fatCount; ++i)
        putU32(fat, int((firstFat + i) * 4), fatSector);
    for (quint32 i = 0; i < difatCount; ++i)
        putU32(fat, int((firstDifat + i) * 4), difatSector);
    if (!put(fat))
        return false;

    // Each DIFAT sector lists 127 further FAT sectors and ends with the next DIFAT sector.
    quint32 listed = headerDifatEntries;
    for (quint32 d = 0; d < difatCount; ++d) {
        QByteArray sector(sectorSize, '\xFF');
        for (int i = 0; i < idsPerSector - 1 && listed < fatCount; ++i, ++listed)
            putU32(sector, i * 4, firstFat + listed);
        putU32(sector, sectorSize - 4, d + 1 < difatCount ? firstDifat + d + 1 : endOfChain);
        if (!put(sector))
            return false;
    }
    return true;
}
