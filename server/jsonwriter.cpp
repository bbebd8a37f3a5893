#include "jsonwriter.h"

#include <QDateTime>

#include <charconv>
#include <cmath>

namespace {

void appendPadded(QByteArray &out, int value, int width)
{
    char buf[8] = {};
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(buf, width);
}

void appendDate(QByteArray &out, const QDate &d)
{
    const int year = d.year();
    if (year < 0 || year > 9999) {
        out.append(d.toString(Qt::ISODate).toLatin1());
        return;
    }
    appendPadded(out, year, 4);
    out.append('-');
    appendPadded(out, d.month(), 2);
    out.append('-');
    appendPadded(out, d.day(), 2);
}

void appendTime(QByteArray &out, const QTime &t)
{
    appendPadded(out, t.hour(), 2);
    out.append(':');
    appendPadded(out, t.minute(), 2);
    out.append(':');
    appendPadded(out, t.second(), 2);
    out.append('.');
    appendPadded(out, t.msec(), 3);
}

} // namespace

void JsonWriter::string(const QString &text)
{
    // UTF-16 straight to escaped UTF-8, without an intermediate copy.
    static const char hex[] = "0123456789abcdef";
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = p + text.size();
    const qsizetype start = m_out.size();
    m_out.resize(start + 2 + text.size() * 3); // the worst case but escapes, grown below for those
    char *o = m_out.data() + start;
    *o++ = '"';
    for (; p != end; ++p) {
        const char16_t c = *p;
        if (c < 0x80) {
            if (c >= 0x20 && c != '"' && c != '\\') {
                *o++ = char(c);
                continue;
            }
            // Escapes need up to six bytes: make room.
            const qsizetype used = o - m_out.data();
            m_out.resize(m_out.size() + 6);
            o = m_out.data() + used;
            *o++ = '\\';
            switch (c) {
            case '"':
                *o++ = '"';
                break;
            case '\\':
                *o++ = '\\';
                break;
            case '\n':
                *o++ = 'n';
                break;
            case '\r':
                *o++ = 'r';
                break;
            case '\t':
                *o++ = 't';
                break;
            default:
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = hex[c >> 4];
                *o++ = hex[c & 15];
            }
        } else if (c < 0x800) {
            *o++ = char(0xc0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && p + 1 != end && QChar::isLowSurrogate(p[1])) {
            const char32_t u = QChar::surrogateToUcs4(c, p[1]);
            ++p;
            *o++ = char(0xf0 | (u >> 18));
            *o++ = char(0x80 | ((u >> 12) & 0x3f));
            *o++ = char(0x80 | ((u >> 6) & 0x3f));
            *o++ = char(0x80 | (u & 0x3f));
        } else {
            const char16_t u = QChar::isSurrogate(c) ? char16_t(0xfffd) : c; // a lone surrogate
            *o++ = char(0xe0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3f));
            *o++ = char(0x80 | (u & 0x3f));
        }
    }
    *o++ = '"';
    m_out.resize(o - m_out.data());
}

void JsonWriter::utf8(const char *data, qsizetype size)
{
    // Plain ASCII and well-formed UTF-8 are copied as they are, escapes aside; anything else
    // goes through QString's decoder.
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < size;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const int more = c >= 0xc2 && c <= 0xdf ? 1
            : c >= 0xe0 && c <= 0xef            ? 2
            : c >= 0xf0 && c <= 0xf4            ? 3
                                                : -1;
        bool ok = more > 0;
        for (int k = 1; ok && k <= more; ++k)
            ok = i + k < size && (p[i + k] & 0xc0) == 0x80;
        if (!ok)
            return string(QString::fromUtf8(data, size));
        i += 1 + more;
    }
    static const char hex[] = "0123456789abcdef";
    m_out.append('"');
    qsizetype run = 0; // start of the bytes not yet copied
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        m_out.append(data + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            m_out.append("\\\"");
            break;
        case '\\':
            m_out.append("\\\\");
            break;
        case '\n':
            m_out.append("\\n");
            break;
        case '\r':
            m_out.append("\\r");
            break;
        case '\t':
            m_out.append("\\t");
            break;
        default: {
            const char e[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 15] };
            m_out.append(e, 6);
        }
        }
    }
    m_out.append(data + run, size - run);
    m_out.append('"');
}

void JsonWriter::string(const char *utf8Text)
{
    string(QString::fromUtf8(utf8Text));
}

void JsonWriter::digits(unsigned value, int width)
{
    appendPadded(m_out, int(value), width);
}

void JsonWriter::integer(qint64 value)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    m_out.append(buf, r.ptr - buf);
}

void JsonWriter::number(double value)
{
    if (!std::isfinite(value))
        return null();
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    m_out.append(buf, r.ptr - buf);
}

void JsonWriter::number(float value)
{
    if (!std::isfinite(value))
        return null();
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    m_out.append(buf, r.ptr - buf);
}

void JsonWriter::date(const QDate &value)
{
    m_out.append('"');
    appendDate(m_out, value);
    m_out.append('"');
}

void JsonWriter::time(const QTime &value)
{
    m_out.append('"');
    appendTime(m_out, value);
    m_out.append('"');
}

void JsonWriter::timestamp(const QDateTime &value)
{
    m_out.append('"');
    appendDate(m_out, value.date());
    m_out.append('T');
    appendTime(m_out, value.time());
    m_out.append('"');
}

void JsonWriter::base64(const QByteArray &bytes)
{
    m_out.append('"');
    m_out.append(bytes.toBase64());
    m_out.append('"');
}
