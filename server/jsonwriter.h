#pragma once

#include <QByteArray>
#include <QString>

class QDate;
class QDateTime;
class QTime;

// Appends JSON text straight into a byte buffer. Result sets of a hundred thousand rows go
// through here, so it avoids building a QJsonDocument first.
class JsonWriter
{
public:
    explicit JsonWriter(QByteArray &out)
        : m_out(out)
    { }

    void raw(const char *text) { m_out.append(text); }
    void raw(char c) { m_out.append(c); }
    void string(const QString &text);
    void string(const char *utf8Text);
    // UTF-8 bytes as a JSON string, escaped; bytes that are no UTF-8 become U+FFFD.
    void utf8(const char *data, qsizetype size);
    void integer(qint64 value);
    void number(double value); // shortest text that reads back to the same double; NaN: null
    void number(float value);
    void date(const QDate &value);
    void time(const QTime &value);
    void timestamp(const QDateTime &value);
    void base64(const QByteArray &bytes);
    void null() { m_out.append("null"); }
    // A number of `width` digits, leading zeros kept (no quotes).
    void digits(unsigned value, int width);

private:
    QByteArray &m_out;
};
