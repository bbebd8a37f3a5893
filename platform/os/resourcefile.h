#pragma once

#include <QString>

// Files that the program carries as resources and writes out beside itself.
class ResourceFile
{
public:
    // Writes the resource (a ":/..." path) to the file, replacing it; raises Exception on failure.
    static void write(const QString &resource, const QString &fileName);
    // Writes it only when the file does not exist; true when it was written.
    static bool writeIfMissing(const QString &resource, const QString &fileName);
};
