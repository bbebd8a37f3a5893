#pragma once

#include <QPrinter>
#include <QString>

// Where and how a run goes out, as the output options dialog sets it.
struct ReportOutput
{
    enum class Destination { Preview, Printer, File };
    Destination destination = Destination::Preview;
    int copies = 1;
    bool collate = false;
    QPrinter::DuplexMode duplex = QPrinter::DuplexNone;
    QString printerName; // empty: the system's default printer
    int renderer = 0; // index into ReportRenderers::all
    QString fileName;
    int previewZoom = 100; // percent
    bool previewMaximized = true;

    // The file a name stands for with a renderer: the renderer's extension added when the name
    // has none.
    static QString filePath(int renderer, const QString &name);
    QString filePath() const { return filePath(renderer, fileName); }
};
