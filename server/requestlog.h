#pragma once

#include <QByteArray>
#include <QString>

// The request log on stderr: one line per request, every field escaped so that no value a
// client sends can break a line or pose as another field.
class RequestLog
{
public:
    struct Entry
    {
        QString address;
        QString login;
        QString operation;
        int status = 0;
        qint64 rows = 0;
        qint64 bytes = 0;
        qint64 ms = 0;
        bool delivered = true;
    };

    static QByteArray line(const Entry &entry);
    static void write(const Entry &entry);
    // Control characters, blanks, '=', '\' and invalid text as \xNN (or \u{N}); "-" for empty.
    static QString escaped(const QString &field);
};
