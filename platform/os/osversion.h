#pragma once

#include <QString>

// The operating system's name, version and build as one text.
class OsVersion
{
public:
    // NAME and VERSION_ID of the os-release file and the kernel release, joined by " - ".
    // A missing value gives an empty part; an unreadable file raises Exception.
    static QString text(const QString &osReleaseFile = QString());

    static QString value(const QString &osReleaseText, const QString &key);
};
