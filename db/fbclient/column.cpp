/*
 * Comparisons ignore case, and each suffix is built on the column's own spelling, counting up from
 * 1 until the upper-cased result is free. Example: LOJA, loja, LOJA gives LOJA, loja_1, LOJA_2,
 * because the third tries LOJA_1, finds it taken and moves on.
 */
#include "db/fbclient/column.h"

#include <QSet>

namespace fb {

QStringList uniqueFieldNames(const QList<Column> &columns)
{
    QStringList out;
    QSet<QString> used;
    for (const Column &c : columns) {
        QString name = c.name;
        if (used.contains(name.toUpper())) {
            for (int k = 1;; ++k) {
                const QString candidate = c.name + QLatin1Char('_') + QString::number(k);
                if (!used.contains(candidate.toUpper())) {
                    name = candidate;
                    break;
                }
            }
        }
        used.insert(name.toUpper());
        out.append(name);
    }
    return out;
}

} // namespace fb
