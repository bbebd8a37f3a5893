/*
 * A dialog that edits a ReportOutput: destination, file format and name, copies, collation and
 * duplex. Its widgets start from the given output, and output() reads them back over a copy of
 * m_output, which the printer and preview setup dialogs update for settings that have no widget
 * here (printer name, zoom, maximized window). browse() and done() share m_confirmedFile, so a
 * path whose replacement was agreed in the file dialog is not asked about again on OK.
 */
#include "reportoptionsdialog.h"

#include "reportfiledialog.h"
#include "reportrenderers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

ReportOptionsDialog::ReportOptionsDialog(const ReportOutput &output, const QString &title, QWidget *parent)
    : QDialog(parent)
    , m_output(output)
{
    setWindowTitle(title);
    auto layout = new QVBoxLayout(this);

    auto destBox = new QGroupBox(tr("Destino"), this);
    auto destLayout = new QVBoxLayout(destBox);
    m_destination = new QButtonGroup(this);
    const QString names[] = { tr("Visualizar"), tr("Impressora"), tr("Arquivo") };
    // The radio ids 0 to 2 are cast straight to and from ReportOutput::Destination, so the names
    // must follow that enum's order.
    for (int i = 0; i < 3; ++i) {
        auto radio = new QRadioButton(names[i], destBox);
        m_destination->addButton(radio, i);
        destLayout->addWidget(radio);
    }
    m_destination->button(int(output.destination))->setChecked(true);

    auto fileRow = new QHBoxLayout;
    m_format = new QComboBox(destBox);
    int count = 0;
    const auto *renderers = ReportRenderers::all(&count);
    // Items are added in renderer order, so the combo's index is the renderer index.
    for (int i = 0; i < count; ++i)
        m_format->addItem(renderers[i].title + QStringLiteral(" (") + renderers[i].filter + QLatin1Char(')'));
    m_format->setCurrentIndex(qBound(0, output.renderer, count - 1));
    m_file = new QLineEdit(output.fileName, destBox);
    auto browseButton = new QToolButton(destBox);
    browseButton->setText(QStringLiteral("..."));
    fileRow->addSpacing(20);
    fileRow->addWidget(m_format);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browseButton);
    destLayout->addLayout(fileRow);

    auto setupRow = new QHBoxLayout;
    auto printerButton = new QPushButton(tr("Configurar impressora..."), destBox);
    auto previewButton = new QPushButton(tr("Configurar visualização..."), destBox);
    setupRow->addWidget(printerButton);
    setupRow->addWidget(previewButton);
    destLayout->addLayout(setupRow);
    layout->addWidget(destBox);

    auto copiesBox = new QGroupBox(tr("Cópias"), this);
    auto form = new QFormLayout(copiesBox);
    m_copies = new QSpinBox(copiesBox);
    m_copies->setRange(1, 999);
    m_copies->setValue(output.copies);
    m_collate = new QCheckBox(tr("Intercalar"), copiesBox);
    m_collate->setChecked(output.collate);
    m_duplex = new QComboBox(copiesBox);
    // Each row holds its QPrinter::DuplexMode as data; findData maps a mode back to its row, and a
    // mode not listed selects the first row.
    m_duplex->addItem(tr("Simples"), int(QPrinter::DuplexNone));
    m_duplex->addItem(tr("Frente e verso (borda longa)"), int(QPrinter::DuplexLongSide));
    m_duplex->addItem(tr("Frente e verso (borda curta)"), int(QPrinter::DuplexShortSide));
    m_duplex->setCurrentIndex(qMax(0, m_duplex->findData(int(output.duplex))));
    form->addRow(tr("Número de cópias"), m_copies);
    form->addRow(QString(), m_collate);
    form->addRow(tr("Duplex"), m_duplex);
    layout->addWidget(copiesBox);

    auto buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_destination, &QButtonGroup::idClicked, this, [this] { updateEnabled(); });
    connect(browseButton, &QToolButton::clicked, this, [this] { browse(); });
    connect(printerButton, &QPushButton::clicked, this, [this] { printerSetup(); });
    connect(previewButton, &QPushButton::clicked, this, [this] { previewSetup(); });
    // Sets the file widgets' enabled state for the destination checked at start.
    updateEnabled();
}

