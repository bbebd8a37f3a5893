#pragma once

// The stored statement of every query of the data module, word for word: one
// stored line per line, leading blanks included, the lines joined by "\n", no trailing line
// break. Each lives in this folder as <query name>.sql, embedded as a Qt resource; the data
// module and the tests read them from here only.

#include <QString>
#include <QStringList>

// The statement of `queryName` ("qryLogin", "qryCADORC", ...). Throws Exception for a name that
// has no stored statement (qryFiredac included: its text is set at run time).
QString storedStatement(const QString &queryName);

// Every query name that has a stored statement, sorted.
QStringList storedStatementNames();
