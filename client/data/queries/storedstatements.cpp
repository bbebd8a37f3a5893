/*
 * Loads the SQL text of a named query from the embedded resource folder, removing one trailing
 * line break, and lists the query names found in that folder.
 */
#include "client/data/queries/storedstatements.h"

#include "platform/rtl/exception.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

static void initQueryResources()
{
    Q_INIT_RESOURCE(queries);
}

QString storedStatement(const QString &queryName)
{
    initQueryResources();
    static const QRegularExpression valid(QStringLiteral("^qry\\w+$"));
    QFile f(QStringLiteral(":/queries/") + queryName + QStringLiteral(".sql"));
    // The name is checked before it is used: \w matches neither '/' nor '.', so a name such as
    // "qry/../x" never forms a resource path outside the folder. A failed open throws the same
    // error.
    if (!valid.match(queryName).hasMatch() || !f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No stored statement for the query \"%1\"").arg(queryName));
    QString text = QString::fromUtf8(f.readAll());
    // The files hold no final line break; an editor may add one.
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    else if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QStringList storedStatementNames()
{
    initQueryResources();
    QStringList names;
    for (const QString &file :
         QDir(QStringLiteral(":/queries")).entryList({ QStringLiteral("*.sql") }, QDir::Files, QDir::Name))
        names.append(file.chopped(4));
    return names;
}
