/*
 * Wraps a Qt save dialog around a pipe-separated filter string. nameFilters() turns each
 * description and pattern pair into one dialog entry. execute() runs the dialog and keeps the
 * default suffix in step with the chosen entry. It then writes the chosen name and the 1-based
 * entry back into the fields, and the next run starts from them.
 */
#include "filesavedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// "*.xls" -> "xls"; empty for patterns that name no single extension.
QString extensionOf(const QString &pattern)
{
    // Only a single-extension pattern yields a suffix: "*.xls" gives "xls" and "*.tar.gz" gives
    // "tar.gz", while "*.*" (a second star) and "*.a;*.b" give empty.
    const QString p = pattern.trimmed();
    if (!p.startsWith(QLatin1String("*.")) || p.contains(u';') || p.indexOf(u'*', 1) >= 0)
        return {};
    return p.mid(2);
}

} // namespace

QStringList FileSaveDialog::nameFilters() const
{
    QStringList out;
    const QStringList parts = filter.split(u'|');
    // Parts are read two at a time, so a trailing description with no pattern is dropped:
    // "Excel|*.xls|All" lists one entry.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        const QString pattern = parts.at(i + 1).trimmed();
        // The dialog reads the patterns from the last parentheses of each entry.
        if (description.endsWith(QStringLiteral("(%1)").arg(pattern)))
            out << description;
        else
            out << QStringLiteral("%1 (%2)").arg(description, pattern);
    }
    return out;
}

bool FileSaveDialog::execute(QWidget *parent)
{
    const QStringList filters = nameFilters();
    QStringList patterns;
    const QStringList parts = filter.split(u'|');
    for (int i = 1; i < parts.size(); i += 2)
        patterns << parts.at(i);

    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(filters);
    // filterIndex is 1-based and clamped into range. With two entries, 5 selects the second and 0
    // the first. With no entries the index is 0 and no entry is selected.
    const int index = std::clamp(filterIndex, 1, int(std::max<qsizetype>(filters.size(), 1))) - 1;
    if (index < filters.size())
        dialog.selectNameFilter(filters.at(index));
    // A pattern with no single extension falls back to defaultExt. So does an index outside the
    // list, since value() then gives an empty pattern, as for the -1 of an unknown filter.
    auto suffixFor = [&](int i) {
        const QString ext = extensionOf(patterns.value(i));
        return ext.isEmpty() ? defaultExt : ext;
    };
    dialog.setDefaultSuffix(suffixFor(index));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &selected) {
        dialog.setDefaultSuffix(suffixFor(int(filters.indexOf(selected))));
    });
    if (!fileName.isEmpty()) {
        const QFileInfo last(fileName);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    const int chosen = int(filters.indexOf(dialog.selectedNameFilter()));
    if (chosen >= 0)
        filterIndex = chosen + 1;
    return true;
}