ReportOutput ReportOptionsDialog::output() const
{
    // Starting from m_output carries the printer name and preview settings, which have no widgets
    // here.
    ReportOutput o = m_output;
    o.destination = ReportOutput::Destination(m_destination->checkedId());
    o.copies = m_copies->value();
    o.collate = m_collate->isChecked();
    o.duplex = QPrinter::DuplexMode(m_duplex->currentData().toInt());
    o.renderer = m_format->currentIndex();
    o.fileName = m_file->text().trimmed();
    return o;
}

void ReportOptionsDialog::updateEnabled()
{
    // Format and file name are editable only for the File destination.
    const bool file = m_destination->checkedId() == int(ReportOutput::Destination::File);
    m_format->setEnabled(file);
    m_file->setEnabled(file);
}

void ReportOptionsDialog::browse()
{
    int count = 0;
    const auto *renderers = ReportRenderers::all(&count);
    const auto &r = renderers[m_format->currentIndex()];
    if (const auto choice
        = ReportFileDialog::getFile(this, r.title, m_file->text(), m_format->currentIndex())) {
        m_format->setCurrentIndex(choice->renderer);
        m_file->setText(choice->path);
        // Replacing it was agreed in the file dialog.
        m_confirmedFile = choice->path;
    }
    // Browsing checks the File destination even when the file dialog is cancelled.
    m_destination->button(int(ReportOutput::Destination::File))->setChecked(true);
    updateEnabled();
}

void ReportOptionsDialog::printerSetup()
{
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        QMessageBox::warning(this, windowTitle(), tr("Nenhuma impressora instalada."));
        return;
    }
    QPrinter printer;
    if (!m_output.printerName.isEmpty())
        printer.setPrinterName(m_output.printerName);
    // The print dialog starts from the copies and collation shown here; on OK its printer, copies,
    // collation and duplex are copied back.
    printer.setCopyCount(m_copies->value());
    printer.setCollateCopies(m_collate->isChecked());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_output.printerName = printer.printerName();
    m_copies->setValue(printer.copyCount());
    m_collate->setChecked(printer.collateCopies());
    // A duplex mode that has no row selects Simples.
    m_duplex->setCurrentIndex(qMax(0, m_duplex->findData(int(printer.duplex()))));
}

void ReportOptionsDialog::previewSetup()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Configurar visualização"));
    auto form = new QFormLayout(&dialog);
    auto zoom = new QSpinBox(&dialog);
    zoom->setRange(10, 400);
    zoom->setSuffix(QStringLiteral(" %"));
    zoom->setValue(m_output.previewZoom);
    auto maximized = new QCheckBox(tr("Janela maximizada"), &dialog);
    maximized->setChecked(m_output.previewMaximized);
    auto buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(tr("Zoom"), zoom);
    form->addRow(QString(), maximized);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Zoom (10 to 400 %) and the maximized window reach m_output only on OK.
    if (dialog.exec() == QDialog::Accepted) {
        m_output.previewZoom = zoom->value();
        m_output.previewMaximized = maximized->isChecked();
    }
}

void ReportOptionsDialog::done(int result)
{
    // Only OK with the File destination checks the file; Cancel and other destinations close at
    // once.
    if (result == QDialog::Accepted && m_destination->checkedId() == int(ReportOutput::Destination::File)) {
        if (m_file->text().trimmed().isEmpty()) {
            browse();
            // The file dialog was cancelled: the options dialog stays open.
            if (m_file->text().trimmed().isEmpty())
                return;
        }
        // As every save dialog does: a kept file is replaced only when the user says so; "No"
        // leaves the dialog open for another name.
        const QString path = output().filePath();
        // A path agreed in browse() is not asked about again; a name edited afterwards is.
        if (path != m_confirmedFile && !ReportFileDialog::mayReplace(this, windowTitle(), path))
            return;
    }
    QDialog::done(result);
}
