#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FolderSwap;
class QTemporaryDir;

// What an archive may unpack to.
struct ZipLimits
{
    // All entries together: an update is the program and its files.
    qint64 maxTotalBytes = qint64(512) * 1024 * 1024;
    // The free space the folder has; -1 asks its file system.
    qint64 availableBytes = -1;
};

// Extraction of a whole ZIP archive (stored or Deflate entries) into a folder, in two steps:
// every entry is read and checked into a staging folder inside the target first, and only then
// are the files moved into place, all or none, so a damaged or hostile archive leaves the folder
// as it was.
class ZipExtractor
{
public:
    explicit ZipExtractor(QString folder, ZipLimits limits = {});
    ~ZipExtractor(); // the staging folder goes with it
    ZipExtractor(const ZipExtractor &) = delete;
    ZipExtractor &operator=(const ZipExtractor &) = delete;

    // Reads the archive into the staging folder; nothing else in the folder changes. Entries that
    // are absolute, climb out of the folder, are symbolic links or are encrypted, a total over the
    // limit or over the free space, and an entry longer than it says refuse the whole archive.
    // Throws Exception.
    void stage(const QString &archive);
    // Where the staged copy of an entry ("a/b.txt") lies, for a look before it is installed.
    QString stagedPath(const QString &relative) const;
    // Moves every staged entry into the folder through the swap, but those `leaveOut` names.
    // Sub-folders are created, existing files replaced, the executable bit of entries made on
    // Unix kept. Throws Exception; the swap undoes what was moved.
    void install(FolderSwap &swap, const std::function<bool(const QString &relative)> &leaveOut = {}) const;

    // stage() and install() in one swap that is committed when every entry is in place.
    static void extractAll(const QString &archive, const QString &folder, const ZipLimits &limits = {});

    // The entry's path inside the folder ("a/b.txt"), or empty when the name is not safe.
    static QString safeRelativePath(const QString &entryName);

private:
    struct Entry
    {
        QString path; // relative, '/' separated
        bool directory = false;
    };

    QString m_folder;
    ZipLimits m_limits;
    std::unique_ptr<QTemporaryDir> m_staging;
    QList<Entry> m_entries;
};
