#pragma once

#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Writes a ZIP archive with Python's zipfile (tests/support/makezip.py): entries
// {name, data | file, mode, symlink, stored}. Throws Exception when it fails.
void writeTestZip(const QString &archive, const QJsonArray &entries);

// Flips one byte of the first entry's data, so that reading it fails its check.
void damageFirstEntry(const QString &archive);

// Every file and folder below the folder (hidden ones too) with its permissions and content, a
// link with its target; `except` names relative paths left out. Equal snapshots: nothing changed.
QMap<QString, QByteArray> folderSnapshot(const QString &folder, const QStringList &except = {});
