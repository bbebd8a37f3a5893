#pragma once

#include <QString>
#include <QStringList>

// The result columns of each stored statement, in order, as the database names them (the
// order header, "CADORC.* and C.*", is left out: it follows the tables). Shared by the tests
// that read the statements directly and through the data module.
QStringList resultColumns(const QString &query);
