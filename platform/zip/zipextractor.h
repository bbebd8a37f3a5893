#pragma once

#include <QString>
#include <QStringList>

// Extraction of a whole ZIP archive (stored or Deflate entries) into a folder. Every entry is
// read and checked into a temporary folder beside the target first; only then are the files
// moved into place, so a damaged or hostile archive leaves the folder as it was.
class ZipExtractor
{
public:
    // Sub-folders are created, existing files overwritten, the executable bit of entries made
    // on Unix kept. Entries that are absolute, climb out of the folder or are symbolic links
    // refuse the whole archive. Throws Exception on any failure.
    static void extractAll(const QString &archive, const QString &folder);

    // The entry's path inside the folder ("a/b.txt"), or empty when the name is not safe.
    static QString safeRelativePath(const QString &entryName);
};
