#pragma once

#include <QString>
#include <QStringList>

namespace fb {

// Splits an isql script into statements: ';' ends a statement (or the terminator chosen with
// "SET TERM x ;"), outside strings, quoted identifiers and comments. The SET TERM lines
// themselves are not returned; comments outside statements are dropped.
QStringList splitSqlScript(const QString &script);

} // namespace fb
