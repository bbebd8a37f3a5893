/*
 * Rewrites named SQL parameters as positional ones and maps a name-keyed value hash back into
 * positional order; SqlText::parameters finds each reference and its span.
 */
#include "db/fbclient/namedsql.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/sqltext.h"

#include <QHash>
#include <QSet>

namespace fb {

NamedSql parseNamedParameters(const QString &sql)
{
    NamedSql out;
    out.sql.reserve(sql.size());
    qsizetype from = 0;
    for (const SqlText::ParameterRef &ref : SqlText::parameters(sql)) {
        // Copies the text between the previous reference and this one, then puts a '?' in place of
        // the whole ':name' span. Example: "a = :x or b = :x" becomes "a = ? or b = ?" with names
        // [x, x].
        out.sql += QStringView(sql).mid(from, ref.start - from);
        out.sql += QLatin1Char('?');
        out.names.append(ref.name);
        from = ref.start + ref.length;
    }
    out.sql += QStringView(sql).mid(from);
    return out;
}

QStringList NamedSql::distinctNames() const
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &name : names) {
        // Names are compared upper-cased; the first spelling seen is the one returned.
        const QString key = name.toUpper();
        if (!seen.contains(key)) {
            seen.insert(key);
            out.append(name);
        }
    }
    return out;
}

QVariantList NamedSql::bind(const QVariantHash &values) const
{
    QHash<QString, QVariant> upper;
    // Keys are upper-cased so lookups ignore case; when two keys differ only in case, one of them
    // replaces the other in hash order.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        upper.insert(it.key().toUpper(), it.value());
    QVariantList out;
    out.reserve(names.size());
    // One value per '?', so a repeated name gets its value repeated.
    for (const QString &name : names) {
        auto it = upper.constFind(name.toUpper());
        if (it == upper.constEnd())
            throw Exception(QStringLiteral("Parameter '%1' has no value").arg(name));
        out.append(it.value());
    }
    return out;
}

} // namespace fb
