/*
 * Presents the report renderers as file types in a save dialog and turns the choice into a
 * renderer index and the path to write. getFile builds one name filter per renderer from
 * ReportRenderers::all, keeps the default suffix in step with the filter shown, lets
 * ReportOutput::filePath give the final path and asks mayReplace about that path. mayReplace is
 * also called on its own by the options dialog.
 */
#include "reportfiledialog.h"

#include "reportoutput.h"
#include "reportrenderers.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

std::optional<ReportFileDialog::Choice> ReportFileDialog::getFile(QWidget *parent, const QString &title,
                                                                  const QString &proposed, int renderer)
{
    int count = 0;
    const auto *renderers = ReportRenderers::all(&count);
    QStringList filters;
    for (int i = 0; i < count; ++i)
        filters << renderers[i].title + QStringLiteral(" (") + renderers[i].filter + QLatin1Char(')');
    auto suffixOf = [renderers](int i) {
        return renderers[i].filter.mid(2); // "*.pdf" -> "pdf"
    };
    // An out-of-range renderer is clamped: 7 with three renderers selects the last one.
    renderer = qBound(0, renderer, count - 1);

    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The question is asked below about the file actually written: a desktop's own dialog asks
    // about the name as typed, before the extension is added.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.at(renderer));
    dialog.setDefaultSuffix(suffixOf(renderer));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &selected) {
        // A filter not found among them falls back to the first renderer's suffix.
        dialog.setDefaultSuffix(suffixOf(qMax(0, int(filters.indexOf(selected)))));
    });
    if (!proposed.isEmpty()) {
        const QFileInfo last(proposed);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    Choice choice;
    // The renderer comes from the chosen filter first, then from the typed extension: "nota.rtf"
    // typed under the PDF filter gives the RTF renderer; an extension matching no renderer keeps
    // the filter's.
    choice.renderer = qMax(0, int(filters.indexOf(dialog.selectedNameFilter())));
    // A name typed with another type's extension gets that type: a ".rtf" never holds a PDF.
    const QString typed = QFileInfo(dialog.selectedFiles().constFirst()).suffix();
    for (int i = 0; i < count; ++i)
        if (typed.compare(suffixOf(i), Qt::CaseInsensitive) == 0)
            choice.renderer = i;
    choice.path = ReportOutput::filePath(choice.renderer, dialog.selectedFiles().constFirst());
    if (!mayReplace(parent, title, choice.path))
        return std::nullopt;
    return choice;
}

bool ReportFileDialog::mayReplace(QWidget *parent, const QString &title, const QString &path)
{
    if (!QFileInfo::exists(path))
        return true;
    // No is the default button, so pressing Enter keeps the existing file.
    return QMessageBox::question(parent, title,
                                 QObject::tr("O arquivo \"%1\" já existe.\nDeseja substituí-lo?")
                                     .arg(QDir::toNativeSeparators(path)),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}
