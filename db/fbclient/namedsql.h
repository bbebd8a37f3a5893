#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantHash>

namespace fb {

// A statement with ":name" parameters turned into positional "?" ones.
struct NamedSql
{
    QString sql; // the text with every ":name" replaced by "?"
    QStringList names; // the name of each "?" in order, as written (a name may repeat)

    // The distinct names, in order of first appearance, compared without letter case.
    QStringList distinctNames() const;
    // The positional values for `values` (keys matched without letter case). Throws Exception
    // naming the first parameter that has no value.
    QVariantList bind(const QVariantHash &values) const;
};

// ":name" ([A-Za-z_][A-Za-z0-9_$]*) outside '...' strings, "..." identifiers, -- and /* */
// comments becomes "?"; everything else is kept as it is.
NamedSql parseNamedParameters(const QString &sql);

} // namespace fb
