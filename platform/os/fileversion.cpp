#include "fileversion.h"

#include <QByteArrayView>
#include <QFile>

#include <array>
#include <cstring>

#ifndef CORV_VERSION_MAJOR
#define CORV_VERSION_MAJOR 1
#define CORV_VERSION_MINOR 0
#define CORV_VERSION_RELEASE 0
#define CORV_VERSION_BUILD 0
#endif

namespace {

constexpr int MagicSize = 16;
constexpr int RecordSize = MagicSize + 8 + 4;

constexpr quint32 versionMS = (quint32(CORV_VERSION_MAJOR) << 16) | quint32(CORV_VERSION_MINOR);
constexpr quint32 versionLS = (quint32(CORV_VERSION_RELEASE) << 16) | quint32(CORV_VERSION_BUILD);
constexpr quint32 checkWord(quint32 ms, quint32 ls)
{
    return ms ^ ls ^ 0x5a17c0deu;
}

// Marker, the two version words (most significant first, each little-endian) and a check word,
// laid out byte by byte so the record reads the same on any host.
struct Record
{
    unsigned char bytes[RecordSize];
};

constexpr Record makeRecord()
{
    Record r {};
    const char magic[MagicSize + 1] = "CorvFileVersion\x01";
    for (int i = 0; i < MagicSize; ++i)
        r.bytes[i] = static_cast<unsigned char>(magic[i]);
    const quint32 words[3] = { versionMS, versionLS, checkWord(versionMS, versionLS) };
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b)
            r.bytes[MagicSize + 4 * w + b] = static_cast<unsigned char>((words[w] >> (8 * b)) & 0xff);
    return r;
}

// Kept in the executable even though nothing refers to its bytes but the reader below.
[[gnu::used]] const volatile Record s_record = makeRecord();

quint32 wordAt(const unsigned char *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

} // namespace

std::optional<FileVersion> FileVersion::read(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size < RecordSize)
        return std::nullopt;
    const uchar *data = file.map(0, size);
    QByteArray buffer;
    if (!data) {
        buffer = file.readAll();
        if (buffer.size() != size)
            return std::nullopt;
        data = reinterpret_cast<const uchar *>(buffer.constData());
    }

    // The marker is copied out of the record at run time, so the search pattern itself never
    // appears in the program as a second copy.
    char magic[MagicSize];
    for (int i = 0; i < MagicSize; ++i)
        magic[i] = static_cast<char>(s_record.bytes[i]);

    const QByteArrayView haystack(reinterpret_cast<const char *>(data), size);
    const QByteArrayView needle(magic, MagicSize);
    for (qsizetype at = haystack.indexOf(needle); at >= 0 && at + RecordSize <= size;
         at = haystack.indexOf(needle, at + 1)) {
        const unsigned char *p = data + at + MagicSize;
        const quint32 ms = wordAt(p);
        const quint32 ls = wordAt(p + 4);
        if (wordAt(p + 8) != checkWord(ms, ls))
            continue;
        FileVersion v;
        v.major = quint16(ms >> 16);
        v.minor = quint16(ms & 0xffff);
        v.release = quint16(ls >> 16);
        v.build = quint16(ls & 0xffff);
        return v;
    }
    return std::nullopt;
}

FileVersion FileVersion::own()
{
    return FileVersion { quint16(CORV_VERSION_MAJOR), quint16(CORV_VERSION_MINOR),
                         quint16(CORV_VERSION_RELEASE), quint16(CORV_VERSION_BUILD) };
}

QString FileVersion::toString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
}
