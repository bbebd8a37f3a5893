/*
 * Scans Firebird statement text left to right, with skipQuotedOrComment jumping over string
 * literals, quoted identifiers and comments so that parameters() and codeOnly() look only at plain
 * statement text. Both walk the text the same way, so positions found by one agree with the other.
 */
#include "sqltext.h"

#include <algorithm>

namespace SqlText {

namespace {
// Unquoted Firebird names are plain ASCII.
bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
}

bool isNamePart(QChar c)
{
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('$');
}
} // namespace

qsizetype skipQuotedOrComment(const QString &s, qsizetype i)
{
    // i must be below s.size().
    const QChar c = s[i];
    const qsizetype n = s.size();
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        qsizetype j = i + 1;
        while (j < n && s[j] != c)
            ++j;
        // 'it''s' is skipped as 'it' and then 's'; an unclosed quote runs to the end of the text.
        return std::min(n, j + 1) - i; // a doubled quote reads as two adjacent strings
    }
    if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
        qsizetype j = i + 2;
        while (j < n && s[j] != QLatin1Char('\n'))
            ++j;
        return j - i;
    }
    if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
        const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
        // An unclosed block comment runs to the end of the text.
        return (end < 0 ? n : end + 2) - i;
    }
    return 0;
}

QList<ParameterRef> parameters(const QString &sql)
{
    QList<ParameterRef> refs;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        if (const qsizetype skip = skipQuotedOrComment(sql, i)) {
            i += skip;
            continue;
        }
        if (sql[i] == QLatin1Char(':') && i + 1 < n && isNameStart(sql[i + 1])
            && !(i > 0 && sql[i - 1] == QLatin1Char(':'))) {
            qsizetype j = i + 1;
            while (j < n && isNamePart(sql[j]))
                ++j;
            refs.append({ i, j - i, sql.mid(i + 1, j - i - 1) });
            i = j;
            continue;
        }
        ++i;
    }
    return refs;
}

QString codeOnly(const QString &sql)
{
    QString out = sql;
    qsizetype i = 0;
    while (i < sql.size()) {
        if (const qsizetype skip = skipQuotedOrComment(sql, i)) {
            // Spaces replace each skipped character one for one, so every offset in the result
            // matches the same offset in sql.
            for (qsizetype k = i; k < i + skip; ++k)
                out[k] = QLatin1Char(' ');
            i += skip;
            continue;
        }
        ++i;
    }
    return out;
}

} // namespace SqlText
