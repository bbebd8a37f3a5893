#include "requestlog.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

QString RequestLog::escaped(const QString &field)
{
    if (field.isEmpty())
        return QStringLiteral("-");
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        const char16_t u = c.unicode();
        const bool plain = u > 0x20 && u != 0x7f && u != u'\\' && u != u'=' && !(u >= 0x80 && u < 0xa0)
            && u != 0x2028 && u != 0x2029 && !c.isSurrogate() && c.category() != QChar::Other_Format;
        if (plain)
            out.append(c);
        else if (u < 0x100)
            out.append(QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0')));
        else
            out.append(QStringLiteral("\\u{%1}").arg(unsigned(u), 0, 16));
    }
    return out;
}

QByteArray RequestLog::line(const Entry &e)
{
    QString text = QStringLiteral("%1 addr=%2 login=%3 op=%4 status=%5 rows=%6 bytes=%7")
                       .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), escaped(e.address),
                            escaped(e.login), escaped(e.operation))
                       .arg(e.status)
                       .arg(e.rows)
                       .arg(e.bytes);
    if (!e.delivered)
        text += QStringLiteral(" sent=no");
    text += QStringLiteral(" ms=%1\n").arg(e.ms);
    return text.toUtf8();
}

void RequestLog::write(const Entry &entry)
{
    static std::mutex mutex;
    const QByteArray text = line(entry);
    std::lock_guard lock(mutex);
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
