/*
 * Adds the chosen renderer's extension to a file name that lacks any extension.
 */
#include "reportoutput.h"

#include "reportrenderers.h"

#include <QFileInfo>

QString ReportOutput::filePath(int renderer, const QString &name)
{
    if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    int count = 0;
    const auto *renderers = ReportRenderers::all(&count);
    // Out-of-range renderer indexes clamp to the first or last renderer.
    return name + renderers[qBound(0, renderer, count - 1)].filter.mid(1); // "*.pdf" -> ".pdf"
}
