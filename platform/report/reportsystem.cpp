/*
 * Runs a report from start to output. An optional options dialog chooses the destination. The
 * report is then laid out into a ReportDocument while a status window counts pages, and the
 * document is shown in a preview, sent to a printer or written to a file through a renderer.
 * Accepted options are kept in output for the next run, and file names are remembered per report
 * name to be proposed again. The status window is made on first need and closed on every way out
 * of execute, exceptions included.
 */
#include "reportsystem.h"

#include "report.h"
#include "reportfiledialog.h"
#include "reportoptionsdialog.h"
#include "reportpreview.h"
#include "reportrenderers.h"

#include "platform/rtl/exception.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A caller's hourglass gives way to the arrow while the user works in one of our windows.
struct ArrowWhileShown
{
    // Only when a caller already set an override cursor is the arrow pushed over it and popped
    // again on destruction; otherwise the cursor is left alone.
    const bool active = QApplication::overrideCursor() != nullptr;
    ArrowWhileShown()
    {
        if (active)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileShown()
    {
        if (active)
            QApplication::restoreOverrideCursor();
    }
};

} // namespace

bool ReportSystem::execute(Report &report)
{
    // Works on a copy, so a cancelled dialog leaves output unchanged.
    ReportOutput out = output;
    if (showOptions) {
        // The dialog starts from this report's own last file, or from the report name in the last
        // folder used.
        out.fileName = proposedFileName(report.name());
        ArrowWhileShown arrow;
        ReportOptionsDialog dialog(out, optionsTitle, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        out = dialog.output();
        // Accepted choices become the defaults of the next run, for any report.
        output = out;
        if (out.destination == ReportOutput::Destination::File)
            m_fileNames.insert(report.name(), out.fileName);
    }
    ReportDocument doc;
    try {
        doc = generate(report);
        switch (out.destination) {
        case ReportOutput::Destination::Preview:
            // The status window is closed before the modal preview opens, so it does not stay up
            // while the user reads.
            closeStatus();
            preview(doc, out);
            break;
        case ReportOutput::Destination::Printer:
            print(doc, out);
            break;
        case ReportOutput::Destination::File:
            save(doc, out.renderer, out.fileName);
            break;
        }
    } catch (...) {
        // Any failure closes the status window and is passed on unchanged.
        closeStatus();
        throw;
    }
    closeStatus();
    return true;
}

ReportDocument ReportSystem::generate(Report &report)
{
    // The report's own page callback is swapped for one that updates the status window. Restore's
    // destructor puts it back, even when layout throws.
    auto previous = report.onPage;
    report.onPage = [this](int page) {
        status(generatingText, page);
    };
    struct Restore
    {
        Report &r;
        std::function<void(int)> f;
        ~Restore() { r.onPage = f; }
    } restore { report, previous };
    ReportDocument doc = report.layout();
    // The job title replaces any title the layout set; it becomes the PDF title and the RTF info
    // title.
    doc.title = jobTitle;
    return doc;
}

void ReportSystem::print(const ReportDocument &doc, const ReportOutput &out)
{
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    if (printers.isEmpty())
        throw Exception(QStringLiteral("Nenhuma impressora disponível."));
    QPrinter printer(QPrinter::HighResolution);
    // A named printer must exist, or an Exception is thrown. With no name, the system default is
    // used, or the first available printer when there is no default.
    if (!out.printerName.isEmpty()) {
        if (QPrinterInfo::printerInfo(out.printerName).isNull())
            throw Exception(QStringLiteral("Impressora não encontrada: %1").arg(out.printerName));
        printer.setPrinterName(out.printerName);
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        printer.setPrinterName(printers.first().printerName());
    }
    printer.setDocName(jobTitle);
    // Full-page mode keeps page positions from being shifted by the printer's margins.
    printer.setFullPage(true);
    printer.setPageLayout(doc.pageLayout());
    printer.setCopyCount(out.copies);
    printer.setCollateCopies(out.collate);
    printer.setDuplex(out.duplex);
    QPainter painter;
    if (!painter.begin(&printer))
        throw Exception(
            QStringLiteral("Não foi possível imprimir na impressora %1.").arg(printer.printerName()));
    for (int i = 0; i < doc.pageCount(); ++i) {
        // Pages are counted from 1 in the status text.
        status(printingText, i + 1);
        if (i > 0)
            printer.newPage();
        doc.paintPage(painter, i, printer.resolution());
    }
    // A false result from end is treated as a failed job.
    if (!painter.end())
        throw Exception(
            QStringLiteral("Não foi possível imprimir na impressora %1.").arg(printer.printerName()));
}

void ReportSystem::save(const ReportDocument &doc, int renderer, QString path)
{
    int count = 0;
    const auto *renderers = ReportRenderers::all(&count);
    // Out-of-range renderer indexes clamp as in ReportOutput::filePath.
    const auto &r = renderers[qBound(0, renderer, count - 1)];
    if (path.isEmpty())
        throw Exception(QStringLiteral("Nome de arquivo não informado."));
    // The extension is added only when path has none: renderer 1 with "out" writes "out.rtf".
    r.write(doc, ReportOutput::filePath(renderer, path));
}

void ReportSystem::preview(const ReportDocument &doc, const ReportOutput &out)
{
    ReportPreview window(doc, previewTitle, out.previewZoom, parent);
    if (previewCanPrint) {
        // The by-reference captures stay valid because exec below keeps this function running
        // while the window is open; out is copied.
        window.onPrint = [this, &doc, &window, out] {
            try {
                if (QPrinterInfo::availablePrinters().isEmpty())
                    throw Exception(QStringLiteral("Nenhuma impressora disponível."));
                // The print dialog starts on the configured printer. Its choices go into a copy,
                // so output keeps the options dialog's settings.
                QPrinter printer;
                if (!out.printerName.isEmpty())
                    printer.setPrinterName(out.printerName);
                QPrintDialog dialog(&printer, &window);
                if (dialog.exec() != QDialog::Accepted)
                    return;
                ReportOutput o = out;
                o.printerName = printer.printerName();
                o.copies = printer.copyCount();
                o.collate = printer.collateCopies();
                o.duplex = printer.duplex();
                print(doc, o);
                closeStatus();
            } catch (const Exception &e) {
                closeStatus();
                QMessageBox::critical(&window, previewTitle, e.message());
            }
        };
    }
    if (previewCanSave) {
        window.onSave = [this, &doc, &window] {
            // getFile gives nothing when cancelled; renderer 0 is the initial choice.
            const auto choice = ReportFileDialog::getFile(&window, previewTitle, QString(), 0);
            if (!choice)
                return;
            try {
                save(doc, choice->renderer, choice->path);
            } catch (const Exception &e) {
                QMessageBox::critical(&window, previewTitle, e.message());
            }
        };
    }
    if (out.previewMaximized) {
        // A window manager maximizes on the state alone; without one (a bare X server) the
        // window keeps its size unless it is given the screen's.
        const QWidget *over = parent ? parent->window() : nullptr;
        // The screen of the parent's window is used, or the primary screen when there is no
        // parent.
        if (const QScreen *screen = over ? over->screen() : QGuiApplication::primaryScreen())
            window.setGeometry(screen->availableGeometry());
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
    // The arrow cursor applies only around the modal loop.
    ArrowWhileShown arrow;
    window.exec();
}

QString ReportSystem::proposedFileName(const QString &reportName) const
{
    if (const auto it = m_fileNames.constFind(reportName); it != m_fileNames.constEnd())
        return *it;
    // Another report's file is never offered for this one: its name goes into the folder used last.
    if (output.fileName.isEmpty() || reportName.isEmpty())
        return {};
    // For example, a last file /data/x.pdf with renderer 0 and the report sales yields
    // /data/sales.pdf.
    const QString folder = QFileInfo(output.fileName).path();
    return ReportOutput::filePath(output.renderer, QDir(folder).filePath(reportName));
}

QString ReportSystem::statusText() const
{
    return m_statusLabel ? m_statusLabel->text() : QString();
}

void ReportSystem::status(const QString &pattern, int page)
{
    // Does nothing when status is off or no QApplication exists.
    if (!showStatus || !qApp)
        return;
    // The window is made once, on the first page report, and shown without blocking; it deletes
    // itself when closed.
    if (!m_status) {
        auto window = new QDialog(parent, Qt::Dialog | Qt::WindowTitleHint);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(statusTitle);
        auto layout = new QVBoxLayout(window);
        m_statusLabel = new QLabel(window);
        m_statusLabel->setMinimumWidth(260);
        m_statusLabel->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_statusLabel);
        m_status = window;
        window->show();
    }
    // %p in the pattern becomes the page number: "Page %p" with 3 gives "Page 3".
    m_statusLabel->setText(QString(pattern).replace(QLatin1String("%p"), QString::number(page)));
    // Lets the window repaint during a long layout or print while user input stays queued.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ReportSystem::closeStatus()
{
    // Does nothing when no status window exists.
    if (m_status)
        m_status->close();
}
