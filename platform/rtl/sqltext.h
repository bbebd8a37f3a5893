#pragma once

#include <QList>
#include <QString>

// Reading Firebird statement text the way both ends of the wire must agree on: where quoted
// strings, quoted identifiers and comments are, and which ":name" references are parameters.
namespace SqlText {

// The length of the quoted string, quoted identifier or comment starting at i, or 0.
qsizetype skipQuotedOrComment(const QString &sql, qsizetype i);

struct ParameterRef
{
    qsizetype start = 0; // the position of the colon
    qsizetype length = 0; // colon and name
    QString name;
};

// Every ":name" reference in order (repeated names included); a name starts with an ASCII letter
// or "_" and goes on with letters, digits, "_" and "$". Colons inside quotes or comments and a
// colon right after another are not parameters.
QList<ParameterRef> parameters(const QString &sql);

// The statement with its quoted strings, quoted identifiers and comments blanked out, so that
// keywords can be looked for in what the database will actually read.
QString codeOnly(const QString &sql);

} // namespace SqlText
