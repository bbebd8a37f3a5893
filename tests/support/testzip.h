#pragma once

#include <QJsonArray>
#include <QString>

// Writes a ZIP archive with Python's zipfile (tests/support/makezip.py): entries
// {name, data | file, mode, symlink, stored}. Throws Exception when it fails.
void writeTestZip(const QString &archive, const QJsonArray &entries);

// Flips one byte of the first entry's data, so that reading it fails its check.
void damageFirstEntry(const QString &archive);
