#pragma once

#include <QByteArrayList>
#include <QString>

class QIODevice;

// Writes a compound document (the container of Excel 97-2003 workbooks) holding one stream.
class CompoundFile
{
public:
    // The stream is the concatenation of parts; a stream under 4096 bytes is padded with zeros so
    // that it lives in regular sectors. Returns false when the device refuses a write.
    static bool write(QIODevice &out, const QString &streamName, const QByteArrayList &parts);
};
