#pragma once

#include <QString>

class ReportDocument;

// The file renderers a run offers: a PDF document and an RTF document whose texts stand in
// positioned frames (real text, not pictures). Both throw Exception when the file cannot be
// written.
namespace ReportRenderers {

struct Renderer
{
    QString title; // "Adobe Acrobat (PDF)"
    QString filter; // "*.pdf"
    void (*write)(const ReportDocument &doc, const QString &path);
};

void writePdf(const ReportDocument &doc, const QString &path);
void writeRtf(const ReportDocument &doc, const QString &path);
QByteArray rtfText(const ReportDocument &doc);

// The renderers in the order the save dialogs list them.
const Renderer *all(int *count);

} // namespace ReportRenderers
