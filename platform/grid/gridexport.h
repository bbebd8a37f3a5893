#pragma once

#include <QString>

#include <optional>

class GridView;

// Writes a grid view to a file as shown on screen: the visible columns in their order, the
// rows as sorted, filtered and grouped (collapsed groups stay collapsed), all of them, and the
// footer when shown. A long export shows its progress and keeps the windows painting.
class GridExport
{
public:
    enum class Format { Xls, Xml, Text, Html };

    // The format that a file name's extension (from its last dot, case ignored) stands for:
    // ".xls", ".xml", ".txt", ".html"; nullopt for any other.
    static std::optional<Format> formatOf(const QString &fileName);

    // Replaces the file; throws Exception when it cannot be written (the file is then left as it
    // was) or when the grid's rows change while it is written.
    static void write(const GridView &view, const QString &fileName, Format format);
};
