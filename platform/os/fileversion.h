#pragma once

#include <QString>

#include <optional>

// The four-part file version (major, minor, release, build) that the build embeds in an
// executable; it is read back from the file's bytes, so any file can be asked.
class FileVersion
{
public:
    quint16 major = 0;
    quint16 minor = 0;
    quint16 release = 0;
    quint16 build = 0;

    // The version embedded in the given file, or nothing when the file has none or cannot be read.
    static std::optional<FileVersion> read(const QString &fileName);
    // The version compiled into this program.
    static FileVersion own();

    QString toString() const;
    bool operator==(const FileVersion &) const = default;
};
